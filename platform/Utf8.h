#pragma once
// UTF-16 to UTF-8 for text handed to the system, libraries and other
// programs (window titles, selections, font names, program arguments), and
// back for the text they hand us (selections, input method commits).

#include <string>
#include <string_view>

namespace platform {

// UTF-16 as standard UTF-8; an unpaired surrogate gives U+FFFD.
std::string Utf8FromText(std::u16string_view Text);
// UTF-8 bytes as UTF-16; each byte of an ill-formed sequence gives U+FFFD.
std::u16string TextFromUtf8(std::string_view Bytes);

}  // namespace platform
