/*
 * Gives bitmaps access to their pixels through a table of row pointers, so one set of copy and
 * fill routines serves rows owned by another object, cropped areas and wrapped direct bitmaps. The
 * descendants build the table and hand it to TSysBitmap, which stores pointers and not pixels, so
 * the memory behind them must outlive their use. CopyRect clips, then copies or converts row by
 * row and premultiplies the written row in place. SysBitmap_Init installs SysAllocBitmap in the
 * AllocBitmap hook, through which NewSysBitmap gets its bitmaps; classes it cannot serve go to the
 * hook found before it, which SysBitmap_Final puts back.
 */
#include "imaging/SysBitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "imaging/SysPixelFormat.h"

namespace {

constexpr const char* kModule = "SysBitmap";
// Divisible by 3, so the pattern holds 1024 whole 3-byte pixels with no partial one at its end.
constexpr int32_t FillPatternBytes = 3072;

TAllocBitmapFunc PrevAllocBitmap = nullptr;

std::string Msg(const TObject* Obj, std::string_view Text) { return std::string(Obj->ClassName()) + std::string(Text); }

// 0 stands for a bitmap without a pixel format; callers take it as a reason to do nothing.
int32_t PixelBytes(const TBitmap* B) { return B->GetPixelFormat() ? B->GetPixelFormat()->BytesPerPixel : 0; }

// Whether row First + Count - 1 lies below row First in memory.
bool RowsDescend(const TScanLines& Rows, int32_t First, int32_t Count) {
  if (Count < 2) return false;
  const auto At = [&Rows](int32_t Y) { return reinterpret_cast<uintptr_t>(Rows[size_t(Y)]); };
  // Only the two end rows are compared, so the rows between are taken to run in the same
  // direction.
  return At(First + Count - 1) < At(First);
}

// Whether the bytes [row + Offset, row + Offset + Len) of Count rows of A and of
// B may share memory: the spans that hold each side's rows are compared.
bool RowsOverlap(const TScanLines& A, int32_t AFirst, int64_t AOffset, int64_t ALen, const TScanLines& B,
                 int32_t BFirst, int64_t BOffset, int64_t BLen, int32_t Count) {
  // The test is conservative. Take 100-byte rows split into a left half A and a right half B, two
  // rows each: A spans bytes 0 to 150 and B 50 to 200, which counts as overlap though no byte is
  // shared. With Count 0 the start values stay and the result is false.
  uintptr_t ALo = UINTPTR_MAX, AHi = 0, BLo = UINTPTR_MAX, BHi = 0;
  for (int32_t I = 0; I < Count; ++I) {
    const uintptr_t P = reinterpret_cast<uintptr_t>(A[size_t(AFirst + I)] + AOffset);
    const uintptr_t Q = reinterpret_cast<uintptr_t>(B[size_t(BFirst + I)] + BOffset);
    ALo = std::min(ALo, P);
    AHi = std::max(AHi, P + uintptr_t(ALen));
    BLo = std::min(BLo, Q);
    BHi = std::max(BHi, Q + uintptr_t(BLen));
  }
  return ALo < BHi && BLo < AHi;
}

}  // namespace

// ---- TSysBitmap ----

void TSysBitmap::Create(TSize Size, TPixelFormat* PixelFormat, const TScanLines& ScanLines, int32_t Stride) {
  SYS_ASSERT(Size.CX >= 0, "", kModule, 97);
  // One table entry per row is required, because GetPixels and CopyRect check Y against FHeight
  // only and then index the table with it.
  SYS_ASSERT(int64_t(ScanLines.size()) == int64_t(Size.CY), "", kModule, 98);
  TBitmap::Create();
  if (Size.CX < 0 || Size.CY < 0 || int64_t(ScanLines.size()) != int64_t(Size.CY)) {
    SetScanLines({0, 0}, PixelFormat, {}, 0);  // rows that do not match are not presented
    return;
  }
  SetScanLines(Size, PixelFormat, ScanLines, Stride);
}

// Stores its arguments unchecked; a caller that bypasses Create must itself make sure that the
// table has Size.CY entries.
void TSysBitmap::SetScanLines(TSize Size, TPixelFormat* PixelFormat, const TScanLines& ScanLines, int32_t Stride) {
  FWidth = Size.CX;
  FHeight = Size.CY;
  FPixelFormat = PixelFormat;
  FScanLines = ScanLines;
  FStride = Stride;
  const int32_t Bpp = PixelFormat ? PixelFormat->BytesPerPixel : 0;
  FViewBytes = Bpp >= 1 && Bpp <= 4 ? Bpp : 0;
}

// Returns the number of bytes copied, not pixels. Offset is in bytes, while X and Count are in
// pixels.
int32_t TSysBitmap::GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  const int32_t Bpp = PixelBytes(this);
  if (Bpp == 0 || X < 0 || X > FWidth || Y < 0 || Y >= FHeight || Offset < 0 ||
      size_t(Offset) > Buffer.size())
    return 0;
  // The count is cut to the row's end and to the whole pixels that fit the buffer. With FWidth 10,
  // X 8, Count 5, 3-byte pixels and 100 free bytes, N is min(5, 2, 33) = 2 and 6 is returned. X
  // equal to FWidth passes the check above and ends here with 0.
  const int64_t N = std::min<int64_t>({Count, FWidth - X, int64_t(Buffer.size() - size_t(Offset)) / Bpp});
  if (N <= 0) return 0;
  std::memcpy(Buffer.data() + Offset, FScanLines[size_t(Y)] + int64_t(X) * Bpp, size_t(N * Bpp));
  return int32_t(N * Bpp);
}

namespace {
// Common body of the typed getters: T must be exactly as large as one pixel, otherwise it asserts
// and leaves Buffer alone. Line is the number passed on to the assert.
template <class T>
void SysGetTyped(TSysBitmap* B, std::span<T> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count,
                 int32_t Line) {
  if (PixelBytes(B) != int32_t(sizeof(T))) {
    SYS_ASSERT(false, "", kModule, Line);
    return;
  }
  if (Offset < 0 || size_t(Offset) > Buffer.size()) return;
  // Offset counts elements of T here but bytes in GetPixels, so it is applied to the typed span
  // first and 0 is passed on.
  const std::span<T> Rest = Buffer.subspan(size_t(Offset));
  B->GetPixels({reinterpret_cast<uint8_t*>(Rest.data()), Rest.size_bytes()}, 0, X, Y, Count);
}
}  // namespace

void TSysBitmap::GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  SysGetTyped(this, Buffer, Offset, X, Y, Count, 180);
}
void TSysBitmap::GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  SysGetTyped(this, Buffer, Offset, X, Y, Count, 186);
}
void TSysBitmap::GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  SysGetTyped(this, Buffer, Offset, X, Y, Count, 192);
}
void TSysBitmap::GetPixels32(std::span<TFColorA> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  SysGetTyped(this, Buffer, Offset, X, Y, Count, 198);
}

// APremultiply selects what happens to each row after it is written: 0 leaves it, 255 uses
// PremultiplyPixels255 and 256 uses PremultiplyPixels. The last two act only on 4-byte destination
// formats with alpha.
void TSysBitmap::CopyRect(const TRect& DstRect, TBitmap* Source, TPoint SrcPos, int32_t APremultiply) {
  const bool ValidMode = APremultiply == 0 || APremultiply == 255 || APremultiply == 256;
  SYS_ASSERT(ValidMode, "Invalid APremultiply parameter Value", kModule, 240);
  TCopyArea Area;
  if (!Source || !ClipCopyArea(DstRect, {FWidth, FHeight}, Source, SrcPos, Area)) return;
  const int32_t DstX = Area.DstX, DstY = Area.DstY, Width = Area.Width, Height = Area.Height;
  const int32_t SrcX = Area.SrcX, SrcY = Area.SrcY;
  const int32_t Bpp = PixelBytes(this), SrcBpp = PixelBytes(Source);
  if (Bpp == 0 || SrcBpp == 0) return;
  const bool MayPremultiply = FPixelFormat->HasAlpha && Bpp == 4;
  // Formats are compared by object identity, so two separate objects describing the same layout
  // still need a converter, and without one nothing is copied.
  const bool Same = Source->GetPixelFormat() == FPixelFormat;
  TConvertOperator* Conv =
      Same ? nullptr : static_cast<TConvertOperator*>(GetPixelConverter(FPixelFormat, Source->GetPixelFormat()));
  if (!Same && !Conv) return;
  auto* SysSource = Source->InheritsFrom(TSysBitmap::ClassInfo()) ? static_cast<TSysBitmap*>(Source) : nullptr;
  std::vector<uint8_t> Scratch;
  // Needed only when the source's rows cannot be addressed directly and its pixels must also be
  // converted; it holds one source row and is reused for each.
  if (!SysSource && !Same) Scratch.resize(size_t(SrcBpp) * size_t(Width));
  const size_t RowBytes = size_t(Width) * size_t(Bpp);
  const auto CopyRow = [&](int32_t I) {
    uint8_t* D = FScanLines[size_t(DstY + I)] + int64_t(DstX) * Bpp;
    if (SysSource) {
      const uint8_t* S = SysSource->FScanLines[size_t(SrcY + I)] + int64_t(SrcX) * SrcBpp;
      if (Same)
        std::memmove(D, S, RowBytes);
      else
        Conv->Convert(D, S, Width);
    } else if (Same) {
      Source->GetPixels({D, RowBytes}, 0, SrcX, SrcY + I, Width);
    } else {
      Source->GetPixels(Scratch, 0, SrcX, SrcY + I, Width);
      Conv->Convert(D, Scratch.data(), Width);
    }
    if (!MayPremultiply) return;
    std::span<TFColorA> Row(reinterpret_cast<TFColorA*>(D), size_t(Width));
    switch (APremultiply) {
      case 0: break;
      case 255: PremultiplyPixels255(Row, Width); break;
      case 256: PremultiplyPixels(Row, Width); break;
      default: SYS_ASSERT(false, "", kModule, 291); break;
    }
  };
  // A bottom-up block is written in memory order, from its last row, which
  // streams far faster than walking it backwards. The order shows only when
  // someone watches the progress or the rows read overlap the rows written,
  // so those copies keep going from the top.
  if (SysSource && !OnProgress.Assigned() && RowsDescend(FScanLines, DstY, Height) &&
      !RowsOverlap(FScanLines, DstY, DstX * int64_t(Bpp), int64_t(RowBytes), SysSource->FScanLines, SrcY,
                   SrcX * int64_t(SrcBpp), int64_t(Width) * SrcBpp, Height)) {
    for (int32_t I = Height - 1; I >= 0; --I) CopyRow(I);
  } else {
    for (int32_t I = 0; I < Height; ++I) {
      // Progress is reported before each row: with Height 4 it is 0, 0.25, 0.5 and 0.75. A false
      // result stops the copy, and rows already written stay.
      if (!DoProgress(float(I) / float(Height))) break;
      CopyRow(I);
    }
  }
  DoProgress(1.0f);
}

void TSysBitmap::CopyFrom(TBitmap* Source) { CopyRect({0, 0, FWidth, FHeight}, Source, {0, 0}, 0); }

// ---- owners of rows ----

void TRefBitmap::Create(TSize Size, TPixelFormat* PixelFormat, const TScanLines& ScanLines, int32_t Stride,
                        TObject* AOwner, bool AOwnsOwner) {
  TSysBitmap::Create(Size, PixelFormat, ScanLines, Stride);
  Owner = AOwner;
  OwnsOwner = AOwnsOwner;
}

void TRefBitmap::Dispose() {
  // Owner is cleared before the object is freed, so the field never refers to a freed object. An
  // owner that is not owned is left alone.
  if (OwnsOwner) Free(std::exchange(Owner, nullptr));
  TSysBitmap::Dispose();
}

// Shares the source's pixels, so the source must live as long as the crop is used. When nothing is
// left after clipping, the result is a 0 by 0 bitmap that still records Source as owner, so
// OwnsSource is honoured on Dispose.
void TCropBitmap::Create(const TRect& Rect, TSysBitmap* Source, bool OwnsSource) {
  TRect R = EmptyRect;
  if (Source) IntersectRects(R, Rect, {0, 0, Source->GetWidth(), Source->GetHeight()});
  TScanLines Rows;
  TSize Size{0, 0};
  if (R.Left >= R.Right || R.Top >= R.Bottom) {
    SYS_ASSERT(false, Msg(this, ".Create - Bitmap is Empty"), kModule, 350);
  } else {
    const int32_t Bpp = PixelBytes(Source);
    Size = {R.Right - R.Left, R.Bottom - R.Top};
    Rows.resize(size_t(Size.CY));
    // Each row pointer moves right by Left pixels: Left 10 with 3-byte pixels adds 30 bytes. The
    // distance between rows does not change, which is why the source's stride is passed on as it
    // is.
    for (int32_t I = 0; I < Size.CY; ++I) Rows[size_t(I)] = Source->ScanLine(R.Top + I) + int64_t(R.Left) * Bpp;
  }
  TRefBitmap::Create(Size, Source ? Source->GetPixelFormat() : nullptr, Rows, Source ? Source->GetStride() : 0,
                     Source, OwnsSource);
}

void TSysDirectWrapper::Create(TDirectBitmap* ABitmap, bool AOwnsBitmap) {
  // Recorded before the checks, so an owned bitmap that turns out to be empty is still freed by
  // Dispose.
  Bitmap = ABitmap;
  OwnsBitmap = AOwnsBitmap;
  TScanLines Rows;
  TSize Size{0, 0};
  if (!ABitmap) {
    SYS_ASSERT(false, Msg(this, ".Create - Bitmap not Assigned"), kModule, 380);
  } else if (ABitmap->GetWidth() < 1 || ABitmap->GetHeight() < 1) {
    SYS_ASSERT(false, Msg(this, ".Create - Bitmap is Empty"), kModule, 382);
  } else {
    Size = {ABitmap->GetWidth(), ABitmap->GetHeight()};
    Rows.resize(size_t(Size.CY));
    for (int32_t I = 0; I < Size.CY; ++I) Rows[size_t(I)] = ABitmap->RowBytes(I);
  }
  // The stride is given as 0, so FillSysBitmapRect, which looks for a negative one, fills these
  // bitmaps from the top row down.
  TSysBitmap::Create(Size, ABitmap ? ABitmap->GetPixelFormat() : nullptr, Rows, 0);
}

void TSysDirectWrapper::Dispose() {
  if (OwnsBitmap) Free(Bitmap);
  Bitmap = nullptr;
  TSysBitmap::Dispose();
}

// ---- functions ----

TSysBitmap* NewSysBitmap(int32_t W, int32_t H, TPixelFormat* PixelFormat) {
  // Without an installed hook there is no allocator and the result is null, which callers must
  // expect.
  if (!AllocBitmap) return nullptr;
  TBitmap* B = AllocBitmap(W, H, PixelFormat, TSysBitmap::ClassInfo(), nullptr, {});
  return static_cast<TSysBitmap*>(B);  // every link serving TSysBitmap makes one of its descendants
}

TSysBitmap* NewSysBitmap(TSize Size, TPixelFormat* PixelFormat) { return NewSysBitmap(Size.CX, Size.CY, PixelFormat); }

TSysDirectWrapper* NewSysDirectWrapper(int32_t W, int32_t H, TPixelFormat* PixelFormat) {
  // The wrapper owns the new direct bitmap, so disposing of the wrapper frees both.
  return New<TSysDirectWrapper>(New<TDirectBitmap>(W, H, PixelFormat), true);
}

TSysDirectWrapper* NewSysDirectWrapper(TSize Size, TPixelFormat* PixelFormat) {
  return NewSysDirectWrapper(Size.CX, Size.CY, PixelFormat);
}

// Pixels per pattern copy, never more than the width to fill: 3-byte pixels give 1024 for a width
// of 2500 and 10 for a width of 10. BytesPerPixel must not be 0.
int32_t SysFillPatternPixels(int32_t BytesPerPixel, int32_t Width) {
  return std::min(FillPatternBytes / BytesPerPixel, Width);
}

// False without touching a pixel when the bitmap is null, the clipped area is empty or no
// converter exists. Otherwise the area is filled completely first and the result is that of the
// final progress call.
bool FillSysBitmapRect(TSysBitmap* Bitmap, const TRect& Rect, TColor Color) {
  if (!Bitmap) return false;
  TRect R;
  if (!IntersectRects(R, Rect, {0, 0, Bitmap->GetWidth(), Bitmap->GetHeight()})) return false;
  const int32_t Bpp = PixelBytes(Bitmap);
  auto* Conv = static_cast<TConvertOperator*>(GetPixelConverter(Bitmap->GetPixelFormat(), pfA8R8G8B8));
  if (!Conv) return false;
  alignas(16) uint8_t Pattern[FillPatternBytes];
  // Lowest byte first, the memory order of an A8R8G8B8 pixel: 0x11223344 becomes 44 33 22 11, blue
  // to alpha. One conversion then yields the pixel in the bitmap's own format.
  const uint8_t Src[4] = {uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16), uint8_t(Color >> 24)};
  Conv->Convert(Pattern, Src, 1);
  const int32_t Width = R.Right - R.Left;
  // Rows in memory order: a bottom-up block (negative stride) is filled from its last row.
  const bool Up = Bitmap->GetStride() < 0;
  if (Bpp == 1 || Bpp == 2 || Bpp == 4) {
    // Four bytes hold whole pixels: the rows are filled with that word.
    if (Bpp == 1) Pattern[1] = Pattern[0];
    // A 1-byte pixel has just been doubled, so from here both sizes repeat two bytes: P Q becomes
    // P Q P Q. A 4-byte pixel already fills the word.
    if (Bpp <= 2) std::memcpy(Pattern + 2, Pattern, 2);
    uint32_t Word;
    std::memcpy(&Word, Pattern, 4);
    for (int32_t I = 0; I < R.Bottom - R.Top; ++I)
      FillPattern4(Bitmap->ScanLine(Up ? R.Bottom - 1 - I : R.Top + I) + int64_t(R.Left) * Bpp, Word,
                   int64_t(Width) * Bpp);
    return Bitmap->DoProgress(1.0f);
  }
  const int32_t PatternPixels = SysFillPatternPixels(Bpp, Width);
  // 3-byte pixels: a pattern of whole pixels, made by doubling the filled prefix.
  for (int32_t Filled = 1; Filled < PatternPixels;) {
    // For 10 pixels the filled prefix grows 1, 2, 4, 8, 10. N never exceeds Filled, so the two
    // memcpy ranges cannot overlap.
    const int32_t N = std::min(Filled, PatternPixels - Filled);
    std::memcpy(Pattern + size_t(Filled) * size_t(Bpp), Pattern, size_t(N) * size_t(Bpp));
    Filled += N;
  }
  for (int32_t I = 0; I < R.Bottom - R.Top; ++I) {
    uint8_t* D = Bitmap->ScanLine(Up ? R.Bottom - 1 - I : R.Top + I) + int64_t(R.Left) * Bpp;
    for (int32_t Done = 0; Done < Width;) {
      // The last piece is shortened to stay inside the rectangle: a width of 2500 is written as
      // 1024, 1024 and 452 pixels.
      const int32_t N = std::min(PatternPixels, Width - Done);
      std::memcpy(D + size_t(Done) * size_t(Bpp), Pattern, size_t(N) * size_t(Bpp));
      Done += N;
    }
  }
  return Bitmap->DoProgress(1.0f);
}

int32_t GetBytesPerPixel(TBitmap* Bitmap) { return Bitmap ? PixelBytes(Bitmap) : 0; }

void PremultiplyPixel(TFColorA& Pixel) { PremultiplyBGRA(&Pixel.B, &Pixel.B, 1); }

void PremultiplyPixel255(TFColorA& Pixel) {
  // Full alpha would give back the same values, so the divisions are skipped.
  if (Pixel.A == 255) return;
  // The division truncates: 200 with alpha 128 is 25600 / 255, stored as 100. Alpha itself is not
  // changed.
  Pixel.B = uint8_t(Pixel.B * Pixel.A / 255);
  Pixel.G = uint8_t(Pixel.G * Pixel.A / 255);
  Pixel.R = uint8_t(Pixel.R * Pixel.A / 255);
}

void PremultiplyPixels(std::span<TFColorA> Pixels, int32_t Count) {
  const int32_t N = int32_t(std::min<int64_t>(Count, int64_t(Pixels.size())));
  // The check also protects Pixels[0], which must not be evaluated on an empty span. Source and
  // destination are the same pixels, so the work is done in place.
  if (N > 0) PremultiplyBGRA(&Pixels[0].B, &Pixels[0].B, N);
}

void PremultiplyPixels255(std::span<TFColorA> Pixels, int32_t Count) {
  const int32_t N = int32_t(std::min<int64_t>(Count, int64_t(Pixels.size())));
  for (int32_t I = 0; I < N; ++I) PremultiplyPixel255(Pixels[size_t(I)]);
}

TBitmap* SysAllocBitmap(int32_t W, int32_t H, TPixelFormat* APixelFormat, TClass AClass, TBitmap* ASrc,
                        TOnBitmapProgress AOnProgress) {
  // The test asks whether a TSysDirectWrapper would satisfy the request: a null AClass,
  // TSysDirectWrapper itself or one of its ancestors is served here. Anything else goes to the
  // earlier hook, or gives null when there is none.
  if (AClass && !TSysDirectWrapper::ClassInfo()->InheritsFrom(AClass))
    return PrevAllocBitmap ? PrevAllocBitmap(W, H, APixelFormat, AClass, ASrc, AOnProgress) : nullptr;
  TSysDirectWrapper* B = NewSysDirectWrapper(W, H, APixelFormat);
  // Set before the copy, so that CopyFrom reports its progress to it.
  B->OnProgress = AOnProgress;
  // Copies from the top left corner without premultiplying; if ASrc is smaller, only the common
  // area is written.
  if (ASrc) B->CopyFrom(ASrc);
  return B;
}

// Call once per SysBitmap_Final: a second call in a row would make SysAllocBitmap its own
// predecessor, and a class it passes on would recurse without end.
void SysBitmap_Init() {
  PrevAllocBitmap = AllocBitmap;
  AllocBitmap = SysAllocBitmap;
}

// Hooks must be removed in the reverse order of their installation, because this overwrites
// whatever AllocBitmap holds at the time.
void SysBitmap_Final() {
  AllocBitmap = PrevAllocBitmap;
  PrevAllocBitmap = nullptr;
}
