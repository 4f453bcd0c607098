/*
 * Holds pixels in memory as separate rows and copies, converts and fills rectangles of them. New
 * bitmaps come through the AllocBitmap hook, which kxBitmap_Init must set before NewBitmap,
 * ConvertBitmap or Clone can produce anything. A copy is first clipped against both bitmaps, then
 * moved row by row, either straight into the destination rows when both share one pixel format
 * object or through a one-row buffer and a pixel converter. Bad arguments to the pixel readers are
 * reported by SYS_ASSERT and then refused by an ordinary return, so the code does not count on the
 * assertion to stop it.
 */
#include "imaging/kxBitmap.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr const char* kModule = "kxBitmap";

// The class name followed by the given parts, built by appending.
template <class... TParts>
std::string Msg(const TObject* Obj, const TParts&... Parts) {
  std::string Text(Obj->ClassName());
  (Text.append(Parts), ...);
  return Text;
}

}  // namespace

THookSlot<TAllocBitmapFunc> AllocBitmap;

// The side tests come first, so the product is formed from bounded values. Zero sides pass here;
// TDirectBitmap::Create refuses them on its own.
bool BitmapSizeAllowed(int64_t W, int64_t H) {
  return W >= 0 && H >= 0 && W <= MaxBitmapSide && H <= MaxBitmapSide && W * H <= MaxBitmapPixels;
}

// ---- TBitmap ----

TBitmap* TBitmap::Clone() { return ConvertBitmap(this, FPixelFormat, ClassType(), OnProgress); }

// With no handler assigned the answer is true, so a caller need not test the event first.
bool TBitmap::DoProgress(float Fraction) { return OnProgress.Assigned() ? OnProgress(Fraction) : true; }

// ---- TDirectBitmap ----

void TDirectBitmap::Create(int32_t Width, int32_t Height, TPixelFormat* PixelFormat) {
  TBitmap::Create();
  SYS_ASSERT(Width >= 1, "", kModule, 121);
  SYS_ASSERT(Height >= 1, "", kModule, 122);
  SYS_ASSERT(PixelFormat, "", kModule, 123);
  FPixelFormat = PixelFormat;
  // Repeats the asserted conditions because control may continue after SYS_ASSERT. A refused
  // bitmap gets neither its size nor rows, since both are set further down.
  if (Width < 1 || Height < 1 || !PixelFormat) return;
  if (!BitmapSizeAllowed(Width, Height)) {
    SYS_ASSERT(false, "", kModule, 126);
    return;
  }
  FWidth = Width;
  FHeight = Height;
  // One of the four arrays is filled, chosen by pixel size, and RowBytes finds the storage by
  // looking for the one that is not empty. Pixels wider than 4 bytes share Pixels8 as raw bytes:
  // 100 pixels of 8 bytes give rows of 800 elements.
  switch (PixelFormat->BytesPerPixel) {
    case 1: Pixels8.assign(size_t(Height), std::vector<uint8_t>(size_t(Width))); break;
    case 2: Pixels16.assign(size_t(Height), std::vector<uint16_t>(size_t(Width))); break;
    case 3: Pixels24.assign(size_t(Height), TFColorLine(size_t(Width), TFColor{})); break;
    case 4: Pixels32.assign(size_t(Height), TFColorALine(size_t(Width), TFColorA{})); break;
    default:
      Pixels8.assign(size_t(Height), std::vector<uint8_t>(size_t(Width) * size_t(PixelFormat->BytesPerPixel)));
      break;
  }
}

void TDirectBitmap::Dispose() {
  Pixels8 = {};
  Pixels16 = {};
  Pixels24 = {};
  Pixels32 = {};
  TBitmap::Dispose();
}

// Every row is its own vector, so the pointer serves for row Y alone and cannot be stepped on to
// the next row. The result is nullptr for a row outside the bitmap or when no rows exist.
uint8_t* TDirectBitmap::RowBytes(int32_t Y) {
  if (Y < 0 || Y >= FHeight) return nullptr;
  if (!Pixels16.empty()) return reinterpret_cast<uint8_t*>(Pixels16[size_t(Y)].data());
  if (!Pixels24.empty()) return reinterpret_cast<uint8_t*>(Pixels24[size_t(Y)].data());
  if (!Pixels32.empty()) return reinterpret_cast<uint8_t*>(Pixels32[size_t(Y)].data());
  if (!Pixels8.empty()) return Pixels8[size_t(Y)].data();
  return nullptr;
}

// Returns the number of bytes to copy after trimming Count to the end of the row, or 0 when there
// is nothing to copy or a check failed. With a width of 10, X = 7, Count = 5 and 3 bytes per
// pixel, 3 pixels remain, which makes 9 bytes. Module and Lines let the caller's own position
// appear in the three assertions.
int64_t TBitmap::CheckPixelRun(size_t BufferSize, int32_t Offset, int32_t X, int32_t Y, int32_t Count,
                               const char* Module, const int32_t (&Lines)[3]) {
  // X equal to FWidth is accepted: it leaves no pixels and ends in a quiet 0 rather than an
  // assertion.
  if (X < 0 || X > FWidth || Y < 0 || Y >= FHeight) {
    SYS_ASSERT(false, Msg(this, ".GetPixels (X,Y) out of Bitmap.Size"), Module, Lines[0]);
    return 0;
  }
  if (Offset < 0) {
    SYS_ASSERT(false, Msg(this, ".GetPixels - Offset out of Bounds"), Module, Lines[1]);
    return 0;
  }
  const int32_t N = std::min(Count, FWidth - X);
  if (N <= 0) return 0;
  const int64_t Bytes = int64_t(N) * FPixelFormat->BytesPerPixel;
  if (int64_t(Offset) + Bytes > int64_t(BufferSize)) {
    SYS_ASSERT(false, Msg(this, ".GetPixels - Not Enought Pixel Buffer Space"), Module, Lines[2]);
    return 0;
  }
  return Bytes;
}

// Offset counts bytes in Buffer while X and Count are pixels; the result is in bytes too.
int32_t TDirectBitmap::GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  const int64_t Bytes = CheckPixelRun(Buffer.size(), Offset, X, Y, Count, kModule, {201, 205, 212});
  if (Bytes == 0) return 0;
  const int32_t Bpp = FPixelFormat->BytesPerPixel;
  std::memcpy(Buffer.data() + Offset, RowBytes(Y) + int64_t(X) * Bpp, size_t(Bytes));
  return int32_t(Bytes);
}

// Unlike GetPixels, a run that passes the right edge is refused whole, not trimmed. Offset and
// Count are in elements of T. Size has to equal sizeof(T), because the format is tested against
// Size but the copy steps by sizeof(T).
template <class T>
void TDirectBitmap::GetTyped(std::span<T> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count,
                             int32_t Size, const char* Name) {
  if (!FPixelFormat || FPixelFormat->BytesPerPixel != Size) {
    SYS_ASSERT(false, "", kModule, 230);
    return;
  }
  if (X < 0 || Y < 0 || int64_t(X) + Count > FWidth || Y >= FHeight) {
    SYS_ASSERT(false, Msg(this, ".", Name, " out of Bitmap.Size"), kModule, 234);
    return;
  }
  if (Offset < 0 || int64_t(Offset) + Count > int64_t(Buffer.size())) {
    SYS_ASSERT(false, Msg(this, ".", Name, " - Out of Pixel Buffer Bounds"), kModule, 238);
    return;
  }
  // Comes after the range checks, so an empty request at a bad position still asserts. It also
  // stops a negative Count before the conversion to size_t would make it huge.
  if (Count <= 0) return;
  std::memcpy(Buffer.data() + Offset, RowBytes(Y) + size_t(X) * sizeof(T), size_t(Count) * sizeof(T));
}

void TDirectBitmap::GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  GetTyped(Buffer, Offset, X, Y, Count, 1, "GetPixels8");
}
void TDirectBitmap::GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  GetTyped(Buffer, Offset, X, Y, Count, 2, "GetPixels16");
}
void TDirectBitmap::GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  GetTyped(Buffer, Offset, X, Y, Count, 3, "GetPixels24");
}
void TDirectBitmap::GetPixels32(std::span<TFColorA> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  GetTyped(Buffer, Offset, X, Y, Count, 4, "GetPixels32");
}

// Clips first, so the row loops below need no bounds tests of their own. No overlap, a missing
// source or a missing converter leaves the destination unchanged without an assertion.
void TDirectBitmap::CopyRect(const TRect& DstRect, TBitmap* Source, TPoint SrcPos) {
  TCopyArea Area;
  if (!Source || !ClipCopyArea(DstRect, {FWidth, FHeight}, Source, SrcPos, Area)) return;
  const int32_t DstX = Area.DstX, DstY = Area.DstY, Width = Area.Width, Height = Area.Height;
  const int32_t SrcX = Area.SrcX, SrcY = Area.SrcY;
  const int32_t Bpp = FPixelFormat->BytesPerPixel;
  TPixelFormat* SrcFormat = Source->GetPixelFormat();
  // Formats are compared by address, so a different format object takes the converter path even if
  // its layout is the same.
  if (SrcFormat == FPixelFormat && Bpp >= 1 && Bpp <= 4) {
    for (int32_t Row = 0; Row < Height; ++Row) {
      const size_t Y = size_t(DstY + Row);
      switch (Bpp) {
        case 1: Source->GetPixels8(Pixels8[Y], DstX, SrcX, SrcY + Row, Width); break;
        case 2: Source->GetPixels16(Pixels16[Y], DstX, SrcX, SrcY + Row, Width); break;
        case 3: Source->GetPixels24(Pixels24[Y], DstX, SrcX, SrcY + Row, Width); break;
        case 4: Source->GetPixels32(Pixels32[Y], DstX, SrcX, SrcY + Row, Width); break;
      }
    }
    return;
  }
  if (!SrcFormat || !GetPixelConverterFunc) return;
  TPixelConverter* Conv = GetPixelConverterFunc(FPixelFormat, SrcFormat);
  if (!Conv) return;
  // Holds one row of the clipped width and is reused for all rows. Pixels land at its start, which
  // is why the converters read from index 0 while writing from DstX.
  std::vector<uint8_t> Buffer(size_t(SrcFormat->BytesPerPixel) * size_t(Width));
  for (int32_t Row = 0; Row < Height; ++Row) {
    const size_t Y = size_t(DstY + Row);
    Source->GetPixels(Buffer, 0, SrcX, SrcY + Row, Width);
    switch (Bpp) {
      case 1: Conv->ConvertLine8(Pixels8[Y], Buffer, DstX, 0, Width); break;
      case 2: Conv->ConvertLine16(Pixels16[Y], Buffer, DstX, 0, Width); break;
      case 3: Conv->ConvertLine24(Pixels24[Y], Buffer, DstX, 0, Width); break;
      case 4: Conv->ConvertLine32(Pixels32[Y], Buffer, DstX, 0, Width); break;
      // Rows of wider pixels are byte arrays: the pixel index becomes a byte index.
      default: Conv->ConvertLine8(Pixels8[Y], Buffer, DstX * Bpp, 0, Width); break;
    }
  }
}

// Aligns both top left corners without scaling: a larger source is cropped, and a smaller one
// leaves the remaining pixels as they were.
void TDirectBitmap::CopyFrom(TBitmap* Source) { CopyRect({0, 0, FWidth, FHeight}, Source, {0, 0}); }

// ---- factory ----

TBitmap* DirectAllocBitmap(int32_t W, int32_t H, TPixelFormat* APixelFormat, TClass AClass, TBitmap* ASrc,
                           TOnBitmapProgress AOnProgress) {
  // TDirectBitmap has to inherit from the requested class; otherwise nullptr tells the caller that
  // this allocator does not serve the request.
  if (!AClass || !TDirectBitmap::ClassInfo()->InheritsFrom(AClass)) return nullptr;  // the first link
  auto* B = New<TDirectBitmap>(W, H, APixelFormat);
  B->OnProgress = AOnProgress;
  if (ASrc) B->CopyFrom(ASrc);
  return B;
}

TBitmap* NewBitmap(int32_t W, int32_t H, TPixelFormat* PixelFormat) {
  if (!AllocBitmap) {
    SYS_ASSERT(false, "AllocBitmap function not Registered", kModule, 331);
    return nullptr;
  }
  return AllocBitmap(W, H, PixelFormat, nullptr, nullptr, {});
}

// A null PixelFormat or an unassigned OnProgress is taken from the source bitmap, while AClass
// goes to the hook as given. An empty hook gives nullptr without an assertion, unlike in
// NewBitmap.
TBitmap* ConvertBitmap(TBitmap* Bitmap, TPixelFormat* PixelFormat, TClass AClass, TOnBitmapProgress OnProgress) {
  if (!Bitmap) {
    SYS_ASSERT(false, "", kModule, 340);
    return nullptr;
  }
  if (!PixelFormat) PixelFormat = Bitmap->GetPixelFormat();
  if (!OnProgress.Assigned()) OnProgress = Bitmap->OnProgress;
  if (!AllocBitmap) return nullptr;
  return AllocBitmap(Bitmap->GetWidth(), Bitmap->GetHeight(), PixelFormat, AClass, Bitmap, OnProgress);
}

// A null PixelFormat or AClass accepts everything, but a null Bitmap never matches.
bool BitmapMatches(TBitmap* Bitmap, TPixelFormat* PixelFormat, TClass AClass) {
  return Bitmap && (!PixelFormat || PixelFormat == Bitmap->GetPixelFormat()) &&
         (!AClass || Bitmap->InheritsFrom(AClass));
}

// ---- clipping and fills ----

bool ClipCopyArea(const TRect& DstRect, TSize DstSize, const TBitmap* Source, TPoint SrcPos, TCopyArea& Area) {
  Area.DstX = DstRect.Left;
  Area.DstY = DstRect.Top;
  // The difference is taken in 64 bits because it can exceed 32: from -2000000000 to 2000000000 it
  // is 4000000000, which is clamped to 2147483647.
  Area.Width = int32_t(std::clamp<int64_t>(int64_t(DstRect.Right) - DstRect.Left, INT32_MIN, INT32_MAX));
  Area.Height = int32_t(std::clamp<int64_t>(int64_t(DstRect.Bottom) - DstRect.Top, INT32_MIN, INT32_MAX));
  Area.SrcX = SrcPos.X;
  Area.SrcY = SrcPos.Y;
  return ClipCopyRect(Area.DstX, Area.DstY, Area.Width, Area.Height, Area.SrcX, Area.SrcY, DstSize,
                      {Source->GetWidth(), Source->GetHeight()});
}

// Clips to the destination, then to the source, and writes the arguments back on success alone.
// With DstX = -3, Width = 10, SrcX = 0, a destination 5 wide and a source 6 wide, the first pass
// gives DstX 0, SrcX 3, Width 5, and the second cuts Width to 3.
bool ClipCopyRect(int32_t& DstX, int32_t& DstY, int32_t& Width, int32_t& Height, int32_t& SrcX, int32_t& SrcY,
                  TSize DstSize, TSize SrcSize) {
  // In 64 bits: positions and sizes come from callers' rectangles and may be extreme.
  int64_t DX = DstX, DY = DstY, W = Width, H = Height, SX = SrcX, SY = SrcY;
  if (DX >= DstSize.CX || DY >= DstSize.CY || DX + W <= 0 || DY + H <= 0) return false;
  // Whatever is cut from the front of one side also moves the other side's start, so pixels stay
  // paired. The other side's end can stay or move left but not right, so the source pass cannot
  // push the destination out of its limits again.
  auto Clip = [](int64_t& Pos, int64_t& Other, int64_t& Len, int64_t Limit) {
    const int64_t NewPos = std::max<int64_t>(Pos, 0);
    Other += NewPos - Pos;
    Len = std::min<int64_t>(Limit, Pos + Len) - NewPos;
    Pos = NewPos;
  };
  Clip(DX, SX, W, DstSize.CX);
  Clip(DY, SY, H, DstSize.CY);
  if (SX >= SrcSize.CX || SY >= SrcSize.CY || SX + W <= 0 || SY + H <= 0) return false;
  Clip(SX, DX, W, SrcSize.CX);
  Clip(SY, DY, H, SrcSize.CY);
  // Catches sizes that were empty from the start: a zero Width at DstX = 2 passes the overlap
  // tests above.
  if (W <= 0 || H <= 0) return false;
  DstX = int32_t(DX);
  DstY = int32_t(DY);
  Width = int32_t(W);
  Height = int32_t(H);
  SrcX = int32_t(SX);
  SrcY = int32_t(SY);
  return true;
}

// The rectangle is cut to the bitmap first. Pixels wider than 4 bytes are left untouched.
void FillBitmapRect(TDirectBitmap* Bitmap, const TRect& Rect, TColor Color) {
  if (!Bitmap || !Bitmap->GetPixelFormat()) return;
  TRect R;
  if (!IntersectRects(R, Rect, {0, 0, Bitmap->GetWidth(), Bitmap->GetHeight()})) return;
  const TFColorA C = ColorAOf(Color);
  const int32_t Bpp = Bitmap->GetPixelFormat()->BytesPerPixel;
  for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
    const size_t Row = size_t(Y);
    switch (Bpp) {
      case 1:
        // Grey is the plain mean of the channels, rounded down: 255, 128, 0 gives 383 / 3 = 127.
        std::fill(Bitmap->Pixels8[Row].begin() + R.Left, Bitmap->Pixels8[Row].begin() + R.Right,
                  uint8_t((C.R + C.G + C.B) / 3));
        break;
      case 2: {
        // Low bits are dropped to fit the fields: 255, 128, 0 becomes 0xFC00 as 5-6-5. Other
        // two-byte formats are packed as 5-5-5 with the top bit clear, here 0x7E00.
        const uint16_t V = Bitmap->GetPixelFormat() == pfB5G6R5
                               ? uint16_t((C.R >> 3) << 11 | (C.G >> 2) << 5 | (C.B >> 3))
                               : uint16_t((C.R >> 3) << 10 | (C.G >> 3) << 5 | (C.B >> 3));
        std::fill(Bitmap->Pixels16[Row].begin() + R.Left, Bitmap->Pixels16[Row].begin() + R.Right, V);
        break;
      }
      case 3:
        std::fill(Bitmap->Pixels24[Row].begin() + R.Left, Bitmap->Pixels24[Row].begin() + R.Right,
                  TFColor{C.B, C.G, C.R});
        break;
      case 4:
        std::fill(Bitmap->Pixels32[Row].begin() + R.Left, Bitmap->Pixels32[Row].begin() + R.Right, C);
        break;
      default: break;
    }
  }
}

// Changes the alpha byte and keeps the colour; a bitmap in another format is left as it is.
void FillBitmapAlpha(TDirectBitmap* Bitmap, const TRect& Rect, uint8_t Alpha) {
  if (!Bitmap || Bitmap->GetPixelFormat() != pfA8R8G8B8) return;
  TRect R;
  if (!IntersectRects(R, Rect, {0, 0, Bitmap->GetWidth(), Bitmap->GetHeight()})) return;
  for (int32_t Y = R.Top; Y < R.Bottom; ++Y)
    for (int32_t X = R.Left; X < R.Right; ++X) Bitmap->Pixels32[size_t(Y)][size_t(X)].A = Alpha;
}

// Until this has run the hook is empty, so NewBitmap asserts and Clone returns nullptr.
void kxBitmap_Init() { AllocBitmap = DirectAllocBitmap; }

// The module's own link stays in place: later finalisations put back what they kept.
void kxBitmap_Final() {}
