#pragma once
// Shared by the editor and edit-box tests: a settable millisecond clock (the
// tick count is the low 32 bits of it, so a test can stand just before the
// wrap), a recording menu service installed through AllocMenuServicesFunc,
// form services that hand it out and record the text-input calls, and an
// editor fixture on the styled-control root (text advancing 10 pixels a
// character, 16-pixel lines).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxStdFrameEdit.h"
#include "app/kxClipbrd.h"
#include "app/kxFormServices.h"
#include "app/kxMenuServices.h"
#include "app/kxTimer2.h"
#include "core/HookSlot.h"
#include "platform/Clock.h"
#include "tests/TestSupport.h"
#include "tests/app/TestApplication.h"
#include "tests/controls/StyledTestKit.h"

namespace kxtest {

// The test clock in milliseconds; GetTickCount answers its low 32 bits.
inline uint64_t EditClockMs = 1000000;
inline uint64_t EditClockMicros() { return EditClockMs * 1000; }

// Installs the clock for its lifetime, starting at Ms.
class TEditClockGuard {
 public:
  explicit TEditClockGuard(uint64_t Ms = 1000000) : FGuard(platform::TestClock, EditClockMicros) {
    EditClockMs = Ms;
  }
  void Set(uint64_t Ms) { EditClockMs = Ms; }
  void Pass(uint64_t Ms) { EditClockMs += Ms; }

 private:
  THookGuard<platform::TTestClock> FGuard;
};

// One shown pop-up: the point and a copy of its items.
struct TShownMenu {
  int32_t X, Y;
  UnicodeString Name;
  std::vector<TMenuItemDesc> Items;
};

// Menu services that record every pop-up; the test decides which command
// the user picks (PickCommand, -1 none), clicked while the menu shows.
class TRecordingMenuServices : public TMenuServices {
  KX_CLASS(TRecordingMenuServices, TMenuServices)
 public:
  TMainMenuItem* CreateMainMenuItem(int32_t, const UnicodeString&) override { return nullptr; }
  void ShowPopup(int32_t X, int32_t Y, TMenuDesc* Menu) override {
    Shown.push_back({X, Y, Menu->GetName(), Menu->Items});
    if (PickCommand < 0) return;
    for (int32_t I = 0; I < Menu->GetCount(); ++I) {
      const TMenuItemDesc& Item = Menu->Items[size_t(I)];
      if (Item.CommandId == PickCommand && !IsSeparatorItem(Item) && !Item.Disabled) {
        Menu->Click(I);
        break;
      }
    }
  }
  std::vector<TShownMenu> Shown;
  int32_t PickCommand = -1;
};

// The menu services AllocMenuServicesFunc made last (the form owns them).
inline TRecordingMenuServices* LastMenuServices = nullptr;
inline TMenuServices* AllocRecordingMenuServices(intptr_t, TControlStyles*) {
  LastMenuServices = New<TRecordingMenuServices>();
  return LastMenuServices;
}

// An in-memory clipboard standing in for the platform's while a test runs;
// freeing it stops its check timer before the test application goes.
class TMemoryClipboard : public TClipbrd {
  KX_CLASS(TMemoryClipboard, TClipbrd)
 public:
  void GetText(UnicodeString& AText) override { AText = Text; }
  void PutText(const UnicodeString& AText) override {
    Text = AText;
    ++Changes;
  }
  void PutImage(TImage*) override { ++Changes; }
  int32_t GetChangeCount() override { return Changes; }
  bool HasFormat(const UnicodeString&) override { return false; }
  TImage* GetImage() override { return nullptr; }
  UnicodeString Text;
  int32_t Changes = 0;
};

// The platform timer under the clipboard's check: it keeps its settings and
// never fires, so no worker thread posts to the test application.
class TStillTimer : public TCustomTimer {
  KX_CLASS(TStillTimer, TCustomTimer)
};
inline TCustomTimer* NewStillTimer() { return New<TStillTimer>(1000); }

// Form services without a window: menu services from the hook, the input
// client and caret recorded.
class TEditFormServices : public TFormServices {
  KX_CLASS(TEditFormServices, TFormServices)
 public:
  void Dispose() override {
    if (FMenus) Free(FMenus);
    TFormServices::Dispose();
  }
  UnicodeString GetCaption() override { return UnicodeString(); }
  void SetCaption(const UnicodeString&) override {}
  bool GetFlag(TFrameFormFlag) override { return false; }
  void SetFlag(TFrameFormFlag, bool) override {}
  TRect GetBounds() override { return {0, 0, 400, 300}; }
  void SetBounds(const TRect&) override {}
  bool IsActive() override { return Active; }
  // The window gains or loses the focus, notified as the self-drawn services
  // notify it.
  void SetActive(bool Value) {
    if (Value == Active) return;
    Active = Value;
    Events->Notify(FormNotifyEventId(Value ? fneActivate : fneDeactivate), nullptr);
  }
  TMenuServices* GetMenuServices() override {
    if (!FMenus && AllocMenuServicesFunc) FMenus = AllocMenuServicesFunc(0, nullptr);
    return FMenus;
  }
  uint8_t ShowModal(TFormServices*) override { return 0; }
  void SetInputClient(TTextInputClient* Client) override {
    InputClient = Client;
    ++InputClientCalls;
  }
  TTextInputClient* GetInputClient() override { return InputClient; }
  void Repaint() override {}
  bool SetOwner(TFormServices*) override { return false; }
  void EndModal(uint8_t) override {}
  TRect GetNormalBounds() override { return GetBounds(); }
  void SetInputCaret(const TInputCaretState& State) override { Carets.push_back(State); }
  bool SetProgressValue(uint16_t) override { return false; }

  bool Active = true;
  TTextInputClient* InputClient = nullptr;
  int32_t InputClientCalls = 0;
  std::vector<TInputCaretState> Carets;

 private:
  TMenuServices* FMenus = nullptr;
};

// An editor on the styled root, with form services, a test application
// (pop-ups are shown on a later turn of its loop), the recording menu
// services and the clock.
class EditTest : public StyledControlTest {
 protected:
  EditTest()
      : FMenuGuard(AllocMenuServicesFunc, AllocRecordingMenuServices), FTimerGuard(AllocTimerFunc, NewStillTimer) {}
  void SetUp() override {
    kxTimer2_Final();  // the multiplexer is made again on the still timer
    StyledControlTest::SetUp();
    ASSERT_EQ(Application, nullptr);
    App = New<TTestApplication>();
    Services = New<TEditFormServices>(ffs_Fixed);
    Services->SetRootControl(Root);
    SavedClipboard = Clipboard;
    Clipboard = New<TMemoryClipboard>();
    E = NewEditor(100);
  }
  void TearDown() override {
    Services->SetRootControl(nullptr);
    Free(Root);
    Root = nullptr;
    FreePendingHandlers();
    Free(Services);
    Free(Clipboard);
    Clipboard = SavedClipboard;
    kxTimer2_Final();
    App->Pump();
    Free(App);
    LastMenuServices = nullptr;
    StyledControlTest::TearDown();
  }
  // A W x 16 editor at the root's next free row.
  TFrameEditText* NewEditor(int32_t W) {
    TFrameEditText* Ed = CreateFrameEditText(Root->CreateChildFrame(), u"edit");
    Ed->SetBounds(MakeRect(0, NextTop, W, NextTop + 16));
    NextTop += 20;
    return Ed;
  }
  // Focused editor holding Text with the caret at Caret and the anchor at
  // Anchor (-1: at the caret), the undo history cleared.
  void Prepare(const UnicodeString& Text, int32_t Caret, int32_t Anchor = -1) {
    E->SetFocus();
    E->SetUndoSuspended(true);
    E->SetText(Text);
    E->SetUndoSuspended(false);
    E->ReplaceUndo(nullptr);
    E->SetSelection(Caret, Anchor < 0 ? Caret : Anchor);
  }
  // Sends a key record to the editor; whether it was handled.
  bool Send(TKeyAction Action, uint16_t Key, TShiftState Shift = {}) {
    TRef<TKeyboardData> D = StyledControlTest::Key(Key, Action);
    D->Shift = Shift;
    E->KeyEvent(D.Get());
    return D->Handled;
  }
  bool Down(uint16_t Key, TShiftState Shift = {}) { return Send(kDown, Key, Shift); }
  bool Char(char16_t C, TShiftState Shift = {}) { return Send(kPress, uint16_t(C), Shift); }
  void Type(const UnicodeString& Text) {
    for (char16_t C : Text) Char(C);
  }
  UnicodeString ClipText() { return Clipboard->GetText(); }

  TTestApplication* App = nullptr;
  TEditFormServices* Services = nullptr;
  TFrameEditText* E = nullptr;
  int32_t NextTop = 0;
  TEditClockGuard Clock;
  TClipbrd* SavedClipboard = nullptr;

 private:
  THookGuard<TAllocMenuServicesFunc> FMenuGuard;
  THookGuard<TAllocTimerFunc> FTimerGuard;
};

}  // namespace kxtest
