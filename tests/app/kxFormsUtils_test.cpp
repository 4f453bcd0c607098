#include "app/kxFormsUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/jdScreen.h"
#include "platform/headless/HeadlessDisplays.h"
#include "tests/TestSupport.h"
#include "tests/app/FakeFormController.h"

namespace {

std::string RectText(const TRect& R) {
  return std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
         std::to_string(R.Bottom);
}

TByteString Bytes(const char* S) { return TByteString::FromString(S); }

std::string Text(const TByteString& S) {
  return std::string(reinterpret_cast<const char*>(S.Bytes().data()), size_t(S.Length()));
}

// A 900 x 600 form at (100, 80) on one 1920 x 1080 display, with its helper.
class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::HeadlessDisplay D;
    D.Id = 1;
    D.Bounds = platform::CGRectMake(0, 0, 1920, 1080);
    Displays.SetDisplays({D}, 1);
    FreeScreen();
    TFakeFormController::NextBounds = {100, 80, 1000, 680};
    Form = MakeRef<TKxForm>(FakeFormControllerFactory);
    Helper = GetFormPosHelper(Form.Get());
  }
  void TearDown() override { FreeScreen(); }
  TFakeFormController* Fake() const { return FakeOf(Form.Get()); }
  // What the platform reports when it changes the window by itself.
  void Report(std::vector<TFormUpdate> Updates) { Fake()->ApplyUpdates(Updates.data(), int32_t(Updates.size())); }
  static TFormUpdate StateTo(TKxFormState S) {
    TFormUpdate U;
    U.Kind = fneStateChanged;
    U.State = S;
    return U;
  }
  static TFormUpdate PosTo(int32_t X, int32_t Y) {
    TFormUpdate U;
    U.Kind = fnePosChanged;
    U.Pos = {X, Y};
    return U;
  }
  static TFormUpdate SizeTo(int32_t W, int32_t H) {
    TFormUpdate U;
    U.Kind = fneSizeChanged;
    U.Size = {W, H};
    return U;
  }

  platform::HeadlessDisplays Displays;
  THookGuard<platform::Displays*> DisplaysGuard{platform::DisplaysHook, &Displays};
  THookGuard<TFirstWindowScaleFunc> ScaleGuard{FirstWindowScaleFunc, nullptr};
  TRef<TKxForm> Form;
  TFormPosHelper* Helper = nullptr;  // owned by the form's Objects
};

const TKxFormState Maximized = TKxFormState::FromBits(2);

TEST_F(PlacementTest, TheHelperIsKeptInTheFormsObjects) {
  EXPECT_EQ(GetFormPosHelper(Form.Get()), Helper);
  EXPECT_EQ(Form->Objects->GetCount(), 1);
  EXPECT_EQ(Helper->Form, Form.Get());
}

// The platform restores a rectangle of its own, before or after it reports
// the state; the helper puts the normal one back either way.
TEST_F(PlacementTest, RestoringBringsBackTheNormalBounds) {
  struct TCase {
    const char* Name;
    bool StateFirst;
  };
  for (const TCase& C : {TCase{"bounds first", false}, TCase{"state first", true}}) {
    SCOPED_TRACE(C.Name);
    // A fresh window that never moved: its first rectangle is the normal one.
    Form = MakeRef<TKxForm>(FakeFormControllerFactory);
    Helper = GetFormPosHelper(Form.Get());
    Fake()->Answer = true;  // the platform does it and reports back
    Form->Maximize();
    Form->SetBounds({0, 0, 1920, 1080});
    // Moves and resizes while maximized leave the normal bounds alone.
    Report({PosTo(5, 5)});
    Report({SizeTo(1900, 1000)});
    EXPECT_EQ(RectText(Helper->NormalBounds), "100,80,1000,680");
    EXPECT_EQ(RectText(Helper->GetNormalRect()), "100,80,1000,680");
    if (C.StateFirst)
      Report({StateTo({}), SizeTo(300, 300), PosTo(7, 7)});
    else
      Report({SizeTo(300, 300), PosTo(7, 7), StateTo({})});
    EXPECT_EQ(RectText(Form->Bounds), "100,80,1000,680");
    EXPECT_EQ(RectText(Helper->NormalBounds), "100,80,1000,680");
    EXPECT_EQ(Fake()->SetBoundsCalls.back().Left, 100);
  }
}

TEST_F(PlacementTest, NormalMovesAreRecorded) {
  Form->SetBounds({10, 10, 410, 310});
  EXPECT_EQ(RectText(Helper->NormalBounds), "10,10,410,310");
  Report({PosTo(20, 30)});
  EXPECT_EQ(RectText(Helper->NormalBounds), "20,30,420,330");
}

TEST_F(PlacementTest, AfterDisposalTheHelperIgnoresEvents) {
  TRef<TFormPosHelper> Keep = TRef<TFormPosHelper>::Share(Helper);
  Form->SetWindowState(Maximized);
  Form.Reset();
  EXPECT_EQ(Keep->Form, nullptr);
  Keep->HandleEvent(nullptr, FormNotifyEventId(fneStateChanged), nullptr);
  Keep->HandleEvent(nullptr, FormNotifyEventId(fnePosChanged), nullptr);
  EXPECT_EQ(RectText(Keep->NormalBounds), "100,80,1000,680");
  // The text still answers from what was recorded; applying one only records.
  TByteString T;
  GetPlacementText(Keep.Get(), T);
  EXPECT_EQ(Text(T), "100,80,900,600,1");
  SetPlacementText(Keep.Get(), Bytes("1,2,3,4"));
  EXPECT_EQ(RectText(Keep->NormalBounds), "1,2,4,6");
}

TEST_F(PlacementTest, PlacementTextRoundTrip) {
  TByteString T;
  GetPlacementText(Helper, T);
  EXPECT_EQ(Text(T), "100,80,900,600,0");

  SetPlacementText(Helper, Bytes("10,20"));
  EXPECT_EQ(RectText(Form->Bounds), "10,20,910,620");

  SetPlacementText(Helper, Bytes("10,20,300,200,1"));
  EXPECT_EQ(RectText(Form->Bounds), "0,0,1920,1080");
  EXPECT_TRUE(Form->State.Contains(wfMaximized));
  GetPlacementText(Helper, T);
  EXPECT_EQ(Text(T), "10,20,300,200,1");
  Form->Restore();
  EXPECT_EQ(RectText(Form->Bounds), "10,20,310,220");
  GetPlacementText(Helper, T);
  EXPECT_EQ(Text(T), "10,20,300,200,0");

  // A maximized form given a plain placement leaves the maximized state.
  Form->Maximize();
  SetPlacementText(Helper, Bytes("30,40,500,400,0"));
  EXPECT_FALSE(Form->State.Contains(wfMaximized));
  EXPECT_EQ(RectText(Form->Bounds), "30,40,530,440");
}

// Placement texts come from configuration files. Each field falls back to the
// current value when empty, missing or unreadable; a width or height of 0 or
// less keeps the current one; sums never leave the 32-bit range.
TEST_F(PlacementTest, HostileTextsGiveClampedOrCurrentBounds) {
  struct TCase {
    const char* Text;
    const char* Bounds;
    bool Maximized;
  };
  const TCase Cases[] = {
      {"", "100,80,1000,680", false},
      {",,,,", "100,80,1000,680", false},
      {"abc,def,ghi,jkl,mno", "100,80,1000,680", false},
      {",,50", "100,80,150,680", false},
      {" 7,8", "7,8,907,608", false},
      {"+5,-5,10,10", "5,-5,15,5", false},
      {"10,20,0,0", "10,20,910,620", false},
      {"10,20,-300,-1", "10,20,910,620", false},
      {"99999999999,1", "100,1,1000,601", false},
      {"1,2,3,4,5,6,7", "1,2,4,6", false},
      {"1,2,3,4,2", "1,2,4,6", false},
      {"1,2,3,4,1x", "1,2,4,6", false},
      {"2147483647,2147483647,2147483647,2147483647", "2147483647,2147483647,2147483647,2147483647", false},
      {"2147483000,0,1000,1000", "2147483000,0,2147483647,1000", false},
      {"-2147483648,-2147483648,-2147483648,-2147483648", "-2147483648,-2147483648,-2147482748,-2147483048", false},
      {"-2147483648,0,2147483647,2147483647", "-2147483648,0,-1,2147483647", false},
      {"-2147483649,0", "100,0,1000,600", false},
      {"1,2,2147483647,2147483647,1", "0,0,1920,1080", true},
      {"1,2,3,4,,", "1,2,4,6", false},
      {"\xff\xfe,1", "100,1,1000,601", false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    Form->SetWindowState({});
    Form->SetBounds({100, 80, 1000, 680});
    SetPlacementText(Helper, Bytes(C.Text));
    EXPECT_EQ(RectText(Form->Bounds), C.Bounds);
    EXPECT_EQ(Form->State.Contains(wfMaximized), C.Maximized);
    EXPECT_LE(int64_t(Helper->NormalBounds.Left), int64_t(Helper->NormalBounds.Right));
    EXPECT_LE(int64_t(Helper->NormalBounds.Top), int64_t(Helper->NormalBounds.Bottom));
  }
}

TEST(PlacementHelper, ANilFormIsReported) {
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  TRef<TFormPosHelper> H = MakeRef<TFormPosHelper>(nullptr);
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_NE(Out.Text().find("kxFormsUtils line:66"), std::string::npos) << Out.Text();
  EXPECT_EQ(GetFormPosHelper(nullptr), nullptr);
}

}  // namespace
