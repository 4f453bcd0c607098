#pragma once
// The small pieces the drawing-frame tree and the controls exchange: the key
// and mouse records that travel with input notifications, the shared clip
// rectangle TClipRef, and integer rectangle helpers.
//
// Rectangles keep Right and Bottom exclusive; a rectangle is empty unless
// Left < Right and Top < Bottom.

#include <cstdint>

#include "app/kxInputTypes.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"

// One per self-drawn window, refilled for every key event.
class TKeyboardData : public TRefObject {
  KX_CLASS(TKeyboardData, TRefObject)
 public:
  uint16_t Key = 0;  // virtual key for up and down; the UTF-16 character for kPress
  TShiftState Shift;
  TKeyAction Action = kUp;
  bool Handled = false;  // set by whoever consumes the key; routing stops there
};

// The record a mouse notification carries. The frame device fills it; its
// Position is local to the frame receiving the event while it is delivered.
class TMouseData : public TRefObject {
  KX_CLASS(TMouseData, TRefObject)
 public:
  TMouseAction Action = mMove;
  TShiftState Shift;       // low four bits modifiers; 16, 32, 64 buttons 1, 4, 5 held
  int32_t Button = 0;      // of a down or up: 1 left, 4 right, 5 other; else 0
  TWheelParams Wheel{};    // steps, deltas and the owner that captured the wheel
  TPoint Position{};
  TPoint ScreenPosition{};
  int32_t Hit = 0;         // the last hit test's result; 0 = miss
  bool Captured = false;   // a button capture is active
  int32_t CapturedButton = 0;
  int32_t CapturedHit = 0;
  int32_t Cursor = 0;      // cursor to show; a handler may set it
};

// A clip rectangle shared by the frames of one subtree, counted by hand
// (AssignClipRef) rather than through the object base.
class TClipRef : public TObject {
  KX_CLASS(TClipRef, TObject)
 public:
  void Create(const TRect& R) {
    Count = 0;
    Rect = R;
  }
  int32_t Count = 0;  // number of holders
  TRect Rect{};
};

// Copies everything but Position and Cursor from Source; nil Source does nothing.
void CopyMouseData(TMouseData* Dest, const TMouseData* Source);
// The held-button bits (Shift and 112).
uint8_t GetMouseButtons(const TMouseData* Mouse);
// The modifier bits (Shift and 15).
uint8_t GetModifierBits(const TMouseData* Mouse);

// Counted assignment: NewRef gains a holder, the old value loses one and is
// freed at 0. Assigning the value Ref already holds does nothing.
void AssignClipRef(TClipRef*& Ref, TClipRef* NewRef);
// The same, an underflow reported under Module and Line (the frame tree's own).
void AssignClipRefAt(TClipRef*& Ref, TClipRef* NewRef, const char* Module, int32_t Line);
// Ref := a new reference of R, or nil when R is empty, as by AssignClipRef.
void SetClipRect(TClipRef*& Ref, const TRect& R);
// False for nil; True when Ref's rectangle equals R or both are empty.
bool SameClipRect(const TClipRef* Ref, const TRect& R);
// Releases one holder of Ref (assertion at Line when the count falls below
// 0, then the object is freed anyway) and clears it.
void ReleaseClipRef(TClipRef*& Ref, const char* Module, int32_t Line);

bool IsRectEmpty(const TRect& R);
bool RectsOverlap(const TRect& A, const TRect& B);
// Dest := Dest intersected with R; True when not empty, else Dest := EmptyRect.
bool IntersectRect(TRect& Dest, const TRect& R);
// Dest := the bounds of both; an empty side counts as nothing.
void UnionRect(TRect& Dest, const TRect& R);
TRect OffsetRect(const TRect& R, TPoint P);
inline TRect ShiftRect(const TRect& R, TPoint P) { return OffsetRect(R, P); }
void GetZeroRect(TRect& R);
