#include "imaging/kxBitmapLoader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "services/kxStream.h"

namespace {

constexpr const char* kModule = "kxBitmapLoader";

uint16_t Word(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }
uint32_t LongWord(const uint8_t* P) { return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24; }

// Exactly Count bytes into Dest, or False.
bool ReadExact(TStream* Stream, uint8_t* Dest, int64_t Count) {
  while (Count > 0) {
    const int32_t Part = int32_t(std::min<int64_t>(Count, 1 << 30));
    if (Stream->Read(std::span<uint8_t>(Dest, size_t(Part)), 0, Part) != Part) return false;
    Dest += Part;
    Count -= Part;
  }
  return true;
}

// Run-length data arrives a byte or two at a time; reading it through a
// small buffer keeps the stream's virtual calls off the per-byte path.
class TByteReader {
 public:
  explicit TByteReader(TStream* S) : FStream(S) {}
  bool Next(uint8_t& B) {
    if (FPos == FLen) {
      FLen = FStream->Read(FBuf, 0, int32_t(sizeof FBuf));
      FPos = 0;
      if (FLen <= 0) {
        FLen = 0;
        return false;
      }
    }
    B = FBuf[FPos++];
    return true;
  }
  bool Bytes(uint8_t* Dest, int64_t Count) {
    for (int64_t I = 0; I < Count; ++I)
      if (!Next(Dest[I])) return false;
    return true;
  }

 private:
  TStream* FStream;
  uint8_t FBuf[4096];
  int32_t FPos = 0, FLen = 0;
};

int64_t StrideOf(int32_t BitCount, int32_t Width) { return (int64_t(BitCount) * Width + 31) / 32 * 4; }

// The bytes one stored row needs: what the unpacker or the straight read takes.
int64_t RowNeed(int32_t BitCount, int32_t Width) {
  switch (BitCount) {
    case 1: return (int64_t(Width) + 7) / 8;
    case 4: return (int64_t(Width) + 1) / 2;
    default: return int64_t(Width) * (BitCount / 8);
  }
}

bool UnpackRow(int32_t BitCount, TStream* Stream, std::span<uint8_t> Row, int32_t Width) {
  switch (BitCount) {
    case 1: return UnpackRow1(Stream, Row, Width);
    case 4: return UnpackRow4(Stream, Row, Width);
    default: return UnpackRow8(Stream, Row, Width);
  }
}

// The bit-field masks of a picture (BI_BITFIELDS): red, green, blue, and
// alpha when the header holds one (else 0).
struct TBmpMasks {
  uint32_t R = 0, G = 0, B = 0, A = 0;
};

// Where a picture's masks are: inside an info header of 52 bytes or more
// (version 2 on; from 56 bytes with alpha), else in the 12 bytes after it.
bool MasksInHeader(const TBMInfoHeader& H) { return H.biSize >= 52; }

// Reads the red, green and blue masks (and the alpha mask with Alpha).
bool ReadMasks(TStream* Stream, bool Alpha, TBmpMasks& M) {
  uint8_t B[16];
  if (!ReadExact(Stream, B, Alpha ? 16 : 12)) return false;
  M.R = LongWord(B);
  M.G = LongWord(B + 4);
  M.B = LongWord(B + 8);
  M.A = Alpha ? LongWord(B + 12) : 0;
  return true;
}

// One run of set bits, or none.
bool Contiguous(uint32_t Mask) {
  if (Mask == 0) return true;
  const uint32_t Low = Mask >> std::countr_zero(Mask);
  return (Low & (Low + 1)) == 0;
}

// Masks a 32-bit picture can be read with: red, green and blue present, each
// one run of bits, no two sharing a bit.
bool UsableMasks(const TBmpMasks& M) {
  return M.R && M.G && M.B && Contiguous(M.R) && Contiguous(M.G) && Contiguous(M.B) && Contiguous(M.A) &&
         (M.R & M.G) == 0 && (M.R & M.B) == 0 && (M.G & M.B) == 0 && ((M.R | M.G | M.B) & M.A) == 0;
}

// The masks of the bytes B, G, R, A as they are stored: rows of such a
// picture are taken as they are (an alpha mask of 0 leaves the fourth byte
// as it comes, as for compression 0).
bool NativeMasks32(const TBmpMasks& M) {
  return M.R == 0x00FF0000 && M.G == 0x0000FF00 && M.B == 0x000000FF && (M.A == 0 || M.A == 0xFF000000);
}

// The format of a 16-bit picture: compression 0 is X1R5G5B5; compression 3
// takes the two layouts the 16-bit formats store, X1R5G5B5 and R5G6B5, and
// only those (an alpha mask is ignored); nil rejects.
TPixelFormat* Format16(uint32_t Compression, const TBmpMasks& M) {
  if (Compression == 0) return pfB5G5R5X1;
  if (Compression != 3) return nullptr;
  if (M.R == 0x7C00 && M.G == 0x03E0 && M.B == 0x001F) return pfB5G5R5X1;
  if (M.R == 0xF800 && M.G == 0x07E0 && M.B == 0x001F) return pfB5G6R5;
  return nullptr;
}

// The format the header's bit count and compression load into, reading what
// follows the header: the palette of an indexed picture (which then loads as
// IndexedFormat), or the masks of a bit-field picture unless Masks came from
// the header already (HeaderMasks). Masks ends as the masks a 32-bit picture
// is read with. Nil rejects.
TPixelFormat* ReadFormat(TStream* Stream, const TBMInfoHeader& H, TPixelFormat* IndexedFormat, TBmpPalette& Palette,
                         bool HeaderMasks, TBmpMasks& Masks) {
  const bool Fields = H.biCompression == 3 && (H.biBitCount == 16 || H.biBitCount == 32);
  if (Fields && !HeaderMasks && !ReadMasks(Stream, false, Masks)) return nullptr;
  switch (H.biBitCount) {
    case 1:
    case 4:
    case 8: return ReadBmpPalette(Stream, Palette, 1 << H.biBitCount, H.biClrUsed) ? IndexedFormat : nullptr;
    case 16: return Format16(H.biCompression, Masks);
    case 24: return pfR8G8B8;
    case 32:
      if (H.biCompression == 0) {
        Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
        return pfA8R8G8B8;
      }
      return H.biCompression == 3 && UsableMasks(Masks) ? pfA8R8G8B8 : nullptr;
    default: return nullptr;
  }
}

// One channel's bits in a pixel: where they start and how many (0: none).
struct TMaskField {
  int Shift = 0, Bits = 0;
  explicit TMaskField(uint32_t Mask) : Shift(Mask ? std::countr_zero(Mask) : 0), Bits(std::popcount(Mask)) {}
  // The field's value in V scaled to 0..255: the top 8 bits of a wider
  // field, a narrower one stretched over the whole range.
  uint8_t Of(uint32_t V) const {
    const uint32_t X = (V >> Shift) & ((uint32_t(1) << Bits) - 1);
    if (Bits >= 8) return uint8_t(X >> (Bits - 8));
    const uint32_t Max = (1u << Bits) - 1;
    return uint8_t((X * 255 + Max / 2) / Max);
  }
};

// Rewrites the rows of a 32-bit picture, read as stored, into B, G, R, A by
// Masks; no alpha mask makes every pixel opaque.
void ApplyMasks32(TDirectBitmap* Bitmap, const TBmpMasks& M) {
  const TMaskField R(M.R), G(M.G), B(M.B), A(M.A);
  for (int32_t Y = 0; Y < Bitmap->GetHeight(); ++Y) {
    uint8_t* P = Bitmap->RowBytes(Y);
    for (int32_t X = 0; X < Bitmap->GetWidth(); ++X, P += 4) {
      const uint32_t V = LongWord(P);
      P[0] = B.Of(V);
      P[1] = G.Of(V);
      P[2] = R.Of(V);
      P[3] = M.A ? A.Of(V) : 255;
    }
  }
}

// The bitmap row that stored row R goes to.
int32_t DestRow(int32_t Height, int32_t AbsHeight, int32_t R) { return Height > 0 ? AbsHeight - 1 - R : R; }

// Frees the bitmap and puts the stream back on every way out but success.
struct TLoadGuard {
  TStream* Stream;
  int64_t Start;
  TDirectBitmap* Bitmap = nullptr;
  bool Done = false;
  ~TLoadGuard() {
    if (Done) return;
    Free(Bitmap);
    try {
      Stream->SetPosition(Start);
    } catch (...) {
      // The original failure (or nil) is what the caller gets.
    }
  }
  TDirectBitmap* Success() {
    Done = true;
    return Bitmap;
  }
};

bool SizeAllowed(int32_t Width, int32_t AbsHeight) { return AbsHeight > 0 && BitmapSizeAllowed(Width, AbsHeight); }

}  // namespace

bool ReadBmpFileHeader(TStream* Stream, TBitmapFileHeader& Header) {
  if (Stream->GetRemaining() < 14) return false;
  uint8_t B[14];
  if (!ReadExact(Stream, B, 14)) return false;
  Header.bfType = Word(B);
  if (Header.bfType != 19778) return false;
  Header.bfSize = LongWord(B + 2);
  Header.bfReserved1 = Word(B + 6);
  Header.bfReserved2 = Word(B + 8);
  Header.bfOffBits = LongWord(B + 10);
  return true;
}

bool ReadBmpInfoHeader(TStream* Stream, TBMInfoHeader& H) {
  if (Stream->GetRemaining() < 40) return false;
  uint8_t B[40];
  if (!ReadExact(Stream, B, 40)) return false;
  H.biSize = LongWord(B);
  H.biWidth = int32_t(LongWord(B + 4));
  H.biHeight = int32_t(LongWord(B + 8));
  H.biPlanes = Word(B + 12);
  H.biBitCount = Word(B + 14);
  H.biCompression = LongWord(B + 16);
  H.biSizeImage = LongWord(B + 20);
  H.biXPelsPerMeter = int32_t(LongWord(B + 24));
  H.biYPelsPerMeter = int32_t(LongWord(B + 28));
  H.biClrUsed = LongWord(B + 32);
  H.biClrImportant = LongWord(B + 36);
  // -2^31 has no positive counterpart: its row count cannot be formed.
  return (H.biBitCount != 0 || H.biCompression == 4 || H.biCompression == 5) && H.biWidth > 0 && H.biHeight != 0 &&
         H.biHeight != std::numeric_limits<int32_t>::min() && H.biPlanes == 1 && H.biCompression < 6;
}

bool ReadBmpPalette(TStream* Stream, TBmpPalette& Palette, int32_t Count, uint32_t ColorsUsed) {
  Count = std::clamp(Count, 0, 256);
  const int32_t N = ColorsUsed >= 1 && ColorsUsed <= uint32_t(Count) ? int32_t(ColorsUsed) : Count;
  uint8_t B[1024];
  if (!ReadExact(Stream, B, int64_t(N) * 4)) return false;
  for (int32_t I = 0; I < Count; ++I) Palette[size_t(I)] = I < N ? LongWord(B + 4 * I) : 0;
  return true;
}

// The walk both run-length depths share: counted runs, end of line, end of
// picture, delta moves and literal blocks. Run(At, Count, Value) and
// Literal(In, At, Count) write at Buffer offset At; every write is checked
// against the buffer first.
template <class TRun, class TLiteral>
static bool DecodeRle(TStream* Stream, std::span<uint8_t> Buffer, int64_t Stride, int32_t Rows, TRun Run,
                      TLiteral Literal) {
  TByteReader In(Stream);
  const int64_t Size = int64_t(Buffer.size());
  int64_t X = 0, Y = 0;
  while (Y < Rows) {
    uint8_t C, E;
    if (!In.Next(C) || !In.Next(E)) return false;
    if (C > 0) {
      const int64_t At = Y * Stride + X;
      if (At + C > Size) return false;
      Run(At, C, E);
      X += C;
    } else if (E == 0) {
      ++Y;
      X = 0;
    } else if (E == 1) {
      return true;
    } else if (E == 2) {
      uint8_t DX, DY;
      if (!In.Next(DX) || !In.Next(DY)) return false;
      X += DX;
      Y += DY;
    } else {
      if (!Literal(In, Y * Stride + X, E)) return false;
      X += E;
    }
  }
  return true;
}

bool DecodeRle8(TStream* Stream, std::span<uint8_t> Buffer, int64_t Stride, int32_t Rows) {
  const int64_t Size = int64_t(Buffer.size());
  return DecodeRle(
      Stream, Buffer, Stride, Rows,
      [&](int64_t At, uint8_t Count, uint8_t Value) { std::memset(Buffer.data() + At, Value, Count); },
      [&](TByteReader& In, int64_t At, uint8_t Count) {
        // Literal blocks are padded to whole words.
        const int64_t Padded = (Count + 1) & ~1;
        return At + Padded <= Size && In.Bytes(Buffer.data() + At, Padded);
      });
}

bool DecodeRle4(TStream* Stream, std::span<uint8_t> Buffer, int64_t Stride, int32_t Rows) {
  const int64_t Size = int64_t(Buffer.size());
  return DecodeRle(
      Stream, Buffer, Stride, Rows,
      [&](int64_t At, uint8_t Count, uint8_t Value) {
        for (int32_t I = 0; I < Count; ++I) Buffer[size_t(At + I)] = uint8_t(I % 2 == 0 ? Value >> 4 : Value & 15);
      },
      [&](TByteReader& In, int64_t At, uint8_t Count) {
        // Two indexes a byte, the block padded to whole words.
        uint8_t Block[128];
        const int64_t Bytes = (Count + 1) / 2;
        if (At + Count > Size || !In.Bytes(Block, Bytes + (Bytes & 1))) return false;
        for (int32_t I = 0; I < Count; ++I)
          Buffer[size_t(At + I)] = uint8_t(I % 2 == 0 ? Block[I / 2] >> 4 : Block[I / 2] & 15);
        return true;
      });
}

bool UnpackRow1(TStream* Stream, std::span<uint8_t> Row, int32_t Width) {
  const int64_t Need = (int64_t(Width) + 7) / 8;
  if (Width < 0 || int64_t(Row.size()) < Width) return false;
  std::vector<uint8_t> B(static_cast<size_t>(Need));
  if (!ReadExact(Stream, B.data(), Need)) return false;
  for (int32_t X = 0; X < Width; ++X) Row[size_t(X)] = (B[size_t(X / 8)] >> (7 - X % 8)) & 1;
  return true;
}

bool UnpackRow4(TStream* Stream, std::span<uint8_t> Row, int32_t Width) {
  const int64_t Need = (int64_t(Width) + 1) / 2;
  if (Width < 0 || int64_t(Row.size()) < Width) return false;
  std::vector<uint8_t> B(static_cast<size_t>(Need));
  if (!ReadExact(Stream, B.data(), Need)) return false;
  for (int32_t X = 0; X < Width; ++X)
    Row[size_t(X)] = uint8_t(X % 2 == 0 ? B[size_t(X / 2)] >> 4 : B[size_t(X / 2)] & 15);
  return true;
}

bool UnpackRow8(TStream* Stream, std::span<uint8_t> Row, int32_t Width) {
  if (Width < 0 || int64_t(Row.size()) < Width) return false;
  return ReadExact(Stream, Row.data(), Width);
}

using TPaletteExpander = void (*)(std::span<const uint8_t>, const TBmpPalette&, uint8_t*, int32_t);

void ExpandPalette24(std::span<const uint8_t> Indexes, const TBmpPalette& Palette, uint8_t* Row, int32_t Width) {
  const int32_t N = std::min<int32_t>(Width, int32_t(Indexes.size()));
  for (int32_t X = 0; X < N; ++X) {
    const uint32_t E = Palette[Indexes[size_t(X)]];
    Row[3 * X] = uint8_t(E);
    Row[3 * X + 1] = uint8_t(E >> 8);
    Row[3 * X + 2] = uint8_t(E >> 16);
  }
}

void ExpandPalette32(std::span<const uint8_t> Indexes, const TBmpPalette& Palette, uint8_t* Row, int32_t Width) {
  const int32_t N = std::min<int32_t>(Width, int32_t(Indexes.size()));
  for (int32_t X = 0; X < N; ++X) {
    const uint32_t E = Palette[Indexes[size_t(X)]];
    std::memcpy(Row + 4 * X, &E, 4);
  }
}

// Reads the bitmap's rows as stored, Stride bytes apart from Pixels on:
// palette indexes through Expand, 16-, 24- and 32-bit rows as they are.
// Stored row R lands on DestRow(Height, rows, R); a bit count the callers
// did not vet asserts at AssertLine.
static bool ReadStoredRows(TStream* Stream, TDirectBitmap* Bitmap, int64_t Pixels, int64_t Stride, int32_t Bpp,
                    int32_t Height, TPaletteExpander Expand, const TBmpPalette& Palette, int32_t AssertLine) {
  const int32_t W = Bitmap->GetWidth(), Rows = Bitmap->GetHeight();
  std::vector<uint8_t> Indexes(Bpp <= 8 ? size_t(W) : 0);
  for (int32_t R = 0; R < Rows; ++R) {
    Stream->SetPosition(Pixels + R * Stride);
    uint8_t* Row = Bitmap->RowBytes(DestRow(Height, Rows, R));
    switch (Bpp) {
      case 1:
      case 4:
      case 8:
        if (!UnpackRow(Bpp, Stream, Indexes, W)) return false;
        Expand(Indexes, Palette, Row, W);
        break;
      case 16:
      case 24:
      case 32:
        if (!ReadExact(Stream, Row, RowNeed(Bpp, W))) return false;
        break;
      default:
        SYS_ASSERT(false, "", kModule, AssertLine);
        return false;
    }
  }
  return true;
}

bool AllAlphaZero(TDirectBitmap* Bitmap) {
  if (!Bitmap || Bitmap->GetPixelFormat() == nullptr || Bitmap->GetPixelFormat()->BytesPerPixel != 4) return false;
  for (int32_t Y = 0; Y < Bitmap->GetHeight(); ++Y) {
    const uint8_t* Row = Bitmap->RowBytes(Y);
    for (int32_t X = 0; X < Bitmap->GetWidth(); ++X)
      if (Row[4 * X + 3] != 0) return false;
  }
  return true;
}

TDirectBitmap* LoadBitmapFromStream(TStream* Stream, bool FixAlpha) {
  if (!Stream) return nullptr;
  TLoadGuard G{Stream, Stream->GetPosition()};
  const int64_t Start = G.Start;
  TBitmapFileHeader F{};
  if (!ReadBmpFileHeader(Stream, F)) return nullptr;
  const int64_t Size = Stream->GetSize();
  if (Size - Start < int64_t(F.bfSize)) return nullptr;
  TBMInfoHeader H{};
  if (!ReadBmpInfoHeader(Stream, H)) return nullptr;
  const int32_t W = H.biWidth, AbsH = H.biHeight < 0 ? -H.biHeight : H.biHeight;
  const int32_t Bpp = H.biBitCount;
  const uint32_t Compression = H.biCompression;
  if (!SizeAllowed(W, AbsH)) return nullptr;
  const int64_t Stride = StrideOf(Bpp, W);
  // The masks of a longer header follow its first 40 bytes.
  TBmpMasks Masks;
  const bool HeaderMasks = Compression == 3 && MasksInHeader(H);
  if (HeaderMasks && !ReadMasks(Stream, H.biSize >= 56, Masks)) return nullptr;
  Stream->SetPosition(Start + 14 + int64_t(H.biSize));

  TBmpPalette Palette{};
  TPixelFormat* Format = ReadFormat(Stream, H, pfR8G8B8, Palette, HeaderMasks, Masks);
  if (!Format) return nullptr;
  const int64_t Pixels = Start + int64_t(F.bfOffBits);

  if (Compression == 1 || Compression == 2) {
    if ((Compression == 1 && Bpp != 8) || (Compression == 2 && Bpp != 4)) return nullptr;
    // One index per pixel, so every row holds at least the width.
    const int64_t IndexStride = StrideOf(8, W);
    std::vector<uint8_t> Indexes(size_t(IndexStride * AbsH));
    Stream->SetPosition(Pixels);
    const bool Ok = Compression == 1 ? DecodeRle8(Stream, Indexes, IndexStride, AbsH)
                                     : DecodeRle4(Stream, Indexes, IndexStride, AbsH);
    if (!Ok) return nullptr;
    G.Bitmap = New<TDirectBitmap>(W, AbsH, pfR8G8B8);
    for (int32_t R = 0; R < AbsH; ++R)
      ExpandPalette24(std::span<const uint8_t>(Indexes).subspan(size_t(R * IndexStride), size_t(W)), Palette,
                      G.Bitmap->RowBytes(DestRow(H.biHeight, AbsH, R)), W);
    return G.Success();
  }

  // Every stored row must be there before anything is made.
  if (Pixels < 0 || Pixels + (AbsH - 1) * Stride + RowNeed(Bpp, W) > Size) return nullptr;
  G.Bitmap = New<TDirectBitmap>(W, AbsH, Format);
  if (!ReadStoredRows(Stream, G.Bitmap, Pixels, Stride, Bpp, H.biHeight, ExpandPalette24, Palette, 458)) return nullptr;
  if (Bpp == 32 && !NativeMasks32(Masks)) ApplyMasks32(G.Bitmap, Masks);
  if (FixAlpha && Format == pfA8R8G8B8 && AllAlphaZero(G.Bitmap))
    for (int32_t Y = 0; Y < AbsH; ++Y) {
      uint8_t* Row = G.Bitmap->RowBytes(Y);
      for (int32_t X = 0; X < W; ++X) Row[4 * X + 3] = 255;
    }
  return G.Success();
}

TDirectBitmap* LoadIconBitmap(TStream* Stream) {
  if (!Stream) return nullptr;
  TLoadGuard G{Stream, Stream->GetPosition()};
  TBMInfoHeader H{};
  if (!ReadBmpInfoHeader(Stream, H)) return nullptr;
  const int32_t W = H.biWidth, Bpp = H.biBitCount;
  // The header counts colour rows and mask rows together.
  const int32_t Half = H.biHeight / 2, AbsH = Half < 0 ? -Half : Half;
  if (!SizeAllowed(W, AbsH)) return nullptr;
  const int64_t Stride = StrideOf(Bpp, W);
  Stream->SetPosition(G.Start + 40);

  // Palette or masks follow the 40 header bytes whatever the header size says.
  TBmpPalette Palette{};
  TBmpMasks Masks;
  TPixelFormat* Format = ReadFormat(Stream, H, pfA8R8G8B8, Palette, false, Masks);
  if (!Format) return nullptr;
  const int64_t P = Stream->GetPosition();
  if (P + (AbsH - 1) * Stride + RowNeed(Bpp, W) > Stream->GetSize()) return nullptr;

  G.Bitmap = New<TDirectBitmap>(W, AbsH, Format);
  if (!ReadStoredRows(Stream, G.Bitmap, P, Stride, Bpp, Half, ExpandPalette32, Palette, 561)) return nullptr;
  if (Bpp == 32 && !NativeMasks32(Masks)) ApplyMasks32(G.Bitmap, Masks);
  if (Format != pfA8R8G8B8) {
    TDirectBitmap* Argb = New<TDirectBitmap>(W, AbsH, pfA8R8G8B8);
    Argb->CopyFrom(G.Bitmap);
    Free(std::exchange(G.Bitmap, Argb));
  }
  if (Bpp < 32 || AllAlphaZero(G.Bitmap)) {
    const int64_t MaskAt = P + int64_t(AbsH) * Stride, MaskStride = StrideOf(1, W);
    std::vector<uint8_t> Mask(static_cast<size_t>(W));
    for (int32_t R = 0; R < AbsH; ++R) {
      // The mask's reads do not decide the load: a row cut short or missing
      // counts as all 0 bits, which keep the colour opaque.
      bool Read = MaskAt + R * MaskStride + RowNeed(1, W) <= Stream->GetSize();
      if (Read) {
        Stream->SetPosition(MaskAt + R * MaskStride);
        Read = UnpackRow1(Stream, Mask, W);
      }
      if (!Read) std::fill(Mask.begin(), Mask.end(), uint8_t(0));
      uint8_t* Row = G.Bitmap->RowBytes(DestRow(Half, AbsH, R));
      for (int32_t X = 0; X < W; ++X) Row[4 * X + 3] = Mask[size_t(X)] ? 0 : 255;
    }
  }
  return G.Success();
}
