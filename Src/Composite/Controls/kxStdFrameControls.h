#pragma once
// The behaviour of the standard controls without their looks: push button,
// check box, radio button, speed button and scroll bar; the per-window
// helpers that give buttons Enter and Esc (TButtonHelper) and the focus
// display (TFocusHelper), both kept in the root control's tags; the hot-key
// stripper for captions; and the creator hooks every standard control is
// made through. The styled modules derive from these classes and set the
// hooks when they start; until then the hooks are nil.
//
// Enter clicks the focused button (EnterClicksFocusedButton), else the
// default one, when enabled, and is then handled; Esc clicks an enabled
// cancel button and stays unhandled, so the key still reaches the platform.
//
// Main thread only.

#include <cstdint>

#include "Src/Composite/Controls/kxFrameCaption.h"
#include "Src/Composite/Controls/kxFrameControls.h"
#include "core/HookSlot.h"

class TFrameButton;
class TFrameCheckBox;
class TFrameRadioButton;
class TFrameSpeedButton;
class TFrameScrollBar;
class TFocusHelper;

enum TCheckBoxState : uint8_t { cbs_Unchecked, cbs_Neutral, cbs_Checked };
// The side of a container a scroll bar sits on: sLeft and sRight are
// vertical bars, sTop and sBottom horizontal ones.
enum TSide : uint8_t { sLeft, sTop, sRight, sBottom };
enum TOrientation : uint8_t { orHorizontal, orVertical };

// Module settings; nothing in the system changes them.
extern bool RightToLeftLayout;             // False
extern uint8_t ButtonAutoSizeDefault;      // 3
extern bool SpeedButtonFlatDefault;        // True
extern bool EnterClicksFocusedButton;      // True

using TButtonCreatorFunc = TFrameButton* (*)(TDrawFrame* Frame, const UnicodeString& Name);
using TCheckBoxCreatorFunc = TFrameCheckBox* (*)(TDrawFrame* Frame, const UnicodeString& Name);
using TRadioButtonCreatorFunc = TFrameRadioButton* (*)(TDrawFrame* Frame, const UnicodeString& Name);
using TSpeedButtonCreatorFunc = TFrameSpeedButton* (*)(TDrawFrame* Frame, const UnicodeString& Name);
using TAllocFrameScrollBar = TFrameScrollBar* (*)(TDrawFrame* AFrame, TSide ASide, const UnicodeString& ID);
using TStripHotkeyFunc = TCaptionTextFilter;
using TFocusHelperFunc = TFocusHelper* (*)(TFrameControl* Control);

// Set by the styled modules' initialisations.
extern THookSlot<TButtonCreatorFunc> ButtonCreator;
extern THookSlot<TCheckBoxCreatorFunc> CheckBoxCreator;
extern THookSlot<TRadioButtonCreatorFunc> RadioButtonCreator;
extern THookSlot<TSpeedButtonCreatorFunc> SpeedButtonCreator;
extern THookSlot<TAllocFrameScrollBar> ScrollBarCreator;
// Set by this module's initialisation to StripHotkey and GetFocusHelper.
extern THookSlot<TStripHotkeyFunc> StripHotkeyFunc;
extern THookSlot<TFocusHelperFunc> FocusHelperFunc;

// Base of button, check box, radio button and speed button.
class TStdControl : public TFrameControl {
  KX_CLASS(TStdControl, TFrameControl)
 public:
  void Create(TDrawFrame* AFrame);

  bool RightToLeft = false;  // RightToLeftLayout at creation
};

// Enter and Esc for the buttons of one window; one per root control, in its
// tags, listening to the root's code 15 (keys no control consumed).
class TButtonHelper : public TEventHandler {
  KX_CLASS(TButtonHelper, TEventHandler)
 public:
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  // Stores B; the previous focused button repaints, B and the default button
  // update their default look.
  void SetFocusedButton(TFrameButton* B);
  // Stores B; the previous and the new default update their look.
  void SetDefaultButton(TFrameButton* B);
  void SetCancelButton(TFrameButton* B) { CancelButton = B; }

  TFrameButton* FocusedButton = nullptr;  // not owned
  TFrameButton* CancelButton = nullptr;   // not owned
  TFrameButton* DefaultButton = nullptr;  // not owned
};

// The focus display of one window (in the root's tags, owner the root).
// Styled controls listen to its code 1 to repaint when the display changes.
class TFocusHelper : public TEvents {
  KX_CLASS(TFocusHelper, TEvents)
 public:
  // Focus is always displayed.
  virtual bool IsFocusShown();
};

class TFrameButton : public TStdControl {
  KX_CLASS(TFrameButton, TStdControl)
 public:
  // Auto-size flags from ButtonAutoSizeDefault, a tab stop, and the window's
  // button helper (made at the first button of a root).
  void Create(TDrawFrame* AFrame);
  // Clears the button out of the helper's slots that hold it.
  void Dispose() override;

  // The button's caption, made on first call: centred, hot keys stripped.
  TFrameCaption* GetCaption();
  void SetDown(bool V);
  void SetDefault(bool V);
  void SetCancel(bool V);
  bool IsDefault() const;
  bool IsCancel() const;
  // Whether the button draws as the default one.
  bool IsDefaultLook() const;

  virtual void CaptionChanged();
  virtual void DefaultChanged();
  virtual void DownChanged();
  // Bit 0: at least the preferred size; bit 1: at most; bit 2: fit the content.
  virtual void SetAutoSizeWidth(uint8_t Flags);
  virtual void SetAutoSizeHeight(uint8_t Flags);

  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override;
  void FocusChanged() override;

  TFrameCaption* Caption = nullptr;  // a child control
  TButtonHelper* Helper = nullptr;   // the root's tag
  uint8_t AutoSizeWidth = 3;
  uint8_t AutoSizeHeight = 3;
  bool Down = false;
};

class TFrameCheckBox : public TStdControl {
  KX_CLASS(TFrameCheckBox, TStdControl)
 public:
  void Create(TDrawFrame* AFrame);

  void SetState(TCheckBoxState S);
  void SetChecked(bool V) { SetState(V ? cbs_Checked : cbs_Unchecked); }
  bool GetChecked() const { return State == cbs_Checked; }
  void SetAutoSize(bool V);
  // The next state (when toggling is allowed), then a click in any case.
  void Toggle();

  virtual TFrameCaption* GetCaption() = 0;
  // Places the parts; the base does nothing.
  virtual void UpdateLayout();
  virtual void StateChanged();

  void EnabledChanged() override;
  void Resized() override;
  void FocusChanged() override;
  // Space toggles an enabled check box.
  void KeyEvent(TKeyboardData* Data) override;
  // Disabled: the text colour is the styles' Shadow3D.
  void GetFont(TFontParams& Font) override;

  TCheckBoxState State = cbs_Unchecked;
  bool AllowToggle = true;
  bool AllowGrayed = false;
  bool GrayedFirst = false;
  bool AutoSize = true;
};

// The state Toggle moves to from Current.
TCheckBoxState NextCheckBoxState(TCheckBoxState Current, bool AllowGrayed, bool GrayedFirst);

class TFrameRadioButton : public TStdControl {
  KX_CLASS(TFrameRadioButton, TStdControl)
 public:
  void Create(TDrawFrame* AFrame);

  // Checking unchecks the other radio buttons of the parent; unchecking the
  // parent's active child clears the parent's ActiveChild.
  void SetChecked(bool V);
  void SetAutoSize(bool V);
  // The checked radio button among the siblings and itself; nil without a parent.
  TFrameRadioButton* GetCheckedInGroup();
  // The nearest sibling radio button before (Backward) or after; nil at the end.
  TFrameRadioButton* FindGroupNeighbour(bool Backward);

  virtual TFrameCaption* GetCaption() = 0;
  virtual void UpdateLayout();
  virtual void StateChanged();

  void EnabledChanged() override;
  void Resized() override;
  void GetFont(TFontParams& Font) override;
  // Becoming active checks the button.
  void ActiveChanged(bool Active) override;
  // Checked: Tab and arrows; unchecked: arrows only.
  TTabStopModes GetTabStopModes() override;

  bool Checked = false;
  bool AutoSize = true;
};

// SetFocus, then Click.
void FocusAndClick(TFrameControl* Control);

class TFrameSpeedButton : public TStdControl {
  KX_CLASS(TFrameSpeedButton, TStdControl)
 public:
  void Create(TDrawFrame* AFrame);

  void SetDown(bool V);
  void SetDropDown(bool V);
  void SetAutoWidth(bool V);
  void SetAutoHeight(bool V);

  virtual void SetFixedSize(bool V);
  virtual void SetFlat(bool V);
  virtual void AutoWidthChanged();
  virtual void AutoHeightChanged();
  virtual void DownChanged();
  virtual void DropDownChanged();
  // Code 13 with ClickSource 2.
  virtual void DropDownClick();
  virtual TFrameCaption* GetCaption() = 0;
  // Latches Down when toggling (without a drop-down part), then Click.
  virtual void ButtonClick();

  // Code 13 with ClickSource 1; ClickSource is 0 again afterwards, also when
  // a listener raises.
  void Click() override;

  bool Down = false;
  bool Flat = false;
  bool DropDown = false;
  bool Toggle = false;
  bool AutoWidth = false;
  bool AutoHeight = false;
  bool FixedSize = false;
  uint8_t ClickSource = 0;  // 0 none, 1 the button part, 2 the drop-down part
};

class TFrameScrollBar : public TFrameControl {
  KX_CLASS(TFrameScrollBar, TFrameControl)
 public:
  // Wheel events go to the scrolled container, not the bar.
  void Create(TDrawFrame* AFrame, TSide ASide);

  bool IsVertical() const { return Side == sLeft || Side == sRight; }
  using TFrameControl::SetPosition;
  void SetPosition(float P) { SetParams(true, P, PageSize); }
  void SetSmallChange(float V);
  void SetLargeChange(float V);

  // The bar lays out its thumb; the base does nothing.
  virtual void ParamsChanged();
  // Both values clamped into 0..1; nothing when both are unchanged, else
  // stored, ParamsChanged and (Notify) code 1.
  virtual void SetParams(bool Notify, float P, float S);

  float Position = 0;
  float PageSize = 0;
  float SmallChange = 0.01f;
  float LargeChange = 0.1f;
  TSide Side = sLeft;
};

// Text with the hot-key markers removed: each "&" is deleted and the
// character that moves into its place is kept unexamined ("&&" gives "&").
void StripHotkey(UnicodeString& Result, const UnicodeString& Text);
// The focus helper of Control's root, made and added to its tags on first
// use; nil for nil.
TFocusHelper* GetFocusHelper(TFrameControl* Control);
TFrameScrollBar* CreateHorzScrollBar(TDrawFrame* Frame, const UnicodeString& ID);
TFrameScrollBar* CreateVertScrollBar(TDrawFrame* Frame, const UnicodeString& ID);

void kxStdFrameControls_Init();
void kxStdFrameControls_Final();
