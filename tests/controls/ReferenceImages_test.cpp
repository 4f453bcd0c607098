// Reference images: every case builds controls in a self-drawn window of the
// headless backend (DejaVu pinned, backing scales 1 and 2, light and dark
// styles), paints the window once, reads the presented frame back and
// compares it byte for byte with tests/data/reference/<case>_<theme>_<n>x.png.
//
// A mismatch fails and writes the frame and a difference image (differing
// pixels red, the rest the frame faded) into reference-actual/ of the build
// tree, naming both in the failure. A missing reference fails too. The
// references are rewritten only on request: KX_UPDATE_REFERENCES=1
// scripts/test. Nothing here depends on time: hover is set, not animated.
//
// Later control modules add their cases to the table at the end.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxCommFrameControls.h"
#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameCaption.h"
#include "Src/Composite/Controls/kxFrameCaptionUtils.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "Src/Composite/Controls/kxFrameControls.h"
#include "app/kxForms.h"
#include "drawing/kxControlStylesUtils.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxImageTextElement.h"
#include "platform/Png.h"
#include "tests/drawing/DrawFormTestKit.h"

namespace {

// What a case builds on: the window's background panel (dialog colour),
// whose ScaleX turns design units into pixels.
using TBuildCase = std::function<void(TFramePanel* Back)>;

struct TReferenceCase {
  const char* Name;
  int32_t Width, Height;  // design units
  TBuildCase Build;
};

// The window's frame device: text from the font services, nothing recorded.
class TReferenceDevice : public TFrameDevice {
  KX_CLASS(TReferenceDevice, TFrameDevice)
 public:
  void Create(float Scale) { TFrameDevice::Create(96.0f * Scale, 96.0f * Scale); }
  void SetTicking(bool) override {}
  TPoint GetScreenOrigin(TDrawFrame*) override { return {0, 0}; }
  void InvalidateRect(const TRect&) override {}
  TTextElement* CreateTextElement(const UnicodeString& Text, int32_t Start, int32_t Count, const TFontParams& Font,
                                  int32_t Flags) override {
    return NewImageTextElement(Text, Start, Count, Font, Flags);
  }
  void GetFontSize(TFontSize& Size, const TFontParams& Font) override { QueryFontSize(Size, Font); }
};

class TReferenceRoot : public TFrameControl {
  KX_CLASS(TReferenceRoot, TFrameControl)
 public:
  TControlStyles* GetStyles() override { return Styles; }
  TControlStyles* Styles = nullptr;  // not owned
};

// A W x H image: a diagonal colour ramp whose alpha falls from 255 at the
// left to 0 at the right, with an opaque frame.
TImage* MakeRampImage(int32_t W, int32_t H) {
  auto* B = New<TDirectBitmap>(W, H, pfA8R8G8B8);
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      TFColorA& P = B->Pixels32[size_t(Y)][size_t(X)];
      const bool Edge = X == 0 || Y == 0 || X == W - 1 || Y == H - 1;
      P = {uint8_t(255 * X / W), uint8_t(255 * Y / H), 200, uint8_t(Edge ? 255 : 255 - 255 * X / W)};
    }
  return ImageFromBitmapFunc(B, true, u"ramp");
}

TFrameCaption* AddCaption(TFramePanel* Back, int32_t X, int32_t Y, int32_t W, int32_t H, const UnicodeString& Text) {
  TFrameCaption* C = CreateFrameCaption(Back->CreateChildFrame(), u"caption");
  C->SetBounds({Back->ScaleX(X), Back->ScaleY(Y), Back->ScaleX(X + W), Back->ScaleY(Y + H)});
  C->SetText(Text);
  return C;
}

const UnicodeString HebrewText = u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD \u05D5\u05DE\u05D4 "
                                 u"\u05E9\u05DC\u05D5\u05DE\u05DA \u05D4\u05D9\u05D5\u05DD";

void AddLink(TFramePanel* Back, bool Hovered) {
  TFrameCaption* C = AddCaption(Back, 4, 4, 120, 18, u"www.example.com");
  THyperlinkHelper* H = GetHyperlinkHelper(C);
  H->SetHovered(Hovered);
}

const std::vector<TReferenceCase>& Cases() {
  static const std::vector<TReferenceCase> Table = {
      {"caption_fits", 160, 26, [](TFramePanel* B) { AddCaption(B, 4, 4, 152, 18, u"Remove all settings"); }},
      {"caption_cut_ltr", 100, 26,
       [](TFramePanel* B) { AddCaption(B, 4, 4, 80, 18, u"Remove all settings of the program"); }},
      {"caption_cut_rtl", 100, 26, [](TFramePanel* B) { AddCaption(B, 4, 4, 80, 18, HebrewText); }},
      {"caption_ellipsis_only", 30, 26, [](TFramePanel* B) { AddCaption(B, 4, 4, 5, 18, u"Remove"); }},
      {"link_rest", 130, 26, [](TFramePanel* B) { AddLink(B, false); }},
      {"link_hovered", 130, 26, [](TFramePanel* B) { AddLink(B, true); }},
      {"link_disabled", 130, 26,
       [](TFramePanel* B) {
         AddLink(B, true);
         B->SetEnabled(false);
       }},
      {"panel_color_text", 120, 40,
       [](TFramePanel* B) {
         TFramePanel* P = CreateFramePanel(B->CreateChildFrame(), u"p");
         P->SetBounds({B->ScaleX(4), B->ScaleY(4), B->ScaleX(116), B->ScaleY(36)});
         P->SetColor(0xFF3070B0u);
         P->SetText(u"Panel text");
       }},
      {"panel_image_text", 120, 40,
       [](TFramePanel* B) {
         TFramePanel* P = CreateFramePanel(B->CreateChildFrame(), u"p");
         P->SetBounds({B->ScaleX(4), B->ScaleY(4), B->ScaleX(116), B->ScaleY(36)});
         P->SetBackImage(MakeRampImage(24, 12), true);
         P->SetTextAlign(ha_Left);
         P->SetText(u"Tiled");
       }},
      {"image_disabled", 60, 40,
       [](TFramePanel* B) {
         TFrameImage* I = CreateFrameImage(B->CreateChildFrame());
         I->SetImage(MakeRampImage(24, 16), true, ism_ResetTransformAndAutoSize);
         I->SetPosition(B->ScaleX(4), B->ScaleY(4));
         I->FitToDeviceScale(false);
         TFrameImage* D = CreateFrameImage(B->CreateChildFrame());
         D->SetImage(MakeRampImage(24, 16), true, ism_ResetTransformAndAutoSize);
         D->SetPosition(B->ScaleX(32), B->ScaleY(4));
         D->FitToDeviceScale(false);
         D->SetEnabled(false);
       }},
  };
  return Table;
}

std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream F(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
}

bool WriteBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::error_code Ec;
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path(), Ec);
  std::ofstream F(Path, std::ios::binary | std::ios::trunc);
  F.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
  return bool(F);
}

bool WritePng(const std::string& Path, const platform::PngImage& I) {
  std::vector<uint8_t> Bytes;
  return platform::EncodePng(I.Rgba.data(), I.Width, I.Height, size_t(I.Width) * 4, Bytes) && WriteBytes(Path, Bytes);
}

// Differing pixels opaque red; the others the actual pixel at a quarter alpha.
platform::PngImage Difference(const platform::PngImage& Actual, const platform::PngImage& Want) {
  platform::PngImage D = Actual;
  for (size_t I = 0; I + 3 < D.Rgba.size(); I += 4) {
    const bool Same = Want.Width == Actual.Width && Want.Height == Actual.Height &&
                      std::equal(D.Rgba.begin() + std::ptrdiff_t(I), D.Rgba.begin() + std::ptrdiff_t(I + 4),
                                 Want.Rgba.begin() + std::ptrdiff_t(I));
    if (Same) {
      D.Rgba[I + 3] = uint8_t(D.Rgba[I + 3] / 4);
    } else {
      D.Rgba[I] = 255;
      D.Rgba[I + 1] = 0;
      D.Rgba[I + 2] = 0;
      D.Rgba[I + 3] = 255;
    }
  }
  return D;
}

class ReferenceImagesTest : public kxtest::DrawFormTest {
 protected:
  // Styles and their cached states are made before the tests count objects.
  static void SetUpTestSuite() {
    (void)SharedStyleRaster();
    // Pixel converters are made on first use and kept with their formats.
    for (TPixelFormat* F : {pfA8R8G8B8, pfR8G8B8, pfA8R8G8B8Premul, pfA8}) (void)GetPixelConverter(F, F);
    StyleDevice = New<TReferenceDevice>(1.0f);
    for (int32_t Theme = 0; Theme < 2; ++Theme)
      for (int32_t S = 1; S <= 2; ++S) {
        StyleDevice->ScaleX = StyleDevice->ScaleY = 96.0f * float(S);
        Styles[Theme][S - 1] = New<TControlStyles>(GetStylesStore(Theme), StyleDevice);
      }
  }
  static void TearDownTestSuite() {
    for (auto& T : Styles)
      for (TControlStyles*& S : T) Free(std::exchange(S, nullptr));
    Free(std::exchange(StyleDevice, nullptr));
  }

  // The case painted at Theme (0 light, 1 dark) and Scale, as RGBA.
  platform::PngImage Render(const TReferenceCase& Case, int32_t Theme, int32_t Scale) {
    Windows.BackingScale = Scale;
    const uint8_t OldDark = DarkTheme;
    DarkTheme = uint8_t(Theme);
    kxtest::TTestDrawForm* F = MakeForm(Case.Width * Scale, Case.Height * Scale);
    TReferenceDevice* Device = New<TReferenceDevice>(float(Scale));
    TDrawFrame* RootFrame = Device->CreateRootFrame();
    TReferenceRoot* Root = New<TReferenceRoot>(RootFrame);
    Root->Styles = Styles[Theme][Scale - 1];
    Root->SetSize(Root->ScaleX(Case.Width), Root->ScaleY(Case.Height));
    TFramePanel* Back = CreateFramePanel(Root->CreateChildFrame(), u"back");
    Back->SetSize(Root->Width, Root->Height);
    Back->SetColor(Root->Styles->DialogColor);
    Case.Build(Back);
    F->OnDraw = [&](TDevDrawSurface* S) {
      Device->UpdateRegions(RootFrame, {0, 0}, S->ClipRect);
      Device->PaintFrames(S, RootFrame, {0, 0}, S->ClipRect);
    };
    F->Paint({0, 0, 0, 0});
    platform::PngImage Out;
    const auto& Sink = this->Sink(F);
    Out.Width = int32_t(Sink.FrameWidth());
    Out.Height = int32_t(Sink.FrameHeight());
    Out.Rgba = Sink.ReadFrame();
    for (size_t I = 0; I + 3 < Out.Rgba.size(); I += 4) std::swap(Out.Rgba[I], Out.Rgba[I + 2]);  // BGRA
    F->OnDraw = nullptr;
    Root->Release();
    Device->Release();
    Forget(F);
    Free(F);
    FreeEngine();
    FreeScreen();
    FreePendingHandlers();
    DarkTheme = OldDark;
    return Out;
  }

  static inline TReferenceDevice* StyleDevice = nullptr;
  static inline TControlStyles* Styles[2][2] = {};
};

TEST_F(ReferenceImagesTest, EveryCaseMatchesItsReference) {
  const bool Update = [] {
    const char* V = std::getenv("KX_UPDATE_REFERENCES");
    return V && std::string(V) == "1";
  }();
  const std::string RefDir = std::string(KX_SOURCE_DIR) + "/tests/data/reference/";
  const std::string OutDir = std::string(KX_REFERENCE_OUT_DIR) + "/";
  for (const TReferenceCase& C : Cases())
    for (int32_t Theme = 0; Theme < 2; ++Theme)
      for (int32_t Scale = 1; Scale <= 2; ++Scale) {
        const std::string Name =
            std::string(C.Name) + (Theme ? "_dark_" : "_light_") + std::to_string(Scale) + "x.png";
        const platform::PngImage Actual = Render(C, Theme, Scale);
        ASSERT_EQ(Actual.Width, C.Width * Scale) << Name;
        ASSERT_EQ(Actual.Height, C.Height * Scale) << Name;
        if (Update) {
          EXPECT_TRUE(WritePng(RefDir + Name, Actual)) << RefDir + Name;
          continue;
        }
        platform::PngImage Want;
        const std::vector<uint8_t> Bytes = ReadBytes(RefDir + Name);
        const bool Read = !Bytes.empty() && platform::DecodePng(Bytes, int64_t(1) << 24, 4096, Want);
        if (Read && Want.Width == Actual.Width && Want.Height == Actual.Height && Want.Rgba == Actual.Rgba) continue;
        const std::string ActualPath = OutDir + Name, DiffPath = OutDir + "diff_" + Name;
        WritePng(ActualPath, Actual);
        if (Read) WritePng(DiffPath, Difference(Actual, Want));
        ADD_FAILURE() << Name << (Read ? " differs from its reference" : " has no readable reference")
                      << "; actual: " << ActualPath << (Read ? "; difference: " + DiffPath : std::string())
                      << " (KX_UPDATE_REFERENCES=1 scripts/test rewrites the references)";
      }
}

}  // namespace
