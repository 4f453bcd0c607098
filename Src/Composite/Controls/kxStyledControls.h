#pragma once
// The base of the styled controls. Each kind of styled control parses the keys
// it needs from its style item once per scale into a TCustomStyle descendant;
// that object lives in the item's object list (which holds its only
// reference) and is shared by every control of the kind and scale. Controls
// keep plain pointers to it.
//
// Also here: the state-image helpers every styled control uses, the dotted
// focus pattern shared by the whole program, and TStyledThumb, a small
// draggable, clickable control painted entirely from a style's states (the
// moving part of a scroll bar, the circle of a radio button).
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxFrameControls.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"

class TControlStyles;
class TDrawSurface;
class TImage;
class TStageView;
class TStyleItem;
class TStyleState;
class TStylesStore;

class TCustomStyle : public TRefObject {
  KX_CLASS(TCustomStyle, TRefObject)
 public:
  // Stores Item, its store and Scale; with AddToItem the item's object list
  // takes this object's only reference. Then Init.
  void Create(TStyleItem* AItem, bool AddToItem, float AScale);
  void Dispose() override;
  // Computes the scaled sizes and reads the item's keys; empty here.
  virtual void Init();

  // The item's state Name at Scale (never nil for a live item).
  TStyleState* GetState(const UnicodeString& Name);
  // The state's view at W x H; the caller holds one reference.
  [[nodiscard]] TStageView* GetStateView(const UnicodeString& Name, int32_t W, int32_t H);
  // View becomes the state's view at W x H; false when it already was.
  bool UpdateStateView(TStageView*& View, const UnicodeString& Name, int32_t W, int32_t H);

  TStyleItem* Item = nullptr;     // not owned
  TStylesStore* Store = nullptr;  // not owned
  float Scale = 0;
};

// The first object of Item's list that is an instance of StyleClass (a
// descendant counts) made for exactly Scale; nil when none. A StyleClass that
// is no TCustomStyle asserts "Invalid CustomStyle Class" and gives nil.
TCustomStyle* FindCustomStyle(TStyleItem* Item, TClass StyleClass, float Scale);

// The style lookup of a styled control: the item ItemName of Styles, the
// object of class T made for Styles' horizontal scale (as a Single), made and
// added to the item when there is none yet. nil without styles.
template <class T>
T* GetCustomStyle(TControlStyles* Styles, const UnicodeString& ItemName);

// The program's dotted pattern: 32 x 32 pixels, those whose row + column is
// even in the "max" ramp colour of the first caller's store, the others
// transparent. Made on the first call and kept to the module's end; later
// calls answer it whatever their style.
TImage* GetFocusPattern(TCustomStyle* Style);
// Tiles Pattern over a frame Width pixels wide inside Rect, every strip on
// the grid anchored at Rect's top-left so the dots line up; a rectangle too
// small for four strips is tiled whole.
void DrawPatternFrame(TDrawSurface* Surface, const TRect& Rect, int32_t Width, TImage* Pattern);
// A one-pixel dotted frame around Rect.
void DrawFocusRect(TCustomStyle* Style, TDrawSurface* Surface, const TRect& Rect);

// cm_None is also a caret move of the text input client, so the click modes
// live in the module's namespace; the two other names are global too.
namespace kxStyledControls {
enum TClickMode : int32_t { cm_None, cm_MouseUp, cm_MouseDown };
}  // namespace kxStyledControls
using kxStyledControls::TClickMode;
using kxStyledControls::cm_MouseDown;
using kxStyledControls::cm_MouseUp;

// Called with the thumb's new position during a drag; it may change both.
using TThumbDragEvent = TMethod<void(int32_t& X, int32_t& Y)>;

// A small control painted from the states of a style: "def", "hot" (pointer
// over the "hittest" shape), "down" (pressed, pointer over it), "press"
// (pressed, pointer outside) and "disabled". It drags with the left button
// when OnDrag is set and clicks (notification 13) as ClickMode says. The
// owner sets Cursor, OnDrag and ClickMode after creation and listens to the
// click.
class TStyledThumb : public TFrameControl {
  KX_CLASS(TStyledThumb, TFrameControl)
 public:
  // The control on AFrame painted from AStyle (not owned; it must outlive
  // the thumb).
  void Create(TDrawFrame* AFrame, TCustomStyle* AStyle);
  // The overlay, the views and the state go.
  void Dispose() override;
  // An image drawn over the state image (the thumb takes its own reference);
  // nil removes it. Invalidates when something changed.
  void SetOverlay(TImage* Image);
  // The state of Flags and the enabled state; invalidates when it changed.
  void UpdateState();
  // Fetches the view again when it is dirty; whether there is one.
  bool EnsureView();
  // The mouse logic; nil Mouse is the pointer leaving.
  void HandleMouse(TMouseData* Mouse);

  void GetPaintBounds(TRect& Rect) override;
  void Paint(TDrawSurface* Surface) override;
  void MouseEvent(TMouseData* Mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void Resized() override;
  bool HitTest(int32_t X, int32_t Y) override;

  static constexpr uint32_t tfHot = 1, tfDown = 2;

  TCustomStyle* Style = nullptr;  // not owned
  TStyleState* State = nullptr;
  TStageView* View = nullptr;     // one reference
  TStageView* HitView = nullptr;  // one reference
  bool ViewDirty = false;
  uint32_t Flags = 0;
  int32_t DragOffsetX = 0, DragOffsetY = 0;
  TImage* Overlay = nullptr;  // one reference
  int32_t Cursor = 0;
  TThumbDragEvent OnDrag;
  TClickMode ClickMode = kxStyledControls::cm_None;
};

void kxStyledControls_Init();
void kxStyledControls_Final();

// ---- template bodies ----

// Kept out of line so this header needs no style-store header.
TStyleItem* CustomStyleItem(TControlStyles* Styles, const UnicodeString& ItemName, float& Scale);

template <class T>
T* GetCustomStyle(TControlStyles* Styles, const UnicodeString& ItemName) {
  float Scale = 0;
  TStyleItem* Item = CustomStyleItem(Styles, ItemName, Scale);
  if (!Item) return nullptr;
  if (TCustomStyle* Found = FindCustomStyle(Item, T::ClassInfo(), Scale)) return static_cast<T*>(Found);
  return New<T>(Item, true, Scale);
}
