#pragma once
// Shared by the styled-control tests: a root control that answers control
// styles of a chosen scale and theme (as a window's root does) on a recording
// device, a listener that keeps the notification codes, and mouse and key
// records made in one call.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "Src/Composite/Controls/kxFrameControls.h"
#include "Src/Composite/Controls/kxStyledControls.h"
#include "drawing/kxControlStylesUtils.h"
#include "core/Rounding.h"
#include "drawing/kxVectorIcons.h"
#include "tests/TestSupport.h"
#include "tests/controls/CaptionTestKit.h"
#include "tests/controls/StylesTestKit.h"
#include "tests/drawing/FrameTestKit.h"

// Points compared and printed by gtest.
inline bool operator==(const TPoint& A, const TPoint& B) { return A.X == B.X && A.Y == B.Y; }
inline std::ostream& operator<<(std::ostream& S, const TPoint& P) { return S << "(" << P.X << "," << P.Y << ")"; }

namespace kxtest {

class TStyledRoot : public TFrameControl {
  KX_CLASS(TStyledRoot, TFrameControl)
 public:
  TControlStyles* GetStyles() override { return Styles; }
  TControlStyles* Styles = nullptr;  // not owned
};

// Keeps (sender, code) of every notification it is subscribed to.
class TCodeLog : public TEventHandler {
  KX_CLASS(TCodeLog, TEventHandler)
 public:
  void HandleEvent(TObject* Sender, int32_t Code, TObject*) override { Entries.push_back({Sender, Code}); }
  // How many times Sender sent Code.
  int32_t Count(TObject* Sender, int32_t Code) const {
    int32_t N = 0;
    for (const auto& E : Entries) N += E.first == Sender && E.second == Code;
    return N;
  }
  std::vector<std::pair<TObject*, int32_t>> Entries;
};

// The shared rasteriser and the focus pattern live to the modules' end:
// suites make them before their tests count objects.
inline void MakeSharedStyleObjects() {
  (void)SharedStyleRaster();
  TRef<TStylesStore> S = StoreOf(DefaultStylesText, 0);
  TRef<TCustomStyle> Style = MakeRef<TCustomStyle>(S->GetItem(u"checkbox"), false, 1.0f);
  (void)GetFocusPattern(Style.Get());
}

// A fixture base: a root that answers control styles, made fresh on a new
// device of type TDevice, and a log of notifications.
template <class TDevice>
class StyledRootTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { MakeSharedStyleObjects(); }
  void TearDown() override { DropRoot(); }

  // A fresh root of Scale (both axes) in Theme (0 light, 1 dark) of the
  // styles text Text, 400 x 300, focused.
  void MakeRoot(double Scale, int32_t Theme, std::string_view Text = DefaultStylesText) {
    DropRoot();
    Device = New<TDevice>();
    Device->ScaleX = float(96 * Scale);
    Device->ScaleY = float(96 * Scale);
    Store = StoreOf(Text, Theme);
    Styles = New<TControlStyles>(Store.Get(), Device);
    Log = New<TCodeLog>();
    Root = New<TStyledRoot>(Device->CreateRootFrame());
    Root->Styles = Styles;
    Root->SetSize(400, 300);
    Root->SetFocus();
  }
  void DropRoot() {
    if (!Device) return;
    Free(Root);
    FreePendingHandlers();
    Free(Log);
    Free(Styles);
    Store = TRef<TStylesStore>();
    Free(Device);
    Device = nullptr;
  }
  // Subscribes the log to Code of Control.
  void Listen(TFrameControl* Control, int32_t Code) { Control->GetEvents()->Subscribe(Code, Log); }

  TDevice* Device = nullptr;
  TRef<TStylesStore> Store;
  TControlStyles* Styles = nullptr;
  TCodeLog* Log = nullptr;
  TStyledRoot* Root = nullptr;
};

// The styled-control fixture: its device's text advances 10 pixels a
// character and its lines are 16 pixels high.
class StyledControlTest : public StyledRootTest<TTextDevice> {
 protected:
  void SetUp() override { MakeRoot(1.0, 0, DefaultStylesText); }

  // A mouse record; the caller releases it (TRef).
  static TRef<TMouseData> Mouse(TMouseAction Action, TPoint Pos, int32_t Button = 0, bool Captured = false,
                                TShiftState Shift = {}) {
    TRef<TMouseData> M = MakeRef<TMouseData>();
    M->Action = Action;
    M->Position = Pos;
    M->ScreenPosition = {Pos.X + 1000, Pos.Y + 2000};
    M->Button = Button;
    M->Captured = Captured;
    M->Shift = Shift;
    return M;
  }
  static TRef<TKeyboardData> Key(uint16_t Code, TKeyAction Action) { return KeyRecord(Code, Action); }
};

}  // namespace kxtest
