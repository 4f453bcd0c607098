#pragma once
// UTF-8 byte strings. (TByteString and its builder are added by the text work;
// the byte set comes first because the string utilities and the SVG parser
// scan with it too.)

#include <cstdint>
#include <string_view>

// A set of byte values: 256 bits in 32 bytes; byte b is bit (b mod 8) of byte (b div 8).
struct TCodeSet {
  uint8_t Bits[32] = {};

  constexpr bool Contains(uint8_t B) const { return (Bits[B >> 3] >> (B & 7)) & 1; }
  constexpr void Include(uint8_t B) { Bits[B >> 3] = uint8_t(Bits[B >> 3] | (1u << (B & 7))); }
  constexpr void Exclude(uint8_t B) { Bits[B >> 3] = uint8_t(Bits[B >> 3] & ~(1u << (B & 7))); }
  // Includes every value from First to Last.
  constexpr void IncludeRange(uint8_t First, uint8_t Last) {
    for (unsigned B = First; B <= Last; ++B) Include(uint8_t(B));
  }
  // The set of the bytes of Chars.
  static constexpr TCodeSet Of(std::string_view Chars) {
    TCodeSet S;
    for (char C : Chars) S.Include(uint8_t(C));
    return S;
  }
};
static_assert(sizeof(TCodeSet) == 32);
