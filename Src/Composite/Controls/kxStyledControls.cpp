/*
 * Finds or holds the style objects that styled controls share, draws the dotted focus frame, and
 * runs a small thumb control that is painted from style states. A lookup goes from the control's
 * styles to an item, then through that item's object list for a matching class and scale. In the
 * thumb, mouse input changes Flags, UpdateState turns them into a state and marks the view dirty,
 * and EnsureView fetches the view only when bounds or painting need it. The hit shape is kept
 * apart from the view and follows the size alone.
 */
#include "Src/Composite/Controls/kxStyledControls.h"

#include <algorithm>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/kxLists.h"
#include "drawing/kxControlStylesUtils.h"
#include "drawing/kxDrawSurface.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"

namespace {

// The shared focus pattern (GetFocusPattern); released by the final.
TImage* FocusPattern = nullptr;

}  // namespace

// ---- TCustomStyle ----

void TCustomStyle::Create(TStyleItem* AItem, bool AddToItem, float AScale) {
  TRefObject::Create();
  Item = AItem;
  // Item, Store and Scale must be set before Init, which descendants override to compute sizes
  // from them.
  Store = AItem ? AItem->Store : nullptr;
  Scale = AScale;
  if (AddToItem)
    if (TList* L = TStyleItem::GetObjects(AItem)) L->Add(this);
  Init();
}

void TCustomStyle::Dispose() { TRefObject::Dispose(); }

void TCustomStyle::Init() {}

TStyleState* TCustomStyle::GetState(const UnicodeString& Name) {
  return Item ? Item->GetState(Name, Scale) : nullptr;
}

TStageView* TCustomStyle::GetStateView(const UnicodeString& Name, int32_t W, int32_t H) {
  TStyleState* S = GetState(Name);
  return S ? S->GetView(W, H) : nullptr;
}

bool TCustomStyle::UpdateStateView(TStageView*& View, const UnicodeString& Name, int32_t W, int32_t H) {
  return TStyleState::UpdateView(GetState(Name), View, W, H);
}

TCustomStyle* FindCustomStyle(TStyleItem* Item, TClass StyleClass, float Scale) {
  // The cast in the loop relies on this check: whatever the list then matches descends from
  // TCustomStyle.
  if (!StyleClass || !StyleClass->InheritsFrom(TCustomStyle::ClassInfo())) {
    SYS_ASSERT(false, "Invalid CustomStyle Class", "kxStyledControls", 122);
    return nullptr;
  }
  TList* L = TStyleItem::GetObjects(Item);
  if (!L) return nullptr;
  int32_t I = 0;
  for (bool Found = L->FindClass(StyleClass, I); Found; Found = L->FindNextClass(StyleClass, I)) {
    auto* S = static_cast<TCustomStyle*>(L->GetItem(I));
    // Exact comparison works because the search and the creation use the same Single from
    // CustomStyleItem. A Double such as 1.1 compared directly would not equal its Single.
    if (S->Scale == Scale) return S;
  }
  return nullptr;
}

// Scale is written only when there are styles, so a caller must test the result before using it.
TStyleItem* CustomStyleItem(TControlStyles* Styles, const UnicodeString& ItemName, float& Scale) {
  if (!Styles) return nullptr;
  Scale = float(Styles->ScaleX);
  return Styles->GetStyleItem(ItemName);
}

// ---- focus pattern ----

TImage* GetFocusPattern(TCustomStyle* Style) {
  // Without a store nothing is cached, so a later call with a usable style can still make the
  // pattern.
  if (FocusPattern || !Style || !Style->Store) return FocusPattern;
  TDirectBitmap* B = New<TDirectBitmap>(32, 32, pfA8R8G8B8);
  const TFColorA Dot = ColorAOf(StyleRampColor(Style->Store, 1.0f));
  for (int32_t R = 0; R < 32; ++R) {
    TFColorALine& Row = B->Pixels32[size_t(R)];
    std::fill(Row.begin(), Row.end(), TFColorA{0, 0, 0, 0});
    // Even rows start at column 0, odd rows at 1. As 32 is even, the checkerboard runs on unbroken
    // from one tile to the next.
    for (int32_t C = R % 2; C < 32; C += 2) Row[size_t(C)] = Dot;
  }
  FocusPattern = ImageOwningBitmap(B);
  return FocusPattern;
}

void DrawPatternFrame(TDrawSurface* Surface, const TRect& Rect, int32_t Width, TImage* Pattern) {
  if (!Surface || !Pattern) return;
  const TPoint Origin{Rect.Left, Rect.Top};
  const int32_t W = Rect.Right - Rect.Left, H = Rect.Bottom - Rect.Top, N = Width;
  // At twice the frame width or less the side strips would leave no interior between them.
  if (W <= 2 * N || H <= 2 * N) {
    Surface->TileImage(Rect, Pattern, Origin);
    return;
  }
  Surface->TileImage({Rect.Left, Rect.Top, Rect.Right, Rect.Top + N}, Pattern, Origin);
  // The side strips stop short of the corners, which belong to the top and bottom strips, so no
  // pixel is tiled twice. For 20 x 13 and width 1 they cover rows 1 .. 12.
  Surface->TileImage({Rect.Left, Rect.Top + N, Rect.Left + N, Rect.Bottom - N}, Pattern, Origin);
  Surface->TileImage({Rect.Right - N, Rect.Top + N, Rect.Right, Rect.Bottom - N}, Pattern, Origin);
  Surface->TileImage({Rect.Left, Rect.Bottom - N, Rect.Right, Rect.Bottom}, Pattern, Origin);
}

void DrawFocusRect(TCustomStyle* Style, TDrawSurface* Surface, const TRect& Rect) {
  DrawPatternFrame(Surface, Rect, 1, GetFocusPattern(Style));
}

// ---- TStyledThumb ----

void TStyledThumb::Create(TDrawFrame* AFrame, TCustomStyle* AStyle) {
  TFrameControl::Create(AFrame);
  // No state or view is fetched here; the first Resized gets the hit shape and the state.
  Style = AStyle;
  Cursor = 0;
}

void TStyledThumb::Dispose() {
  // Goes through SetOverlay, which may invalidate the control, so it must come before the
  // inherited clean-up. State is a plain pointer and is only cleared.
  SetOverlay(nullptr);
  ReleaseView(HitView);
  ReleaseView(View);
  State = nullptr;
  TFrameControl::Dispose();
}

void TStyledThumb::SetOverlay(TImage* Image) {
  if (Image == Overlay) return;
  // The new image is referenced before the old one is released; setting the same image again
  // returns above without a repaint.
  if (Image) Image->AddRef();
  ReleaseImage(Overlay);
  Overlay = Image;
  InvalidateFrameControl();
}

void TStyledThumb::UpdateState() {
  const char16_t* Name;
  if (!IsEnabled())
    Name = u"disabled";
  else if ((Flags & (tfHot | tfDown)) == (tfHot | tfDown))
    Name = u"down";
  else if (Flags & tfHot)
    Name = u"hot";
  else if (Flags & tfDown)
    Name = u"press";
  else
    Name = u"def";
  // Flags of 3 give "down", 1 "hot", 2 "press" and 0 "def", with disabled overriding them all.
  // Only a different state object marks the view dirty.
  TStyleState* S = Style ? Style->GetState(Name) : nullptr;
  if (S != State) {
    State = S;
    ViewDirty = true;
    InvalidateFrameControl();
  }
}

bool TStyledThumb::EnsureView() {
  if (ViewDirty) {
    TStyleState::UpdateView(State, View, Width, Height);
    // Cleared even when no view came back, so a missing one is not asked for again until the state
    // or size changes.
    ViewDirty = false;
  }
  return View != nullptr;
}

void TStyledThumb::HandleMouse(TMouseData* Mouse) {
  const uint32_t Old = Flags;
  if (!Mouse) {
    // Leaving drops a press without a click.
    Flags &= ~(tfHot | tfDown);
  } else {
    if (TStageView::HitTest(HitView, Mouse->Position.X, Mouse->Position.Y))
      Flags |= tfHot;
    else
      Flags &= ~tfHot;
    // A press keeps events coming through here even when the pointer is off the shape, which a
    // drag needs.
    if (Flags & (tfHot | tfDown)) {
      switch (Mouse->Action) {
        case mDown:
          if (!Mouse->Captured && Mouse->Button == 1) {
            Flags |= tfDown;
            const TPoint P = GetPosition();
            // The grip point in screen terms: a press at 105 on a thumb at 100 stores 5, and a
            // move to 130 then asks for 125.
            DragOffsetX = Mouse->ScreenPosition.X - P.X;
            DragOffsetY = Mouse->ScreenPosition.Y - P.Y;
            if (ClickMode == cm_MouseDown) Click();
          }
          break;
        case mMove:
        case mUp:
          if (!(Flags & tfDown)) break;
          // A move that finds the capture or the left button gone ends the press as a release
          // does, and can click too.
          if (!Mouse->Captured || !Mouse->Shift.Contains(ssLeft)) {
            Flags &= ~tfDown;
            if (ClickMode == cm_MouseUp && (Flags & tfHot)) Click();
          } else if (IsEnabled() && OnDrag) {
            int32_t X = Mouse->ScreenPosition.X - DragOffsetX, Y = Mouse->ScreenPosition.Y - DragOffsetY;
            // OnDrag runs before SetPosition so that it can limit or replace the coordinates.
            OnDrag(X, Y);
            SetPosition(X, Y);
          }
          break;
        default:
          break;
      }
    }
  }
  // Compared once at the end, so Click and OnDrag run before the new state is shown.
  if (Flags != Old) UpdateState();
}

void TStyledThumb::GetPaintBounds(TRect& Rect) {
  if (EnsureView()) UnionRect(Rect, {0, 0, View->Width, View->Height});
}

void TStyledThumb::Paint(TDrawSurface* Surface) {
  const TRect Clip{0, 0, Width, Height};
  if (EnsureView()) View->Draw(Surface, 0, 0, Clip);
  if (Overlay) Surface->DrawImage(Overlay, Clip, 0, 0);
}

void TStyledThumb::MouseEvent(TMouseData* Mouse) {
  HandleMouse(Mouse);
  // Read after HandleMouse, since a click handler may have changed the enabled state.
  Mouse->Cursor = IsEnabled() ? Cursor : 0;
  TFrameControl::MouseEvent(Mouse);
}

void TStyledThumb::MouseLeave() {
  HandleMouse(nullptr);
  TFrameControl::MouseLeave();
}

void TStyledThumb::EnabledChanged() {
  UpdateState();
  TFrameControl::EnabledChanged();
}

void TStyledThumb::Resized() {
  ViewDirty = true;
  // Fetched at once, unlike the view, because HitTest and HandleMouse read HitView as it stands.
  if (Style) Style->UpdateStateView(HitView, u"hittest", Width, Height);
  if (!State) UpdateState();
  TFrameControl::Resized();
}

bool TStyledThumb::HitTest(int32_t X, int32_t Y) { return TStageView::HitTest(HitView, X, Y); }

// ---- module ----

void kxStyledControls_Init() {}

// Releases the module's own reference; GetFocusPattern hands out plain pointers, so callers must
// not use the pattern after this.
void kxStyledControls_Final() { ReleaseImage(FocusPattern); }
