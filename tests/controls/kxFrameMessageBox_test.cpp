#include "Src/Composite/Controls/kxFrameMessageBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxStyledButton.h"
#include "app/jdScreen.h"
#include "app/kxForms.h"
#include "core/Rounding.h"
#include "core/kxLists.h"
#include "tests/controls/StyledTestKit.h"

namespace {

// Widths of a fixed advance per character (float advances summed, then
// rounded, as a font's would be), with a kerning-like pair that narrows.
struct TAdvances {
  std::vector<float> Of = std::vector<float>(128, 7.0f);
  int32_t Width(const UnicodeString& T, int32_t Start, int32_t Count) const {
    float W = 0;
    for (int32_t I = Start; I < Start + Count; ++I) {
      const char16_t C = T[size_t(I)];
      W += Of[C < 128 ? C : 'x'];
      if (I > Start && T[size_t(I - 1)] == u'A' && C == u'V') W -= 0.75f;
    }
    return RoundHalfEven(W);
  }
};

// The wrapping loop as the box's text lines describe it: the whole line is
// measured, and while it is too wide its last word moves to the front of the
// rest, unless that would empty it.
std::vector<int32_t> ReferenceBreak(const UnicodeString& Text, int32_t WrapWidth, const TAdvances& A) {
  std::vector<int32_t> Lines;
  UnicodeString Rest = Text;
  do {
    UnicodeString Line = Rest;
    Rest.clear();
    while (A.Width(Line, 0, int32_t(Line.size())) > WrapWidth) {
      size_t I = Line.size();
      while (I > 0 && Line[I - 1] <= 32) --I;
      while (I > 0 && Line[I - 1] > 32) --I;
      if (I == 0) break;
      Rest = Line.substr(I) + Rest;
      Line.resize(I);
    }
    Lines.push_back(int32_t(Line.size()));
  } while (!Rest.empty());
  return Lines;
}

std::vector<int32_t> Break(const UnicodeString& Text, int32_t WrapWidth, const TAdvances& A, int32_t* Calls = nullptr) {
  return BreakMessageText(Text, WrapWidth, [&](int32_t Start, int32_t Count) {
    if (Calls) ++*Calls;
    return A.Width(Text, Start, Count);
  });
}

TEST(MessageBoxText, BreaksAtTheLastFittingWordEnd) {
  const TAdvances A;  // 7 pixels a character
  struct TCase {
    const char16_t* Text;
    int32_t Wrap;
    std::vector<int32_t> Lines;
  };
  const TCase Cases[] = {
      {u"", 100, {0}},
      {u"short", 100, {5}},
      {u"aaaa bbbb cccc", 70, {10, 4}},                  // "aaaa bbbb " is 70 wide: it fits
      {u"aaaa bbbb cccc", 69, {5, 9}},                   // the blank stays with the line
      {u"aaaa  bbbb", 35, {6, 4}},                       // a word keeps its trailing blanks
      {u"wordthatiswiderthanthebox x", 70, {26, 1}},     // a too wide word stays alone
      {u"a wordthatiswiderthanthebox", 70, {2, 25}},
      {u"  lead", 14, {2, 4}},                           // leading blanks make a line of their own
      {u"trail   ", 14, {8}},                            // trailing blanks are no place to cut
      {u"x\ty z", 21, {2, 3}},                           // every character up to 32 is a blank
  };
  for (const TCase& C : Cases) {
    const UnicodeString T = C.Text;
    EXPECT_EQ(Break(T, C.Wrap, A), C.Lines) << std::string(T.begin(), T.end()) << " at " << C.Wrap;
    EXPECT_EQ(ReferenceBreak(T, C.Wrap, A), C.Lines) << "the table itself";
  }
}

// Seeded texts of words of random lengths and blanks of random runs, with
// random advances and wrap widths: the same lines as the word-by-word loop.
TEST(MessageBoxText, SameLinesAsTheWordByWordLoop) {
  std::mt19937 Rng(20261215);
  for (int32_t Round = 0; Round < 400; ++Round) {
    TAdvances A;
    for (float& W : A.Of) W = float(std::uniform_int_distribution<int>(2, 40)(Rng)) / 4.0f;
    UnicodeString T;
    const int32_t Words = std::uniform_int_distribution<int>(0, 60)(Rng);
    if (Rng() % 4 == 0) T += u' ';
    for (int32_t W = 0; W < Words; ++W) {
      const int32_t Len = std::uniform_int_distribution<int>(1, Rng() % 10 ? 9 : 40)(Rng);
      for (int32_t I = 0; I < Len; ++I) T += char16_t(Rng() % 5 == 0 ? u'A' + Rng() % 26 : (Rng() % 7 ? u'a' + Rng() % 26 : u'V'));
      const int32_t Blanks = Rng() % 6 ? 1 : std::uniform_int_distribution<int>(2, 4)(Rng);
      for (int32_t I = 0; I < Blanks; ++I) T += Rng() % 8 ? u' ' : u'\t';
    }
    if (Rng() % 2) while (!T.empty() && T.back() <= 32) T.pop_back();
    const int32_t Wrap = std::uniform_int_distribution<int>(0, 400)(Rng);
    const std::vector<int32_t> Want = ReferenceBreak(T, Wrap, A);
    ASSERT_EQ(Break(T, Wrap, A), Want) << "round " << Round << ": " << std::string(T.begin(), T.end()) << " at " << Wrap;
  }
}

TEST(MessageBoxText, MeasuresEachWordOnceAndAFewLinesPerLine) {
  const TAdvances A;
  UnicodeString T;
  for (int32_t I = 0; I < 300; ++I) T += u"word ";
  int32_t Calls = 0;
  const std::vector<int32_t> Lines = Break(T, 420, A, &Calls);
  ASSERT_EQ(Lines.size(), 25u);  // twelve words of 35 pixels a line
  EXPECT_LE(Calls, 300 + 3 * 25) << "not every shorter prefix of every line";
}

TEST(MessageBoxText, StripAmpersandsRemovesEveryOne) {
  EXPECT_EQ(StripAmpersands(u"&Uninstall"), u"Uninstall");
  EXPECT_EQ(StripAmpersands(u"A && B&"), u"A  B");
  EXPECT_EQ(StripAmpersands(u""), u"");
}

// The layout of the box's parts; numbers worked out by hand from the margins
// (24 around the content, 16 after the icon and the text, 10 and 8 around and
// between the buttons, 15 before the check boxes) and the 250 minimum.
TEST(MessageBoxLayout, IconLineAndTwoButtonsAtScaleOne) {
  TMessageBoxParts In;
  In.Icon = {32, 32};
  In.Lines = {{100, 16}};
  In.Buttons = {{85, 27}, {85, 27}};
  const TMessageBoxPlaces P = LayoutMessageBox(In);
  EXPECT_EQ(P.MinWidth, 198);
  EXPECT_EQ(P.IconPos, (TPoint{24, 24}));
  EXPECT_EQ(P.TextX, 72);
  ASSERT_EQ(P.Lines.size(), 1u);
  EXPECT_EQ(P.Lines[0], (TPoint{72, 32}));
  EXPECT_EQ(P.PanelHeight, 80);
  EXPECT_EQ(P.Width, 250);
  EXPECT_EQ(P.ButtonPanelSize, (TPoint{250, 54}));
  EXPECT_EQ(P.ButtonPanelPos, (TPoint{0, 80}));
  ASSERT_EQ(P.Buttons.size(), 2u);
  EXPECT_EQ(P.Buttons[0], (TPoint{62, 13}));
  EXPECT_EQ(P.Buttons[1], (TPoint{155, 13}));
  EXPECT_EQ(P.ClientSize, (TPoint{250, 134}));
}

TEST(MessageBoxLayout, OddSizesGrowAndWideContentWidensTheBox) {
  struct TCase {
    TMessageBoxParts In;
    int32_t Width, PanelHeight;
    TPoint FirstLine, Check;
  };
  TCase Cases[] = {
      // No icon: text at 16; one 17-high line: 17 + 48 = 65 grows to 66.
      {{1, {}, {{100, 17}}, {}, {{85, 27}}}, 250, 66, {16, 24}, {}},
      // A 301-wide line: 16 + 301 + 16 = 333 grows to 334.
      {{1, {}, {{301, 16}}, {}, {{85, 27}}}, 334, 64, {16, 24}, {}},
      // Lines shorter than the icon are centred on it: (48 - 32) div 2 = 8.
      {{1, {48, 48}, {{50, 16}, {60, 16}}, {}, {{85, 27}}}, 250, 96, {88, 32}, {}},
      // A check box below: content 48 + 1, at 24 + 15 + 49; then 49 + 13 = 62.
      {{1, {48, 48}, {{50, 16}}, {{260, 13}}, {{85, 27}}}, 364, 110, {88, 40}, {88, 88}},
      // Many buttons: 10 + 3 x 8 + 10 + 4 x 85 = 384.
      {{1, {}, {{10, 16}}, {}, {{85, 27}, {85, 27}, {85, 27}, {85, 27}}}, 384, 64, {16, 24}, {}},
      // Scale 2: every margin doubles, the minimum is 500.
      {{2, {64, 64}, {{200, 32}}, {}, {{170, 54}}}, 500, 160, {144, 64}, {}},
      // Scale 1.25: S(24) = 30, S(16) = 20, S(250) = 312 (312.5 to even).
      {{1.25, {}, {{100, 20}}, {}, {{106, 34}}}, 312, 80, {20, 30}, {}},
  };
  for (const TCase& C : Cases) {
    const TMessageBoxPlaces P = LayoutMessageBox(C.In);
    EXPECT_EQ(P.Width, C.Width) << C.In.Scale;
    EXPECT_EQ(P.PanelHeight, C.PanelHeight) << C.In.Scale;
    EXPECT_EQ(P.Width % 2, 0);
    ASSERT_FALSE(P.Lines.empty());
    EXPECT_EQ(P.Lines[0], C.FirstLine) << C.In.Scale;
    if (!C.In.CheckBoxes.empty()) {
      EXPECT_EQ(P.CheckBoxes[0], C.Check);
    }
    EXPECT_EQ(P.ButtonPanelSize.Y, 2 * C.In.Buttons[0].Y) << "twice the first button's height";
    EXPECT_EQ(P.Buttons.back().X + C.In.Buttons.back().X, P.Width - RoundHalfEven(10 * C.In.Scale));
  }
}

TEST(MessageBoxLayout, WithoutButtonsThePanelIsEmpty) {
  TMessageBoxParts In;
  In.Lines = {{20, 16}};
  const TMessageBoxPlaces P = LayoutMessageBox(In);
  EXPECT_EQ(P.ButtonPanelSize, (TPoint{250, 0}));
  EXPECT_EQ(P.ClientSize, (TPoint{250, 64}));
}

// ---- the box on a window of its own ----

// The form services AllocForm hands the box in these tests: a root control
// answering styles of a chosen scale on a device whose text advances 10
// pixels a character in 16-pixel lines; the root follows the bounds as a
// window's client area does. The modal run is the test's script: what it
// answers is the run's result (EndModal records its value for it).
class TBoxServices : public TFormServices {
  KX_CLASS(TBoxServices, TFormServices)
 public:
  void Create(TFrameFormStyle AStyle) {
    TFormServices::Create(AStyle);
    Device = New<kxtest::TTextDevice>();
    Device->ScaleX = Device->ScaleY = float(96 * NextScale);
    Store = kxtest::StoreOf(DefaultStylesText, 0);
    Styles = New<TControlStyles>(Store.Get(), Device);
    auto* R = New<kxtest::TStyledRoot>(Device->CreateRootFrame());
    R->Styles = Styles;
    SetRootControl(R);
    R->SetFocus();
    Last = this;
    SeenPreferDevice = PreferDeviceDrawer;
  }
  void Dispose() override {
    TFrameControl* R = Root;
    SetRootControl(nullptr);
    Free(R);
    FreePendingHandlers();
    Free(Styles);
    Store = TRef<TStylesStore>();
    Free(Device);
    if (Last == this) Last = nullptr;
    TFormServices::Dispose();
  }
  UnicodeString GetCaption() override { return Caption; }
  void SetCaption(const UnicodeString& T) override { Caption = T; }
  bool GetFlag(TFrameFormFlag Flag) override { return Flag == fff_Vsible && Visible; }
  void SetFlag(TFrameFormFlag Flag, bool Value) override {
    if (Flag == fff_Vsible) Visible = Value;
  }
  TRect GetBounds() override { return Bounds; }
  void SetBounds(const TRect& R) override {
    Bounds = R;
    if (Root) Root->SetSize(R.Right - R.Left, R.Bottom - R.Top);
  }
  bool IsActive() override { return true; }
  uint8_t ShowModal(TFormServices*) override {
    Visible = true;
    const uint8_t R = Script ? Script(this) : 0;
    Visible = false;
    return R;
  }
  void Repaint() override {}
  bool SetOwner(TFormServices*) override { return true; }
  void EndModal(uint8_t Result) override { Ended = Result; }
  TRect GetNormalBounds() override { return Bounds; }
  bool SetProgressValue(uint16_t) override { return false; }

  TFrameMessageBox* Box() const { return Root ? static_cast<TFrameMessageBox*>(Root->FirstChild()) : nullptr; }
  // Runs Key through the window's key routing, as a key-down.
  void PressKey(uint16_t Key) {
    TRef<TKeyboardData> D = MakeRef<TKeyboardData>();
    D->Key = Key;
    D->Action = kDown;
    Root->DispatchKey(D.Get());
  }

  static inline std::function<uint8_t(TBoxServices*)> Script;
  static inline TBoxServices* Last = nullptr;
  static inline double NextScale = 1;
  static inline bool SeenPreferDevice = true;

  kxtest::TTextDevice* Device = nullptr;
  TRef<TStylesStore> Store;
  TControlStyles* Styles = nullptr;
  UnicodeString Caption;
  TRect Bounds{0, 0, 0, 0};
  bool Visible = false;
  uint8_t Ended = 0;
};

TFormServices* MakeBoxServices(TFrameFormStyle Style, TColor) { return New<TBoxServices>(Style); }

class MessageBoxTest : public ::testing::Test {
 protected:
  // Kept to the modules' end, so made before the tests count objects: the
  // style objects, the screen list and the theme's store AllocForm reads.
  static void SetUpTestSuite() {
    kxtest::MakeSharedStyleObjects();
    (void)Screen();
    (void)GetStylesStore(DarkTheme);
    // The icon service and the package it opens on its first icon.
    TImage* Icon = GetMessageBoxIcon(dit_Information).Image;
    ReleaseImage(Icon);
  }
  void SetUp() override { Forms = GetLiveFormServicesCount(); }
  void TearDown() override {
    TBoxServices::Script = nullptr;
    TBoxServices::NextScale = 1;
    EXPECT_EQ(GetLiveFormServicesCount(), Forms) << "the box's form is gone";
  }
  // Shows a box whose modal run is Script.
  int32_t Show(const UnicodeString& Text, std::vector<UnicodeString> Buttons,
               std::function<uint8_t(TBoxServices*)> Script, int32_t DefaultIndex = 0, int32_t CancelIndex = 1,
               TImage* Icon = nullptr, TPoint IconSize = {0, 0}) {
    TBoxServices::Script = std::move(Script);
    return ShowSimpleMessageBox(nullptr, Text, u"Caption", Buttons, DefaultIndex, Icon, IconSize, CancelIndex);
  }
  // The texts of the box's lines.
  static std::vector<std::string> LineTexts(TFrameMessageBox* B) {
    std::vector<std::string> R;
    for (int32_t I = 0; I < (B->Lines ? B->Lines->GetCount() : 0); ++I) {
      const UnicodeString& T = static_cast<TFrameCaption*>(B->Lines->GetItem(I))->GetText();
      R.emplace_back(T.begin(), T.end());
    }
    return R;
  }

  kxtest::HookGuard<TAllocFormFunc> Alloc{AllocFormFunc, MakeBoxServices};
  int32_t Forms = 0;
};

TEST_F(MessageBoxTest, LayoutOfTheUninstallersKindOfBox) {
  TMessageBoxPlaces Seen;
  TFrameMessageBox* Box = nullptr;
  const int32_t R = Show(u"0123456789", {u"&Yes", u"No"}, [&](TBoxServices* S) {
    Box = S->Box();
    EXPECT_EQ(S->GetCaption(), u"Caption");
    EXPECT_EQ(S->CloseMode, fcm_Hide);
    EXPECT_EQ(Box->IconImage->GetPosition(), (TPoint{24, 24}));
    EXPECT_EQ(static_cast<TFrameControl*>(Box->Lines->GetItem(0))->GetBounds(), (TRect{72, 32, 172, 48}));
    EXPECT_EQ(Box->TextPanel->GetBounds(), (TRect{0, 0, 250, 80}));
    EXPECT_EQ(Box->ButtonPanel->GetBounds(), (TRect{0, 80, 250, 136})) << "twice the 28-pixel buttons";
    EXPECT_EQ(Box->GetButton(0)->GetBounds(), (TRect{62, 14, 147, 42}));
    EXPECT_EQ(Box->GetButton(1)->GetBounds(), (TRect{155, 14, 240, 42}));
    EXPECT_EQ(S->Root->Width, 250) << "the client area";
    EXPECT_EQ(S->Root->Height, 136);
    EXPECT_EQ(Box->GetButton(0)->GetCaption()->GetText(), u"Yes");
    EXPECT_TRUE(Box->GetButton(0)->IsDefault());
    EXPECT_TRUE(Box->GetButton(0)->Focused);
    EXPECT_TRUE(Box->GetButton(1)->IsCancel());
    return uint8_t(0);
  }, 0, 1, kxtest::MakeSizedImage(32, 32));
  EXPECT_EQ(R, 1) << "closed without a button: CancelIndex";
}

TEST_F(MessageBoxTest, LinesBreakAtCarriageReturnsAndWrap) {
  struct TCase {
    const char16_t* Text;
    std::vector<std::string> Lines;
    int32_t Width;
  };
  const std::u16string Long(50, u'w');  // 500 pixels, wider than 420
  const TCase Cases[] = {
      {u"A\rB", {"A", "B"}, 250},
      {u"A\r\rB", {"A", "", "B"}, 250},
      {u"&Save && quit", {"Save  quit"}, 250},
      {u"aaaa bbbb", {"aaaa bbbb"}, 250},
  };
  for (const TCase& C : Cases) {
    Show(C.Text, {u"Ok"}, [&](TBoxServices* S) {
      EXPECT_EQ(LineTexts(S->Box()), C.Lines);
      EXPECT_EQ(S->Root->Width, C.Width);
      return uint8_t(0);
    });
  }
  // A word wider than the wrap width stays alone and widens the box:
  // 16 + 500 + 16 = 532.
  const UnicodeString Text = u"short " + Long + u" end";
  Show(Text, {u"Ok"}, [&](TBoxServices* S) {
    EXPECT_EQ(LineTexts(S->Box()), (std::vector<std::string>{"short ", std::string(50, 'w') + " ", "end"}));
    EXPECT_EQ(S->Root->Width, 532 + 10) << "the word keeps its trailing blank: 510 wide";
    return uint8_t(0);
  });
}

TEST_F(MessageBoxTest, WrapWidthAndMarginsFollowTheScale) {
  // 60 characters: 600 pixels, one line at scale 2 (840), two at scale 1 (420).
  UnicodeString Text;
  for (int32_t I = 0; I < 10; ++I) Text += u"wordy ";
  for (double Scale : {1.0, 2.0}) {
    TBoxServices::NextScale = Scale;
    Show(Text, {u"Ok"}, [&](TBoxServices* S) {
      EXPECT_EQ(LineTexts(S->Box()).size(), Scale == 2 ? 1u : 2u) << Scale;
      const auto* L = static_cast<TFrameControl*>(S->Box()->Lines->GetItem(0));
      EXPECT_EQ(L->GetPosition(), (TPoint{int32_t(16 * Scale), int32_t(24 * Scale)})) << Scale;
      EXPECT_GE(S->Root->Width, int32_t(250 * Scale));
      return uint8_t(0);
    });
  }
}

TEST_F(MessageBoxTest, AnswersTheClickedButtonOrCancelIndex) {
  for (int32_t I = 0; I < 3; ++I) {
    const int32_t R = Show(u"Which?", {u"A", u"B", u"C"}, [&](TBoxServices* S) {
      S->Box()->GetButton(I)->Click();
      EXPECT_EQ(S->Ended, 1) << "a click ends the run";
      return S->Ended;
    });
    EXPECT_EQ(R, I);
  }
  // Closed by the title bar: CancelIndex, even one that is no button.
  EXPECT_EQ(Show(u"x", {u"A", u"B"}, [](TBoxServices*) { return uint8_t(0); }, 0, -1), -1);
  EXPECT_EQ(Show(u"x", {u"A", u"B"}, [](TBoxServices*) { return uint8_t(0); }, 0, 7), 7);
  // Enter clicks the default (focused) button, Esc the cancel button.
  EXPECT_EQ(Show(u"x", {u"A", u"B"}, [](TBoxServices* S) { S->PressKey(13); return S->Ended; }, 1, 0), 1);
  EXPECT_EQ(Show(u"x", {u"A", u"B"}, [](TBoxServices* S) { S->PressKey(27); return S->Ended; }, 1, 0), 0);
}

TEST_F(MessageBoxTest, WithoutButtonsOneOkIsDefaultAndCancel) {
  const int32_t R = Show(u"Done.", {}, [](TBoxServices* S) {
    TFrameMessageBox* B = S->Box();
    EXPECT_EQ(B->Buttons->GetCount(), 1);
    EXPECT_EQ(B->GetButton(0)->GetCaption()->GetText(), u"Ok");
    EXPECT_TRUE(B->GetButton(0)->IsDefault());
    EXPECT_TRUE(B->GetButton(0)->IsCancel());
    S->PressKey(27);
    return S->Ended;
  }, 0, -1);
  EXPECT_EQ(R, 0) << "Esc clicks the one button";
  // One button given: it is the cancel button too.
  EXPECT_EQ(Show(u"x", {u"Close"}, [](TBoxServices* S) { S->PressKey(27); return S->Ended; }, 5, 5), 0);
}

TEST_F(MessageBoxTest, CheckBoxStateIsWrittenBack) {
  for (bool Start : {false, true}) {
    bool Checked = Start;
    TBoxServices::Script = [&](TBoxServices* S) {
      TFrameMessageBox* B = S->Box();
      EXPECT_EQ(B->CheckBoxes->GetCount(), 1);
      auto* C = static_cast<TFrameCheckBox*>(B->CheckBoxes->GetItem(0));
      EXPECT_EQ(C->GetChecked(), Start);
      EXPECT_EQ(C->GetCaption()->GetText(), u"Remove settings");
      // Below the content: 24 + 15 + (16 + 1).
      EXPECT_EQ(C->GetPosition(), (TPoint{16, 56}));
      C->Toggle();
      B->GetButton(0)->Click();
      return S->Ended;
    };
    const int32_t R = ShowMessageBox(nullptr, u"Uninstall?", u"Qorvane", u"&Remove settings", {u"Uninstall", u"Cancel"},
                                     Checked, nullptr, {0, 0}, 0, 1);
    EXPECT_EQ(R, 0);
    EXPECT_EQ(Checked, !Start);
  }
}

TEST_F(MessageBoxTest, IconScaledToTheAskedSize) {
  Show(u"x", {u"Ok"}, [](TBoxServices* S) {
    TFrameImage* I = S->Box()->IconImage;
    EXPECT_EQ(I->Width, 64);
    EXPECT_EQ(I->Height, 48);
    EXPECT_EQ(S->Box()->Lines->GetCount(), 1);
    EXPECT_EQ(static_cast<TFrameControl*>(S->Box()->Lines->GetItem(0))->GetPosition().X, 24 + 64 + 16);
    return uint8_t(0);
  }, 0, 0, kxtest::MakeSizedImage(32, 32), {64, 48});
}

TEST_F(MessageBoxTest, StandardIconsAtTheirOwnSize) {
  TIconImage Q = GetMessageBoxIcon(dit_Question);
  ASSERT_NE(Q.Image, nullptr) << "the icon package beside the test programs";
  EXPECT_GT(Q.Size.CX, 0);
  EXPECT_EQ(Q.Size.CX, Q.Image->Params.Size.CX);
  EXPECT_EQ(Q.Size.CY, Q.Image->Params.Size.CY);
  Show(u"Are you sure?", {u"Uninstall", u"Cancel"}, [&](TBoxServices* S) {
    EXPECT_EQ(S->Box()->IconImage->Width, Q.Size.CX) << "the box took the icon at its size";
    EXPECT_EQ(S->Box()->IconImage->Image, Q.Image);
    return uint8_t(0);
  }, 0, 1, Q.Image, {Q.Size.CX, Q.Size.CY});
  EXPECT_EQ(GetMessageBoxIcon(dit_None).Image, nullptr);
}

TEST_F(MessageBoxTest, SettingsAreRestoredAndTheFormFreedOnEveryPath) {
  const uint8_t Dark = DarkTheme;
  ASSERT_TRUE(PreferDeviceDrawer);
  Show(u"x", {u"Ok"}, [](TBoxServices*) { return uint8_t(0); });
  EXPECT_FALSE(TBoxServices::SeenPreferDevice) << "a message box prefers a plain drawer";
  EXPECT_TRUE(PreferDeviceDrawer);
  EXPECT_THROW(Show(u"x", {u"Ok"}, [](TBoxServices*) -> uint8_t { throw std::runtime_error("modal"); }),
               std::runtime_error);
  EXPECT_TRUE(PreferDeviceDrawer);
  EXPECT_EQ(DarkTheme, Dark);
  EXPECT_EQ(TBoxServices::Last, nullptr);
  // No window at all: the assertion of AllocForm, and CancelIndex.
  {
    kxtest::HookGuard<TAllocFormFunc> None(AllocFormFunc, [](TFrameFormStyle, TColor) -> TFormServices* {
      throw std::runtime_error("no display");
    });
    EXPECT_THROW(Show(u"x", {u"Ok"}, nullptr), std::runtime_error);
    EXPECT_TRUE(PreferDeviceDrawer) << "put back when the allocation raises";
  }
  {
    kxtest::ExpectAssertions Expect;
    kxtest::HookGuard<TAllocFormFunc> None(AllocFormFunc, [](TFrameFormStyle, TColor) -> TFormServices* {
      return nullptr;
    });
    EXPECT_EQ(Show(u"x", {u"Ok"}, nullptr, 0, 3, kxtest::MakeSizedImage(8, 8)), 3);
  }
}

}  // namespace
