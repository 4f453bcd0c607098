// A drawing form in a real window under a virtual X server: resized with
// XResizeWindow between paints, the window shows what the form drew each time
// (read back over a second connection with XGetImage); an overlay is blended
// over what it drew in a window of the 32-bit visual.
#include "drawing/kxDrawForm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "app/macos/CocoaFormManager.h"
#include "app/macos/CocoaForms.h"
#include "drawing/Dev3DApp2.h"
#include "drawing/kxDev3DDrawer.h"
#include "drawing/metal/metalWrapper2.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxPixelFormat.h"
#include "tests/TestSupport.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other names.
#include "tests/X11TestSupport.h"

// From app/jdScreen.h, whose Screen() clashes with Xlib's Screen type.
void FreeScreen();

namespace {

int32_t NoSleep(uint32_t) { return 0; }

// Paints a grey client with a blue band along its right edge and an image
// of four coloured quarters at (20, 10).
class TX11DrawForm : public TDrawForm {
  KX_CLASS(TX11DrawForm, TDrawForm)
 public:
  void Draw(TDevDrawSurface* S) override {
    ++Draws;
    const TSize C = GetClientSize();
    S->FillRect({0, 0, C.CX, C.CY}, 0xFF808080u);
    S->FillRect({C.CX - 10, 0, C.CX, C.CY}, 0xFF0000FFu);
    if (Image) S->DrawImage(Image, {0, 0, C.CX, C.CY}, 20, 10);
  }
  TImage* Image = nullptr;
  int32_t Draws = 0;
};

// 16 x 16: red, green, blue and white quarters.
TImage* NewQuarters() {
  auto* B = New<TDirectBitmap>(16, 16, pfA8R8G8B8);
  for (int32_t Y = 0; Y < 16; ++Y)
    for (int32_t X = 0; X < 16; ++X)
      B->Pixels32[size_t(Y)][size_t(X)] = Y < 8 ? (X < 8 ? TFColorA{0, 0, 255, 255} : TFColorA{0, 255, 0, 255})
                                                : (X < 8 ? TFColorA{255, 0, 0, 255} : TFColorA{255, 255, 255, 255});
  return ImageFromBitmapFunc(B, true, u"");
}

class X11DrawFormTest : public kxtest::X11PeerTest {
 protected:
  // Converters between pixel formats are made on first use and live as long
  // as the formats: make the overlay's before the tests count objects.
  static void SetUpTestSuite() { GetPixelConverter(pfA8B8G8R8, pfA8R8G8B8); }
  void SetUp() override {
    X11PeerTest::SetUp();
    if (HasFatalFailure()) return;
    FreeScreen();
  }
  void TearDown() override {
    if (Form) Free(Form);
    if (ViewWrapperList) ViewWrapperList->Clear();
    FreeEngine();
    FreeScreen();
    X11PeerTest::TearDown();
  }
  platform::Window& Win() {
    return static_cast<TCocoaFormController*>(Form->Controller)->Wrapper->Window->Native();
  }
  const platform::gpu::HeadlessFrameSink& Sink() {
    auto* Dr = static_cast<TDev3DDrawer*>(Form->Surface->Drawer);
    return *static_cast<TMetalRenderer*>(Dr->Screen->Renderer)->GetContext()->Sink;
  }
  // The window's pixels are the frame last presented, of W x H.
  void ExpectShown(uint32_t W, uint32_t H) {
    ASSERT_TRUE(Pump([&] { return Sink().FrameWidth() == W && Sink().FrameHeight() == H; }))
        << Sink().FrameWidth() << " x " << Sink().FrameHeight();
    Pump([] { return false; }, 5);
    const kxtest::XImagePtr I = kxtest::ReadWindow(Other, Win().WindowNumber(), 0, 0, W, H);
    ASSERT_NE(I, nullptr);
    EXPECT_EQ(kxtest::FrameDifference(*I, Sink().ReadFrame(), W, H), "");
    EXPECT_EQ(XGetPixel(I.get(), 2, 2) & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(XGetPixel(I.get(), int(W) - 1, int(H) - 1) & 0xFFFFFF, 0xFFu);
    if (Form->Image) {
      EXPECT_EQ(XGetPixel(I.get(), 20, 10) & 0xFFFFFF, 0xFF0000u);
      EXPECT_EQ(XGetPixel(I.get(), 35, 10) & 0xFFFFFF, 0x00FF00u);
      EXPECT_EQ(XGetPixel(I.get(), 20, 25) & 0xFFFFFF, 0x0000FFu);
      EXPECT_EQ(XGetPixel(I.get(), 35, 25) & 0xFFFFFF, 0xFFFFFFu);
      EXPECT_EQ(XGetPixel(I.get(), 36, 26) & 0xFFFFFF, 0x808080u);
    }
  }

  TX11DrawForm* Form = nullptr;
  kxtest::HookGuard<TPresentSleepFunc> Sleep{PresentSleep, NoSleep};
};

TEST_F(X11DrawFormTest, AResizedFormShowsWhatItDrewEachTime) {
  if (kxtest::WindowManagerRunning(D)) GTEST_SKIP() << "sizes the window as if no frame surrounded it";
  Form = New<TX11DrawForm>(true);
  ASSERT_NE(Form->Surface, nullptr);
  TRef<TImage> Image = TRef<TImage>::Adopt(NewQuarters());
  Form->Image = Image.Get();
  platform::Window& W = Win();
  W.SetFrame(W.ContentRectForFrameRect(platform::CGRectMake(100, 300, 200, 150)), true);
  Form->Show();
  ASSERT_TRUE(Pump([&] { return W.IsKeyWindow(); }));
  ExpectShown(200, 150);
  for (const auto& [NewW, NewH] : {std::pair{260u, 120u}, std::pair{120u, 90u}, std::pair{300u, 200u}}) {
    const int32_t Before = Form->Draws;
    XResizeWindow(Other, W.WindowNumber(), NewW, NewH);
    XSync(Other, False);
    ASSERT_TRUE(Pump([&] { return Form->Draws > Before && Form->GetClientSize().CX == int32_t(NewW); }));
    ExpectShown(NewW, NewH);
  }
  Form->Image = nullptr;
}

// A drawn form given a half-transparent overlay asks for translucency: in
// the server's 32-bit window the renderer's pixels carry alpha 255 (a
// compositing manager shows the form opaque, only the window's opacity
// applied), and the overlay's are their blend with what the form drew.
TEST_F(X11DrawFormTest, AnOverlayOverADrawnFormIsBlendedAndTheFormStaysOpaque) {
  Form = New<TX11DrawForm>(true);
  platform::Window& W = Win();
  W.SetFrame(W.ContentRectForFrameRect(platform::CGRectMake(100, 300, 200, 150)), true);
  Form->Show();
  ASSERT_TRUE(Pump([&] { return W.IsKeyWindow() && Form->Draws > 0; }));
  auto* Bmp = New<TDirectBitmap>(8, 4, pfA8R8G8B8);
  for (int32_t Y = 0; Y < 4; ++Y)
    for (int32_t X = 0; X < 8; ++X) Bmp->Pixels32[size_t(Y)][size_t(X)] = {0, 0, 255, 128};  // half red
  EXPECT_TRUE(Form->Controller->SetOverlayImage(Bmp, 0));
  Free(Bmp);
  XVisualInfo Info{};
  const int Depth = XMatchVisualInfo(Other, DefaultScreen(Other), 32, TrueColor, &Info)
                        ? 32
                        : DefaultDepth(Other, DefaultScreen(Other));
  XWindowAttributes A{};
  ASSERT_TRUE(Pump([&] {
    return XGetWindowAttributes(Other, W.WindowNumber(), &A) && A.map_state == IsViewable && A.depth == Depth;
  }));
  const unsigned long Mask = Depth == 32 ? 0xFFFFFFFFul : 0xFFFFFFul;
  // The form's grey, and the overlay's blend at the bottom-left: 255 * 128 /
  // 255 + 128 * 127 / 255 red, 128 * 127 / 255 green and blue.
  const struct {
    int X, Y;
    unsigned long Want;
  } Pixels[] = {{2, 2, 0xFF808080ul}, {3, A.height - 2, 0xFFC04040ul}, {9, A.height - 2, 0xFF808080ul}};
  // The window made again shows them once its exposure is answered (a window
  // manager maps it again in its own time).
  kxtest::XImagePtr I;
  Pump([&] {
    I = kxtest::ReadWindow(Other, W.WindowNumber(), 0, 0, uint32_t(A.width), uint32_t(A.height));
    for (const auto& P : Pixels)
      if (!I || (XGetPixel(I.get(), P.X, P.Y) & Mask) != (P.Want & Mask)) return false;
    return true;
  });
  ASSERT_NE(I, nullptr);
  for (const auto& P : Pixels) EXPECT_EQ(XGetPixel(I.get(), P.X, P.Y) & Mask, P.Want & Mask) << P.X << ", " << P.Y;
}

}  // namespace
