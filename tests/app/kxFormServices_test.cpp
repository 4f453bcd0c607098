// Form services on a stand-in window whose bounds live in memory: close
// modes by live count, default bounds, centring and fitting to a display's
// work area, placement texts (hostile ones included), menus from
// descriptions, the root tag and the form component that fills its root.
#include "app/kxFormServices.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "app/jdScreen.h"
#include "core/kxLists.h"
#include "drawing/kxDrawFrames.h"
#include "platform/Displays.h"
#include "platform/headless/HeadlessDisplays.h"
#include "tests/TestSupport.h"
#include "tests/drawing/FrameTestKit.h"

using kxtest::ExpectAssertions;
using platform::CGRectMake;

namespace {

// Writes the four edges, not a width and height, so that bounds compare as short strings and a
// mismatch is readable.
std::string Text(const TRect& R) {
  std::ostringstream S;
  S << '(' << R.Left << ',' << R.Top << ',' << R.Right << ',' << R.Bottom << ')';
  return S.str();
}

std::string Text(const TByteString& S) { return std::string(S.Bytes().begin(), S.Bytes().end()); }
TByteString Bytes(const std::string& S) { return TByteString::FromString(S); }

// A window in memory: the bounds set are the bounds; every SetBounds logged.
class TMemoryServices : public TFormServices {
  KX_CLASS(TMemoryServices, TFormServices)
 public:
  UnicodeString GetCaption() override { return Caption; }
  void SetCaption(const UnicodeString& T) override { Caption = T; }
  // The flag's value is a bit number, so each flag has its own bit in Flags.
  bool GetFlag(TFrameFormFlag Flag) override { return Flags & (1u << Flag); }
  void SetFlag(TFrameFormFlag Flag, bool Value) override {
    // Packs flag and value into one number: a flag numbered 3 logs 7 when set and 6 when cleared.
    FlagCalls.push_back(int(Flag) * 2 + Value);
    Flags = Value ? Flags | (1u << Flag) : Flags & ~(1u << Flag);
  }
  TRect GetBounds() override { return Bounds; }
  void SetBounds(const TRect& R) override {
    Bounds = R;
    SetCalls.push_back(Text(R));
  }
  bool IsActive() override { return false; }
  // Returns at once instead of waiting for a user. It notes the modal owner and the owner's count
  // as they stand during the run, with -1 for no owner, because RunModal puts both back before the
  // test can look.
  uint8_t ShowModal(TFormServices* Owner) override {
    SeenOwner = ModalOwner;
    SeenCount = Owner ? Owner->ModalCount : -1;
    // Thrown after the notes are taken, so the clean-up on the way out can be tested as well.
    if (Raise) throw std::runtime_error("modal");
    return 7;
  }
  void Repaint() override {}
  bool SetOwner(TFormServices*) override { return true; }
  void EndModal(uint8_t) override {}
  TRect GetNormalBounds() override { return Bounds; }
  bool SetProgressValue(uint16_t) override { return false; }

  UnicodeString Caption;
  uint32_t Flags = 0;
  TRect Bounds{0, 0, 0, 0};
  std::vector<std::string> SetCalls;
  std::vector<int> FlagCalls;
  TFormServices* SeenOwner = nullptr;
  int32_t SeenCount = 0;
  bool Raise = false;
};

// Takes the place of the window factory behind AllocForm. The new object carries a reference that
// the caller has to release.
TFormServices* MakeMemoryServices(TFrameFormStyle Style, TColor) { return New<TMemoryServices>(Style); }
TFormServices* MakeNothing(TFrameFormStyle, TColor) { return nullptr; }
bool SeenPreference = false;
TFormServices* RecordPreferenceAndRaise(TFrameFormStyle, TColor) {
  // Read inside the factory, since the caller restores the preference before the exception reaches
  // the test.
  SeenPreference = PreferDeviceDrawer;
  throw std::runtime_error("no window");
}

// One 1440 x 900 display unless a test sets others; services from memory.
class FormServicesTest : public ::testing::Test {
 protected:
  // The style stores are loaded on first use and kept to the module's end:
  // loaded before the tests count objects.
  static void SetUpTestSuite() {
    (void)GetStylesStore(0);
    (void)GetStylesStore(1);
  }
  void SetUp() override { SetDisplays({platform::HeadlessDisplay{1, CGRectMake(0, 0, 1440, 900)}}); }
  void TearDown() override { FreeScreen(); }
  // Drops the screen before the list changes, so that tests which set displays case by case are
  // measured against the new ones.
  void SetDisplays(std::vector<platform::HeadlessDisplay> List) {
    FreeScreen();
    Displays.SetDisplays(std::move(List), 1);
  }
  // Bypasses AllocForm and writes Bounds directly, so SetCalls is still empty when the test
  // begins.
  TRef<TMemoryServices> Make(const TRect& Bounds = {0, 0, 0, 0}) {
    TRef<TMemoryServices> S = MakeRef<TMemoryServices>(ffs_Standard);
    S->Bounds = Bounds;
    return S;
  }

  platform::HeadlessDisplays Displays;
  // Declared after Displays, whose address it holds: members are destroyed in reverse order, so
  // this guard goes before the object it points to.
  THookGuard<platform::Displays*> DisplaysGuard{platform::DisplaysHook, &Displays};
  THookGuard<TAllocFormFunc> AllocGuard{AllocFormFunc, MakeMemoryServices};
};

TEST_F(FormServicesTest, TheOnlyLiveServicesFreeOnCloseAndLaterOnesHide) {
  // The close modes depend on how many services live, so one left over from another test would
  // make First hide rather than free.
  ASSERT_EQ(GetLiveFormServicesCount(), 0);
  TFormServices* First = AllocForm(ffs_Standard, false);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(First->CloseMode, fcm_Free);
  EXPECT_TRUE(First->Enabled);
  TFormServices* Second = AllocForm(ffs_Dialog, false);
  EXPECT_EQ(Second->CloseMode, fcm_Hide);
  EXPECT_EQ(Second->Style, ffs_Dialog);
  // Releasing the first does not start the count afresh: Second is alive, so Third hides too. Once
  // all three are gone, the next one frees on close again.
  First->Release();
  TFormServices* Third = AllocForm(ffs_Standard, false);
  EXPECT_EQ(Third->CloseMode, fcm_Hide);  // the second still lives
  Second->Release();
  Third->Release();
  EXPECT_EQ(GetLiveFormServicesCount(), 0);
  TFormServices* Again = AllocForm(ffs_Standard, true);
  EXPECT_EQ(Again->CloseMode, fcm_Free);
  // Default bounds on request: 15 % and 10 % margins of 1440 x 900.
  EXPECT_EQ(Text(Again->GetBounds()), "(216,90,1224,810)");
  Again->Release();
}

TEST_F(FormServicesTest, AllocFormReportsAMissingHookAndAMissingWindow) {
  kxtest::StdOutCapture Out;
  ExpectAssertions Expect;
  {
    // The guard's scope limits the null hook to this block, and the next block installs a factory
    // that returns null. Both cases must give null and one assertion.
    THookGuard<TAllocFormFunc> None{AllocFormFunc, nullptr};
    EXPECT_EQ(AllocForm(ffs_Standard, true), nullptr);
  }
  {
    THookGuard<TAllocFormFunc> Nothing{AllocFormFunc, MakeNothing};
    EXPECT_EQ(AllocForm(ffs_Standard, true), nullptr);
  }
  EXPECT_EQ(Expect.Count(), 2);
  const std::string T = Out.Text();
  EXPECT_NE(T.find("AllocFormFunc not Assigned at kxFormServices line:241"), std::string::npos) << T;
  EXPECT_NE(T.find("FormServices not Allocated at kxFormServices line:240"), std::string::npos) << T;
  // The missing hook was tried first, so its message comes first although its line number is the
  // higher one.
  EXPECT_LT(T.find("line:241"), T.find("line:240"));
}

TEST_F(FormServicesTest, TheDrawerPreferenceIsRestoredEvenWhenTheFactoryRaises) {
  THookGuard<TAllocFormFunc> Raising{AllocFormFunc, RecordPreferenceAndRaise};
  // The preference has to start as true, or finding it true at the end would say nothing about its
  // being restored.
  ASSERT_TRUE(PreferDeviceDrawer);
  EXPECT_THROW((void)AllocFormWithDrawer(false, ffs_Standard, false), std::runtime_error);
  EXPECT_FALSE(SeenPreference);
  EXPECT_TRUE(PreferDeviceDrawer);
}

TEST_F(FormServicesTest, DefaultBoundsRoundTheirMarginsHalfToEven) {
  struct TCase {
    double W, H;
    const char* Want;
  };
  // 1450 x 0.15 = 217.5 -> 218 (not 217); 1430 x 0.15 = 214.5 -> 214; 905 x 0.1 = 90.5 -> 90.
  const TCase Cases[] = {{1440, 900, "(216,90,1224,810)"},
                         {1450, 905, "(218,90,1232,815)"},
                         {1430, 915, "(214,92,1216,823)"}};
  // Right and bottom are the display's size less the rounded margin. For 1430 x 915 the margins
  // are 214 and 91.5 -> 92, which gives 1430 - 214 = 1216 and 915 - 92 = 823.
  for (const TCase& C : Cases) {
    SetDisplays({platform::HeadlessDisplay{1, CGRectMake(0, 0, C.W, C.H)}});
    TRef<TMemoryServices> S = Make();
    S->SetDefaultBounds();
    EXPECT_EQ(Text(S->Bounds), C.Want) << C.W << " x " << C.H;
  }
}

TEST_F(FormServicesTest, CentringTruncatesTowardZeroAndAnEmptyRectangleMeansTheDesktop) {
  TRef<TMemoryServices> S = Make({0, 0, 400, 300});
  // The empty rectangle stands for the 1440 x 900 desktop: (1440 - 400) / 2 = 520 and (900 - 300)
  // / 2 = 300.
  S->CenterInRect({0, 0, 0, 0});
  EXPECT_EQ(Text(S->Bounds), "(520,300,920,600)");
  S->CenterInRect({10, 10, 5, 50});  // right not beyond left: empty
  EXPECT_EQ(Text(S->Bounds), "(520,300,920,600)");
  // (-3 + 0 - 2) div 2 = -2, not the floor -3.
  S->Bounds = {0, 0, 2, 2};
  S->CenterInRect({-3, -3, 0, 0});
  EXPECT_EQ(Text(S->Bounds), "(-2,-2,0,0)");
  // MoveTo keeps the 2 x 2 size and ends the hold on the centre that CenterInRect began, so
  // SetSize then grows the window from its top-left corner: 5 + 10 = 15 and 6 + 20 = 26.
  S->MoveTo(5, 6)->SetSize(10, 20);
  EXPECT_EQ(Text(S->Bounds), "(5,6,15,26)");
}

TEST_F(FormServicesTest, FittingMovesAWindowIntoTheWorkAreaItOverlapsMost) {
  struct TCase {
    const char* Name;
    TRect Start;
    bool Center;
    const char* Want;  // nullptr: no SetBounds at all
  };
  // A window keeps its size and moves just far enough: 300 wide and out on the right, its left
  // becomes 1440 - 300 = 1140. An axis that does not fit is centred instead: 2000 wide gives (1440
  // - 2000) / 2 = -280.
  const TCase Cases[] = {
      {"left edge out", {-100, 50, 200, 250}, false, "(0,50,300,250)"},
      {"too wide: centred on that axis", {-100, 50, 1900, 250}, false, "(-280,50,1720,250)"},
      {"right and bottom out", {1300, 800, 1600, 1000}, false, "(1140,700,1440,900)"},
      {"wholly inside", {10, 10, 310, 210}, false, nullptr},
      {"centred when asked", {-100, 50, 200, 250}, true, "(570,350,870,550)"},
      {"on no display: centred on the desktop", {5000, 5000, 5300, 5200}, false, "(570,350,870,550)"},
      {"under the top panel", {10, 0, 310, 200}, false, "(10,30,310,230)"},
  };
  platform::HeadlessDisplay D{1, CGRectMake(0, 0, 1440, 900)};
  for (const TCase& C : Cases) {
    // D is reused, so the work area is set again for each case. Where it is left empty, the
    // results are those of the whole display. The panel case starts the area at 30, which pushes
    // the top from 0 to 30.
    D.WorkArea = std::string(C.Name) == "under the top panel" ? CGRectMake(0, 30, 1440, 870) : platform::CGRect{};
    SetDisplays({D});
    TRef<TMemoryServices> S = Make(C.Start);
    S->FitToMonitor(C.Center);
    // The whole call list is compared, so a window that moves must be set exactly once, and one
    // already inside must not be set at all, not even to the same bounds.
    if (C.Want)
      EXPECT_EQ(S->SetCalls, std::vector<std::string>{C.Want}) << C.Name;
    else
      EXPECT_TRUE(S->SetCalls.empty()) << C.Name;
  }
}

// A window centred before it is shown keeps its centre while its size
// changes; once moved or shown, size changes keep the top-left again. Showing
// a hidden window, or running it modally (a box centred on its owner), moves
// it wholly onto the display it overlaps most.
TEST_F(FormServicesTest, AWindowCentredWhileHiddenKeepsItsCentreAndIsShownOnItsDisplay) {
  SetDisplays({platform::HeadlessDisplay{1, CGRectMake(0, 0, 800, 600)}});
  struct TCase {
    const char* Name;
    // A plain function pointer is enough because the steps capture nothing and work on the
    // services passed in.
    void (*Steps)(TMemoryServices& S);
    const char* Want;
  };
  // In the first case the 900 x 600 window is centred at (400, 300). Shrunk to 494 x 277 it gets
  // left (800 - 494) / 2 = 153 and top (600 - 277) / 2 = 161.5, cut to 161. In the second, 400 x
  // 300 becomes 500 x 350 about the same centre.
  const TCase Cases[] = {
      {"centred then shrunk", [](TMemoryServices& S) { S.SetSize(900, 600)->CenterOnScreen()->SetSize(494, 277); },
       "(153,161,647,438)"},
      {"centred then grown by the client size",
       [](TMemoryServices& S) { S.SetSize(400, 300)->CenterOnScreen()->SetClientSize(100, 50); },
       "(150,125,650,475)"},
      {"moved after centring: the top-left stays",
       [](TMemoryServices& S) { S.SetSize(400, 300)->CenterOnScreen()->MoveTo(10, 20)->SetSize(200, 100); },
       "(10,20,210,120)"},
      {"shown after centring: the top-left stays",
       [](TMemoryServices& S) {
         S.SetSize(400, 300)->CenterOnScreen();
         // Showing ends the hold on the centre, so the new size is laid out from (200, 150), where
         // centring had put the window.
         S.Show();
         S.SetSize(200, 100);
       },
       "(200,150,400,250)"},
      {"shown partly off the display: moved onto it",
       [](TMemoryServices& S) {
         // This gives (-50,500,444,777). Showing moves the left edge to 0 and the bottom to 600,
         // so the top becomes 600 - 277 = 323.
         S.MoveTo(-50, 500)->SetSize(494, 277);
         S.Show();
       },
       "(0,323,494,600)"},
      {"larger than the display: centred on it",
       [](TMemoryServices& S) {
         // 900 does not fit into 800, so that axis is centred at (800 - 900) / 2 = -50, whatever
         // position MoveTo gave.
         S.SetSize(900, 600)->MoveTo(100, 0);
         S.Show();
       },
       "(-50,0,850,600)"},
      {"run modally, centred on an owner inside the display: stays centred",
       [](TMemoryServices& S) {
         S.SetSize(200, 100)->CenterInRect({100, 100, 500, 400});
         S.RunModal(nullptr);
       },
       "(200,200,400,300)"},
      {"run modally, centred on an owner near the corner: moved onto the display",
       [](TMemoryServices& S) {
         // Centring gives left (600 + 1094 - 452) / 2 = 621 and top (450 + 727 - 161) / 2 = 508,
         // which runs past both far edges. The move brings them to 800 - 452 = 348 and 600 - 161 =
         // 439.
         S.SetSize(452, 161)->CenterInRect({600, 450, 1094, 727});
         S.RunModal(nullptr);
       },
       "(348,439,800,600)"},
      {"run modally after centring: size changes keep the top-left",
       [](TMemoryServices& S) {
         S.SetSize(400, 300)->CenterOnScreen();
         // Running modally ends the hold on the centre just as Show does, and it works without an
         // owner.
         S.RunModal(nullptr);
         S.SetSize(200, 100);
       },
       "(200,150,400,250)"},
  };
  for (const TCase& C : Cases) {
    TRef<TMemoryServices> S = Make();
    C.Steps(*S);
    EXPECT_EQ(Text(S->Bounds), C.Want) << C.Name;
  }
}

TEST_F(FormServicesTest, FittingPicksTheDisplayWithTheLargestOverlap) {
  SetDisplays({platform::HeadlessDisplay{1, CGRectMake(0, 0, 1440, 900)},
               platform::HeadlessDisplay{2, CGRectMake(1440, 0, 1280, 1024)}});
  TRef<TMemoryServices> S = Make({1300, 100, 1700, 300});  // 140 on the first, 260 on the second
  // The second display wins with 260 against 140, so the left edge moves to 1440. The window keeps
  // its width of 400 and, being inside vertically, its top.
  S->FitToMonitor(false);
  EXPECT_EQ(Text(S->Bounds), "(1440,100,1840,300)");
}

TEST_F(FormServicesTest, RunModalSetsAndRestoresTheOwnerEvenWhenTheRunRaises) {
  TRef<TMemoryServices> Owner = Make(), Dialog = Make();
  // The 7 is ShowModal's own result, handed through. During the run the owner counted one modal
  // window; afterwards the count and the modal owner must be back to zero and null.
  EXPECT_EQ(Dialog->RunModal(Owner.Get()), 7);
  EXPECT_EQ(Dialog->SeenOwner, Owner.Get());
  EXPECT_EQ(Dialog->SeenCount, 1);
  EXPECT_EQ(Owner->ModalCount, 0);
  EXPECT_EQ(Dialog->ModalOwner, nullptr);
  Dialog->Raise = true;
  // The same must hold when the run is left by an exception, or the owner would go on counting a
  // modal window that has ended.
  EXPECT_THROW(Dialog->RunModal(Owner.Get()), std::runtime_error);
  EXPECT_EQ(Owner->ModalCount, 0);
  EXPECT_EQ(Dialog->ModalOwner, nullptr);
  EXPECT_FALSE(Owner->IsBusy());  // no modal run, no menu services
}

TEST_F(FormServicesTest, FlagSettersCallOnlyWhenTheyMust) {
  TRef<TMemoryServices> S = Make();
  S->SetMaximized(false);
  S->SetFullScreen(false);
  S->SetMaximized(true);
  S->SetMaximized(true);
  S->SetMinimized(false);  // always called
  // Five setter calls leave two entries: clearing a clear flag and setting maximized a second time
  // do not reach SetFlag, while SetMinimized does even without a change.
  EXPECT_EQ(S->FlagCalls, (std::vector<int>{int(fff_Maximized) * 2 + 1, int(fff_Minimized) * 2}));
}

// ---- placement texts ----

TEST_F(FormServicesTest, PlacementTextsSaveTheCentreOffsetAndSizeAndComeBack) {
  const TRect R{100, 100, 1100, 900};  // centre (600, 500)
  TRef<TMemoryServices> S = Make({200, 200, 1000, 800});
  TByteString T;
  // The text holds the distance between the two centres, then width and height. This window's
  // centre is (600, 500) as well, so the distance is 0,0. A fifth field is added when the window
  // is maximized.
  SavePlacementText(T, S.Get(), R);
  EXPECT_EQ(Text(T), "0,0,800,600");
  S->Flags |= 1u << fff_Maximized;
  TByteString Max;
  SavePlacementText(Max, S.Get(), R);
  EXPECT_EQ(Text(Max), "0,0,800,600,1");

  TRef<TMemoryServices> Back = Make({0, 0, 10, 10});
  // The text has a size of its own, so the 300 x 200 defaults are not used, nor is the window's
  // earlier 10 x 10.
  RestorePlacementText(Back.Get(), T, R, 300, 200);
  EXPECT_EQ(Text(Back->Bounds), "(200,200,1000,800)");
  EXPECT_FALSE(Back->IsMaximized());
  RestorePlacementText(Back.Get(), Max, R, 300, 200);
  EXPECT_EQ(Text(Back->Bounds), "(200,200,1000,800)");
  EXPECT_TRUE(Back->IsMaximized());

  // Relative to the desktop when the reference is empty; moved onto it.
  S->Flags = 0;
  S->Bounds = {-300, 100, 100, 400};  // centre (-100, 250) vs (720, 450)
  // The distances are -100 - 720 = -820 and 250 - 450 = -200.
  SavePlacementText(T, S.Get(), {0, 0, 0, 0});
  EXPECT_EQ(Text(T), "-820,-200,400,300");
  RestorePlacementText(Back.Get(), T, {0, 0, 0, 0}, 300, 200);
  // The saved place is (-300,100,100,400), partly off the desktop, so the last call of the restore
  // moves the left edge to 0 and keeps the width of 400.
  EXPECT_EQ(Back->SetCalls.back(), "(0,100,400,400)");
}

TEST_F(FormServicesTest, HostilePlacementTextsGiveDefaultsOrClampedBounds) {
  const TRect R{0, 0, 1440, 900};  // centre (720, 450); defaults 800 x 600
  struct TCase {
    const char* Text;
    const char* Want;
  };
  // A size that is missing, unreadable, zero or negative takes its default, and an unreadable
  // distance counts as 0. "1,2,3" thus has centre (721, 452), width 3 and the default height 600:
  // left 721 - 1 = 720, top 452 - 300 = 152.
  const TCase Cases[] = {
      {"", "(320,150,1120,750)"},
      {"0,0,-5,-7", "(320,150,1120,750)"},
      {"0,0,0,0", "(320,150,1120,750)"},
      {"1,2,3", "(720,152,723,752)"},
      {"abc,,x,", "(320,150,1120,750)"},
      {"99999999999,-99999999999,800,600", "(320,150,1120,750)"},  // unreadable: 0
      {"2147483647,2147483647,2147483647,2147483647", "(1073742544,1073742274,2147483647,2147483647)"},
      {"-2147483648,-2147483648,100,100", "(-2147482978,-2147483248,-2147482878,-2147483148)"},
      {"-2147483648,0,2147483647,10", "(-2147483648,445,-1073741104,455)"},
      {"2147483647,0,2147483647,10", "(1073742544,445,2147483647,455)"},
      {",,,,,,,,,,,,,,,,,", "(320,150,1120,750)"},
      {"1,2,3,4,5,6,7", "(720,450,723,454)"},
  };
  // Extreme values are clamped edge by edge after the sum. For a distance of 2147483647 and the
  // same width, left is 720 + 2147483647 - 1073741823 = 1073742544, which fits, while right would
  // pass the 32-bit limit and stops there. A left edge that is clamped does not shift the right
  // one, which comes from the unclamped sum.
  for (const TCase& C : Cases)
    EXPECT_EQ(Text(PlacementBounds(Bytes(C.Text), R, 800, 600)), C.Want) << '"' << C.Text << '"';

  // The whole restore on a window: the extreme bounds are fitted without
  // overflow, and a fifth field other than "1" leaves the window normal.
  TRef<TMemoryServices> S = Make();
  RestorePlacementText(S.Get(), Bytes("2147483647,2147483647,2147483647,2147483647,2"), R, 800, 600);
  EXPECT_FALSE(S->IsMaximized());
  // One call sets the restored bounds and one fits them to the display, so the second restore
  // below brings the total to four.
  EXPECT_EQ(S->SetCalls.size(), 2u) << ::testing::PrintToString(S->SetCalls);
  // The lowest 32-bit value is written as a difference because 2147483648 does not fit an int
  // before its sign is applied.
  RestorePlacementText(S.Get(), Bytes("-2147483648,-2147483648,2147483647,2147483647"), {-2147483647 - 1, 0, 2147483647, 1}, 1, 1);
  EXPECT_EQ(S->SetCalls.size(), 4u);
}

// ---- menus ----

TEST_F(FormServicesTest, MenusComeFromDescriptions) {
  // The function returns an object whose reference the caller owns; Adopt takes that reference
  // over. An empty description gives a menu with a name and no items.
  TRef<TMenuDesc> Empty = TRef<TMenuDesc>::Adopt(MenuFromDescription(u"File", u""));
  EXPECT_EQ(Empty->GetCount(), 0);
  EXPECT_EQ(Empty->GetName(), u"File");

  // Commas part the items and bars part the fields of an item: caption, name and, if given,
  // shortcut.
  TRef<TMenuDesc> M = TRef<TMenuDesc>::Adopt(MenuFromDescription(u"File", u"Open|open|Ctrl+O,Quit|quit"));
  ASSERT_EQ(M->GetCount(), 2);
  EXPECT_EQ(M->Items[0].Caption, u"Open");
  EXPECT_EQ(Text(M->Items[0].Name), "open");
  TShortCut Want{0, {}, {}};
  // The expected key comes from the same text reader, so the test does not depend on particular
  // key codes.
  ASSERT_TRUE(TextToShortCut(u"Ctrl+O", Want));
  EXPECT_EQ(M->Items[0].ShortCut.Key, Want.Key);
  EXPECT_EQ(M->Items[0].ShortCut.Shift, Want.Shift);
  EXPECT_FALSE(M->Items[0].Disabled);
  EXPECT_EQ(M->Items[1].Caption, u"Quit");
  EXPECT_EQ(M->Items[1].ShortCut.Key, 0);

  // Empty and extra fields, a shortcut that does not read, odd separators.
  TRef<TMenuDesc> Odd = TRef<TMenuDesc>::Adopt(MenuFromDescription(u"", u"a||Nonsense+Key|x|y,,|only name,\u00E9|\u00E9"));
  // The empty text between the two commas counts as an item with an empty caption. A shortcut that
  // cannot be read leaves the key at 0, and the extra fields do not disturb the caption.
  ASSERT_EQ(Odd->GetCount(), 4);
  EXPECT_EQ(Odd->Items[0].Caption, u"a");
  EXPECT_EQ(Odd->Items[0].ShortCut.Key, 0);
  EXPECT_EQ(Odd->Items[1].Caption, u"");
  EXPECT_EQ(Text(Odd->Items[2].Name), "only name");
  EXPECT_EQ(Odd->Items[3].Caption, u"\u00E9");
}

TEST_F(FormServicesTest, APopupMenuWithoutMenuServicesIsFreedWhenOwned) {
  TRef<TMemoryServices> S = Make();
  TMenuDesc* M = MenuFromDescription(u"", u"a|a");
  EXPECT_FALSE(ShowPopupMenu(S.Get(), M, 1, 2, true));  // freed: the leak check would see it otherwise
  TRef<TMenuDesc> Kept = TRef<TMenuDesc>::Adopt(MenuFromDescription(u"", u"a|a"));
  // Without ownership passed, the menu must survive the failed call, so Kept can still be read
  // afterwards. A null services pointer gives false as well.
  EXPECT_FALSE(ShowPopupMenu(nullptr, Kept.Get(), 1, 2, false));
  EXPECT_EQ(Kept->GetCount(), 1);
}

// ---- the root tag and the form component ----

class FormTreeTest : public FormServicesTest {
 protected:
  // The base goes first, so displays and hooks are in place before controls are built.
  void SetUp() override {
    FormServicesTest::SetUp();
    Device = MakeRef<kxtest::TRecordingDevice>();
    Root = New<TFrameControl>(Device->CreateRootFrame());
    Root->SetSize(900, 600);
  }
  void TearDown() override {
    // The controls go before the device that made their frames, and the pending queue is emptied
    // while that device still exists.
    if (Root) Root->Release();
    // Freed controls wait in the frames' pending queue.
    FreePendingHandlers();
    Device.Reset();
    FormServicesTest::TearDown();
  }
  TRef<kxtest::TRecordingDevice> Device;
  TFrameControl* Root = nullptr;
};

TEST_F(FormTreeTest, TheRootTagTiesEveryControlToItsServicesAndMovesWithTheRoot) {
  TRef<TMemoryServices> S = Make();
  TFrameControl* Child = New<TFrameControl>(Root->CreateChildFrame());
  TFrameControl* Grandchild = New<TFrameControl>(Child->CreateChildFrame());
  EXPECT_EQ(GetFormServices(Grandchild), nullptr);
  // The tag is put on Root alone, yet a lookup from Grandchild, two levels below, must find the
  // services.
  S->SetRootControl(Root);
  ASSERT_NE(S->RootTag, nullptr);
  EXPECT_EQ(S->Root, Root);
  EXPECT_EQ(GetFormServices(Grandchild), S.Get());
  EXPECT_EQ(GetFormServices(Root), S.Get());
  EXPECT_EQ(GetFormServices(nullptr), nullptr);

  // Another root: the tag leaves the old one's tags.
  TRef<kxtest::TRecordingDevice> Other = MakeRef<kxtest::TRecordingDevice>();
  TFrameControl* Root2 = New<TFrameControl>(Other->CreateRootFrame());
  S->SetRootControl(Root2);
  EXPECT_EQ(GetFormServices(Grandchild), nullptr);
  EXPECT_EQ(GetFormServices(Root2), S.Get());
  // The tag was moved, not copied: the old root keeps none, and controls below it no longer find
  // any services.
  EXPECT_EQ(Root->GetTags()->GetCount(), 0);
  // Nil frees the tag.
  S->SetRootControl(nullptr);
  EXPECT_EQ(S->RootTag, nullptr);
  EXPECT_EQ(GetFormServices(Root2), nullptr);

  // A root freed first releases the tag, which clears the services' field.
  S->SetRootControl(Root2);
  // Here the root goes while the services live on, so the field must be cleared from the root's
  // side or it would point to a freed tag.
  Root2->Release();
  EXPECT_EQ(S->RootTag, nullptr);
  // Services freed first: the tag stays in the root's tags and names nothing.
  TRef<TMemoryServices> Gone = Make();
  Gone->SetRootControl(Root);
  Gone.Reset();
  EXPECT_EQ(GetFormServices(Grandchild), nullptr);
}

TEST_F(FormTreeTest, AFillingComponentCoversTheRootAndFollowsItsSize) {
  TRef<TMemoryServices> S = Make();
  S->SetRootControl(Root);
  auto* C = New<TFormComponent>(Root, true, false, true);
  EXPECT_EQ(C->Services, S.Get());
  EXPECT_EQ(C->Parent, Root);
  EXPECT_EQ(Root->ActiveChild, C);
  EXPECT_EQ(Text(C->GetBounds()), "(0,0,900,600)");
  Root->SetSize(700, 500);
  EXPECT_EQ(Text(C->GetBounds()), "(0,0,700,500)");
  // Margins come off the root's edges: 700 - 30 = 670 and 500 - 40 = 460. They are kept through
  // later size changes, so 800 x 600 gives 770 and 560.
  C->SetMarginsLTRB(10, 20, 30, 40);
  EXPECT_EQ(Text(C->GetBounds()), "(10,20,670,460)");
  Root->SetSize(800, 600);
  EXPECT_EQ(Text(C->GetBounds()), "(10,20,770,560)");
  // Cleared: the root's size no longer reaches it.
  C->SetFillRoot(false);
  Root->SetSize(300, 300);
  EXPECT_EQ(Text(C->GetBounds()), "(10,20,770,560)");
  // Set again: it takes its place at once.
  C->SetFillRoot(true);
  EXPECT_EQ(Text(C->GetBounds()), "(10,20,270,260)");
  // Takes the tag off while both sides are alive, since S is released at the end of this scope and
  // Root later, in TearDown.
  S->SetRootControl(nullptr);
}

}  // namespace
