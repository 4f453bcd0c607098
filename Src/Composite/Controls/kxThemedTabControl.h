#pragma once
// The themed tab control: a strip of tab buttons above (or below) a page
// area, one page shown at a time, measured and painted by a tab-control theme
// (TFrameTabControlTheme) found through the style item "tabctrl" and the
// class in DefaultTabThemeClass.
//
// Parts: TPushControl caches one picture of its state made by the theme;
// TThemedTabButton is one tab with its caption (the tab control paints the
// pictures itself, so the selected tab can be painted last, over the page
// frame); TThemedTabArrow scrolls the strip and repeats while held;
// TThemedPage is the page of one tab, TCommonThemedPage the page area shared
// by all. Frame order: PageArea first, the pages after it, the tab buttons
// before arrow 0, the arrows last (so they paint over the tabs).
//
// Layout: the standard layout places the tabs at their own widths from the
// strip's start (centred when they fit and the alignment asks it), scrolled
// by ScrollOffset; tabs beyond the strip are cut (partly shown, tbc_CutPrev
// or tbc_CutNext) or wholly out (the page's Cut: neither painted nor hit).
// The all-tabs layout shares the strip between all tabs in single precision.
// Layouts set InLayout, so tab buttons resized by them do not start another.
//
// A disabled tab control ignores the mouse: presses neither switch pages nor
// scroll, and a held arrow stops repeating.
//
// Main thread only.

#include <cstdint>
#include <string>

#include "Src/Composite/Controls/kxStdTabControl.h"
#include "Src/Composite/Controls/kxThemedControlsTheme.h"
#include "core/EnumSet.h"
#include "core/HookSlot.h"

class TFrameCaption;
class TImage;
class TList;
class TThemedPage;
class TThemedTabControl;

enum TTabPartStateFlag : uint8_t { tbs_Focused, tbs_Hot, tbs_Selected, tbs_Animated };
using TTabPartState = TSet<TTabPartStateFlag, uint8_t>;
enum TTabCutOffFlag : uint8_t { tbc_CutPrev, tbc_CutNext };
using TTabCutOff = TSet<TTabCutOffFlag, uint8_t>;
enum TTabPosition : uint8_t { tbp_Left, tbp_Middle, tbp_Right, tbp_Single, tbp_LeftEdge, tbp_RightEdge };
enum TTabArrow : uint8_t { tbr_NextArrow, tbr_PrevArrow };

// What a tab-control theme measures and paints. Keys are 8-bit strings,
// sizes (width, height) in pixels; Frame is the tab control's frame (used to
// measure text).
class TFrameTabControlTheme : public TFrameControlTheme {
  KX_CLASS(TFrameTabControlTheme, TFrameControlTheme)
 public:
  virtual TTabAlign GetDefaultAlign() = 0;
  // An integer whose meaning is left to the theme.
  virtual int32_t GetReservedInteger() = 0;
  virtual void GetFont(TFontParams& Font) = 0;
  // Milliseconds between the repeated clicks of a held arrow: 120.
  virtual int32_t GetRepeatInterval();
  // Tab touches Strip's left or right edge.
  virtual bool IsAtEdge(const TRect& Strip, const TRect& Tab);
  virtual int32_t GetTextHeight(TDrawFrame* Frame) = 0;
  // Where the caption goes in a tab of Size.
  virtual TRect GetTabContentRect(TSize Size) = 0;
  virtual void GetCaptionOffset(TTabPartState Flags, int32_t& DX, int32_t& DY) = 0;
  virtual TRect GetPageRect(TSize Size, TTabsLocation Location) = 0;
  // Arrow 0 (next) or 1 (previous) of a control of Size.
  virtual TRect GetArrowRect(TDrawFrame* Frame, TSize Size, int32_t AIndex, TTabsLocation Location) = 0;
  // The tab strip of a control of Size, less the arrows' room WithArrows.
  virtual TRect GetTabsRect(TDrawFrame* Frame, TSize Size, bool WithArrows, TTabsLocation Location) = 0;
  // A tab's width for a caption TextWidth wide.
  virtual int32_t GetTabWidth(int32_t TextWidth) = 0;
  // Room kept free at the strip's ends: 0, 0.
  virtual void GetStripInsets(int32_t& Left, int32_t& Right);
  virtual void GetStateKey(std::string& Key, TTabPartState Flags, TTabsLocation Location) = 0;
  // The page frame under a strip StripHeight high; the caller owns the image.
  [[nodiscard]] virtual TImage* RenderBackground(const std::string& Key, int32_t StripHeight, TSize Size) = 0;
  [[nodiscard]] virtual TImage* RenderArrow(const std::string& Key, TTabArrow Direction, TSize Size) = 0;
  // A tab of Size; Offset is where the picture lies relative to the tab.
  [[nodiscard]] virtual TImage* RenderTab(const std::string& Key, TTabPosition Position, TTabCutOff CutFlags,
                                          TSize Size, TPoint& Offset) = 0;
  // An object whose meaning is left to the theme.
  virtual TObject* GetReservedObject() = 0;
  // The position of a tab that is alone in the strip: tbp_Single.
  virtual TTabPosition GetSinglePosition();
};

// The theme class the tab control asks for; set by the simple theme's
// initialisation.
extern THookSlot<TFrameControlThemeClass> DefaultTabThemeClass;

// A pressable control caching one picture of its state, made by the theme.
class TPushControl : public TFrameControl {
  KX_CLASS(TPushControl, TFrameControl)
 public:
  void Create(TDrawFrame* AFrame);
  void Dispose() override;

  // Optionally invalidates; releases the picture.
  void DropImage(bool Invalidate);
  // Makes the picture when missing, optionally invalidating.
  void EnsureImage(bool Invalidate);
  // A control not shown neither paints nor hits.
  void SetShown(bool Value);
  void SetHot(bool Value);
  // (ImageOffset, ImageOffset + image size), or the control without a picture.
  TRect GetImageRect();

  void GetPaintBounds(TRect& Rect) override;
  void Paint(TDrawSurface* Surface) override;
  void MouseEvent(TMouseData* Mouse) override;
  void MouseLeave() override;
  bool HitTest(int32_t X, int32_t Y) override;

  // Makes the state picture (the caller owns it) and its offset; nil for none.
  [[nodiscard]] virtual TImage* GetStateImage(TPoint& Offset) = 0;
  // The picture's rectangle clipped to the control; False (and EmptyRect)
  // when nothing is left.
  virtual bool GetContentRect(TRect& Rect);
  // Stores the state and repaints.
  virtual void SetPushed(bool Value);

  TImage* Image = nullptr;  // owned
  TPoint ImageOffset{};
  bool Shown = false;
  bool Hot = false;
  bool Pushed = false;
};

class TThemedTabButton : public TPushControl {
  KX_CLASS(TThemedTabButton, TPushControl)
 public:
  void Create(TDrawFrame* AFrame, TThemedPage* APage);

  // The caption at the theme's content rectangle, with the selection's
  // offset; hidden when that rectangle has a negative width.
  void LayoutTabCaption();
  // A change drops the picture.
  void SetTabPosition(TTabPosition Value);
  void SetCutFlags(TTabCutOff Value) { CutFlags = Value; }

  void Paint(TDrawSurface* Surface) override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  bool HitTest(int32_t X, int32_t Y) override;
  int32_t GetPreferredWidth() override;
  TImage* GetStateImage(TPoint& Offset) override;
  // A press selects the page at once; nothing is stored, so the release
  // clicks nothing.
  void SetPushed(bool Value) override;

  TFrameTabControlTheme* Theme = nullptr;  // shared
  TThemedPage* Page = nullptr;
  TTabPosition Position = tbp_Left;
  TFrameCaption* Caption = nullptr;
  TTabCutOff CutFlags;
  int32_t AllTabsWidth = 0;
};

class TThemedTabArrow : public TPushControl {
  KX_CLASS(TThemedTabArrow, TPushControl)
 public:
  void MouseEvent(TMouseData* Mouse) override;
  void MouseLeave() override;
  // While held: a click every repeat interval after the press.
  void TickEvent() override;
  void Click() override;
  TImage* GetStateImage(TPoint& Offset) override;

  TFrameTabControlTheme* Theme = nullptr;  // shared
  TThemedTabControl* TabControl = nullptr;
  TTabArrow Direction = tbr_NextArrow;
  uint32_t PressTime = 0;  // tick of the press or of the last repeat
  bool Tracking = false;
};

class TThemedPage : public TFramePage {
  KX_CLASS(TThemedPage, TFramePage)
 public:
  // The page on Frame and its tab button on ButtonFrame.
  void Create(TDrawFrame* AFrame, TDrawFrame* ButtonFrame, TThemedTabControl* ATabControl);

  // Moves the caption for the selection and enables the page exactly while selected.
  void SetSelected(bool Value);
  // The frame is visible exactly while selected; the tab's picture is dropped.
  void UpdateVisibility();
  // The union of the children's rectangles; EmptyRect without any.
  void UpdateContentBounds();

  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  void Paint(TDrawSurface* Surface) override;
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void Resized() override;
  void ChildAdded(TFrameControl* Child) override;
  TFrameControl* GetTabButton() override;
  TFrameControl* GetTabCaption() override;
  bool GetTabVisible() override;
  void SetTabVisible(bool Value) override;

  TThemedTabControl* TabControl = nullptr;
  TThemedTabButton* TabButton = nullptr;  // a child of the tab control
  bool TabVisible = false;
  bool Cut = false;  // the tab lies wholly outside the visible strip
  bool Selected = false;
  TRect ContentBounds = EmptyRect;
};

// The page area shared by all pages.
class TCommonThemedPage : public TFramePage {
  KX_CLASS(TCommonThemedPage, TFramePage)
 public:
  void Create(TDrawFrame* AFrame, TThemedTabControl* ATabControl);
  void UpdateContentBounds();

  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  // The theme's page rectangle size; the frame clips to it (far away when empty).
  void ConstrainSize(int32_t& AWidth, int32_t& AHeight) override;
  void ChildAdded(TFrameControl* Child) override;
  TFrameControl* GetTabButton() override { return nullptr; }
  TFrameControl* GetTabCaption() override { return nullptr; }
  bool GetTabVisible() override { return true; }
  void SetTabVisible(bool) override {}

  TThemedTabControl* TabControl = nullptr;
  TRect ContentBounds = EmptyRect;
};

class TThemedTabControl : public TFrameTabControl {
  KX_CLASS(TThemedTabControl, TFrameTabControl)
 public:
  // The theme, the page area, the two hidden arrows; laid out.
  void Create(TDrawFrame* AFrame);
  // Releases the page list and the background, then the inherited clean-up.
  void Dispose() override;

  // Shows Page (scrolled into view when cut), hides the old one.
  void SelectPage(TThemedPage* Page);
  void Relayout();
  void LayoutStandard();
  void LayoutAllTabs();
  // A tab button's size: the text height; the fixed, preferred or all-tabs width.
  void ConstrainTab(TThemedTabButton* Button, int32_t& AWidth, int32_t& AHeight);
  void AssignTabPositions();
  // Scrolls so that Page's tab ends 12 pixels inside the strip (or starts 12
  // pixels after its start) unless it is the last (first) page.
  void ScrollToPage(TThemedPage* Page);
  void ScrollPrev();
  void ScrollNext();
  // The next page with a visible tab after From (nil: the active page),
  // wrapping; nil without pages.
  TThemedPage* NextPage(bool Forward, TThemedPage* From = nullptr);
  // Shrinks or grows the control to the pages' content on the AutoSize sides.
  void ApplyAutoSize();
  // Exchanges two different pages of the list (no layout).
  void SwapPages(TThemedPage* A, TThemedPage* B);
  // Drops the background and, with Tabs, every tab's picture.
  void DropImages(bool Tabs);
  void RenderBackground();
  // The theme's strip, its right edge raised to its left when smaller.
  TRect GetStripRect(bool WithArrows);
  bool ArrowsShown() const;
  int32_t TextHeight();
  TSize Extent() const { return {Width, Height}; }
  TThemedPage* PageAt(int32_t AIndex) const;

  void GetPaintBounds(TRect& Rect) override;
  void Paint(TDrawSurface* Surface) override;
  void Resized() override;
  void DefaultKeyEvent(TKeyboardData* Data) override;
  TFramePage* GetPage(int32_t AIndex) override;
  int32_t GetPageCount() override;
  void SetTabsLocation(TTabsLocation Value) override;
  TTabsLocation GetTabsLocation() override { return TabsLocation; }
  void SetTabAlign(TTabAlign Value) override { TabAlign = Value; }
  TTabAlign GetTabAlign() override { return TabAlign; }
  TFramePage* GetActivePage() override;
  void SetActivePage(TFramePage* Page) override;
  TTabLayoutMode GetLayoutMode() override { return LayoutMode; }
  void SetLayoutMode(TTabLayoutMode Value) override;
  int32_t GetTabWidth() override { return TabWidth; }
  void SetTabWidth(int32_t Value) override;
  TTabContentAlign GetAutoSize() override { return AutoSize; }
  void SetAutoSize(TTabContentAlign Value) override;
  TFrameControl* GetPageArea() override;
  TFramePage* AddPage() override;
  // Ctrl+Tab (forward) or Ctrl+Shift+Tab; Forward tells which.
  virtual bool IsPageSwitchKey(TKeyboardData* Data, bool& Forward);

  TTabLayoutMode LayoutMode = tlm_Standard;
  TFrameTabControlTheme* Theme = nullptr;  // shared, not owned
  TList* Pages = nullptr;                  // owned; the pages are children
  TTabsLocation TabsLocation = tbl_Top;
  TImage* Background = nullptr;  // owned
  TPoint BackgroundOffset{};
  TThemedTabArrow* Arrows[2] = {};  // 0 next, 1 previous; children
  bool InLayout = false;
  TTabAlign TabAlign = tba_Left;
  TTabContentAlign AutoSize;
  int32_t TabWidth = 0;
  int32_t ScrollOffset = 0;
  TThemedPage* ActivePage = nullptr;
  TCommonThemedPage* PageArea = nullptr;
  bool StandardLayout = false;
};

// A themed tab control on Frame (AllocTabControlFunc).
TFrameTabControl* CreateThemedTabControl(TDrawFrame* Frame);
// Text gets "f", "h", "s", "a" for the members, in this order.
void TabStateToString(std::string& Text, TTabPartState State);
// "a", "f", "s", "h" add their members; other characters are ignored.
TTabPartState StringToTabState(const std::string& Text);
// Page's button frame clip: far away when the page has no visible tab or is
// wholly out; else the picture's rectangle when cut, or the button itself.
void UpdateTabClip(TThemedPage* Page);
// Code 1 re-applies the control's size; other codes do nothing.
void ReapplySizeOnChanged(TFrameControl* Control, int32_t Code);
// The tab control's frames and captions, line by line, on standard output.
void DumpTabControl(TThemedTabControl* Control);

void kxThemedTabControl_Init();
void kxThemedTabControl_Final();
