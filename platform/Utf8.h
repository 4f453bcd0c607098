#pragma once
// UTF-16 to UTF-8 for text handed to the system, libraries and other
// programs (window titles, selections, font names, program arguments), and
// back for the text they hand us (selections, input method commits).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The well-formed UTF-8 sequence at the start of the N bytes at S (the
// Unicode standard's table: no overlong forms, no surrogates, nothing above
// U+10FFFF): its code point in C and its length, or 0 when the bytes there
// are ill-formed or cut short. N is at least 1.
inline size_t DecodeUtf8(const uint8_t* S, size_t N, char32_t& C) {
  const uint8_t B = S[0];
  if (B < 0x80) {
    C = B;
    return 1;
  }
  size_t Len = 0;
  uint8_t Lo = 0x80, Hi = 0xBF;  // the range of the second byte
  if (B >= 0xC2 && B <= 0xDF) {
    Len = 2;
    C = B & 0x1F;
  } else if (B >= 0xE0 && B <= 0xEF) {
    Len = 3;
    C = B & 0x0F;
    if (B == 0xE0) Lo = 0xA0;
    if (B == 0xED) Hi = 0x9F;
  } else if (B >= 0xF0 && B <= 0xF4) {
    Len = 4;
    C = B & 0x07;
    if (B == 0xF0) Lo = 0x90;
    if (B == 0xF4) Hi = 0x8F;
  }
  if (Len == 0 || N < Len) return 0;
  for (size_t K = 1; K < Len; ++K) {
    const uint8_t T = S[K];
    if (T < (K == 1 ? Lo : 0x80) || T > (K == 1 ? Hi : 0xBF)) return 0;
    C = C << 6 | (T & 0x3F);
  }
  return Len;
}

// Writes the scalar value C as UTF-8 at Out, which has room for four bytes;
// the number of bytes written.
inline size_t EncodeUtf8(char32_t C, uint8_t* Out) {
  if (C < 0x80) {
    Out[0] = uint8_t(C);
    return 1;
  }
  if (C < 0x800) {
    Out[0] = uint8_t(0xC0 | C >> 6);
    Out[1] = uint8_t(0x80 | (C & 0x3F));
    return 2;
  }
  if (C < 0x10000) {
    Out[0] = uint8_t(0xE0 | C >> 12);
    Out[1] = uint8_t(0x80 | (C >> 6 & 0x3F));
    Out[2] = uint8_t(0x80 | (C & 0x3F));
    return 3;
  }
  Out[0] = uint8_t(0xF0 | C >> 18);
  Out[1] = uint8_t(0x80 | (C >> 12 & 0x3F));
  Out[2] = uint8_t(0x80 | (C >> 6 & 0x3F));
  Out[3] = uint8_t(0x80 | (C & 0x3F));
  return 4;
}

// UTF-16 as standard UTF-8; an unpaired surrogate gives U+FFFD.
std::string Utf8FromText(std::u16string_view Text);
// UTF-8 bytes as UTF-16; each byte of an ill-formed sequence gives U+FFFD.
std::u16string TextFromUtf8(std::string_view Bytes);
// UTF-8 bytes as UTF-16 for a message, where every byte must still be
// told: each byte of an ill-formed sequence gives the four characters \xHH
// (upper-case hex digits).
std::u16string TextFromBytesEscaped(std::string_view Bytes);

}  // namespace platform
