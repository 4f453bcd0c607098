#pragma once
// A list in a scroll box, and the thin frame drawn around one.
//
// TFrameListBox shows a TFrameList on the content panel of a scroll box. The
// content panel takes the list's preferred size (widened to the viewport,
// optionally narrowed or limited to it); the scroll box then shows the bars
// it needs. The box scrolls on wheel events arriving from the list (whole
// steps move by an item height, ListItemHeight, or with option value 2 by
// the vertical small step; precise deltas by delta times the style scale),
// pages with Page Up and Page Down (never wrapping) and keeps the active
// item in view: an item below the viewport is scrolled up until its bottom
// meets the viewport's bottom, one above until its top meets the top.
//
// TListBoxFrame draws a one-pixel border around its single child, which it
// places inside a 2-unit inner margin. Without a frame colour of its own it
// uses the theme's and adds a "3DHiLight" shadow one pixel outside its right
// and bottom edges, so its paint bounds reach beyond its size.
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxFrameList.h"
#include "Src/Composite/Controls/kxFrameScrollBox.h"

// TFrameListBox options.
inline constexpr uint32_t lbo_ItemScrollParams = 1;  // small step: average item height; large step: a page
inline constexpr uint32_t lbo_WheelBySmallStep = 2;  // whole wheel steps move by the vertical small step

class TFrameListBox : public TFrameScrollBox {
  KX_CLASS(TFrameListBox, TFrameScrollBox)
 public:
  // A scroll box whose viewport shows the text background, with a
  // transparent list named "list" on the content panel.
  void Create(TDrawFrame* AFrame);

  // Sizes the content panel (and the list) to the list; see the .cpp.
  void UpdateContent();
  // Scrolls so that Control (a control of the list, in content coordinates)
  // is inside the viewport.
  void ScrollIntoView(TFrameControl* Control);
  void ScrollToActive();
  // Walking from the active item forward (including it), the lowest
  // selectable item whose bottom lies in Top .. Top + Height; nil when none.
  TFrameListItem* PageDownTarget(int32_t Top, int32_t AHeight);
  // Walking backward, the topmost whose top lies in Top .. Top + Height.
  TFrameListItem* PageUpTarget(int32_t Top, int32_t AHeight);
  void SetOptions(uint32_t Value) { Options = Value; }
  void SetBoxTakesClicks(bool V) { BoxTakesClicks = V; }
  void SetListFillsContent(bool V);
  void SetFitWidth(bool V);
  void SetLimitWidth(bool V);

  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  void MouseEvent(TMouseData* Mouse) override;
  void Resized() override;
  bool HitTest(int32_t X, int32_t Y) override;
  // The list's preferred width plus the room the box keeps beside the viewport.
  int32_t GetPreferredWidth() override;

  // ---- new virtual operation ----
  // A new list on Frame; a subclass may make another list class.
  virtual TFrameList* CreateList(TDrawFrame* Frame);

  TFrameList* List = nullptr;  // a child control of the content panel
  uint32_t Options = 0;        // lbo_... values
  bool BoxTakesClicks = false;
  bool ListFillsContent = false;
  bool FitWidth = false;
  bool LimitWidth = false;

 protected:
  // Handles the page keys and Ctrl+A the list left unhandled.
  void ListDefaultKey(TKeyboardData* Data);
  // Scrolls the content by a wheel event that reached the list.
  void ListWheel(TMouseData* Mouse);
};

class TListBoxFrame : public TFrameControl {
  KX_CLASS(TListBoxFrame, TFrameControl)
 public:
  // Inner margin 2 scaled design units a side; Theme, or the styles' list
  // theme when nil (not referenced: the style store keeps it).
  void Create(TDrawFrame* AFrame, TListTheme* ATheme);

  // Invalidates only when the alpha byte changes.
  void SetBackgroundColor(TColor Color);
  // Gives the frame its own colour (no shadow from now on).
  void SetFrameColor(TColor Color);
  // The own colour when set, else the theme's.
  TColor FrameColor() const;

  void DeviceChanged() override;
  // With a background (0, 0)-(W + 1, H + 1); otherwise the border and shadow strips.
  void GetPaintBounds(TRect& Rect) override;
  void Paint(TDrawSurface* Surface) override;
  void Resized() override;
  void ChildAdded(TFrameControl* Child) override;

  TListTheme* Theme = nullptr;  // not referenced
  TColor BackgroundColor = 0;
  TColor OwnFrameColor = 0;
  bool OwnFrameColorSet = false;
  TRect InnerMargin{};

 protected:
  // The first child at the inner margin, sized to the rest.
  void LayoutChild();
};

TFrameListBox* CreateFrameListBox(TDrawFrame* Frame, const UnicodeString& Name);
TListBoxFrame* CreateListBoxFrame(TDrawFrame* Frame, const UnicodeString& Name);
