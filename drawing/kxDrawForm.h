#pragma once
// The self-drawn window: a TDrawForm is a form whose whole client area the
// framework paints. It owns one TDevDrawSurface, the concrete drawing surface
// that clips every call to the area being repainted and passes it to a device
// drawer. A form gets its surface from the AllocDrawerFunc factory in its
// constructor; without one it paints nothing.
//
// One paint (RenderForm): the full view is bound, the requested rectangle is
// invalidated, the form's Draw paints, the drawer hands back the dirty
// rectangle (and resets it) and that rectangle is presented. The platform's
// paint request repaints and presents the whole form whatever rectangle it
// names; an exception from Draw consumes the dirty rectangle, presents nothing
// and goes on to the caller.
//
// Clipping: all drawing is limited to U = ClipRect and the drawer's dirty
// rectangle (device coordinates); call rectangles are surface coordinates,
// moved by Origin. Main thread only.

#include <cstdint>

#include "app/kxForms.h"
#include "core/HookSlot.h"
#include "core/KxTypes.h"
#include "drawing/kxDevDrawer.h"
#include "drawing/kxDrawSurface.h"

class TDevDrawSurface;
class TDrawForm;
class TTextElement;

// The form's Draw, bound to the form.
using TDrawFunc = TMethod<void(TDevDrawSurface* Surface)>;
// Attaches a surface with a drawer to Form; whether it did.
using TAllocDrawerFunc = bool (*)(TDrawForm* Form, bool Accelerated);
// Nil at start; the GPU drawer's module installs its factory.
extern THookSlot<TAllocDrawerFunc> AllocDrawerFunc;

class TDevDrawSurface : public TDrawSurfaceEx {
  KX_CLASS(TDevDrawSurface, TDrawSurfaceEx)
 public:
  // Takes ADrawer (owned). The default font comes from the font services,
  // its colours swapped when the text colour would not contrast with the
  // default form colour.
  void Create(TDevDrawer* ADrawer);
  // Frees the drawer.
  void Dispose() override;

  bool IsRectVisible(const TRect& Rect) override;
  void FillRect(const TRect& Rect, TColor Colour) override;
  // Only image text elements are drawn; any other class is reported.
  void DrawTextElement(TTextElement* Element, TPoint Pos, const TRect& Clip) override;
  // The surface's own Transform gets Offset (X, Y) and keeps it.
  void DrawImage(TImage* Image, const TRect& Clip, int32_t X, int32_t Y) override;
  // The caller's transform is left as it was.
  void DrawImageTransformed(TImage* Image, const TRect& Clip, const TDrawTransform& T) override;

  // Presents Rect (nothing for an empty one).
  virtual void Refresh(const TRect& Rect);
  // Binds the drawer to a native view handle and its client rectangle.
  virtual void SetTarget(intptr_t AHandle, const TRect& Rect);
  virtual void GetFontSize(TFontSize& Size, const TFontParams& AFont);
  // An image text element; nil without font services.
  [[nodiscard]] virtual TTextElement* CreateTextElement(const UnicodeString& Text, int32_t Start, int32_t Count,
                                                        const TFontParams& AFont, int32_t Flags);
  // One complete paint: see the module comment.
  virtual void RenderForm(const TRect& Rect);

  // Rect cut to the drawer's size (the origin is not applied) joins the
  // drawer's dirty rectangle.
  void InvalidateRect(const TRect& Rect);
  // R := ClipRect and the dirty rectangle; False and EmptyRect when empty.
  bool GetUpdateRect(TRect& R);

  TDevDrawer* Drawer = nullptr;  // owned
  TDrawTransform Transform{};
  TFontParams Font;  // made, read by no drawing call
  TDrawFunc DrawFunc;  // the attached form's Draw; nil when detached

 protected:
  // What Refresh hands the drawer, made at the first present and refilled for
  // each later one so that a steady repaint allocates nothing; freed when a
  // present raises.
  TRef<TRefreshParams> RefreshParams;

 private:
  // Draws Image through T (surface coordinates) limited to Clip.
  void DrawTransformed(TImage* Image, const TRect& Clip, const TDrawTransform& T);
  // Area (the update rectangle) cut to Clip, unless Bounds (surface
  // coordinates) lies inside Clip; whether Bounds meets what is left.
  bool CutToClip(TRect& Area, const TRect& Clip, const TRect& Bounds);
};

class TDrawForm : public TKxForm {
  KX_CLASS(TDrawForm, TKxForm)
 public:
  // The form, then AllocDrawerFunc(self, Accelerated). Factory makes the
  // controller as TKxForm.Create does (nil: the registered one).
  void Create(bool Accelerated, TFormControllerFactory Factory = nullptr);
  // Frees the surface and the form; the last form of the application ends it.
  void Dispose() override;

  // Repaints and presents the whole form, whatever Rect says.
  void Paint(const TRect& Rect) override;
  // Visibility, size and state changes rebind the surface; moves call Moved.
  void NotifyChange(TFormNotifyEvent Kind) override;
  // Hides the form and answers caFree: closing a self-drawn window frees it.
  void CloseQuery(TKxCloseAction& Action) override;

  // The window moved; empty here.
  virtual void Moved();
  // The client area changed size or visibility: UpdateSurface(Repaint).
  virtual void UpdateClient(bool Repaint);
  // Paints the client area.
  virtual void Draw(TDevDrawSurface* ASurface) = 0;

  // Detaches the current surface (its DrawFunc cleared, not freed) and
  // attaches ASurface (owned from now on) with this form's Draw.
  void AttachSurface(TDevDrawSurface* ASurface);
  // Binds the surface to the client area; with Repaint, paints all of it.
  void UpdateSurface(bool Repaint);
  // The drawer's mode; ddm_Software without one.
  TDevDrawMode GetDrawMode();
  // Replaces surface and drawer by the factory's for Mode.
  void SetDrawMode(TDevDrawMode Mode);

  TDevDrawSurface* Surface = nullptr;  // owned
};

void kxDrawForm_Init();
void kxDrawForm_Final();
