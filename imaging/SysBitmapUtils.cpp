/*
 * Works on the pixels of 8, 16, 24 and 32 bit bitmaps row by row: scaling, smoothing, turning,
 * format and alpha conversion, colour effects, blending and tiling. Public functions check formats
 * or sizes and then do the work themselves or pass it to shared workers. A failed check leaves the
 * pixels alone, with or without an assertion. Many operations ask a bitmap's progress handler
 * before each row, and a refusal ends the work with the finished rows already changed. Colour
 * bytes lie in the order blue, green, red, alpha. The blend table is shared state and must be
 * built before CompositeRow32 runs, which CompositeRect32 sees to.
 */
#include "imaging/SysBitmapUtils.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Rounding.h"
#include "core/SysObj.h"
#include "imaging/PixelVectors.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxColorTypes.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"

namespace {

constexpr const char* ModuleName = "SysBitmapUtils";

// ---- access to the bitmaps ----

inline int32_t Wd(const TBitmap* B) { return B->GetWidth(); }
inline int32_t Ht(const TBitmap* B) { return B->GetHeight(); }
inline TPixelFormat* Fmt(const TBitmap* B) { return B->GetPixelFormat(); }
// A bitmap without a format counts as 0 bytes per pixel, so the size checks reject it and no null
// format is dereferenced.
inline int32_t BytesPP(const TBitmap* B) { return B->GetPixelFormat() ? B->GetPixelFormat()->BytesPerPixel : 0; }
inline int32_t BitsPP(const TBitmap* B) { return B->GetPixelFormat() ? B->GetPixelFormat()->BitsPerPixel : 0; }
inline uint8_t* RowOf(const TSysBitmap* B, int32_t Y) { return B->ScanLine(Y); }
inline uint8_t* PixelAt(const TSysBitmap* B, int32_t X, int32_t Y, int32_t Bpp) {
  return RowOf(B, Y) + size_t(X) * size_t(Bpp);
}
inline bool IsEmpty(const TBitmap* B) { return Wd(B) <= 0 || Ht(B) <= 0; }

// Reports a failed requirement; true when it failed.
inline bool Fails(bool Ok, int32_t Line) {
  // The code carries on if RaiseAssertion returns, so callers must act on the result and not count
  // on being interrupted.
  if (!Ok) RaiseAssertion("", ModuleName, Line, __builtin_frame_address(0));
  return !Ok;
}
// The pixel-size checks of one operation: every failed one is reported, the
// operation runs only when all held.
template <size_t N>
bool AllHold(const bool (&Conds)[N], const int32_t (&Lines)[N]) {
  bool Ok = true;
  for (size_t I = 0; I < N; ++I)
    if (Fails(Conds[I], Lines[I])) Ok = false;
  return Ok;
}
// A format that should be Expected: reported when it is another object, and
// acceptable when its pixel size fits.
inline bool FormatFits(const TBitmap* B, TPixelFormat* Expected, int32_t Line) {
  if (!B) return Fails(false, Line), false;
  if (Fmt(B) == Expected) return true;
  Fails(false, Line);
  return Expected && BytesPP(B) == Expected->BytesPerPixel;
}

// The equal-size requirement of a conversion, reported even when a format
// check failed too; true when both bitmaps exist and have the same size.
inline bool SameSizes(const TBitmap* Src, const TBitmap* Dst, int32_t Line) {
  // The null tests come first in the chain, so no size is read from a missing bitmap and a null on
  // either side is reported as a size failure.
  return !Fails(Src && Dst && Wd(Src) == Wd(Dst) && Ht(Src) == Ht(Dst), Line);
}

// Progress in rows: DoProgress(done so far) before each row, in single precision.
struct TProgress {
  TBitmap* B;
  float Step;
  float Done = 0.0f;
  bool Next() {
    // The share reported is what was finished before the coming row, so the first call reports 0
    // and the value 1 is left to the caller's closing DoProgress. False asks the caller to stop;
    // Done moves on regardless.
    const bool Go = B->DoProgress(Done);
    Done += Step;
    return Go;
  }
};
// Zero rows give a step of 0 instead of a division by zero.
inline float StepOf(int32_t Rows) { return Rows > 0 ? 1.0f / float(Rows) : 0.0f; }

// The rectangle (TopLeft, BottomRight) clipped to the bitmap; false when empty.
bool ClipToBitmap(const TBitmap* B, TPoint TL, TPoint BR, TRect& R) {
  return IntersectRects(R, Rect(TL, BR), Rect(0, 0, Wd(B), Ht(B)));
}

inline uint8_t Max3(uint8_t A, uint8_t B, uint8_t C) { return std::max(A, std::max(B, C)); }
inline int32_t Abs(int32_t V) { return V < 0 ? -V : V; }

// ---- halving ----

// The clamped filter of one destination pixel.
void HalvePixelClamped(uint8_t* D, const TSysBitmap* S, int32_t X, int32_t Y, int32_t Bpp) {
  // Source columns 2X - 1 to 2X + 1, and the same rows, are clamped into the source, so an edge
  // pixel stands in for its missing neighbours. For X = 0 the columns are 0, 0, 1, which weighs
  // column 0 by 3 and column 1 by 1. With a source 5 wide, X = 2 reads 3, 4, 4. The source must
  // have at least one pixel, or the clamp limits would cross.
  const int32_t SW = Wd(S), SH = Ht(S);
  int32_t Xs[3], Ys[3];
  for (int32_t K = 0; K < 3; ++K) {
    Xs[K] = std::clamp(2 * X + K - 1, 0, SW - 1);
    Ys[K] = std::clamp(2 * Y + K - 1, 0, SH - 1);
  }
  static constexpr uint32_t Wt[3] = {1, 2, 1};
  for (int32_t C = 0; C < Bpp; ++C) {
    uint32_t Sum = 0;
    for (int32_t J = 0; J < 3; ++J)
      for (int32_t I = 0; I < 3; ++I) Sum += Wt[J] * Wt[I] * PixelAt(S, Xs[I], Ys[J], Bpp)[C];
    // The nine weights add up to 16, so shr 4 is the division; the largest sum, 16 * 255 = 4080,
    // gives 255 and fits the byte.
    D[C] = uint8_t(Sum >> 4);
  }
}

// Interior row y (1 .. H - 1), columns 1 .. W - 1: the three source rows
// 2y - 1 .. 2y + 1 summed 1 2 1 per byte into 16-bit lanes (at most 1020),
// then columns 1 2 1 (at most 4080) and shr 4.
// Next0 and Next1 (null at the bottom) are the two rows the next call reads
// for the first time: fetched ahead while this row is made, as the hardware's
// own prefetch stops at every page boundary.
void HalveRowInterior(uint8_t* D, const uint8_t* R0, const uint8_t* R1, const uint8_t* R2, int32_t W, int32_t Bpp,
                      std::vector<uint16_t>& V, const uint8_t* Next0, const uint8_t* Next1) {
  using namespace pixvec;
  const int32_t Bytes = (2 * W) * Bpp;  // source columns 0 .. 2W - 1 (2W - 1 is the last one read)
  // The caller passes the same buffer for every row; it grows on the first one and is then reused
  // without another allocation.
  if (V.size() < size_t(Bytes) + 16) V.resize(size_t(Bytes) + 16);
  uint16_t* Vp = V.data();
  int32_t I = 0;
  for (; I + 16 <= Bytes; I += 16) {
    if (Next0 && I % 64 == 0) {
      __builtin_prefetch(Next0 + I);
      __builtin_prefetch(Next1 + I);
    }
    const u8x16 A = Load<u8x16>(R0 + I), B = Load<u8x16>(R1 + I), C = Load<u8x16>(R2 + I);
    Store(Vp + I, WidenLo(A) + 2 * WidenLo(B) + WidenLo(C));
    Store(Vp + I + 8, WidenHi(A) + 2 * WidenHi(B) + WidenHi(C));
  }
  // The 8-byte loop and then the single bytes take over where the wide loop stopped, so no load
  // reaches past the last source byte needed.
  for (; I + 8 <= Bytes; I += 8) {
    const u16x8 S = Widen(Load<u8x8>(R0 + I)) + 2 * Widen(Load<u8x8>(R1 + I)) + Widen(Load<u8x8>(R2 + I));
    Store(Vp + I, S);
  }
  for (; I < Bytes; ++I) Vp[I] = uint16_t(R0[I] + 2 * R1[I] + R2[I]);
  // Column 0 is left out because its filter would start at source column -1; the caller fills it
  // separately with the clamped filter.
  int32_t X = 1;
  if (Bpp == 4) {
    // Two destination pixels at a time: columns 2x - 1, 2x, 2x + 1 of each.
    for (; X + 2 <= W; X += 2) {
      // P stands at source column 2X - 1. A and B each hold two neighbouring column sums, and the
      // shuffle lines up the first halves with the second halves so that their addition gives the
      // weights 1 2 1. Column sums 100, 200, 300 become 300 + 500 = 800, and shr 4 makes 50.
      const uint16_t* P = Vp + (2 * X - 1) * 4;
      const u16x8 A = Load<u16x8>(P) + Load<u16x8>(P + 4);      // (c-1 + c), (c + c+1) of pixel x
      const u16x8 B = Load<u16x8>(P + 8) + Load<u16x8>(P + 12);  // the same for pixel x + 1
      const u16x8 Sum = __builtin_shufflevector(A, B, 0, 1, 2, 3, 8, 9, 10, 11) +
                        __builtin_shufflevector(A, B, 4, 5, 6, 7, 12, 13, 14, 15);
      Store(D + X * 4, Narrow(Sum >> 4));
    }
  }
  // Handles the odd last pixel of a 4-byte row, and the whole row for the other pixel sizes, with
  // the same arithmetic.
  for (; X < W; ++X) {
    const uint16_t* P = Vp + (2 * X - 1) * Bpp;
    for (int32_t C = 0; C < Bpp; ++C) D[X * Bpp + C] = uint8_t((P[C] + 2 * P[Bpp + C] + P[2 * Bpp + C]) >> 4);
  }
}

// Column 0 of interior row y (1 .. H - 1) from source rows 2y - 1 .. 2y + 1:
// the clamped read left of the source is its column 0 again, so each row
// weighs column 0 by 3 and column 1 (present, as W > 0) by 1.
void HalveColumn0(uint8_t* D, const uint8_t* R0, const uint8_t* R1, const uint8_t* R2, int32_t Bpp) {
  // The weights are 3 + 1 per row, taken 1 2 1 over the rows, 16 in total. The result therefore
  // equals that of HalvePixelClamped for X = 0, without the clamping work per pixel.
  for (int32_t C = 0; C < Bpp; ++C) {
    const uint32_t Sum = 3u * R0[C] + R0[Bpp + C] + 2u * (3u * R1[C] + R1[Bpp + C]) + 3u * R2[C] + R2[Bpp + C];
    D[C] = uint8_t(Sum >> 4);
  }
}

void HalveBitmap(TSysBitmap* Src, TSysBitmap* Dst, int32_t Bpp, int32_t LineSrc, int32_t LineDst) {
  if (!Src || !Dst) return;
  const bool Conds[] = {BytesPP(Src) == Bpp, BytesPP(Dst) == Bpp};
  const int32_t Lines[] = {LineSrc, LineDst};
  if (!AllHold(Conds, Lines)) return;
  if (IsEmpty(Src) || IsEmpty(Dst)) return;  // an empty source has no row to read
  const int32_t DW = Wd(Dst), DH = Ht(Dst);
  // W and H are the part where the filter stays inside the source: the last row read is 2 * (H -
  // 1) + 1, at most the source height - 1. A destination larger than half the source, for instance
  // 3 columns from 5, has its remaining pixels made by the clamped filter.
  const int32_t H = std::min(DH, Ht(Src) / 2), W = std::min(DW, Wd(Src) / 2);
  // The steps add up to DH + H: H for the interior with column 0, H for the extra columns when
  // there are some, and DH - H for the extra rows.
  TProgress P{Src, 1.0f / float(DH + H)};
  std::vector<uint16_t> V;
  // 1. the interior
  for (int32_t Y = 1; Y < H; ++Y) {
    if (!P.Next()) return;
    // The rows 2Y + 2 and 2Y + 3 offered for prefetching belong to the next Y, so on the last
    // interior row they are withheld; they may lie beyond the source.
    const bool Last = Y + 1 >= H;
    if (W > 1)
      HalveRowInterior(RowOf(Dst, Y), RowOf(Src, 2 * Y - 1), RowOf(Src, 2 * Y), RowOf(Src, 2 * Y + 1), W, Bpp, V,
                       Last ? nullptr : RowOf(Src, 2 * Y + 2), Last ? nullptr : RowOf(Src, 2 * Y + 3));
  }
  // 2. row 0, then column 0. Row 0's clamped reads above the source take its
  // row 0 again, so from column 1 on it is an interior row over source rows
  // 0, 0 and 1 (H > 0 means the source has two rows).
  if (H > 0 && W > 1)
    HalveRowInterior(RowOf(Dst, 0), RowOf(Src, 0), RowOf(Src, 0), RowOf(Src, 1), W, Bpp, V, nullptr, nullptr);
  // The corner is clamped in both directions, so neither the row filter nor the column filter fits
  // it.
  if (H > 0 && W > 0) HalvePixelClamped(PixelAt(Dst, 0, 0, Bpp), Src, 0, 0, Bpp);
  if (!P.Next()) return;
  for (int32_t Y = 1; Y < H && W > 0; ++Y)
    HalveColumn0(RowOf(Dst, Y), RowOf(Src, 2 * Y - 1), RowOf(Src, 2 * Y), RowOf(Src, 2 * Y + 1), Bpp);
  // 3. the columns beyond W
  if (DW > W)
    for (int32_t Y = 0; Y < H; ++Y) {
      if (!P.Next()) return;
      for (int32_t X = W; X < DW; ++X) HalvePixelClamped(PixelAt(Dst, X, Y, Bpp), Src, X, Y, Bpp);
    }
  // 4. the rows beyond H
  for (int32_t Y = H; Y < DH; ++Y) {
    if (!P.Next()) return;
    for (int32_t X = 0; X < DW; ++X) HalvePixelClamped(PixelAt(Dst, X, Y, Bpp), Src, X, Y, Bpp);
  }
  Src->DoProgress(1.0f);
}

// ---- nearest-neighbour resize ----

void ResizeNearest(TSysBitmap* Src, TSysBitmap* Dst, int32_t Bpp) {
  if (!Src || !Dst || BytesPP(Src) != Bpp || BytesPP(Dst) != Bpp) return;  // rows of another size
  if (IsEmpty(Src) || IsEmpty(Dst)) return;
  // 64-bit steps: any source width, no overflow.
  const int64_t StepX = (int64_t(Wd(Src)) << 16) / Wd(Dst), StepY = (int64_t(Ht(Src)) << 16) / Ht(Dst);
  TProgress P{Src, StepOf(Ht(Dst))};
  int64_t AccY = 0;
  // Positions are 16.16 fixed point. Going from 3 columns to 2, the step is 196608 / 2 = 98304, so
  // the columns taken are 0 and 98304 shr 16 = 1. The step is rounded down, which keeps the last
  // index below the source size.
  for (int32_t I = 0; I < Ht(Dst); ++I, AccY += StepY) {
    if (!P.Next()) return;
    const uint8_t* S = RowOf(Src, int32_t(AccY >> 16));
    uint8_t* D = RowOf(Dst, I);
    int64_t AccX = 0;
    for (int32_t J = 0; J < Wd(Dst); ++J, AccX += StepX)
      std::memcpy(D + size_t(J) * size_t(Bpp), S + size_t(AccX >> 16) * size_t(Bpp), size_t(Bpp));
  }
}

// ---- smoothing ----

void SmoothRect(TSysBitmap* B, TPoint TL, TPoint BR, int32_t Bpp) {
  TRect R;
  if (!ClipToBitmap(B, TL, BR, R)) return;
  TProgress P{B, 1.0f / float(2 * (R.Bottom - R.Top))};
  // First pass: each pixel is averaged with its right neighbour in place. Working from left to
  // right, the neighbour still has its old value, so 10, 20, 40 becomes 15, 30, 40. The last
  // column has no neighbour inside the rectangle and stays; reversing the direction would smear
  // values along the row.
  for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
    if (!P.Next()) return;
    uint8_t* Row = RowOf(B, Y);
    for (int32_t X = R.Left; X <= R.Right - 2; ++X)
      for (int32_t C = 0; C < Bpp; ++C) {
        uint8_t* Q = Row + X * Bpp + C;
        *Q = uint8_t((Q[0] + Q[Bpp]) >> 1);
      }
  }
  // The vertical pass covers one row fewer than the horizontal one, so its missing step is added
  // here to keep the progress scale of two full passes.
  P.Done += P.Step;
  // Second pass: going downwards, the row below has been through the horizontal pass only, so each
  // average uses a value not yet touched by this one. The bottom row stays as it is.
  for (int32_t Y = R.Top; Y <= R.Bottom - 2; ++Y) {
    if (!P.Next()) return;
    uint8_t* Row = RowOf(B, Y);
    const uint8_t* Below = RowOf(B, Y + 1);
    for (int32_t I = R.Left * Bpp; I < R.Right * Bpp; ++I) Row[I] = uint8_t((Row[I] + Below[I]) >> 1);
  }
  B->DoProgress(1.0f);
}

// ---- flips and rotations ----

void FlipVertical(TSysBitmap* B, int32_t Bits, int32_t Line) {
  if (!B || Fails(BitsPP(B) == Bits, Line)) return;
  const size_t Bytes = size_t(std::max(Wd(B), 0)) * size_t(Bits / 8);
  std::vector<uint8_t> Tmp(Bytes);
  // Half the height rounded down is enough, since each turn exchanges two rows; the middle row of
  // an odd height stays where it is.
  for (int32_t I = 0; I < Ht(B) / 2; ++I) {
    uint8_t* A = RowOf(B, I);
    uint8_t* C = RowOf(B, Ht(B) - 1 - I);
    if (Bytes == 0) break;
    std::memcpy(Tmp.data(), A, Bytes);
    std::memcpy(A, C, Bytes);
    std::memcpy(C, Tmp.data(), Bytes);
  }
}

void Rotate180(TSysBitmap* B, int32_t Bits, int32_t Line) {
  if (!B || Fails(BitsPP(B) == Bits, Line)) return;
  const int32_t Bpp = Bits / 8, W = Wd(B), H = Ht(B);
  TProgress P{B, H > 0 ? 2.0f / float(H) : 0.0f};
  // Four bytes hold the widest pixel this worker is called for, 32 bits; a wider format would need
  // a larger buffer.
  uint8_t Tmp[4];
  bool Go = true;
  // Each turn settles two rows. With H = 3, J = 0 exchanges rows 0 and 2, and J = 1 reverses the
  // middle row. Taking that row over its full width would exchange every pair twice and leave it
  // unturned.
  for (int32_t J = 0; J <= H - 1 - J; ++J) {
    if (!P.Next()) {
      Go = false;
      break;
    }
    const int32_t I = H - 1 - J;
    uint8_t* Top = RowOf(B, J);
    uint8_t* Bottom = RowOf(B, I);
    // The middle row of an odd height is exchanged with itself up to its centre.
    const int32_t Count = J == I ? W / 2 : W;
    for (int32_t K = 0; K < Count; ++K) {
      uint8_t* A = Top + K * Bpp;
      uint8_t* C = Bottom + (W - 1 - K) * Bpp;
      std::memcpy(Tmp, A, size_t(Bpp));
      std::memcpy(A, C, size_t(Bpp));
      std::memcpy(C, Tmp, size_t(Bpp));
    }
  }
  // A refusal skips this closing step, but the final report of 1 is sent either way; rows
  // exchanged before the refusal stay exchanged.
  if (Go) P.Next();
  B->DoProgress(1.0f);
}

void Rotate(TSysBitmap* Src, TSysBitmap* Dst, int32_t Bits, int32_t Line, bool Clockwise) {
  if (!Src || !Dst) return;
  // The destination must have the source's sides swapped. A source 3 wide and 2 high turns
  // clockwise into 2 by 3: pixel (0, 0) lands at (1, 0) and (2, 1) at (0, 2). Pixels are copied
  // straight across without a buffer, so the two bitmaps must not share pixel memory.
  const bool Conds[] = {BitsPP(Src) == Bits, BitsPP(Dst) == Bits, Wd(Src) == Ht(Dst), Ht(Src) == Wd(Dst)};
  const int32_t Lines[] = {Line, Line + 1, Line + 2, Line + 3};
  if (!AllHold(Conds, Lines)) return;
  const int32_t Bpp = Bits / 8, W = Wd(Src), H = Ht(Src);
  TProgress P{Src, StepOf(H)};
  for (int32_t Y = 0; Y < H; ++Y) {
    if (!P.Next()) break;
    const uint8_t* S = RowOf(Src, Y);
    for (int32_t X = 0; X < W; ++X) {
      // Clockwise: source (x, y) lands at (H - 1 - y, x); counter-clockwise at (y, W - 1 - x).
      uint8_t* D = Clockwise ? PixelAt(Dst, H - 1 - Y, X, Bpp) : PixelAt(Dst, Y, W - 1 - X, Bpp);
      std::memcpy(D, S + X * Bpp, size_t(Bpp));
    }
  }
  Src->DoProgress(1.0f);
}

// ---- blending ----

// The clipped area of a blend of Src onto DstRect of Dst; false when nothing is left.
bool ClipBlend(TSysBitmap* Dst, TSysBitmap* Src, const TRect& DstRect, TPoint SrcPos, TCopyArea& R) {
  return ClipCopyArea(DstRect, TSize{Wd(Dst), Ht(Dst)}, Src, SrcPos, R);
}

template <class F>
void BlendRows(TSysBitmap* Dst, TSysBitmap* Src, TPoint DTL, TPoint DBR, TPoint SrcPos, int32_t DstBpp, F&& Pixel) {
  // The clipped area gives the start in both bitmaps; Pixel then gets a destination pointer
  // stepping by DstBpp and a source pointer stepping by 4. The callers have checked those pixel
  // sizes, since nothing here does.
  TCopyArea R;
  if (!ClipBlend(Dst, Src, Rect(DTL, DBR), SrcPos, R)) return;
  for (int32_t Y = 0; Y < R.Height; ++Y) {
    uint8_t* D = PixelAt(Dst, R.DstX, R.DstY + Y, DstBpp);
    const uint8_t* S = PixelAt(Src, R.SrcX, R.SrcY + Y, 4);
    for (int32_t X = 0; X < R.Width; ++X, D += DstBpp, S += 4) Pixel(D, S);
  }
}

bool Blend32OnChecks(TSysBitmap* Dst, TSysBitmap* Src, int32_t DstBits, int32_t Line) {
  if (!Dst || !Src) return false;
  // The source is checked first, so a failure there is reported under Line and one of the
  // destination under Line + 1.
  const bool Conds[] = {BitsPP(Src) == 32, BitsPP(Dst) == DstBits};
  const int32_t Lines[] = {Line, Line + 1};
  return AllHold(Conds, Lines);
}

void BlendAlphaOn24Pixel(uint8_t* D, const uint8_t* S) {
  const int32_t Sa = S[3];
  // The difference is signed and the division truncates toward zero: from 200 toward 100 at alpha
  // 128 the step is -12800 / 256 = -50, giving 150. Alpha 255 does not quite arrive, as 0 toward
  // 255 ends at 254.
  for (int32_t C = 0; C < 3; ++C) D[C] = uint8_t(D[C] + (Sa * (S[C] - D[C])) / 256);
}

// ---- table ----

// Static storage: built once on first use and never freed, so a module
// restart finds it ready and no reader can see it vanish.
TBlendEntry TheBlendTable[65536];
std::once_flag BlendTableOnce;
// Null until the table is complete. The release store pairs with the acquire load in BlendTable,
// so a thread that sees the pointer also sees every entry.
std::atomic<const TBlendEntry*> BuiltBlendTable{nullptr};

}  // namespace

// ---- table ----

const TBlendEntry* BlendTable() { return BuiltBlendTable.load(std::memory_order_acquire); }

void BuildBlendTable() {
  std::call_once(BlendTableOnce, [] {
    for (int32_t Da = 0; Da < 256; ++Da)
      for (int32_t Sa = 0; Sa < 256; ++Sa) {
        // Destination alpha picks the block of 256 entries and source alpha the entry in it;
        // CompositeRow32 must index the same way.
        TBlendEntry& E = TheBlendTable[Da * 256 + Sa];
        // For alphas 128 and 128 the result is 255 - 127 * 127 / 255 = 192, and the destination's
        // weight is 127 * 128 / 255 = 63. The source's weight is its own alpha and needs no field.
        E.ResultAlpha = 255 - ((255 - Da) * (255 - Sa)) / 255;
        E.DstWeight = ((255 - Sa) * Da) / 255;
        // The result is 0 only when both alphas are 0; that entry keeps its zeros and the division
        // is avoided.
        if (E.ResultAlpha != 0) {
          E.InvAlpha = 1.0f / float(E.ResultAlpha);
          E.Reciprocal = RoundHalfEven(1048576.0 / double(E.ResultAlpha));
          // Rounding gives 4112 for result alpha 255, which is slightly too small: 255 * 255 *
          // 4112 shr 20 is 254, so white over opaque white would darken. With 4113 it stays 255.
          if (E.Reciprocal == 4112) E.Reciprocal = 4113;
        }
      }
    // Publishing must remain the last step, or a reader could pick up entries that are still being
    // filled.
    BuiltBlendTable.store(TheBlendTable, std::memory_order_release);
  });
}

void CompositeRow32(void* Dst, const void* Src, int32_t Count) {
  // BuildBlendTable must have run before, because the table pointer is null until then and is not
  // tested here.
  const TBlendEntry* T = BlendTable();
  auto* D = static_cast<uint8_t*>(Dst);
  auto* S = static_cast<const uint8_t*>(Src);
  for (int32_t I = 0; I < Count; ++I, D += 4, S += 4) {
    const int32_t Sa = S[3], Da = D[3];
    if (Sa == 0) continue;
    // An opaque source hides the destination and an empty destination adds nothing, so the source
    // pixel is taken whole, alpha included, and without rounding loss.
    if (Sa == 255 || Da == 0) {
      std::memcpy(D, S, 4);
      continue;
    }
    // The weighted sum is divided by the result alpha through the reciprocal scaled by 2^20. With
    // both alphas 128, colour 200 over 100 gives 100 * 63 + 200 * 128 = 31900; times 5461, shr 20,
    // that is 166.
    const TBlendEntry& E = T[Da * 256 + Sa];
    if (E.ResultAlpha != 0)
      for (int32_t C = 0; C < 3; ++C)
        D[C] = uint8_t((int64_t(D[C] * E.DstWeight + S[C] * Sa) * E.Reciprocal) >> 20);
    D[3] = uint8_t(E.ResultAlpha);
  }
}

// ---- conversions and resizing ----

void ConvertRGB24ToARGB32(TSysBitmap* Src, TSysBitmap* Dst) {
  // The checks are all made before their results are combined, so one call reports each mismatch.
  // A format other than the expected one is still converted if its pixel size fits.
  const bool SrcOk = FormatFits(Src, pfR8G8B8, 103);
  const bool DstOk = FormatFits(Dst, pfA8R8G8B8, 104);
  if (!SameSizes(Src, Dst, 105) || !SrcOk || !DstOk) return;
  for (int32_t Y = 0; Y < Ht(Src); ++Y) {
    const uint8_t* S = RowOf(Src, Y);
    uint8_t* D = RowOf(Dst, Y);
    for (int32_t X = 0; X < Wd(Src); ++X) {
      std::memcpy(D + 4 * X, S + 3 * X, 3);
      D[4 * X + 3] = 255;
    }
  }
}

void ResizeNearest24(TSysBitmap* Src, TSysBitmap* Dst) { ResizeNearest(Src, Dst, 3); }
void ResizeNearest32(TSysBitmap* Src, TSysBitmap* Dst) { ResizeNearest(Src, Dst, 4); }

void ConvertA8ToB5G6R5(TSysBitmap* Src, TSysBitmap* Dst, std::span<const uint16_t> Table) {
  const bool SrcOk = FormatFits(Src, pfA8, 1273);
  const bool DstOk = FormatFits(Dst, pfB5G6R5, 1274);
  if (!SameSizes(Src, Dst, 1275) || !SrcOk || !DstOk) return;
  uint16_t Map[256] = {};  // the caller's table copied first (a short table leaves zeros)
  // The cap of 256 entries keeps a longer table inside Map, and each source byte then indexes
  // within it.
  std::memcpy(Map, Table.data(), std::min<size_t>(Table.size(), 256) * 2);
  TProgress P{Src, StepOf(Ht(Src))};
  for (int32_t Y = 0; Y < Ht(Src); ++Y) {
    if (!P.Next()) return;
    const uint8_t* S = RowOf(Src, Y);
    uint8_t* D = RowOf(Dst, Y);
    for (int32_t X = 0; X < Wd(Src); ++X) std::memcpy(D + 2 * X, &Map[S[X]], 2);
  }
  Src->DoProgress(1.0f);
}

void ConvertB5G6R5ToRGB24(TSysBitmap* Src, TSysBitmap* Dst) {
  if (!Src || !Dst) return;
  const bool Conds[] = {BitsPP(Dst) == 24, BitsPP(Src) == 16, Wd(Src) == Wd(Dst), Ht(Src) == Ht(Dst)};
  const int32_t Lines[] = {1525, 1526, 1527, 1528};
  if (!AllHold(Conds, Lines)) return;
  for (int32_t Y = 0; Y < Ht(Src); ++Y) {
    const uint8_t* S = RowOf(Src, Y);
    uint8_t* D = RowOf(Dst, Y);
    for (int32_t X = 0; X < Wd(Src); ++X) {
      uint16_t V;
      std::memcpy(&V, S + 2 * X, 2);
      // Blue sits in the low 5 bits, green in the middle 6 and red in the top 5. The shifts leave
      // the new low bits zero, so 0xFFFF becomes 248, 252, 248 and not pure white.
      D[3 * X] = uint8_t((V & 31) << 3);
      D[3 * X + 1] = uint8_t(((V >> 5) & 63) << 2);
      D[3 * X + 2] = uint8_t((V >> 11) << 3);
    }
  }
}

// ---- alpha ----

void SetAlphaRect(TSysBitmap* Bitmap, TPoint TopLeft, TPoint BottomRight, uint8_t Alpha) {
  if (!Bitmap || Fails(BytesPP(Bitmap) == 4, 409)) return;
  TRect R;
  if (!ClipToBitmap(Bitmap, TopLeft, BottomRight, R)) return;
  TProgress P{Bitmap, StepOf(R.Bottom - R.Top)};
  for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
    if (!P.Next()) return;
    uint8_t* Row = RowOf(Bitmap, Y);
    // Only the alpha byte is written. The colour is not rescaled, so premultiplied pixels would no
    // longer match their alpha.
    for (int32_t X = R.Left; X < R.Right; ++X) Row[4 * X + 3] = Alpha;
  }
}

void FixAlphaRect(TSysBitmap* Bitmap, TPoint TopLeft, TPoint BottomRight) {
  if (!Bitmap || Fails(BytesPP(Bitmap) == 4, 359)) return;
  TRect R;
  if (!ClipToBitmap(Bitmap, TopLeft, BottomRight, R)) return;
  TProgress P{Bitmap, StepOf(R.Bottom - R.Top)};
  for (int32_t Y = R.Top; Y < R.Bottom; ++Y) {
    if (!P.Next()) return;
    // The whole rectangle is searched before anything is written: a single pixel with alpha means
    // the channel is in use, and the rectangle is left as it was. A refusal from the progress
    // handler leaves it unchanged too.
    const uint8_t* Row = RowOf(Bitmap, Y);
    for (int32_t X = R.Left; X < R.Right; ++X)
      if (Row[4 * X + 3] != 0) return;
  }
  SetAlphaRect(Bitmap, TopLeft, BottomRight, 255);
}

void FixAlphaBitmap(TSysBitmap* Bitmap) {
  if (!Bitmap || Fails(BytesPP(Bitmap) == 4, 384)) return;
  if (IsEmpty(Bitmap)) return;
  FixAlphaRect(Bitmap, TPoint{0, 0}, TPoint{Wd(Bitmap), Ht(Bitmap)});
}

void AlphaFromBrightness24(TSysBitmap* Src, TSysBitmap* Dst) {
  const bool SrcOk = FormatFits(Src, pfR8G8B8, 1048);
  const bool DstOk = FormatFits(Dst, pfA8R8G8B8, 1049);
  if (!SameSizes(Src, Dst, 1050) || !SrcOk || !DstOk) return;
  TProgress P{Src, Ht(Dst) > 0 ? 0.5f / float(Ht(Dst)) : 0.0f};
  bool Grey = true;
  // This pass decides for the whole picture, so it must end before the first pixel is written:
  // grey means that no pixel has two channels 3 or more apart. Once one does, the remaining rows
  // only move the progress on.
  for (int32_t Y = 0; Y < Ht(Src); ++Y) {
    if (!P.Next()) return;
    const uint8_t* S = RowOf(Src, Y);
    for (int32_t X = 0; X < Wd(Src) && Grey; ++X) {
      const int32_t B = S[3 * X], G = S[3 * X + 1], R = S[3 * X + 2];
      if (Abs(B - G) >= 3 || Abs(G - R) >= 3 || Abs(R - B) >= 3) Grey = false;
    }
  }
  for (int32_t Y = 0; Y < Ht(Src); ++Y) {
    if (!P.Next()) return;
    const uint8_t* S = RowOf(Src, Y);
    uint8_t* D = RowOf(Dst, Y);
    for (int32_t X = 0; X < Wd(Src); ++X) {
      // The brightest channel becomes the alpha and the colour is stretched to match: 50, 100, 200
      // gives 63, 127, 255 with alpha 200. The minimum of 1 avoids dividing by zero, so black ends
      // with alpha 1. In a grey picture the colour is plain white and alpha alone carries the
      // brightness.
      const uint8_t A = std::max<uint8_t>(Max3(S[3 * X], S[3 * X + 1], S[3 * X + 2]), 1);
      for (int32_t C = 0; C < 3; ++C) D[4 * X + C] = Grey ? 255 : uint8_t(S[3 * X + C] * 255 / A);
      D[4 * X + 3] = A;
    }
  }
  Src->DoProgress(1.0f);
}

void AlphaFromBrightness32(TSysBitmap* Bitmap, bool White) {
  if (!FormatFits(Bitmap, pfA8R8G8B8, 1134)) return;
  TProgress P{Bitmap, StepOf(Ht(Bitmap))};
  for (int32_t Y = 0; Y < Ht(Bitmap); ++Y) {
    if (!P.Next()) return;
    uint8_t* Row = RowOf(Bitmap, Y);
    for (int32_t X = 0; X < Wd(Bitmap); ++X) {
      uint8_t* Q = Row + 4 * X;
      // The alpha is worked out before the loop overwrites the channels it comes from. The pixel's
      // former alpha plays no part and is lost.
      const uint8_t A = std::max<uint8_t>(Max3(Q[0], Q[1], Q[2]), 1);
      for (int32_t C = 0; C < 3; ++C) Q[C] = White ? 255 : uint8_t(Q[C] * 255 / A);
      Q[3] = A;
    }
  }
  Bitmap->DoProgress(1.0f);
}

bool CheckAlphaBinary(TSysBitmap* Bitmap, bool& IsGrey) {
  // True means that every alpha is 0 or every alpha is 255; a mixture of the two, or a value in
  // between, gives false. An early false leaves IsGrey describing only the pixels seen so far, so
  // it speaks for the whole bitmap only after a full scan. An empty bitmap gives true for both.
  IsGrey = true;
  if (!FormatFits(Bitmap, pfA8R8G8B8, 1094)) return false;
  bool Seen0 = false, Seen255 = false;
  TProgress P{Bitmap, StepOf(Ht(Bitmap))};
  for (int32_t Y = 0; Y < Ht(Bitmap); ++Y) {
    if (!P.Next()) return false;
    const uint8_t* Row = RowOf(Bitmap, Y);
    for (int32_t X = 0; X < Wd(Bitmap); ++X) {
      const uint8_t* Q = Row + 4 * X;
      if (Q[3] != 0 && Q[3] != 255) return false;
      (Q[3] == 0 ? Seen0 : Seen255) = true;
      if (IsGrey && (Abs(Q[0] - Q[1]) >= 3 || Abs(Q[1] - Q[2]) >= 3 || Abs(Q[2] - Q[0]) >= 3)) IsGrey = false;
    }
  }
  return !(Seen0 && Seen255);
}

bool IsOpaqueBitmap(TSysBitmap* Bitmap) {
  if (!Bitmap) return false;
  // A format without an alpha channel cannot be transparent, and a bitmap with no format at all is
  // treated the same way.
  if (!Fmt(Bitmap) || !Fmt(Bitmap)->HasAlpha) return true;
  // The alpha byte: the last of each pixel (A8R8G8B8 byte 3, A8 the byte itself).
  const int32_t Bpp = BytesPP(Bitmap);
  for (int32_t Y = 0; Y < Ht(Bitmap); ++Y) {
    const uint8_t* Row = RowOf(Bitmap, Y);
    for (int32_t X = 0; X < Wd(Bitmap); ++X)
      if (Row[X * Bpp + Bpp - 1] != 255) return false;
  }
  return true;
}

bool HasSingleColor(TSysBitmap* Bitmap) {
  if (!FormatFits(Bitmap, pfA8R8G8B8, 1198)) return false;
  bool Have = false;
  uint8_t First[3] = {};
  TProgress P{Bitmap, StepOf(Ht(Bitmap))};
  for (int32_t Y = 0; Y < Ht(Bitmap); ++Y) {
    if (!P.Next()) return false;
    const uint8_t* Row = RowOf(Bitmap, Y);
    for (int32_t X = 0; X < Wd(Bitmap); ++X) {
      const uint8_t* Q = Row + 4 * X;
      // Fully transparent pixels show no colour and are passed over, so a bitmap made up of them
      // alone, or an empty one, counts as single-coloured. The other pixels must match the first
      // one exactly in blue, green and red; their alpha may differ.
      if (Q[3] == 0) continue;
      if (!Have) {
        std::memcpy(First, Q, 3);
        Have = true;
      } else if (std::memcmp(First, Q, 3) != 0) {
        return false;
      }
    }
  }
  return true;
}

// ---- filters ----

void SmoothRect32(TSysBitmap* Bitmap, TPoint TopLeft, TPoint BottomRight) {
  if (!Bitmap || Fails(BitsPP(Bitmap) == 32, 437)) return;
  SmoothRect(Bitmap, TopLeft, BottomRight, 4);
}
void SmoothRect24(TSysBitmap* Bitmap, TPoint TopLeft, TPoint BottomRight) {
  if (!Bitmap || Fails(BitsPP(Bitmap) == 24, 492)) return;
  SmoothRect(Bitmap, TopLeft, BottomRight, 3);
}

void HalveBitmap8(TSysBitmap* Src, TSysBitmap* Dst) { HalveBitmap(Src, Dst, 1, 687, 688); }
void HalveBitmap24(TSysBitmap* Src, TSysBitmap* Dst) { HalveBitmap(Src, Dst, 3, 740, 741); }
void HalveBitmap32(TSysBitmap* Src, TSysBitmap* Dst) { HalveBitmap(Src, Dst, 4, 793, 794); }

void SmearRows24(TSysBitmap* Bitmap, int32_t Factor) {
  if (!Bitmap || Fails(BytesPP(Bitmap) == 3, 847)) return;
  for (int32_t Y = 0; Y < Ht(Bitmap); ++Y) {
    uint8_t* Row = RowOf(Bitmap, Y);
    // The loop runs over bytes and stops before the last pixel, which has no right neighbour.
    // Row[I + 3] is the same channel one pixel on and not yet changed. With Factor 128, 100 next
    // to 200 becomes 150; Factor 0 changes nothing. The product is 64-bit so that a large Factor
    // cannot overflow it.
    for (int32_t I = 0; I < (Wd(Bitmap) - 1) * 3; ++I)
      Row[I] = uint8_t(Row[I] + (int64_t(Factor) * (Row[I + 3] - Row[I])) / 256);
  }
}

// Per-pixel effects on A8R8G8B8 rows with progress per row and the final call.
template <class F>
void EachPixel32(TSysBitmap* Bitmap, int32_t Line, F&& Pixel) {
  if (!FormatFits(Bitmap, pfA8R8G8B8, Line)) return;
  TProgress P{Bitmap, StepOf(Ht(Bitmap))};
  for (int32_t Y = 0; Y < Ht(Bitmap); ++Y) {
    // A refusal leaves the rows below as they were and also skips the final report of 1.
    if (!P.Next()) return;
    uint8_t* Row = RowOf(Bitmap, Y);
    for (int32_t X = 0; X < Wd(Bitmap); ++X) Pixel(Row + 4 * X);
  }
  Bitmap->DoProgress(1.0f);
}

void WhitenBySaturation(TSysBitmap* Bitmap) {
  EachPixel32(Bitmap, 1165, [](uint8_t* Q) {
    const int32_t B = Q[0], G = Q[1], R = Q[2];
    // The alpha is taken from the brightest channel first, since the colours are overwritten
    // below.
    Q[3] = Max3(Q[0], Q[1], Q[2]);
    const uint32_t D1 = uint32_t(Abs(B - G)), D2 = uint32_t(Abs(G - R));
    if (D1 + D2 == 0) {
      Q[0] = Q[1] = Q[2] = 255;
      return;
    }
    // M is 255^3 for a grey pixel and falls as the channels move apart, so weak colours go far
    // toward white and strong ones hardly move. Blue 100, green 100, red 151 gives about 0.64 of
    // the way: 199, 199, 217. The largest product, 255 * 255^3, still fits in 32 unsigned bits,
    // but not in signed ones.
    const uint32_t M = (255u - uint32_t(Abs(R - B))) * (255u - D1) * (255u - D2);
    for (int32_t C = 0; C < 3; ++C) Q[C] = uint8_t(Q[C] + ((255u - Q[C]) * M) / 16581375u);
  });
}

void FillWhite32(TSysBitmap* Bitmap) {
  EachPixel32(Bitmap, 1226, [](uint8_t* Q) { Q[0] = Q[1] = Q[2] = 255; });
}

void Grayscale32(TSysBitmap* Bitmap) {
  EachPixel32(Bitmap, 1248, [](uint8_t* Q) {
    // The weights add up to 1024, hence shr 10: white stays 255 and pure green becomes 149. Alpha
    // is left alone.
    const uint8_t Y = uint8_t((Q[2] * 306 + Q[1] * 601 + Q[0] * 117) >> 10);
    Q[0] = Q[1] = Q[2] = Y;
  });
}

void Sepia32(TSysBitmap* Bitmap) {
  EachPixel32(Bitmap, 1315, [](uint8_t* Q) {
    const int32_t Y = (Q[2] * 306 + Q[1] * 601 + Q[0] * 117) >> 10;
    int32_t G, R, B;
    // Two straight pieces per channel, split at brightness 101. Black is lifted to red 45, green
    // 36, blue 29, while 255 comes out as 255 in all three. The results have to stay within 0 to
    // 255, because the casts below wrap instead of clamping.
    if (Y <= 101) {
      G = ((Y * 106) >> 7) + 36;
      R = G + ((Y * 27) >> 7) + 9;
      B = G - 7 - (Y * 24) / 128;
    } else {
      G = ((Y * 110) >> 7) + 36;
      R = G + 47 - (Y * 24) / 128;
      B = G - 43 + (Y * 22) / 128;
    }
    Q[0] = uint8_t(B), Q[1] = uint8_t(G), Q[2] = uint8_t(R);
  });
}

namespace {
// B, G, R := their average on any 4-byte bitmap (others: nothing); optionally alpha shr 2.
void AverageGrey32(TSysBitmap* Bitmap, bool QuarterAlpha) {
  if (!Bitmap || BytesPP(Bitmap) != 4) return;
  for (int32_t Y = 0; Y < Ht(Bitmap); ++Y) {
    uint8_t* Row = RowOf(Bitmap, Y);
    for (int32_t X = 0; X < Wd(Bitmap); ++X) {
      uint8_t* Q = Row + 4 * X;
      // This is the plain mean and not the weighted brightness of Grayscale32: 30, 60, 120 gives
      // 70. The sum is complete before any of the three bytes is replaced.
      Q[0] = Q[1] = Q[2] = uint8_t((Q[0] + Q[1] + Q[2]) / 3);
      if (QuarterAlpha) Q[3] = uint8_t(Q[3] >> 2);
    }
  }
}
}  // namespace

void GrayscaleAverage32(TSysBitmap* Bitmap) { AverageGrey32(Bitmap, false); }
void DisabledLook32(TSysBitmap* Bitmap) { AverageGrey32(Bitmap, true); }

// ---- blending ----

void BlendAlpha32On24(TSysBitmap* Dst, TSysBitmap* Src, TPoint DstTopLeft, TPoint DstBottomRight, TPoint SrcPos) {
  if (!Blend32OnChecks(Dst, Src, 24, 868)) return;  // Src 868, Dst 869
  BlendRows(Dst, Src, DstTopLeft, DstBottomRight, SrcPos, 3, BlendAlphaOn24Pixel);
}

void BlendPremultiplied32On24(TSysBitmap* Dst, TSysBitmap* Src, TPoint DstTopLeft, TPoint DstBottomRight,
                              TPoint SrcPos) {
  if (!Blend32OnChecks(Dst, Src, 24, 904)) return;
  BlendRows(Dst, Src, DstTopLeft, DstBottomRight, SrcPos, 3, [](uint8_t* D, const uint8_t* S) {
    // Alpha 0 must leave the destination at once, because the formula below would darken it
    // slightly: 200 * 255 shr 8 is 199.
    const int32_t Sa = S[3];
    if (Sa == 0) return;
    // The source colour already contains its alpha, so it is added unscaled: 100 with alpha 128
    // over 200 gives 99 + 100 = 199. This relies on no colour byte exceeding its alpha; otherwise
    // the sum can pass 255 and wrap.
    for (int32_t C = 0; C < 3; ++C) D[C] = Sa == 255 ? S[C] : uint8_t(((D[C] * (255 - Sa)) >> 8) + S[C]);
  });
}

void BlendAlpha32On24Opacity(TSysBitmap* Dst, TSysBitmap* Src, TPoint DstTopLeft, TPoint DstBottomRight,
                             TPoint SrcPos, int32_t Opacity) {
  if (!Blend32OnChecks(Dst, Src, 24, 951)) return;
  // At 256 the scaled alpha would equal the pixel's own, so larger values share the plain blend
  // and cannot push alpha above its range.
  if (Opacity > 255) return BlendAlpha32On24(Dst, Src, DstTopLeft, DstBottomRight, SrcPos);
  BlendRows(Dst, Src, DstTopLeft, DstBottomRight, SrcPos, 3, [Opacity](uint8_t* D, const uint8_t* S) {
    // Alpha 255 at Opacity 128 becomes 127, and that value then drives the same truncating blend
    // as BlendAlphaOn24Pixel.
    const int32_t A = (S[3] * Opacity) / 256;
    for (int32_t C = 0; C < 3; ++C) D[C] = uint8_t(D[C] + (A * (S[C] - D[C])) / 256);
  });
}

void BlendAlpha32On32(TSysBitmap* Dst, TSysBitmap* Src, TPoint DstTopLeft, TPoint DstBottomRight, TPoint SrcPos) {
  if (!Blend32OnChecks(Dst, Src, 32, 1005)) return;
  BlendRows(Dst, Src, DstTopLeft, DstBottomRight, SrcPos, 4, [](uint8_t* D, const uint8_t* S) {
    const int32_t Sa = S[3], Da = D[3];
    if (Sa == 0) return;
    if (Sa == 255 || Da == 0) {
      std::memcpy(D, S, 4);
    } else if (Da == 255) {
      // Over an opaque destination the alpha stays 255 and only the colour moves. The shift rounds
      // downwards, so a falling value drops by at least 1 even at a very small alpha.
      for (int32_t C = 0; C < 3; ++C) D[C] = uint8_t(D[C] + ((Sa * (S[C] - D[C])) >> 8));
    } else {
      // Neither alpha is 0 here, so Ra is at least 2 and can be divided by. Alphas 128 and 128
      // give 256 - 64 = 192 and F = 341; colour 200 over 100 is then (150 * 128 + 100 * 128) * 341
      // shr 16 = 166.
      const int32_t Ra = Da + Sa - ((Sa * Da) >> 8);
      const int64_t F = 65536 / Ra;
      for (int32_t C = 0; C < 3; ++C)
        D[C] = uint8_t((F * (int64_t(S[C] - ((D[C] * Da) >> 8)) * Sa + int64_t(D[C]) * Da)) >> 16);
      // The truncated product can carry Ra to 256, as with alphas 254 and 254: 508 - 252. Without
      // the limit the byte would wrap to 0.
      D[3] = uint8_t(Ra >= 256 ? 255 : Ra);
    }
  });
}

bool CompositeRect32(TSysBitmap* Dst, int32_t X, int32_t Y, int32_t Width, int32_t Height, TSysBitmap* Src,
                     TPoint SrcPos) {
  // Must come before the rows are composited; after the first call it costs only the check of the
  // once flag.
  BuildBlendTable();
  if (!Dst || !Src || BytesPP(Dst) != 4 || BytesPP(Src) != 4) return false;  // rows of another size
  TCopyArea R;
  if (!ClipBlend(Dst, Src, Bounds(X, Y, Width, Height), SrcPos, R)) return false;
  for (int32_t I = 0; I < R.Height; ++I)
    CompositeRow32(PixelAt(Dst, R.DstX, R.DstY + I, 4), PixelAt(Src, R.SrcX, R.SrcY + I, 4), R.Width);
  return true;
}

bool CompositeRect32On24(TSysBitmap* Dst, int32_t X, int32_t Y, int32_t Width, int32_t Height, TSysBitmap* Src,
                         TPoint SrcPos) {
  if (!Dst || !Src || BytesPP(Dst) != 3 || BytesPP(Src) != 4) return false;  // rows of another size
  TCopyArea R;
  if (!ClipBlend(Dst, Src, Bounds(X, Y, Width, Height), SrcPos, R)) return false;
  for (int32_t I = 0; I < R.Height; ++I) {
    uint8_t* D = PixelAt(Dst, R.DstX, R.DstY + I, 3);
    const uint8_t* S = PixelAt(Src, R.SrcX, R.SrcY + I, 4);
    for (int32_t K = 0; K < R.Width; ++K, D += 3, S += 4) {
      const int32_t Sa = S[3];
      if (Sa == 0) continue;
      // Opaque pixels are copied because the formula would stop at 254 when going from 0 to 255.
      // The shift rounds negative steps downwards, unlike the division in BlendAlphaOn24Pixel, so
      // the two can differ by 1 where the colour falls.
      for (int32_t C = 0; C < 3; ++C) D[C] = Sa == 255 ? S[C] : uint8_t(D[C] + ((Sa * (S[C] - D[C])) >> 8));
    }
  }
  return true;
}

// ---- flips and rotations ----

void FlipVertical24(TSysBitmap* Bitmap) { FlipVertical(Bitmap, 24, 1339); }
void FlipVertical32(TSysBitmap* Bitmap) { FlipVertical(Bitmap, 32, 1358); }
void Rotate180_32(TSysBitmap* Bitmap) { Rotate180(Bitmap, 32, 1379); }
void Rotate180_24(TSysBitmap* Bitmap) { Rotate180(Bitmap, 24, 1405); }
void RotateClockwise24(TSysBitmap* Src, TSysBitmap* Dst) { Rotate(Src, Dst, 24, 1429, true); }
void RotateClockwise32(TSysBitmap* Src, TSysBitmap* Dst) { Rotate(Src, Dst, 32, 1453, true); }
void RotateCounterClockwise24(TSysBitmap* Src, TSysBitmap* Dst) { Rotate(Src, Dst, 24, 1477, false); }
void RotateCounterClockwise32(TSysBitmap* Src, TSysBitmap* Dst) { Rotate(Src, Dst, 32, 1501, false); }

// ---- tiling ----

namespace {
// Offset brought into range for tile size T.
int32_t NormaliseOffset(int32_t Offset, int32_t T) {
  // The result lies in 0..T, and the caller starts one tile before it. For T = 10, 25 gives 5, -3
  // gives 7 and -23 also gives 7, since the remainder of a negative number is negative in C++.
  if (Offset >= 0 && Offset <= T) return Offset;
  if (Offset > T) return Offset % T;
  if (Offset >= -T) return Offset + T;
  return T + Offset % T;
}
}  // namespace

void TileBitmapRect(TSysBitmap* Dst, TSysBitmap* Src, TPoint DstTopLeft, TPoint DstBottomRight,
                    TPoint SrcTopLeft, TPoint SrcBottomRight, TPoint Offset) {
  if (!Dst || !Src) return;
  const bool Conds[] = {BytesPP(Dst) == 4, BytesPP(Src) == 4};
  const int32_t Lines[] = {1590, 1591};
  if (!AllHold(Conds, Lines)) return;
  const int32_t TW = SrcBottomRight.X - SrcTopLeft.X, TH = SrcBottomRight.Y - SrcTopLeft.Y;
  if (TW <= 0 || TH <= 0) return;
  const TRect Area = Rect(DstTopLeft, DstBottomRight);
  const int32_t OffX = NormaliseOffset(Offset.X, TW), OffY = NormaliseOffset(Offset.Y, TH);
  // Starting one tile back makes the first tile begin at or before the area's edge, so no gap is
  // left there. The counters are 64-bit so that stepping past an area near the top of the 32-bit
  // range does not overflow.
  for (int64_t Ty = int64_t(Area.Top) + OffY - TH; Ty < Area.Bottom; Ty += TH)
    for (int64_t Tx = int64_t(Area.Left) + OffX - TW; Tx < Area.Right; Tx += TW) {
      TRect Tile = Rect(int32_t(Tx), int32_t(Ty), int32_t(std::min<int64_t>(Tx + TW, INT32_MAX)),
                        int32_t(std::min<int64_t>(Ty + TH, INT32_MAX)));
      TRect R;
      if (!IntersectRects(R, Tile, Area)) continue;
      // The source position moves by as much as the tile was cut: a tile 10 wide starting 7 before
      // the area is read from its column 7.
      Dst->CopyRect(R, Src, TPoint{SrcTopLeft.X + (R.Left - Tile.Left), SrcTopLeft.Y + (R.Top - Tile.Top)}, 0);
    }
}

void TileBitmapClipped(TSysBitmap* Dst, TSysBitmap* Src, TPoint DstTopLeft, TPoint DstBottomRight,
                       TPoint SrcTopLeft, TPoint SrcBottomRight, TPoint ClipTopLeft, TPoint ClipBottomRight) {
  TRect R;
  if (!IntersectRects(R, Rect(DstTopLeft, DstBottomRight), Rect(ClipTopLeft, ClipBottomRight))) return;
  // The offset leads from the clipped corner back to the unclipped one, which keeps the pattern in
  // place whatever the clip. With the area at 0, the clip at 15 and tiles of 10, the offset -15 is
  // normalised to 5 and the first tile starts at 10, on the original grid.
  TileBitmapRect(Dst, Src, TPoint{R.Left, R.Top}, TPoint{R.Right, R.Bottom}, SrcTopLeft, SrcBottomRight,
                 TPoint{DstTopLeft.X - R.Left, DstTopLeft.Y - R.Top});
}

namespace {
// Per axis: the start of the tile that covers the area's first pixel, relative
// to that pixel (-(T - 1)..0), so that tiles start at Origin + k * T. (Adding
// Delta mod T instead would mirror the grid about the area's start.)
int32_t ImageGridDelta(int32_t AreaStart, int32_t Origin, int32_t T) {
  const int64_t Delta = int64_t(AreaStart) - Origin;
  // The second remainder brings negative distances into 0..T - 1. With T = 10 and the origin at 0,
  // an area starting at 25 is 5 into its tile, which starts at 20; one starting at -3 is 7 in, and
  // its tile starts at -10.
  const int64_t Into = ((Delta % T) + T) % T;  // how far the area starts into its tile
  return int32_t(-Into);
}
}  // namespace

void TileImageRect(TSysBitmap* Dst, TPoint AreaTopLeft, TPoint AreaBottomRight, TImage* Image, TPoint Origin,
                   bool Opaque) {
  if (!Dst || !Image || !Image->Store) return;
  // Only the part inside the destination can change; the grid is anchored at
  // Origin, so clipping first leaves every pixel's tile as it was and keeps the
  // tile loop to the destination's size whatever the area.
  TRect Area;
  if (!IntersectRects(Area, Rect(AreaTopLeft, AreaBottomRight), Rect(0, 0, Wd(Dst), Ht(Dst)))) return;
  TPixelFormat* F = Image->Params.PixelFormat;
  // Without alpha to respect, tiles are copied and the level is requested in the destination's own
  // format. Otherwise it is requested as A8R8G8B8 pixels in a TSysBitmap, the form the blend
  // functions accept.
  const bool Copy = Opaque || !F || !F->HasAlpha;
  TBitmap* Level = Copy ? Image->Store->GetLevelBitmap(0, Dst->GetPixelFormat(), nullptr)
                        : Image->Store->GetLevelBitmap(0, pfA8R8G8B8, TSysBitmap::ClassInfo());
  if (!Level || Level->GetWidth() <= 0 || Level->GetHeight() <= 0) return;
  const int32_t TW = Level->GetWidth(), TH = Level->GetHeight();
  // The work bitmap for blending: the destination itself when it is A8R8G8B8
  // or R8G8B8, else a copy in A8R8G8B8.
  TSysBitmap* Work = Dst;
  bool WithAlpha = Fmt(Dst) == pfA8R8G8B8;
  // The blends write only 24 and 32 bit pixels, so another format takes a detour through a
  // temporary copy. It starts with the destination's present content, because the tiles are
  // blended over that.
  if (!Copy && !WithAlpha && Fmt(Dst) != pfR8G8B8) {
    Work = NewSysBitmap(Wd(Dst), Ht(Dst), pfA8R8G8B8);
    if (!Work) return;
    Work->CopyFrom(Dst);
    WithAlpha = true;
  }
  const int32_t StartX = Area.Left + ImageGridDelta(Area.Left, Origin.X, TW);
  const int32_t StartY = Area.Top + ImageGridDelta(Area.Top, Origin.Y, TH);
  for (int64_t Ty = StartY; Ty < Area.Bottom; Ty += TH)
    for (int64_t Tx = StartX; Tx < Area.Right; Tx += TW) {
      const TRect Tile = Rect(int32_t(Tx), int32_t(Ty), int32_t(std::min<int64_t>(Tx + TW, INT32_MAX)),
                              int32_t(std::min<int64_t>(Ty + TH, INT32_MAX)));
      TRect R;
      if (!IntersectRects(R, Tile, Area)) continue;
      const TPoint SrcPos{R.Left - Tile.Left, R.Top - Tile.Top};
      if (Copy) {
        Dst->CopyRect(R, Level, SrcPos, 0);
      } else {
        // The cast relies on the level having been requested with TSysBitmap as its class, which
        // happens only on the blending path.
        auto* L = static_cast<TSysBitmap*>(Level);
        (WithAlpha ? BlendAlpha32On32 : BlendAlpha32On24)(Work, L, TPoint{R.Left, R.Top}, TPoint{R.Right, R.Bottom}, SrcPos);
      }
    }
  // The temporary goes back once, after the last tile, so the destination is converted only once
  // each way; it is then freed here, as this function made it.
  if (Work != Dst) {
    Dst->CopyFrom(Work);
    Free(Work);
  }
}

void DrawImageFrame(TSysBitmap* Dst, TPoint FrameTopLeft, TPoint FrameBottomRight, TImage* Image,
                    TPoint ClipTopLeft, TPoint ClipBottomRight) {
  const int32_t L = FrameTopLeft.X, T = FrameTopLeft.Y, R = FrameBottomRight.X, B = FrameBottomRight.Y;
  const TRect Clip = Rect(ClipTopLeft, ClipBottomRight);
  // The four edges share no pixel, so a translucent pattern is blended once
  // per outline pixel: the left column starts below the top row, and a frame
  // one pixel wide or high has no separate right column or bottom row.
  const TRect Edges[] = {Rect(L, T, R, T + 1), Rect(L, T + 1, L + 1, B),
                         R - 1 > L ? Rect(R - 1, T + 1, R, B) : Rect(0, 0, 0, 0),
                         B - 1 > T ? Rect(L + 1, B - 1, R - 1, B) : Rect(0, 0, 0, 0)};
  // Each edge is tiled from the frame's corner, so the pattern runs on around the outline and does
  // not depend on the clip. A frame 4 wide and 3 high has edges of 4, 2, 2 and 2 pixels, exactly
  // its 10 outline pixels.
  for (const TRect& E : Edges) {
    TRect X;
    if (IntersectRects(X, E, Clip))
      TileImageRect(Dst, TPoint{X.Left, X.Top}, TPoint{X.Right, X.Bottom}, Image, FrameTopLeft, false);
  }
}

// Nothing to prepare here: the blend table is built on the first call of BuildBlendTable and stays
// for the life of the process.
void SysBitmapUtils_Init() {}

void SysBitmapUtils_Final() {}
