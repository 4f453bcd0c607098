#pragma once
// A vertical list of item controls.
//
// A TFrameList stacks its visible items top to bottom at its own width. Its
// items are its child controls (so they go with it), while a separate item
// array gives their order; frames are never reordered, only the array counts.
// Every item in the array knows its list and its index there (ItemIndex),
// and the array holds no references.
//
// The active item is the list's active child. Selection follows it through
// the selection mode of the moment: 0 the active item alone (with
// SelectionFollowsActive), 1 the range from the anchor, 2 no change (the
// active item moves, Ctrl+Space toggles), 3 the range gets the anchor's
// state. Keys arrive at the active item and are passed to the list; the
// mouse arrives at the items, which select through SelectByPointer.
//
// Updates: BeginUpdate/EndUpdate nest. Inside them a change (Changed) or a
// resize only marks the list; the outermost EndUpdate then either sends the
// change once (which lays out) or, for a resize alone, lays out and sends a
// change only when the content height moved.
//
// Item indexes handed in by callers (insert, move, remove) outside the list
// do nothing: no item is made, moved or read out of range.
//
// Item measurements are cached against the list's MeasureGeneration; an item
// whose children change invalidates its own stamp.
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxFrameControls.h"
#include "Src/Composite/Controls/kxFrameListTheme.h"

class TDrawSurface;
class TFrameCaption;
class TFrameList;
class TList;

class TFrameListItem : public TFrameControl {
  KX_CLASS(TFrameListItem, TFrameControl)
 public:
  // List must be given. The item's frame goes into the list's frame before
  // the frame of the item now at AIndex (appended for an index outside the
  // array); AIndex < 0 leaves the item outside the array, else it is
  // inserted at AIndex (clamped to Count). Selectable.
  void Create(TFrameList* AList, int32_t AIndex);
  // Leaves the list's array first (the list picks another active item).
  void Dispose() override;

  // Negative: -1, out of the array. In a list, other values move the item to
  // min(AIndex, Count - 1); an item not in an array whose parent is a list is
  // inserted at min(AIndex, Count). (Hides TFrameControl.SetIndex: an item's
  // position is its place in the array.)
  void SetIndex(int32_t AIndex);
  // The first caption child; with Create and none, one is made on the
  // item's child frame (nil without a parent).
  TFrameCaption* GetCaption(bool Create);
  TFrameCaption* Caption() { return GetCaption(true); }
  // Lays the children out in columns: a run of children up to the next
  // caption child goes into column i while i < Count (Widths[i] wide), on a
  // common baseline; the item is sized to fit them.
  void LayoutColumns(const int32_t* Widths, int32_t Count);
  // The list's flags for this item (empty outside a list).
  TListItemFlagSet GetFlags() const;

  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  void Paint(TDrawSurface* Surface) override;
  void MouseEvent(TMouseData* Mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void VisibleChanged() override;
  void Resized() override;
  void FocusChanged() override;
  void ChildAdded(TFrameControl* Child) override;
  void ChildRemoved(TFrameControl* Child) override;
  void Changed(TObject* Data) override;
  // Passed on to the list.
  void KeyEvent(TKeyboardData* Data) override;
  void GetFont(TFontParams& Font) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;

  // ---- new virtual operations ----
  // The union of the bounds of the children that are not captions.
  virtual TRect GetContentBounds();
  virtual void SetSelectable(bool Value);
  // When it changes: stored, children's fonts updated, invalidated, Changed.
  virtual void SetSelected(bool Value);
  virtual bool GetSelectable();
  // The list's ItemMargins (left, top, right, bottom); zero outside a list.
  virtual TRect GetMargins();

  TFrameList* List = nullptr;
  int32_t ItemIndex = -1;  // place in the list's array; -1 outside it
  bool Selected = false;
  int32_t MeasureStamp = 0;
  int32_t CachedPreferredWidth = 0;
  TPoint HeightCache[2] = {};  // (width, height) pairs, newest last
  int32_t HeightCacheCount = 0;
  bool Selectable = true;
  bool SelectOnRelease = false;

  // Marks the cached measurements stale.
  void InvalidateMeasure();

 protected:
  // The list's active item becomes the item under the pointer (see the .cpp).
  void SelectByPointer(TMouseData* Mouse);
};

// A divider between items: never selectable, never selected. A negative
// height is automatic: 2 outside a list, else the margins' top and bottom + 2,
// painted as two lines.
class TDivItem : public TFrameListItem {
  KX_CLASS(TDivItem, TFrameListItem)
 public:
  void Create(TFrameList* AList, int32_t AIndex, int32_t AHeight);

  void Paint(TDrawSurface* Surface) override;
  int32_t GetHeightForWidth(int32_t AWidth) override;
  void SetSelectable(bool Value) override;
  void SetSelected(bool Value) override;

  int32_t DivHeight = -1;  // negative: automatic
};

class TFrameList : public TFrameControl {
  KX_CLASS(TFrameList, TFrameControl)
 public:
  // The shared theme of the styles (one reference), an empty array, the
  // text background, SelectionFollowsActive, a tab stop.
  void Create(TDrawFrame* AFrame);
  // Clears the active child, frees the array (not the items) and releases
  // the theme, then the inherited clean-up frees the items.
  void Dispose() override;

  // ---- updates ----
  void BeginUpdate();
  // Asserts a positive depth; at 0 sends a pending change, else runs a
  // pending layout (Changed when the content height moved).
  void EndUpdate();

  // ---- items ----
  int32_t Count() const;
  // nil outside 0 .. Count - 1.
  TFrameListItem* GetItem(int32_t AIndex) const;
  // A new item with a caption showing Text at 0 <= AIndex <= Count; nil (and
  // nothing made) for other indexes.
  TFrameListItem* InsertItem(int32_t AIndex, const UnicodeString& Text);
  TFrameListItem* AddItem(const UnicodeString& Text) { return InsertItem(Count(), Text); }
  // The same with a divider of AHeight (negative: automatic).
  TDivItem* InsertDivider(int32_t AIndex, int32_t AHeight);
  // Frees every child control.
  void Clear();
  // Frees every selected item; the count freed.
  int32_t DeleteSelected();
  // Puts Item (whose parent must be this list) at AIndex of the array: a new
  // item is inserted there, an item of the list moves (AIndex + 1 in the
  // array's terms when moving down). AIndex outside 0 .. Count (Count - 1 for
  // a move) does nothing.
  void InsertItemAt(TFrameListItem* Item, int32_t AIndex);
  // Takes Item out of the array (see the .cpp); nothing for an item that is
  // not at its index here.
  void RemoveItem(TFrameListItem* Item);

  // ---- active item and selection ----
  bool GetActiveItem(TFrameListItem*& Item) const;
  TFrameListItem* ActiveItem() const;
  int32_t ActiveIndex() const;  // -1 without one
  // The nearest visible item before (after) From, from the end (start) when
  // From is nil; only selectable ones with SelectableOnly.
  TFrameListItem* FindPrevItem(TFrameListItem* From, bool SelectableOnly) const;
  TFrameListItem* FindNextItem(TFrameListItem* From, bool SelectableOnly) const;
  // lif_Selected for the active item, lif_Checked for a selected one; empty
  // outside 0 .. Count - 1.
  TListItemFlagSet GetItemFlags(int32_t AIndex) const;

  // ---- looks and layout ----
  void SetBackgroundColor(TColor Color);
  // The theme's margins times the styles' scale, rounded: left, top, right, bottom.
  TRect ItemMargins();
  void LayoutColumns(const int32_t* Widths, int32_t Count);
  // Stacks the visible items at the list's width; ContentHeight := their sum.
  void Relayout();
  // Focus look: items look focused even while the list is not.
  void SetFocusLook(bool V);
  void SetPlainItems(bool V);
  void SetHotTracking(bool V) { HotTracking = V; }
  void SetWrap(bool V) { Wrap = V; }
  void SetMultiSelect(bool V) { MultiSelect = V; }
  void SetSelectionFollowsActive(bool V) { SelectionFollowsActive = V; }

  void Paint(TDrawSurface* Surface) override;
  void Resized() override;
  void FocusChanged() override;
  void ActiveChildChanging(TFrameControl* NewChild) override;
  void ActiveChildChanged() override;
  void Changed(TObject* Data) override;
  bool GetTabStop() override;
  void SetTabStop(bool Value) override;
  void KeyEvent(TKeyboardData* Data) override;
  // Always False: the items are hit.
  bool HitTest(int32_t X, int32_t Y) override;
  int32_t GetPreferredWidth() override;
  int32_t GetHeightForWidth(int32_t AWidth) override;

  // ---- new virtual operations ----
  virtual void SelectAll();
  virtual void ClearSelection();

  TListTheme* Theme = nullptr;  // one reference
  bool OwnTabStop = false;
  TColor BackgroundColor = 0;  // filled when its alpha is not 0
  TList* Items = nullptr;      // owned; the items are not
  int32_t UpdateCount = 0;
  bool ChangePending = false;
  bool LayoutPending = false;
  int32_t ContentHeight = 0;
  int32_t MeasureGeneration = 0;
  bool SelectingByPointer = false;
  TFrameListItem* AnchorItem = nullptr;
  int32_t SelectionMode = 0;  // 0 single, 1 range, 2 move (toggle), 3 extend
  bool FocusLook = false;
  bool PlainItems = false;
  bool HotTracking = false;
  bool Wrap = false;
  bool MultiSelect = false;
  bool SelectionFollowsActive = true;

 protected:
  // The effective (inherited) tab stop: the list's own flag while no item is
  // active, else False (the active item carries it).
  void UpdateTabStop();
  // Every selectable item selected := Value, within an update.
  void SetAllSelected(bool Value);
  void Renumber(int32_t From, int32_t To);
};

// A named list on Frame.
TFrameList* CreateFrameList(TDrawFrame* Frame, const UnicodeString& Name);
