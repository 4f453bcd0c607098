/*
 * Converts whole strings between UTF-16 and UTF-8, one character at a time through DecodeUtf8 and
 * EncodeUtf8. Both decoders share DecodeText's loop and differ only in what they put for an
 * ill-formed byte. Malformed input is replaced and never stops a conversion.
 */
#include "platform/Utf8.h"

#include <cstdint>

namespace platform {

std::string Utf8FromText(std::u16string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    char32_t C = Text[I];
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      ++I;
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      C = 0xFFFD;
    }
    uint8_t Bytes[4];
    Out.append(reinterpret_cast<const char*>(Bytes), EncodeUtf8(C, Bytes));
  }
  return Out;
}

namespace {

// UTF-8 bytes as UTF-16, each byte of an ill-formed sequence handed to
// Bad(Text, Byte).
template <typename BadByte>
std::u16string DecodeText(std::string_view Bytes, BadByte Bad) {
  std::u16string Text;
  Text.reserve(Bytes.size());
  const auto* S = reinterpret_cast<const uint8_t*>(Bytes.data());
  const size_t N = Bytes.size();
  size_t I = 0;
  while (I < N) {
    char32_t C = 0;
    const size_t Len = DecodeUtf8(S + I, N - I, C);
    if (Len == 0) {
      // Only one byte is passed over, so a good character right after a broken sequence survives:
      // E2 82 41 gives two bad bytes, then A.
      Bad(Text, S[I++]);
      continue;
    }
    if (C >= 0x10000) {
      // U+1F600 leaves 0xF600, whose halves 0x3D and 0x200 give D83D DE00.
      C -= 0x10000;
      Text.push_back(char16_t(0xD800 + (C >> 10)));
      Text.push_back(char16_t(0xDC00 + (C & 0x3FF)));
    } else {
      Text.push_back(char16_t(C));
    }
    I += Len;
  }
  return Text;
}

}  // namespace

std::u16string TextFromUtf8(std::string_view Bytes) {
  return DecodeText(Bytes, [](std::u16string& Text, uint8_t) { Text.push_back(u'\uFFFD'); });
}

std::u16string TextFromBytesEscaped(std::string_view Bytes) {
  return DecodeText(Bytes, [](std::u16string& Text, uint8_t B) {
    constexpr char16_t Hex[] = u"0123456789ABCDEF";
    Text.append({u'\\', u'x', Hex[B >> 4], Hex[B & 15]});
  });
}

}  // namespace platform
