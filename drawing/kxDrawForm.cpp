/*
 * Paints a window's client area through a device drawer. The surface cuts a drawing call to the
 * part of ClipRect that is dirty, shifts it by Origin into device coordinates and passes on what
 * is left. The form drives it: Paint and UpdateSurface lead to RenderForm, which opens ClipRect,
 * runs the form's Draw through DrawFunc and presents the area that was dirty. ClipRect is emptied
 * again when RenderForm ends, so drawing works from within Draw and has no effect after it.
 */
#include "drawing/kxDrawForm.h"

#include <exception>
#include <string>
#include <utility>

#include "app/kxApplication.h"
#include "drawing/kxTextServices.h"
#include "imaging/kxImage.h"
#include "imaging/kxImageTextElement.h"

THookSlot<TAllocDrawerFunc> AllocDrawerFunc;

namespace {

TRect Moved(const TRect& R, TPoint By) { return {R.Left + By.X, R.Top + By.Y, R.Right + By.X, R.Bottom + By.Y}; }

// The plain average of the channels decides: (200, 100, 50) gives 116, which is below 128 and
// counts as dark.
bool IsDark(TFColor C) { return (int32_t(C.R) + C.G + C.B) / 3 < 128; }

}  // namespace

// ---- TDevDrawSurface ----

void TDevDrawSurface::Create(TDevDrawer* ADrawer) {
  TDrawSurfaceEx::Create();
  if (TFontUtils* U = FontUtils) {
    U->GetDefaultFont(Font);
    // The background then only keys the text out and takes no part in
    // comparisons of colour pairs.
    Font.Colors.TransparentBack = true;
    TColor3 Form{};
    GetDefaultFormColor(Form);
    // Both dark or both light means the text would not stand out. The order in which the form's
    // channels are passed makes no difference here, because IsDark sums them.
    if (IsDark(Font.Colors.Color) == IsDark(TFColor{Form.B, Form.G, Form.R}))
      std::swap(Font.Colors.Color, Font.Colors.Background);
  }
  Drawer = ADrawer;
  InitDrawTransform(Transform);
}

void TDevDrawSurface::Dispose() {
  // Drawer is cleared before the drawer is freed, so a call that reaches the surface during the
  // clean-up finds none.
  Free(std::exchange(Drawer, nullptr));
  RefreshParams.Reset();
  FreeDrawTransform(Transform);
  TDrawSurfaceEx::Dispose();
}

bool TDevDrawSurface::GetUpdateRect(TRect& R) {
  if (Drawer && IntersectRects(R, ClipRect, Drawer->DirtyRect)) return true;
  R = EmptyRect;
  return false;
}

void TDevDrawSurface::InvalidateRect(const TRect& Rect) {
  if (!Drawer) return;
  // With a drawer of 800 by 600, (-10, 20, 900, 50) becomes (0, 20, 800, 50).
  const TRect R{std::max(Rect.Left, 0), std::max(Rect.Top, 0), std::min(Rect.Right, Drawer->GetWidth()),
                std::min(Rect.Bottom, Drawer->GetHeight())};
  if (!RectEmpty(R)) Drawer->Invalidate(R);
}

bool TDevDrawSurface::IsRectVisible(const TRect& Rect) {
  TRect U;
  return GetUpdateRect(U) && RectsIntersect(U, ::Moved(Rect, Origin));
}

void TDevDrawSurface::FillRect(const TRect& Rect, TColor Colour) {
  TRect U, R;
  // U is in device coordinates already, so only Rect is moved: with Origin (100, 50), (0, 0, 20,
  // 10) becomes (100, 50, 120, 60) before the cut.
  if (GetUpdateRect(U) && IntersectRects(R, U, ::Moved(Rect, Origin))) Drawer->FillRect(R, Colour);
}

void TDevDrawSurface::DrawTransformed(TImage* Image, const TRect& Clip, const TDrawTransform& T) {
  const TRect B = TransformRectBounds(T, Image->Params.Size.CX, Image->Params.Size.CY);
  TRect Area;
  if (!GetUpdateRect(Area) || !CutToClip(Area, Clip, B)) return;
  // The drawer gets a copy in device coordinates: the caller's offset stays
  // exactly what it was.
  TDrawTransform D = T;
  OffsetDrawTransform(D, float(Origin.X), float(Origin.Y));
  Drawer->DrawImage(Image, Area, D);
}

// Clip and Bounds are compared with each other unshifted, as both are surface coordinates; they
// are moved by Origin only where they meet Area. With Origin (10, 0), Clip (0, 0, 30, 50) and
// Bounds (0, 0, 50, 50), Area is cut to x from 10 to 40.
bool TDevDrawSurface::CutToClip(TRect& Area, const TRect& Clip, const TRect& Bounds) {
  // An image inside its clip is limited only by the surface clip and the
  // dirty area.
  if (!RectContains(Clip, Bounds) && !IntersectRects(Area, Area, ::Moved(Clip, Origin))) return false;
  return RectsIntersect(Area, ::Moved(Bounds, Origin));
}

void TDevDrawSurface::DrawImage(TImage* Image, const TRect& Clip, int32_t X, int32_t Y) {
  if (!Image) return;
  // Only the offset is replaced; whatever else is set in Transform applies to this image too.
  Transform.Offset = {float(X), float(Y)};
  DrawTransformed(Image, Clip, Transform);
}

void TDevDrawSurface::DrawImageTransformed(TImage* Image, const TRect& Clip, const TDrawTransform& T) {
  if (Image) DrawTransformed(Image, Clip, T);
}

void TDevDrawSurface::DrawTextElement(TTextElement* Element, TPoint Pos, const TRect& Clip) {
  TRect U;
  // GetUpdateRect also fails without a drawer, so Drawer can be used below unchecked.
  if (!Element || !GetUpdateRect(U)) return;
  if (!Element->InheritsFrom(TImageTextElement::ClassInfo())) {
    SYS_ASSERT(false, std::string("Wrong TextElement type: ") + Element->ClassName(), "kxDrawForm", 405);
    return;
  }
  auto* E = static_cast<TImageTextElement*>(Element);
  if (!E->HasText()) return;
  TPoint O{0, 0};
  // O receives the image's offset from the text position: Pos (100, 40) with O (-2, 3) puts the
  // image at (98, 43).
  TImage* Image = E->GetImage(O);
  if (!Image) return;
  const TPoint At{Pos.X + O.X, Pos.Y + O.Y};
  const TRect IR = Bounds(At.X, At.Y, Image->Params.Size.CX, Image->Params.Size.CY);
  if (!CutToClip(U, Clip, IR)) return;
  TDrawTransform D = Transform;
  D.Owned = nullptr;  // the copy frees nothing
  // This path does not go through DrawTransformed, so Origin has to be added here.
  D.Offset = {float(Origin.X + At.X), float(Origin.Y + At.Y)};
  Drawer->DrawImage(Image, U, D);
}

void TDevDrawSurface::Refresh(const TRect& Rect) {
  if (RectEmpty(Rect) || !Drawer) return;
  // The surface's own params, made at the first present, serve every later
  // one; a drawer that kept a reference to them keeps what it was given, and
  // the surface takes new ones.
  if (RefreshParams && RefreshParams->RefCount() == 1) {
    RefreshParams->Handle = Drawer->Handle;
    RefreshParams->Rect = Rect;
  } else {
    RefreshParams = MakeRef<TRefreshParams>(Drawer->Handle, Rect);
  }
  try {
    Drawer->Refresh(RefreshParams.Get());
  } catch (...) {
    // A present that raises leaves no params behind.
    RefreshParams.Reset();
    throw;
  }
}

void TDevDrawSurface::SetTarget(intptr_t AHandle, const TRect& Rect) {
  if (Drawer) Drawer->SetTarget(AHandle, Rect);
}

void TDevDrawSurface::GetFontSize(TFontSize& Size, const TFontParams& AFont) { QueryFontSize(Size, AFont); }

TTextElement* TDevDrawSurface::CreateTextElement(const UnicodeString& Text, int32_t Start, int32_t Count,
                                                 const TFontParams& AFont, int32_t Flags) {
  return NewImageTextElement(Text, Start, Count, AFont, Flags);
}

void TDevDrawSurface::RenderForm(const TRect& Rect) {
  if (!Drawer) return;
  Origin = {0, 0};
  ClipRect = {0, 0, Drawer->GetWidth(), Drawer->GetHeight()};
  Drawer->BeginPaint(Rect);
  // This joins what was invalidated earlier, so older dirty areas are repainted and presented in
  // the same pass.
  if (!RectEmpty(Rect)) InvalidateRect(Rect);
  try {
    if (DrawFunc) DrawFunc(this);
  } catch (...) {
    // The dirty rectangle is consumed and nothing is presented.
    Drawer->EndPaint();
    ClipRect = {0, 0, 0, 0};
    throw;
  }
  // EndPaint resets the dirty rectangle, so R is the one record of what Refresh must present.
  const TRect R = Drawer->EndPaint();
  ClipRect = {0, 0, 0, 0};
  Refresh(R);
}

// ---- TDrawForm ----

void TDrawForm::Create(bool Accelerated, TFormControllerFactory Factory) {
  TKxForm::Create(Factory);
  if (AllocDrawerFunc) AllocDrawerFunc(this, Accelerated);
}

void TDrawForm::Dispose() {
  // The surface loses its link to Draw first, so freeing it cannot call back into a form that is
  // going.
  if (Surface) Surface->DrawFunc = {};
  Free(std::exchange(Surface, nullptr));
  TKxForm::Dispose();
  if (GetFormCount() == 0 && Application) Application->Terminate();
}

void TDrawForm::Paint(const TRect&) {
  if (Surface) Surface->RenderForm({0, 0, GetWidth(), GetHeight()});
}

void TDrawForm::NotifyChange(TFormNotifyEvent Kind) {
  // A hidden form is still bound to its new client size, just not painted.
  if (Kind == fneVisibleChanged || Kind == fneSizeChanged || Kind == fneStateChanged)
    UpdateClient(Visible);
  else if (Kind == fnePosChanged)
    Moved();
  TKxForm::NotifyChange(Kind);
}

void TDrawForm::CloseQuery(TKxCloseAction& Action) {
  Hide();
  Action = caFree;
}

void TDrawForm::Moved() {}

void TDrawForm::UpdateClient(bool Repaint) { UpdateSurface(Repaint); }

void TDrawForm::AttachSurface(TDevDrawSurface* ASurface) {
  // The old surface is not freed here, so the caller must hold on to it beforehand, as SetDrawMode
  // does.
  if (Surface) Surface->DrawFunc = {};
  Surface = ASurface;
  if (Surface) Surface->DrawFunc = TDrawFunc::Bind<&TDrawForm::Draw>(this);
}

void TDrawForm::UpdateSurface(bool Repaint) {
  if (!Surface) return;
  const TSize C = GetClientSize();
  Surface->SetTarget(Controller ? Controller->GetHandle() : 0, {0, 0, C.CX, C.CY});
  if (Repaint && Surface->Drawer) Surface->RenderForm({0, 0, Surface->Drawer->GetWidth(), Surface->Drawer->GetHeight()});
}

TDevDrawMode TDrawForm::GetDrawMode() {
  return Surface && Surface->Drawer ? Surface->Drawer->GetMode() : ddm_Software;
}

void TDrawForm::SetDrawMode(TDevDrawMode Mode) {
  if (!Surface || !Surface->Drawer || Surface->Drawer->GetMode() == Mode) return;
  TDevDrawSurface* Old = Surface;
  // Detaching sets Surface to null before the old one is freed. If the factory then attaches
  // nothing, it stays null and UpdateSurface returns at once.
  AttachSurface(nullptr);
  Free(Old);
  if (AllocDrawerFunc) AllocDrawerFunc(this, Mode == ddm_Hardware);
  // The new drawer has no target until this binds it.
  UpdateSurface(Visible);
}

void kxDrawForm_Init() {}
void kxDrawForm_Final() {}
