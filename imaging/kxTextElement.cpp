/*
 * Derives fitting, boxes and nearest characters from measurements that descendants supply, and
 * keeps a font list that threads can wait for. FitChars asks CachedTextPos for the width of ever
 * shorter runs, which turns to GetTextPos only when neither cache has the answer. On the font
 * side, the readers and SetFontList hold the same monitor: SetFontList fills the list and signals,
 * and WaitForList lets readers go on once a list exists or the monitor is terminated.
 */
#include "imaging/kxTextElement.h"

#include <algorithm>
#include <cstdlib>

// ---- TTextElement ----

void TTextElement::Create(const TFontParams& AFontParams, int32_t AFlags) {
  TRefObject::Create();
  FontParams = AFontParams;
  Flags = AFlags;
}

void TTextElement::Dispose() {
  PrefixCache = {};
  SuffixCache = {};
  TRefObject::Dispose();
}

int32_t TTextElement::CachedTextPos(int32_t Start, int32_t Len) {
  if (Len == 0) return 0;
  // The whole text takes its width from GetTextSize and needs no slot. This test precedes the
  // range check, so a Start below 1 is accepted here.
  if (Start <= 1 && Len == Count) return GetWidth();
  // Outside 1..Count there is no cache slot to read or fill.
  if (Start < 1 || Start > Count) {
    SYS_ASSERT(false, "", "kxTextElement", 281);
    return 0;
  }
  // A run past the end is cut to the text: with Count 10, Start 8 and Len 5 it becomes 3
  // characters, which is suffix slot 2.
  Len = std::min(Len, Count - Start + 1);
  SYS_ASSERT(Len > 0, "", "kxTextElement", 281);
  if (Len <= 0) return 0;
  // Both caches are sized once, from the Count of this moment, so Count must not change
  // afterwards: the slot index relies on it.
  if (PrefixCache.empty()) {
    PrefixCache.assign(size_t(Count), -1);
    SuffixCache.assign(size_t(Count), -1);
  }
  SYS_ASSERT(PrefixCache.size() == size_t(Count), "", "kxTextElement", 282);
  const size_t Slot = size_t(Len - 1);
  const bool Prefix = Start == 1, Suffix = Start + Len - 1 == Count;
  if (Prefix && PrefixCache[Slot] > 0) return PrefixCache[Slot];
  if (Suffix && SuffixCache[Slot] > 0) return SuffixCache[Slot];
  // A run in the middle of the text is neither prefix nor suffix and is measured on each call. A
  // width of 0 is stored but fails the tests above, so it is measured again too.
  const int32_t W = GetTextPos(Start, Len);
  if (Prefix) PrefixCache[Slot] = W;
  if (Suffix) SuffixCache[Slot] = W;
  return W;
}

int32_t TTextElement::FitChars(int32_t Start, int32_t MaxWidth, TNextPos NextPos) {
  // Without characters the caches are empty: nothing fits and nothing is read.
  if (Count <= 0) return 0;
  const int32_t S = Start < 1 ? 1 : std::min(Start, Count);
  // N counts characters from S and is not a text position; NextPos receives this count as well.
  // Count 10 and S 4 start with N 7.
  int32_t N = Count - S + 1;
  if (S == 1 && GetWidth() <= MaxWidth) return N;
  while (N > 0) {
    if (CachedTextPos(S, N) <= MaxWidth) break;
    // A cut at or above N would never end the loop; a negative one means none.
    const int32_t Next = NextPos ? NextPos(this, N, false) : N - 1;
    N = std::clamp(Next, 0, N - 1);
  }
  return N;
}

TRect TTextElement::GetLineRect(const TPoint& Origin) {
  const int32_t W = GetWidth();
  return {Origin.X, Origin.Y, Origin.X + W, Origin.Y + GetFontSize().Metrics[2]};
}

TRect TTextElement::GetBoundsRect(const TPoint& Origin) {
  const TFontSize FS = GetFontSize();
  const TTextSize TS = GetTextSize();
  TRect R{0, Origin.Y, 0, Origin.Y + FS.Metrics[2]};
  const bool Underline = FontParams.Style.Contains(fs_Underline);
  if (FontParams.Colors.TransparentBack && !Underline && !FontParams.Style.Contains(fs_StrikeOut)) {
    R.Left = Origin.X + TS.Left;
    R.Right = R.Left + TS.Middle;
  } else {
    // A negative left overhang moves the edge left of the origin, and a negative right one cannot
    // cut into the ink. Origin.X 10 with overhangs -2 and 3 around a middle of 50 gives 8 and 61,
    // before the extra pixel.
    R.Left = std::min(Origin.X + TS.Left, Origin.X);
    R.Right = std::max(Origin.X + TS.Left + TS.Middle + TS.Right, Origin.X + TS.Left + TS.Middle);
  }
  R.Right += 1;
  // The underline position is subtracted, so a negative one lowers the edge: Metrics[0] 12,
  // position -2 and thickness 1 put the bottom at Origin.Y + 15 or lower.
  if (Underline)
    R.Bottom = std::max(R.Bottom, Origin.Y + FS.Metrics[0] - GetUnderlinePosition() + GetUnderlineThickness());
  return R;
}

TCaretPos TTextElement::NearestCharExtent(int32_t X) {
  int32_t Index;
  NearestCaret(X, Index);
  return GetCharExtent(Index);
}

bool TTextElement::NearestCaret(int32_t X, int32_t& Index) {
  Index = 0;
  if (Count < 0) return false;
  const TCaretPos First = GetCharExtent(0);
  // The subtraction is done in 64 bits because the distance between two 32-bit coordinates can
  // exceed 32 bits.
  int64_t Dist = std::min(std::llabs(int64_t(X) - First.Left), std::llabs(int64_t(X) - First.Right));
  for (int32_t I = 1; I <= Count; ++I) {
    const TCaretPos E = GetCharExtent(I);
    const int64_t D = std::min(std::llabs(int64_t(X) - E.Left), std::llabs(int64_t(X) - E.Right));
    if (D < Dist) {
      Dist = D;
      Index = I;
    }
  }
  return true;
}

bool SameTextFontParams(const TFontParams& A, const TFontParams& B) {
  return A.Name == B.Name && A.Size == B.Size && A.Style == B.Style && SameRGB(A.Colors.Color, B.Colors.Color) &&
         SameRGB(A.Colors.Background, B.Colors.Background);
}

// ---- TFontThread ----

namespace {

// Holds a monitor's lock for a scope, given back on any way out.
class TMonitorHold {
 public:
  explicit TMonitorHold(TMonitor* AMonitor) : FMonitor(AMonitor) { FMonitor->Lock(); }
  ~TMonitorHold() { FMonitor->Unlock(); }
  // A copy would unlock the monitor a second time.
  TMonitorHold(const TMonitorHold&) = delete;
  TMonitorHold& operator=(const TMonitorHold&) = delete;

 private:
  TMonitor* FMonitor;
};

}  // namespace

void TFontThread::Dispose() {
  if (FontList) {
    FontList->ClearObjects(true);
    Free(FontList);
    FontList = nullptr;
  }
  TActiveMonitor::Dispose();
}

// The condition is tested again after each Wait, so waking without a list leads back to waiting.
void TFontThread::WaitForList() {
  while (!GetTerminated() && !FontList) Wait();
}

TStringList* TFontThread::GetFontList() {
  const TMonitorHold Hold(this);
  WaitForList();
  return FontList;
}

// The lock is held for the whole copy, so SetFontList cannot change the list between two entries.
int32_t TFontThread::GetFontNames(TStringList* Strings, bool Filter1, bool Filter2) {
  int32_t Added = 0;
  const TMonitorHold Hold(this);
  WaitForList();
  // Terminated before any list was set: there is nothing to read.
  const int32_t N = FontList && Strings ? FontList->GetCount() : 0;
  for (int32_t I = 0; I < N; ++I) {
    TObject* Obj = FontList->GetObject(I);
    if (Obj && Obj->InheritsFrom(TFontInfo::ClassInfo())) {
      const auto* Info = static_cast<TFontInfo*>(Obj);
      if (Filter1 && !Info->Flag1) continue;
      if (!Filter2 && Info->Flag2) continue;
    }
    Strings->Add(FontList->Get(I));
    ++Added;
  }
  return Added;
}

void TFontThread::SetFontList(TStringList* Source) {
  const TMonitorHold Hold(this);
  // An existing list object is refilled and not replaced, so a pointer from GetFontList then shows
  // the new contents. Even a null Source leaves a list object behind, which is enough to end the
  // wait.
  if (FontList)
    FontList->ClearObjects(true);
  else
    FontList = New<TStringList>();
  if (Source) {
    FontList->Assign(Source);
    // The list releases its objects: it holds its own references to the
    // counted ones, and Source keeps the caller's.
    for (int32_t I = 0; I < FontList->GetCount(); ++I)
      if (TObject* Obj = FontList->GetObject(I); Obj && Obj->InheritsFrom(TRefObject::ClassInfo()))
        static_cast<TRefObject*>(Obj)->AddRef();
  }
  // The waiters look again once they have the lock back.
  RaiseSignal();
}

// Termination is requested first, because the second call waits for the worker to end.
void TFontThread::Stop() {
  Terminate();
  WaitUntilStopped();
}
