#pragma once
// Remembers a window's normal (not maximized) bounds: a TFormPosHelper
// listens to one form, records its rectangle whenever it moves or resizes
// while not maximized, and puts that rectangle back when the window leaves
// the maximized state. It also writes the placement as a short text,
// "left,top,width,height,maximized" (for example 100,80,900,600,0), and
// applies such a text again.
//
// Placement texts come from configuration files: fields are read with their
// defaults for anything unreadable, sums are taken in 64 bits, a width or
// height of 0 or less keeps the current one, and every coordinate is held in
// the 32-bit range.

#include <cstdint>

#include "app/kxEvents.h"
#include "app/kxForms.h"
#include "core/kxByteString.h"

class TFormPosHelper : public TEventHandler {
  KX_CLASS(TFormPosHelper, TEventHandler)
 public:
  // Subscribes to Form's events 0, 7, 8 and 11 (nil is reported); the
  // form's bounds are the normal ones unless it is maximized already.
  void Create(TKxForm* AForm);
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  // NormalBounds without a form or while it is maximized, else its bounds.
  TRect GetNormalRect() const;

  TKxForm* Form = nullptr;  // not owned; nil once the form is disposed
  TRect NormalBounds{0, 0, 0, 0};
  TKxFormState LastState;
};

// The helper kept in Form's Objects list, or a new one appended to it.
TFormPosHelper* GetFormPosHelper(TKxForm* Form);
// "left,top,width,height,maximized" of the helper's normal rectangle.
void GetPlacementText(TFormPosHelper* Helper, TByteString& Text);
// Applies a placement text: the bounds it names (current values for fields
// missing or unreadable), maximized over the desktop when its fifth field is
// "1"; leaving the maximized state later restores the named bounds.
void SetPlacementText(TFormPosHelper* Helper, const TByteString& Text);
