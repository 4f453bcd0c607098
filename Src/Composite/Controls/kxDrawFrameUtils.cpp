/*
 * Copies mouse records, counts the holders of shared clip rectangles and does integer rectangle
 * arithmetic. A clip reference changes hands in AssignClipRefAt, which drops the old holder
 * through ReleaseClipRef; SetClipRect feeds it a new object. IsRectEmpty decides emptiness for the
 * clip, intersection and union code.
 */
#include "Src/Composite/Controls/kxDrawFrameUtils.h"

#include <algorithm>

namespace {
constexpr const char* ModuleName = "kxDrawFrameUtils";
}

void CopyMouseData(TMouseData* Dest, const TMouseData* Source) {
  if (!Source || !Dest) return;
  Dest->Action = Source->Action;
  Dest->Shift = Source->Shift;
  Dest->Button = Source->Button;
  Dest->Wheel = Source->Wheel;
  Dest->ScreenPosition = Source->ScreenPosition;
  Dest->Hit = Source->Hit;
  Dest->Captured = Source->Captured;
  Dest->CapturedButton = Source->CapturedButton;
  Dest->CapturedHit = Source->CapturedHit;
}

uint8_t GetMouseButtons(const TMouseData* Mouse) { return uint8_t(Mouse->Shift.Bits() & 112); }

uint8_t GetModifierBits(const TMouseData* Mouse) { return uint8_t(Mouse->Shift.Bits() & 15); }

void ReleaseClipRef(TClipRef*& Ref, const char* Module, int32_t Line) {
  TClipRef* Old = Ref;
  // Cleared before the object can be freed, so the caller's variable never points at freed memory.
  Ref = nullptr;
  if (!Old) return;
  --Old->Count;
  if (Old->Count < 0) SYS_ASSERT(false, "", Module, Line);
  if (Old->Count <= 0) Free(Old);
}

void AssignClipRefAt(TClipRef*& Ref, TClipRef* NewRef, const char* Module, int32_t Line) {
  if (Ref == NewRef) return;
  TClipRef* Old = Ref;
  Ref = NewRef;
  // A new object starts with Count 0 and reaches 1 here.
  if (NewRef) ++NewRef->Count;
  ReleaseClipRef(Old, Module, Line);
}

void AssignClipRef(TClipRef*& Ref, TClipRef* NewRef) { AssignClipRefAt(Ref, NewRef, ModuleName, 157); }

void SetClipRect(TClipRef*& Ref, const TRect& R) {
  // Makes a new object instead of changing the old one, whose other holders keep their rectangle.
  TClipRef* N = IsRectEmpty(R) ? nullptr : New<TClipRef>(R);
  AssignClipRefAt(Ref, N, ModuleName, 168);
}

bool SameClipRect(const TClipRef* Ref, const TRect& R) {
  if (!Ref) return false;
  return SameRect(Ref->Rect, R) || (IsRectEmpty(Ref->Rect) && IsRectEmpty(R));
}

bool IsRectEmpty(const TRect& R) { return !(R.Left < R.Right && R.Top < R.Bottom); }

bool RectsOverlap(const TRect& A, const TRect& B) {
  // Touching edges do not overlap: 0..10 and 10..20 give 10 < 10, which is false.
  return std::max(A.Left, B.Left) < std::min(A.Right, B.Right) &&
         std::max(A.Top, B.Top) < std::min(A.Bottom, B.Bottom);
}

bool IntersectRect(TRect& Dest, const TRect& R) {
  Dest = {std::max(Dest.Left, R.Left), std::max(Dest.Top, R.Top), std::min(Dest.Right, R.Right),
          std::min(Dest.Bottom, R.Bottom)};
  if (!IsRectEmpty(Dest)) return true;
  // Disjoint input leaves inverted edges: 0..10 with 20..30 gives Left 20, Right 10.
  Dest = EmptyRect;
  return false;
}

void UnionRect(TRect& Dest, const TRect& R) {
  // Otherwise an empty rectangle at the origin would stretch the bounds to 0, 0.
  if (IsRectEmpty(R)) return;
  if (IsRectEmpty(Dest)) {
    Dest = R;
    return;
  }
  Dest = {std::min(Dest.Left, R.Left), std::min(Dest.Top, R.Top), std::max(Dest.Right, R.Right),
          std::max(Dest.Bottom, R.Bottom)};
}

TRect OffsetRect(const TRect& R, TPoint P) {
  TRect D = R;
  MoveRect(D, P.X, P.Y);
  return D;
}

void GetZeroRect(TRect& R) { R = ZeroRect; }
