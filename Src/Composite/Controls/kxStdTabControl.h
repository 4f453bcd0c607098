#pragma once
// The platform-neutral face of a tab control: the abstract control
// TFrameTabControl, the abstract page TFramePage, their enumerations and the
// factory hook AllocTabControlFunc. Code that wants a tab control calls the
// hook and talks to the result only through these operations; the themed tab
// control is what the hook makes.
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxFrameControls.h"
#include "core/EnumSet.h"
#include "core/HookSlot.h"

// The edge the tabs sit on.
enum TTabsLocation : uint8_t { tbl_Top, tbl_Bottom };
// Alignment of the tab strip.
enum TTabAlign : uint8_t { tba_Left, tba_Center, tba_Right, tba_ByTextDir };
// tlm_Standard: tabs at their own widths, scrolled when they do not fit;
// tlm_AllTabs: all tabs shrink to share the strip.
enum TTabLayoutMode : uint8_t { tlm_Standard, tlm_AllTabs };
// The sides of the control that follow the pages' content.
enum TTabContentAlignFlag : uint8_t { tca_Horz, tca_Vert };
using TTabContentAlign = TSet<TTabContentAlignFlag, uint8_t>;
static_assert(sizeof(TTabContentAlign) == 1);

class TFramePage : public TFrameControl {
  KX_CLASS(TFramePage, TFrameControl)
 public:
  // A page never takes the pointer itself; its children do.
  bool HitTest(int32_t X, int32_t Y) override;

  // The page's tab button control.
  virtual TFrameControl* GetTabButton() = 0;
  // The caption control inside the tab button.
  virtual TFrameControl* GetTabCaption() = 0;
  // Whether the page has a tab in the strip.
  virtual bool GetTabVisible() = 0;
  virtual void SetTabVisible(bool Value) = 0;
};

class TFrameTabControl : public TFrameControl {
  KX_CLASS(TFrameTabControl, TFrameControl)
 public:
  // Page by position, 0-based; nil outside the range.
  virtual TFramePage* GetPage(int32_t AIndex) = 0;
  virtual int32_t GetPageCount() = 0;
  virtual void SetTabsLocation(TTabsLocation Value) = 0;
  virtual TTabsLocation GetTabsLocation() = 0;
  virtual void SetTabAlign(TTabAlign Value) = 0;
  virtual TTabAlign GetTabAlign() = 0;
  // The shown page, nil when none.
  virtual TFramePage* GetActivePage() = 0;
  virtual void SetActivePage(TFramePage* Page) = 0;
  virtual TTabLayoutMode GetLayoutMode() = 0;
  virtual void SetLayoutMode(TTabLayoutMode Value) = 0;
  // Fixed tab width in pixels; 0 = each tab as wide as its caption needs.
  virtual int32_t GetTabWidth() = 0;
  virtual void SetTabWidth(int32_t Value) = 0;
  virtual TTabContentAlign GetAutoSize() = 0;
  virtual void SetAutoSize(TTabContentAlign Value) = 0;
  // The control that stands for the page area shared by all pages.
  virtual TFrameControl* GetPageArea() = 0;
  // Creates and appends a page; no page becomes active by being added.
  virtual TFramePage* AddPage() = 0;

  // When set, selecting a page always makes it the control's active child.
  bool FocusSelectedPage = false;
};

// Makes a tab control on Frame (normally the parent's CreateChildFrame); the
// caller owns the result like any child control.
using TAllocTabControlFunc = TFrameTabControl* (*)(TDrawFrame* Frame);
// nil until a module installs it (the themed tab control's initialisation).
extern THookSlot<TAllocTabControlFunc> AllocTabControlFunc;
