#pragma once
// A form controller without a window, for driving forms in tests. It records
// every call by name, answers the setters as told (False: the form applies
// the change itself; True: done "natively", and with ReportBack the fake
// reports the new state through ApplyUpdates as a platform would), and keeps
// the bounds it was given.
//   TKxForm* F = New<TKxForm>(FakeFormControllerFactory);
//   auto* C = FakeOf(F);  C->Answer = true;

#include <cstdint>
#include <string>
#include <vector>

#include "app/kxForms.h"

class TFakeFormController : public TFormController {
  KX_CLASS(TFakeFormController, TFormController)
 public:
  // The bounds the next fake starts with (what its window "is" when made).
  static inline TRect NextBounds{0, 0, 0, 0};

  void Create(TKxForm* AForm) {
    FBounds = NextBounds;
    TFormController::Create(AForm);
  }

  TRect GetBounds() override { return Log("GetBounds"), FBounds; }
  bool HasCapture() override { return Log("HasCapture"), Capture; }
  TPoint ClientToScreen(TPoint P) override { return {P.X + FBounds.Left, P.Y + FBounds.Top}; }
  TPoint ScreenToClient(TPoint P) override { return {P.X - FBounds.Left, P.Y - FBounds.Top}; }
  bool SetBounds(const TRect& Rect) override {
    Log("SetBounds");
    SetBoundsCalls.push_back(Rect);
    FBounds = Rect;
    if (Answer && ReportBack) {
      TFormUpdate U[2];
      U[0].Kind = fneSizeChanged;
      U[0].Size = {Rect.Right - Rect.Left, Rect.Bottom - Rect.Top};
      U[1].Kind = fnePosChanged;
      U[1].Pos = {Rect.Left, Rect.Top};
      ApplyUpdates(U, 2);
    }
    return Answer;
  }
  bool SetCaption(const UnicodeString& Text) override {
    return Setter("SetCaption", [&](TFormUpdate& U) { U.Kind = fneCaptionChanged, U.Caption = Text; });
  }
  bool SetCursor(int32_t Id) override {
    return Setter("SetCursor", [&](TFormUpdate& U) { U.Kind = fneCursorChanged, U.Cursor = Id; });
  }
  bool SetVisible(bool Value) override {
    return Setter("SetVisible", [&](TFormUpdate& U) { U.Kind = fneVisibleChanged, U.Visible = Value; });
  }
  bool SetTaskbarVisible(bool Value) override {
    return Setter("SetTaskbarVisible",
                  [&](TFormUpdate& U) { U.Kind = fneTaskBarVisibleChanged, U.TaskbarVisible = Value; });
  }
  bool SetStayOnTop(bool Value) override {
    return Setter("SetStayOnTop", [&](TFormUpdate& U) { U.Kind = fneStayOntopChanged, U.StayOnTop = Value; });
  }
  bool SetWindowState(TKxFormState State) override {
    return Setter("SetWindowState", [&](TFormUpdate& U) { U.Kind = fneStateChanged, U.State = State; });
  }
  bool SetStyle(TKxFormStyle Style) override {
    return Setter("SetStyle", [&](TFormUpdate& U) { U.Kind = fneStyleChanged, U.Style = Style; });
  }
  bool SetBorderIcons(TKxBorderIcons Icons) override {
    return Setter("SetBorderIcons", [&](TFormUpdate& U) { U.Kind = fneBorderIconsChanged, U.BorderIcons = Icons; });
  }
  void SetFullScreen(bool Value) override { Log("SetFullScreen"), FullScreen = Value; }
  void OwnerActivated() override { Log("OwnerActivated"); }
  void BringToFront() override { Log("BringToFront"); }
  void Close() override { Log("Close"); }
  void SetCapture() override { Log("SetCapture"), Capture = true; }
  void ReleaseCapture() override { Log("ReleaseCapture"), Capture = false; }
  void Invalidate() override { Log("Invalidate"); }
  void Update() override { Log("Update"); }
  TRect GetClientRect() override { return ClientRect; }
  TPoint GetClientOrigin() override { return {FBounds.Left, FBounds.Top}; }
  intptr_t GetHandle() override { return Handle; }
  bool IsFullScreen() override { return FullScreen; }
  void SetInputSelection(TTextInputClient* Client) override {
    Log("SetInputSelection");
    if (Client) Selections.push_back(Client->GetSelection());
  }

  // How many calls of Name were recorded.
  int32_t CallCount(const std::string& Name) const {
    int32_t N = 0;
    for (const std::string& C : Calls) N += C == Name;
    return N;
  }

  std::vector<std::string> Calls;
  std::vector<TRect> SetBoundsCalls;
  std::vector<TTextSelection> Selections;
  bool Answer = false;     // what the setters answer
  bool ReportBack = true;  // with Answer, report the change as the platform would
  bool Capture = false;
  bool FullScreen = false;
  TRect ClientRect{0, 0, 0, 0};
  intptr_t Handle = 0;
  TRect FBounds{0, 0, 0, 0};

 private:
  void Log(const char* Name) { Calls.emplace_back(Name); }
  template <class F>
  bool Setter(const char* Name, F Fill) {
    Log(Name);
    if (Answer && ReportBack) {
      TFormUpdate U;
      Fill(U);
      ApplyUpdates(&U, 1);
    }
    return Answer;
  }
};

inline TFormController* FakeFormControllerFactory(TKxForm* Form) { return New<TFakeFormController>(Form); }

inline TFakeFormController* FakeOf(TKxForm* Form) { return static_cast<TFakeFormController*>(Form->Controller); }
