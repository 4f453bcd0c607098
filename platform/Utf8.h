#pragma once
// UTF-16 to UTF-8 for text handed to the system, libraries and other
// programs (window titles, selections, font names, program arguments).

#include <string>
#include <string_view>

namespace platform {

// UTF-16 as standard UTF-8; an unpaired surrogate gives U+FFFD.
std::string Utf8FromText(std::u16string_view Text);

}  // namespace platform
