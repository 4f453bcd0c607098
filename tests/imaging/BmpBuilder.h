#pragma once
// Builds BMP files and icon DIBs byte by byte for the loader tests (and the
// fuzz seeds they write).

#include <cstdint>
#include <string>
#include <vector>

namespace kxtest {

class TBytes {
 public:
  TBytes& U8(uint32_t V) {
    Data.push_back(char(V & 255));
    return *this;
  }
  TBytes& U16(uint32_t V) { return U8(V).U8(V >> 8); }
  TBytes& U32(uint32_t V) { return U16(V & 0xFFFF).U16(V >> 16); }
  TBytes& Raw(const std::vector<uint8_t>& B) {
    Data.append(B.begin(), B.end());
    return *this;
  }
  TBytes& Zeros(size_t N) {
    Data.append(N, '\0');
    return *this;
  }
  std::string Data;
};

struct TBmpSpec {
  int32_t Width = 2, Height = 2;
  uint16_t BitCount = 24;
  uint32_t Compression = 0;
  uint32_t ColorsUsed = 0;
  std::vector<uint32_t> Palette;  // written as is (ColorsUsed or 2^bits entries expected)
  std::vector<uint32_t> Masks;    // written after the header when not empty
  std::vector<uint32_t> HeaderMasks;  // red, green, blue (alpha) at header offset 40 (HeaderSize >= 52)
  std::vector<uint8_t> Pixels;    // the pixel data as stored
  uint32_t HeaderSize = 40;
  int64_t FileSizeDelta = 0;      // added to the true file size in the header
};

// The info header and what follows it (no file header).
inline std::string InfoPart(const TBmpSpec& S) {
  TBytes B;
  B.U32(S.HeaderSize).U32(uint32_t(S.Width)).U32(uint32_t(S.Height)).U16(1).U16(S.BitCount);
  B.U32(S.Compression).U32(uint32_t(S.Pixels.size())).U32(2835).U32(2835).U32(S.ColorsUsed).U32(0);
  size_t Extra = S.HeaderSize > 40 ? S.HeaderSize - 40 : 0;
  for (size_t I = 0; I < S.HeaderMasks.size() && Extra >= 4; ++I, Extra -= 4) B.U32(S.HeaderMasks[I]);
  B.Zeros(Extra);
  for (uint32_t M : S.Masks) B.U32(M);
  for (uint32_t E : S.Palette) B.U32(E);
  return B.Data;
}

inline std::string BmpFile(const TBmpSpec& S) {
  const std::string Info = InfoPart(S);
  const uint32_t Off = uint32_t(14 + Info.size());
  TBytes B;
  B.U16(19778).U32(uint32_t(int64_t(Off + S.Pixels.size()) + S.FileSizeDelta)).U16(0).U16(0).U32(Off);
  B.Data += Info;
  B.Raw(S.Pixels);
  return B.Data;
}

// A W x H run-length file, 8-bit (RLE8) or 4-bit (RLE4), with a grey ramp
// palette (entry I = I, I, I) and Data as the encoded pixels.
inline std::string RleFile(uint16_t Bits, int32_t W, int32_t H, const std::vector<uint8_t>& Data) {
  TBmpSpec S;
  S.Width = W;
  S.Height = H;
  S.BitCount = Bits;
  S.Compression = Bits == 8 ? 1 : 2;
  for (uint32_t I = 0; I < (1u << Bits); ++I) S.Palette.push_back(I * 0x010101u);
  S.Pixels = Data;
  return BmpFile(S);
}

}  // namespace kxtest
