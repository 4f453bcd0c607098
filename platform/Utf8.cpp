#include "platform/Utf8.h"

#include <cstdint>

namespace platform {

std::string Utf8FromText(std::u16string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    char32_t C = Text[I];
    if (C >= 0xD800 && C <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
      C = 0x10000 + ((C - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      ++I;
    } else if (C >= 0xD800 && C <= 0xDFFF) {
      C = 0xFFFD;
    }
    if (C < 0x80) {
      Out.push_back(char(C));
    } else if (C < 0x800) {
      Out.push_back(char(0xC0 | C >> 6));
      Out.push_back(char(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
      Out.push_back(char(0xE0 | C >> 12));
      Out.push_back(char(0x80 | (C >> 6 & 0x3F)));
      Out.push_back(char(0x80 | (C & 0x3F)));
    } else {
      Out.push_back(char(0xF0 | C >> 18));
      Out.push_back(char(0x80 | (C >> 12 & 0x3F)));
      Out.push_back(char(0x80 | (C >> 6 & 0x3F)));
      Out.push_back(char(0x80 | (C & 0x3F)));
    }
  }
  return Out;
}

std::u16string TextFromUtf8(std::string_view Bytes) {
  std::u16string Text;
  Text.reserve(Bytes.size());
  const auto* S = reinterpret_cast<const uint8_t*>(Bytes.data());
  const size_t N = Bytes.size();
  size_t I = 0;
  while (I < N) {
    const uint8_t B = S[I];
    if (B < 0x80) {
      Text.push_back(B);
      ++I;
      continue;
    }
    // Sequence length and the allowed range of the second byte (no overlong
    // forms, no surrogates, nothing above U+10FFFF).
    size_t Len = 0;
    uint8_t Lo = 0x80, Hi = 0xBF;
    char32_t C = 0;
    if (B >= 0xC2 && B <= 0xDF) { Len = 2; C = B & 0x1F; }
    else if (B >= 0xE0 && B <= 0xEF) {
      Len = 3; C = B & 0x0F;
      if (B == 0xE0) Lo = 0xA0;
      if (B == 0xED) Hi = 0x9F;
    } else if (B >= 0xF0 && B <= 0xF4) {
      Len = 4; C = B & 0x07;
      if (B == 0xF0) Lo = 0x90;
      if (B == 0xF4) Hi = 0x8F;
    }
    bool Ok = Len != 0 && I + Len <= N;
    for (size_t K = 1; Ok && K < Len; ++K) {
      const uint8_t T = S[I + K];
      if (T < (K == 1 ? Lo : 0x80) || T > (K == 1 ? Hi : 0xBF)) Ok = false;
      else C = C << 6 | (T & 0x3F);
    }
    if (!Ok) {
      Text.push_back(u'\uFFFD');
      ++I;
      continue;
    }
    if (C >= 0x10000) {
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

}  // namespace platform
