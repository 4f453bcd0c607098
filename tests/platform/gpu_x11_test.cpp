// The X11 drawable under a virtual X server: frames a GpuView presents into
// an X11 view read back from the server exactly as the headless sink keeps
// them, through MIT-SHM and through plain puts, again after the window was
// unmapped and mapped (Expose), and a refused segment attach falls back
// without an X error reaching the application's log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/App.h"
#include "platform/PlatformLayer.h"
#include "platform/View.h"
#include "platform/Window.h"
#include "platform/gpu/GpuView.h"
#include "platform/x11/X11App.h"
#include "platform/x11/X11Drawable.h"
#include "platform/x11/X11Visual.h"
#include "tests/TestSupport.h"
#include "tests/platform/GpuTestSupport.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other names.
#include <X11/Xproto.h>

#include "tests/X11TestSupport.h"

// After Xlib, which they need.
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>

namespace {

using namespace gputest;
using platform::X11ShmMode;

// The drawable mode while it lives.
class ShmModeGuard {
 public:
  explicit ShmModeGuard(X11ShmMode Mode) : FOld(platform::CurrentX11ShmMode()) { platform::SetX11ShmMode(Mode); }
  ~ShmModeGuard() { platform::SetX11ShmMode(FOld); }

 private:
  X11ShmMode FOld;
};

// One frame of a seeded scene into View: the clear colour, translucent
// solid fills, premultiplied textured quads at 1:1 and one scaled bilinear.
void RenderFrame(GpuView& View, uint32_t Seed) {
  std::mt19937 Rng(Seed);
  auto Byte = [&] { return uint8_t(Rng() & 0xFF); };
  auto Unit = [&] { return float(Rng() % 1001) / 1000.0f; };
  const uint32_t W = View.DrawableWidth(), H = View.DrawableHeight();
  View.Clear = {Unit(), Unit(), Unit(), 1};
  const auto Over = Attachment(PixelFormatBGRA8Unorm, true, BlendFactorOne, BlendFactorOneMinusSourceAlpha,
                               BlendFactorOne, BlendFactorOneMinusSourceAlpha);
  auto Fill = MakePipeline(ShaderTexts::RendererFillText,
                           Attachment(PixelFormatBGRA8Unorm, true, BlendFactorSourceAlpha,
                                      BlendFactorOneMinusSourceAlpha, BlendFactorOne, BlendFactorOneMinusSourceAlpha));
  auto Textured = MakePipeline(ShaderTexts::RendererPresentText, Over);
  ASSERT_TRUE(Fill && Textured);
  auto Tex = MakeTexture(24, 16);
  std::vector<uint8_t> Texels(24 * 16 * 4);
  for (size_t I = 0; I < Texels.size(); I += 4) {
    const uint8_t A = Byte();
    for (int C = 0; C < 3; ++C) Texels[I + C] = uint8_t(Byte() % (A + 1));  // premultiplied
    Texels[I + 3] = A;
  }
  Tex->ReplaceRegion(MakeRegion(0, 0, 24, 16), 0, Texels.data(), 24 * 4);
  SamplerDescriptor SD;
  SD.MinFilter = SD.MagFilter = SamplerMinMagFilterLinear;
  auto Linear = View.GetDevice()->NewSamplerState(SD);

  std::vector<DrawCall> Calls;
  for (int I = 0; I < 6; ++I) {
    const float X = float(Rng() % W), Y = float(Rng() % H);
    const float Colour[4] = {Unit(), Unit(), Unit(), Unit()};
    Calls.emplace_back(Fill, PixelQuad(X, Y, X + float(Rng() % 60 + 1), Y + float(Rng() % 40 + 1), W, H, Colour));
  }
  const float White[4] = {1, 1, 1, 1};
  for (int I = 0; I < 4; ++I) {
    const float X = float(Rng() % W), Y = float(Rng() % H);
    DrawCall C(Textured, PixelQuad(X, Y, X + 24, Y + 16, W, H, White));
    C.Tex = Tex, C.Sampler = Linear;
    Calls.push_back(C);
  }
  DrawCall Scaled(Textured, PixelQuad(5, 7, 5 + 36, 7 + 24, W, H, White));
  Scaled.Tex = Tex, Scaled.Sampler = Linear;
  Calls.push_back(Scaled);

  auto Queue = View.GetDevice()->NewCommandQueue();
  auto CB = Queue->NewCommandBuffer();
  auto D = View.CurrentDrawable();
  ASSERT_TRUE(D);
  RenderEncoder* E = CB->RenderCommandEncoder(View.CurrentRenderPassDescriptor());
  const uint32_t Size[2] = {W, H};
  for (const DrawCall& C : Calls) {
    E->SetRenderPipelineState(C.Pipeline);
    E->SetVertexBytes(C.Vertices.data(), C.Vertices.size() * sizeof(Vertex), 0);
    E->SetVertexBytes(Size, sizeof(Size), 1);
    E->SetFragmentTexture(C.Tex, 0);
    E->SetFragmentSamplerState(C.Sampler, 0);
    E->DrawPrimitives(C.Type, 0, uint32_t(C.Vertices.size()));
  }
  E->EndEncoding();
  CB->PresentDrawable(D);
  CB->Commit();
  CB->WaitUntilCompleted();
  ASSERT_EQ(CB->Error(), 0) << CB->ErrorDescription();
}

// The same frame rendered headless (packed BGRA rows).
std::vector<uint8_t> HeadlessFrame(uint32_t W, uint32_t H, uint32_t Seed) {
  auto Sink = std::make_shared<HeadlessFrameSink>();
  auto View = GpuView::Make(Device::CreateSystemDefaultDevice(), Sink);
  View->SetDrawableSize(W, H);
  RenderFrame(*View, Seed);
  const auto& F = Sink->ReadFrame();
  return {F.begin(), F.end()};
}

class GpuX11Test : public kxtest::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    // Content at (100, 100) points, 240 x 180; the view at (20, 10) inside
    // it, 160 x 120: root pixels (140, 800 - 280 + 50).
    Win = platform::Window::Create(platform::CGRectMake(100, 100, 240, 180), platform::WindowStyleTitled);
    Show();
  }
  void TearDown() override {
    Win.reset();
    X11Test::TearDown();
  }
  void Show() {
    Win->MakeKeyAndOrderFront();
    EXPECT_TRUE(Pump([&] { return Win->IsKeyWindow(); }));
  }
  // The view of 160 x 120 points at (20, 10) in the content, on top.
  std::shared_ptr<platform::View> NewSubview() {
    auto V = platform::View::Create(platform::CGRectMake(20, 10, 160, 120));
    Win->ContentView().AddSubview(V);
    return V;
  }
  // "" when the window shows Frame (W x H BGRA) at (X0, Y0) in its pixels,
  // else the first pixel that differs. A depth-24 window keeps no alpha, so
  // the fourth byte is not compared.
  std::string Difference(const std::vector<uint8_t>& Frame, uint32_t W, uint32_t H, int X0 = 20, int Y0 = 50) {
    const kxtest::XImagePtr I = kxtest::ReadWindow(D, Win->WindowNumber(), X0, Y0, W, H);
    return I ? kxtest::FrameDifference(*I, Frame, W, H) : "no image";
  }

  std::shared_ptr<platform::Window> Win;
  Programs Registered;
};

TEST_F(GpuX11Test, FramesReadBackAsRenderedHeadlessThroughEveryPutPathAlsoAfterUnmapAndMap) {
  struct Case {
    X11ShmMode Mode;
    const char* Name;
  };
  const Case Cases[] = {{X11ShmMode::Auto, "MIT-SHM"}, {X11ShmMode::Off, "XPutImage"},
                        {X11ShmMode::FailAttach, "refused attach"}};
  uint32_t Seed = 1;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    ShmModeGuard Mode(C.Mode);
    // A fresh view per case, over the last: its drawable picks the path
    // when made.
    auto Sub = NewSubview();
    auto Sink = Sub->FrameSink();
    ASSERT_TRUE(Sink);
    auto View = GpuView::Make(Device::CreateSystemDefaultDevice(), Sink);
    // Three frames of the full size (the first goes over the connection, the
    // second makes the segment, the third rewrites a segment the server read
    // for the second), then two of a smaller one (over the connection, then
    // a new segment).
    const uint32_t Sizes[5][2] = {{160, 120}, {160, 120}, {160, 120}, {100, 80}, {100, 80}};
    for (const auto& S : Sizes) {
      View->SetDrawableSize(S[0], S[1]);
      RenderFrame(*View, ++Seed);
      const std::vector<uint8_t> Want = HeadlessFrame(S[0], S[1], Seed);
      EXPECT_EQ(Sub->Image(), Want) << "the frame is the view's retained image";
      EXPECT_EQ(Difference(Want, S[0], S[1]), "") << "frame " << Seed;
    }
    const std::vector<uint8_t> Last = HeadlessFrame(100, 80, Seed);
    // While the window is away, another colour fills the root under it: the
    // window maps showing that until Expose puts the retained image again.
    Win->OrderOut();
    Pump([] { return false; }, 5);
    GC G = XCreateGC(D, DefaultRootWindow(D), 0, nullptr);
    XSetForeground(D, G, 0x123456);
    XFillRectangle(D, DefaultRootWindow(D), G, 0, 0, 1280, 800);
    XFreeGC(D, G);
    Show();
    EXPECT_TRUE(Pump([&] { return Difference(Last, 100, 80).empty(); })) << Difference(Last, 100, 80);
  }
}

TEST_F(GpuX11Test, ARefusedAttachFallsBackAndTrapsOnlyItsOwnError) {
  std::vector<uint8_t> Pixels(30 * 20 * 4);
  for (size_t I = 0; I < Pixels.size(); ++I) Pixels[I] = uint8_t(I * 7 + 3);
  const unsigned long Xid = Win->WindowNumber();
  {
    // The first image of a size goes over the connection; the second of the
    // same size makes the segment. A new size goes over the connection again.
    ShmModeGuard Mode(X11ShmMode::Auto);
    platform::X11Drawable Shared(D, Xid);
    struct Step {
      uint32_t W, H;
      bool Shm;
      int32_t PlainPuts, ShmPuts;
    };
    const Step Steps[] = {{30, 20, false, 1, 0}, {30, 20, true, 1, 1}, {20, 30, false, 2, 1}, {20, 30, true, 2, 2}};
    for (const Step& S : Steps) {
      SCOPED_TRACE(std::to_string(S.W) + " x " + std::to_string(S.H) + (S.Shm ? ", segment" : ", connection"));
      std::reverse(Pixels.begin(), Pixels.end());
      Shared.Update(Pixels.data(), S.W, S.H, S.W * 4);
      EXPECT_EQ(Shared.UsesShm(), S.Shm) << "a local server with MIT-SHM";
      EXPECT_EQ(Shared.PlainPuts(), S.PlainPuts);
      EXPECT_EQ(Shared.ShmPuts(), S.ShmPuts);
      EXPECT_EQ(Difference(Pixels, S.W, S.H, 0, 0), "");
    }
  }
  {
    ShmModeGuard Mode(X11ShmMode::Off);
    platform::X11Drawable Plain(D, Xid);
    for (int I = 0; I < 2; ++I) Plain.Update(Pixels.data(), 30, 20, 30 * 4);
    EXPECT_FALSE(Plain.UsesShm());
  }
  kxtest::StdOutCapture Out;
  ShmModeGuard Mode(X11ShmMode::FailAttach);
  // An error of an earlier request still reaches the log; the attach's own
  // does not.
  ::Window Gone = XCreateSimpleWindow(D, DefaultRootWindow(D), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(D, Gone);
  XMapWindow(D, Gone);
  platform::X11Drawable Refused(D, Xid);
  std::reverse(Pixels.begin(), Pixels.end());
  Refused.Update(Pixels.data(), 30, 20, 30 * 4);
  std::rotate(Pixels.begin(), Pixels.begin() + 4, Pixels.end());
  Refused.Update(Pixels.data(), 30, 20, 30 * 4);  // the second of its size: the attach is tried
  EXPECT_FALSE(Refused.UsesShm());
  EXPECT_EQ(Refused.PlainPuts(), 2);
  EXPECT_EQ(Difference(Pixels, 30, 20, 0, 0), "") << "put with XPutImage";
  XSync(D, False);
  ASSERT_EQ(X11->ErrorCount(), Errors + 1);
  Errors = X11->ErrorCount();
  const std::vector<std::string> Lines = Out.Lines();
  ASSERT_EQ(Lines.size(), 1u);
  EXPECT_NE(Lines[0].find("request " + std::to_string(X_MapWindow) + ".0"), std::string::npos) << Lines[0];
}

// A frame larger than the bands it is sent in (and than XPutImage's 256 KiB
// ones) shows in one update: the window's damage comes as the whole frame,
// not a band at a time (a window partly drawn).
TEST_F(GpuX11Test, AFrameAboveXPutImagesBandsShowsInOneUpdate) {
  constexpr uint32_t W = 400, H = 300;  // 480,000 bytes: a big request
  Display* Watch = XOpenDisplay(DisplayString(D));
  ASSERT_TRUE(Watch);
  int DamageEvent = 0, DamageError = 0;
  ASSERT_TRUE(XDamageQueryExtension(Watch, &DamageEvent, &DamageError));
  XSetWindowAttributes A{};
  A.override_redirect = True;
  A.background_pixmap = None;  // nothing drawn but the frame
  // The application's window visual, as its own windows have it.
  const platform::X11WindowVisual Chosen = platform::WindowVisualOf(D);
  unsigned long Mask = CWOverrideRedirect | CWBackPixmap;
  if (!Chosen.IsDefault) {
    A.colormap = Chosen.Colormap;
    A.border_pixel = 0;
    Mask |= CWColormap | CWBorderPixel;
  }
  const ::Window Big = XCreateWindow(D, DefaultRootWindow(D), 0, 0, W, H, 0, Chosen.Depth, InputOutput,
                                     static_cast<Visual*>(Chosen.Visual), Mask, &A);
  XMapWindow(D, Big);
  XSync(D, False);
  const Damage G = XDamageCreate(Watch, Big, XDamageReportRawRectangles);
  XSync(Watch, False);
  std::mt19937 Rng(9);
  std::vector<uint8_t> Frame(size_t(W) * H * 4);
  for (uint8_t& B : Frame) B = uint8_t(Rng());
  {
    platform::X11Drawable Dr(D, Big);
    Dr.Update(Frame.data(), W, H, W * 4);  // the first of its size: over the connection
    EXPECT_FALSE(Dr.UsesShm());
    XSync(D, False);
    const kxtest::XImagePtr I = kxtest::ReadWindow(D, Big, 0, 0, W, H);
    ASSERT_TRUE(I);
    EXPECT_EQ(kxtest::FrameDifference(*I, Frame, W, H), "");
  }
  XSync(Watch, False);
  std::vector<XRectangle> Updates;
  while (XPending(Watch) > 0) {
    XEvent E;
    XNextEvent(Watch, &E);
    if (E.type == DamageEvent + XDamageNotify) Updates.push_back(reinterpret_cast<XDamageNotifyEvent&>(E).area);
  }
  // The server may report the window's exposure with the first drawing as
  // well: every report is the whole frame, where bands would show as parts.
  ASSERT_FALSE(Updates.empty());
  for (const XRectangle& R : Updates) {
    EXPECT_EQ(R.x, 0);
    EXPECT_EQ(R.y, 0);
    EXPECT_EQ(R.width, W);
    EXPECT_EQ(R.height, H);
  }
  XDamageDestroy(Watch, G);
  XCloseDisplay(Watch);
  XDestroyWindow(D, Big);
  XSync(D, False);
}

// Seeded frames changing a caret, small boxes, large boxes or nothing, put
// through one drawable into the window, sometimes with the completions taken
// from the event stream and sometimes with an Expose's put between them:
// after each step the window shows exactly the latest frame, as a whole put
// would, through both the plain puts past a busy segment and the shared
// puts of large boxes.
TEST_F(GpuX11Test, BoxPutsShowEveryFrameExactlyAsAWholePutWould) {
  ShmModeGuard Mode(X11ShmMode::Auto);
  constexpr uint32_t W = 200, H = 150;
  std::mt19937 Rng(55);
  std::vector<uint8_t> Frame(size_t(W) * H * 4);
  for (uint8_t& B : Frame) B = uint8_t(Rng());
  auto Paint = [&](uint32_t X0, uint32_t Y0, uint32_t BW, uint32_t BH) {
    const uint32_t Colour = uint32_t(Rng());
    for (uint32_t Y = Y0; Y < std::min(H, Y0 + BH); ++Y)
      for (uint32_t X = X0; X < std::min(W, X0 + BW); ++X) std::memcpy(&Frame[(size_t(Y) * W + X) * 4], &Colour, 4);
  };
  platform::X11Drawable Dr(D, Win->WindowNumber());
  Dr.Update(Frame.data(), W, H, W * 4);
  Dr.Update(Frame.data(), W, H, W * 4);  // the second of its size makes the segment
  ASSERT_TRUE(Dr.UsesShm());
  const int CompletionType = XShmGetEventBase(D) + ShmCompletion;
  bool CaretOn = false;
  for (int Step = 0; Step < 80; ++Step) {
    SCOPED_TRACE(Step);
    switch (Rng() % 5) {
      case 0:  // the caret's phase
        CaretOn = !CaretOn;
        for (uint32_t Y = 20; Y < 40; ++Y) std::memset(&Frame[(size_t(Y) * W + 30) * 4], CaretOn ? 0xFF : 0x38, 4);
        break;
      case 1: Paint(Rng() % W, Rng() % H, Rng() % 40 + 1, Rng() % 40 + 1); break;
      case 2: Paint(Rng() % 40, Rng() % 30, 150, 110); break;  // over the small put's limit
      case 3: break;                                            // nothing changed
      default: Paint(Rng() % W, Rng() % H, 1, 1); break;
    }
    Dr.Update(Frame.data(), W, H, W * 4);
    if (Rng() % 4 == 0) Dr.Put();  // an Expose
    ASSERT_EQ(Difference(Frame, W, H, 0, 0), "");
    if (Rng() % 2 == 0) {
      // The pump's part: the completions that arrived go to the drawable.
      XEvent E;
      while (XCheckTypedEvent(D, CompletionType, &E)) EXPECT_TRUE(platform::X11Drawable::TakeCompletion(&E));
      EXPECT_EQ(Dr.PutsPending(), 0);
    }
  }
  EXPECT_GT(Dr.PlainPuts(), 10);
  EXPECT_GT(Dr.ShmPuts(), 10);
}

}  // namespace
