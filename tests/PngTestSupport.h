#pragma once
// For the tests and fuzz targets that change PNG bytes by hand: big-endian
// fields and chunk CRCs (CRC-32 over the chunk's type and data, as the PNG
// format defines it), so a change reaches the decoder past its CRC check.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kxtest {

inline uint32_t PngCrc(const uint8_t* P, size_t N) {
  uint32_t C = 0xFFFFFFFFu;
  for (size_t I = 0; I < N; ++I) {
    C ^= P[I];
    for (int K = 0; K < 8; ++K) C = (C >> 1) ^ (0xEDB88320u & (0u - (C & 1)));
  }
  return ~C;
}

inline void PutBigEndian32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int I = 0; I < 4; ++I) B[At + size_t(I)] = uint8_t(V >> (24 - 8 * I));
}

// Makes right the CRC of the chunk whose length field is at At; the chunk
// lies complete in B.
inline void FixPngChunkCrc(std::vector<uint8_t>& B, size_t At) {
  size_t Len = 0;
  for (size_t I = 0; I < 4; ++I) Len = Len << 8 | B[At + I];
  PutBigEndian32(B, At + 8 + Len, PngCrc(B.data() + At + 4, Len + 4));
}

}  // namespace kxtest
