/*
 * Tests a panel control and an image control by their visible effects: the calls they make on a
 * recording surface, the text metrics and bounds they report, their answers to hit tests and mouse
 * input, and the reference counts of images handed to them. The fixtures put a control on a child
 * frame of the test's root; a test sets its state, paints or queries it, and releases it at the
 * end. Call lists pile up on a surface, so a test that paints twice clears them in between.
 */
#include "Src/Composite/Controls/kxCommFrameControls.h"

#include <gtest/gtest.h>

#include <vector>

#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "tests/TestSupport.h"
#include "tests/controls/CaptionTestKit.h"

namespace {

using kxtest::ControlTest;
using kxtest::TCodeRecorder;
using kxtest::TSurfaceCall;

// Records the images drawn besides the calls.
class TImageSurface : public kxtest::TRecordingSurface {
  KX_CLASS(TImageSurface, kxtest::TRecordingSurface)
 public:
  void DrawImage(TImage* Image, const TRect& Clip, int32_t X, int32_t Y) override {
    kxtest::TRecordingSurface::DrawImage(Image, Clip, X, Y);
    Images.push_back(Image);
  }
  void DrawImageTransformed(TImage* Image, const TRect& Clip, const TDrawTransform& T) override {
    kxtest::TRecordingSurface::DrawImageTransformed(Image, Clip, T);
    Images.push_back(Image);
  }
  // Plain pointers with no reference added, so an entry may be dereferenced only while something
  // else keeps that image alive.
  std::vector<TImage*> Images;
};

// A 10 x 7 image whose pixel (X, 0) has alpha 120 + X (X 0..9); the other
// rows are opaque red.
TImage* MakeAlphaImage() {
  auto* B = New<TDirectBitmap>(10, 7, pfA8R8G8B8);
  // The fill must come first, as it writes row 0 too and would wipe the graded alphas set below.
  FillBitmapRect(B, {0, 0, 10, 7}, 0xFFFF0000u);
  for (int32_t X = 0; X < 10; ++X) B->Pixels32[0][size_t(X)].A = uint8_t(120 + X);
  return ImageFromBitmapFunc(B, true, u"alpha");
}

class PanelTest : public ControlTest {
 protected:
  // The caller owns the panel and must call Release on it. The default 60 x 20 is what the
  // expected tile counts and text places are worked out from.
  TFramePanel* MakePanel(int32_t W = 60, int32_t H = 20) {
    TFramePanel* P = CreateFramePanel(Root->CreateChildFrame(), u"p");
    P->SetSize(W, H);
    return P;
  }
  // Reduces the log to its kinds in call order. Comparing the whole list also catches an extra or
  // missing call, such as a fill under an image.
  static std::vector<TSurfaceCall::TKind> Kinds(const kxtest::TRecordingSurface& S) {
    std::vector<TSurfaceCall::TKind> K;
    for (const TSurfaceCall& C : S.Calls) K.push_back(C.Kind);
    return K;
  }
};

TEST_F(PanelTest, ColourImageAndTransparentPanels) {
  TFramePanel* P = MakePanel();
  P->SetColor(0xFF102030u);
  TRef<TImageSurface> S = MakeRef<TImageSurface>();
  P->Paint(S.Get());
  ASSERT_EQ(Kinds(*S), std::vector<TSurfaceCall::TKind>{TSurfaceCall::FillRect});
  EXPECT_EQ(S->Calls[0].Colour, 0xFF102030u);
  EXPECT_EQ(S->Calls[0].Rect, (TRect{0, 0, 60, 20}));

  TRef<TImage> Tile = TRef<TImage>::Adopt(kxtest::MakeSizedImage(16, 16));
  P->SetBackImage(Tile.Get(), false);
  P->SetColor(0xFF00FF00u);
  EXPECT_EQ(P->Color, 0xFF102030u) << "SetColor is ignored while a back image is set";
  S->Calls.clear();
  P->Paint(S.Get());
  // 16-pixel tiles need 4 columns to cover 60 and 2 rows to cover 20, the last ones running past
  // the edge. The list holds no FillRect, so the colour kept from before isn't painted under the
  // image.
  EXPECT_EQ(Kinds(*S), std::vector<TSurfaceCall::TKind>(8, TSurfaceCall::DrawImage)) << "4 x 2 tiles";

  // Transparent: no fill, no image; only the text paints.
  TFramePanel* T = MakePanel();
  T->SetText(u"ab");
  S->Calls.clear();
  T->Paint(S.Get());
  EXPECT_EQ(Kinds(*S), std::vector<TSurfaceCall::TKind>{TSurfaceCall::DrawTextElement});
  TRect R{0, 0, 0, 0};
  T->GetPaintBounds(R);
  // Two characters are 20 wide: (60 - 20) / 2 = 20 gives the left edge and 40 the right. The
  // 16-pixel line in a height of 20 starts at 2 and ends at 18.
  EXPECT_EQ(R, (TRect{20, 2, 40, 18})) << "only the text";
  P->Release();
  T->Release();
}

TEST_F(PanelTest, SettingItsOwnBackImageAgainKeepsItAlive) {
  TFramePanel* P = MakePanel();
  P->SetBackImage(kxtest::MakeSizedImage(8, 8), true);  // the panel holds the only reference
  TImage* Own = P->BackImage;
  // The panel's reference is the only one, so releasing the old image before securing the new one
  // would destroy the very image being set.
  P->SetBackImage(Own, false);
  ASSERT_EQ(P->BackImage, Own);
  EXPECT_EQ(Own->RefCount(), 1);
  EXPECT_EQ(Own->Params.Size.CX, 8) << "still alive";

  // Handing over a second reference to the same image gives it back.
  Own->AddRef();
  P->SetBackImage(Own, true);
  EXPECT_EQ(Own->RefCount(), 1);

  // Replacing: the new one is held, the old one released.
  TRef<TImage> Next = TRef<TImage>::Adopt(kxtest::MakeSizedImage(4, 4));
  // This reference lets the test read Own's count after the panel has let go: 2 before the
  // replacement, 1 after it.
  Own->AddRef();
  P->SetBackImage(Next.Get(), false);
  EXPECT_EQ(Own->RefCount(), 1);
  // One reference is the test's and one the panel's, because passing false leaves the caller's own
  // in place.
  EXPECT_EQ(Next->RefCount(), 2);
  Own->Release();
  P->SetBackImage(nullptr, false);
  EXPECT_EQ(Next->RefCount(), 1);
  P->Release();
}

TEST_F(PanelTest, MouseModes) {
  TFramePanel* P = MakePanel();
  TRef<TCodeRecorder> R = MakeRef<TCodeRecorder>();
  P->GetEvents()->SubscribeList(std::vector<int32_t>{cnClick, cnMouseEvent}, R.Get());
  auto Press = [&] {
    Device->DispatchMouse(RootFrame, {5, 5}, {}, {}, mDown, 1, true);
    Device->DispatchMouse(RootFrame, {5, 5}, {}, {}, mUp, 1, true);
  };
  Press();
  EXPECT_EQ(R->CountOf(cnMouseEvent), 2) << "cmm_Custom takes the mouse";
  EXPECT_EQ(R->CountOf(cnClick), 0) << "and does not click";
  P->SetMouseMode(cmm_Click);
  Press();
  EXPECT_EQ(R->CountOf(cnClick), 1);
  P->SetMouseMode(cmm_Transparent);
  EXPECT_FALSE(P->HitTest(5, 5));
  Press();
  // Two events came from the first press and two from the press in cmm_Click, which therefore
  // still reports mouse events; the transparent panel adds none.
  EXPECT_EQ(R->CountOf(cnMouseEvent), 4) << "never reached";
  P->Release();
}

TEST_F(PanelTest, TextPlaceAndSize) {
  struct TCase {
    THAlign Align;
    int32_t Width;
    int32_t X;
  };
  // "abcd" is 40 wide.
  const TCase Cases[] = {{ha_Left, 60, 0},  {ha_Center, 60, 10}, {ha_Right, 60, 20}, {ha_Center, 30, 0},
                         {ha_Right, 30, 0}, {ha_Center, 41, 0},  {ha_Right, 41, 1}};
  // Centring halves the spare width and rounds down: 60 gives 10, 41 gives 0. At width 30 the
  // spare is -10, and the text stays at 0 instead of starting left of the panel. Vertically, (21 -
  // 16) / 2 gives 2.
  for (const TCase& C : Cases) {
    TFramePanel* P = MakePanel(C.Width, 21);
    P->SetTextAlign(C.Align);
    P->SetText(u"abcd");
    EXPECT_EQ(P->TextX, C.X) << int(C.Align) << " " << C.Width;
    EXPECT_EQ(P->TextY, 2);
    EXPECT_EQ(P->Baseline, 2 + kxtest::FixedAscent);
    EXPECT_EQ(P->GetPreferredWidth(), 40);
    EXPECT_EQ(P->GetHeightForWidth(0), kxtest::FixedLineHeight);
    P->Release();
  }
}

TEST_F(PanelTest, FontGreysWhenDisabledAndTakesTheColourBehindTheText) {
  TFramePanel* P = MakePanel();
  P->SetText(u"a");
  P->SetColor(0xFF203040u);
  TFontParams F;
  P->GetFont(F);
  // TFColor lists the low byte first, so 0xFF203040 reads as 0x40, 0x30, 0x20.
  EXPECT_EQ(F.Colors.Background, (TFColor{0x40, 0x30, 0x20}));
  P->SetEnabled(false);
  P->GetFont(F);
  EXPECT_EQ(F.Colors.Color, ExtractRGB(StylesOf(0, 0)->Shadow3D));
  EXPECT_EQ(Device->LastFont.Colors.Color, ExtractRGB(StylesOf(0, 0)->Shadow3D)) << "the text was rebuilt";
  P->Release();
}

// MakeImage sets no size, so a test that depends on one gets it from the auto-size mode or from
// SetSize.
class ImageTest : public PanelTest {
 protected:
  TFrameImage* MakeImage() { return CreateFrameImage(Root->CreateChildFrame()); }
};

TEST_F(ImageTest, HitAlpha) {
  TFrameImage* I = MakeImage();
  I->SetImage(MakeAlphaImage(), true, ism_ResetTransformAndAutoSize);
  ASSERT_EQ(I->Width, 10);
  EXPECT_FALSE(I->HitTest(8, 0)) << "the default never hits";
  struct TCase {
    int32_t HitAlpha;
    float Opacity;
    int32_t X, Y;
    bool Hit;
  };
  // A threshold of 0 or less hits anywhere in the bounds, and one above 255 hits nowhere. In
  // between, the pixel's alpha times the opacity must reach the threshold: pixel (8, 0) has 128
  // and passes at full opacity, but at 0.5 it has only 64.
  const TCase Cases[] = {
      {0, 1, 0, 0, true},        {-3, 0.5f, 9, 6, true},   {0, 1, 10, 0, false},  // the bounds
      {256, 1, 8, 0, false},     {300, 1, 5, 5, false},                           // never
      {128, 1, 8, 0, true},      {128, 1, 7, 0, false},                           // alpha 128, 127
      {128, 0.5f, 8, 0, false},  {128, 0.5f, 5, 5, true},   {129, 0.5f, 5, 5, false},  // 255 x 0.5 = 127.5 -> 128
      {128, 1, 11, 0, false},                                                     // outside the image
  };
  for (const TCase& C : Cases) {
    I->SetHitAlpha(C.HitAlpha);
    I->SetOpacity(C.Opacity);
    EXPECT_EQ(I->HitTest(C.X, C.Y), C.Hit) << C.HitAlpha << " " << C.Opacity << " at " << C.X << "," << C.Y;
  }
  I->SetOpacity(1);
  I->SetHitAlpha(200);
  I->SetBackColor(0xC8000000u);
  // Pixel (1, 0) has alpha 121, below the threshold of 200, so the hit comes from the back colour,
  // whose alpha 0xC8 is exactly 200.
  EXPECT_TRUE(I->HitTest(1, 0)) << "the back colour's alpha counts inside the bounds";
  I->Release();
}

TEST_F(ImageTest, FitToDeviceScaleAndResetModes) {
  Root->Styles = StylesOf(0, 1);  // scale 1.5
  TFrameImage* I = MakeImage();
  I->SetImage(kxtest::MakeSizedImage(10, 7), true, ism_ResetTransformAndAutoSize);
  EXPECT_EQ(I->Width, 10);
  I->FitToDeviceScale(false);
  EXPECT_EQ(I->Width, 15);
  // 7 x 1.5 = 10.5, rounded up to 11.
  EXPECT_EQ(I->Height, 11);
  EXPECT_EQ(I->Transform.Mode, tm_Scale);
  EXPECT_EQ(I->GetImageBounds(), (TRect{0, 0, 15, 11}));

  // ism_NoReset keeps size and transform.
  I->SetImage(kxtest::MakeSizedImage(4, 4), true, ism_NoReset);
  EXPECT_EQ(I->Width, 15);
  EXPECT_EQ(I->Transform.AxisX.X, 1.5f);
  // ism_ResetTransformOnly keeps the size.
  I->SetImage(kxtest::MakeSizedImage(6, 6), true, ism_ResetTransformOnly);
  EXPECT_EQ(I->Width, 15);
  // The mode goes back from tm_Scale to tm_Shift with no shift, while the width stays 15 although
  // the new image is 6 wide.
  EXPECT_EQ(I->Transform.Mode, tm_Shift);
  EXPECT_FALSE(I->Shifted);
  I->SetImage(nullptr, false, ism_ResetTransformAndAutoSize);
  EXPECT_EQ(I->Width, 0);

  Root->Styles = StylesOf(0, 0);
  I->SetImage(kxtest::MakeSizedImage(10, 7), true, ism_ResetTransformAndAutoSize);
  I->FitToDeviceScale(false);
  EXPECT_EQ(I->Width, 10) << "nothing at scale 1";
  I->Release();
}

TEST_F(ImageTest, DisabledImageAtHalfAlpha) {
  TFrameImage* I = MakeImage();
  TImage* Source = MakeAlphaImage();
  I->SetImage(Source, true, ism_ResetTransformAndAutoSize);
  I->SetEnabled(false);
  TRef<TImageSurface> S = MakeRef<TImageSurface>();
  I->Paint(S.Get());
  ASSERT_EQ(S->Images.size(), 1u);
  // The test holds no reference to this image, so its pixels are read before the control is
  // changed or painted again.
  TImage* Drawn = S->Images[0];
  ASSERT_NE(Drawn, Source);
  TDirectBitmap* B = GetImageDirectBitmap(Drawn);
  ASSERT_NE(B, nullptr);
  EXPECT_EQ(B->Pixels32[0][8].A, 64) << "128 halved";
  // Halving drops the fraction here, 127.5 to 127, unlike the hit test, which rounds the same
  // product up to 128. Red stays 255, so only alpha is scaled.
  EXPECT_EQ(B->Pixels32[3][3].A, 127) << "255 halved";
  EXPECT_EQ(B->Pixels32[3][3].R, 255);

  I->SetDisableMode(dim_None);
  S->Images.clear();
  I->Paint(S.Get());
  EXPECT_EQ(S->Images, std::vector<TImage*>{Source});
  I->Release();
}

TEST_F(ImageTest, OwnedImagesAreReleasedOnReplaceBorrowedOnesNot) {
  TFrameImage* I = MakeImage();
  TRef<TImage> Owned = TRef<TImage>::Adopt(kxtest::MakeSizedImage(3, 3));
  TRef<TImage> Borrowed = TRef<TImage>::Adopt(kxtest::MakeSizedImage(3, 3));
  // Brings the count to 2, so the test's own reference survives the control's release and the
  // count can still be read.
  Owned->AddRef();  // the reference handed to the control
  I->SetImage(Owned.Get(), true, ism_NoReset);
  I->SetImage(Borrowed.Get(), false, ism_NoReset);
  EXPECT_EQ(Owned->RefCount(), 1) << "released on replace";
  I->SetImage(nullptr, false, ism_NoReset);
  EXPECT_EQ(Borrowed->RefCount(), 1) << "not released";
  I->Release();
}

TEST_F(ImageTest, TransformsPlaceAndMapTheImage) {
  TFrameImage* I = MakeImage();
  I->SetSize(40, 40);
  I->SetImage(kxtest::MakeSizedImage(10, 10), true, ism_ResetTransformOnly);
  I->SetScaleAround(2, 0.5f, 0.5f);  // image centre (5, 5) at control centre (20, 20)
  // At scale 2 the image is 20 x 20, reaching 10 to each side of (20, 20).
  EXPECT_EQ(I->GetImageBounds(), (TRect{10, 10, 30, 30}));
  // The inverse mapping: (30 - 20) / 2 + 5 = 10, the image's far corner.
  TFloatPoint P = I->ControlToImage(30, 30);
  EXPECT_EQ(P.X, 10.0f);
  EXPECT_EQ(P.Y, 10.0f);
  I->SetScaleAround(1, 0, 0);
  I->SetOrigin({5, 6});
  EXPECT_TRUE(I->Shifted);
  EXPECT_EQ(I->GetImageBounds(), (TRect{5, 6, 15, 16}));
  P = I->ControlToImage(5, 6);
  EXPECT_EQ(P.X, 0.0f);
  EXPECT_EQ(P.Y, 0.0f);
  TRef<TImageSurface> S = MakeRef<TImageSurface>();
  I->Paint(S.Get());
  ASSERT_EQ(S->Calls.size(), 1u);
  // Even at scale 1 an offset needs the transformed call; the plain one returns once the transform
  // is reset.
  EXPECT_EQ(S->Calls[0].Kind, TSurfaceCall::DrawImageTransformed) << "shifted";
  I->ResetTransform();
  S->Calls.clear();
  I->Paint(S.Get());
  ASSERT_EQ(S->Calls.size(), 1u);
  EXPECT_EQ(S->Calls[0].Kind, TSurfaceCall::DrawImage);

  // A degenerate basis is not invertible: nothing is drawn or bounded.
  I->SetTransform({0, 0}, {0, 0}, {1, 1}, {2, 2});
  // The vectors (1, 1) and (2, 2) are parallel, so the determinant 1 x 2 - 1 x 2 is 0 and no
  // inverse exists.
  EXPECT_FALSE(I->IsDrawable());
  EXPECT_EQ(I->GetImageBounds(), (TRect{0, 0, 0, 0}));
  {
    kxtest::ExpectAssertions Guard;
    // Moving the origin under such a transform raises one assertion, which the guard counts; the
    // inner block ends the guard before the control is released.
    I->SetOrigin({3, 3});
    EXPECT_EQ(Guard.Count(), 1);
  }
  I->Release();
}

}  // namespace
