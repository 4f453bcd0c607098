/*
 * Keeps the target rectangle and gathers invalidations into one dirty rectangle, which EndPaint
 * hands out and resets so that the next paint does not present old areas again.
 */
#include "drawing/kxDevDrawer.h"

void TRefreshParams::Create(intptr_t AHandle, const TRect& ARect) {
  TRefObject::Create();
  Handle = AHandle;
  Rect = ARect;
}

void TDevDrawer::SetTarget(intptr_t AHandle, const TRect& Rect) {
  Handle = AHandle;
  Origin = {Rect.Left, Rect.Top};
  Size = {Rect.Right - Rect.Left, Rect.Bottom - Rect.Top};
}

void TDevDrawer::Invalidate(const TRect& Rect) {
  // The bounding rectangle of both; an empty side takes no part (two empty
  // ones give EmptyRect).
  TRect R;
  // (0, 0, 10, 10) and (20, 20, 30, 30) become (0, 0, 30, 30), the gap between them included.
  UnionRects(R, DirtyRect, Rect);
  DirtyRect = R;
}

void TDevDrawer::BeginPaint(const TRect&) {}

TRect TDevDrawer::EndPaint() {
  const TRect R = DirtyRect;
  DirtyRect = {0, 0, 0, 0};
  return R;
}

bool TDevDrawer::Refresh(TRefreshParams*) { return false; }

TRect TDevDrawer::GetTargetRect() const { return {Origin.X, Origin.Y, Origin.X + Size.X, Origin.Y + Size.Y}; }

void kxDevDrawer_Init() {}
void kxDevDrawer_Final() {}
