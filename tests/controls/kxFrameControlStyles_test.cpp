/*
 * Checks that style objects built from a theme store carry the store's colours, that a device's
 * resolution becomes a pair of scale factors, and that the checkerboard image is made once and
 * then kept. The first three tests use the stores of the built-in themes, while the last writes a
 * store as text so that it can leave keys out. Colours appear both as 0xAARRGGBB words and as RGB
 * triples, and ExtractRGB turns the first form into the second.
 */
#include "Src/Composite/Controls/kxFrameControlStyles.h"

#include <gtest/gtest.h>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "core/kxLists.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "services/kxIni.h"
#include "tests/controls/StylesTestKit.h"
#include "tests/drawing/FrameTestKit.h"

namespace {

using kxtest::StoreOf;
using kxtest::StylesTest;

TEST_F(StylesTest, ControlStylesOfTheBuiltInThemes) {
  struct TCase {
    int32_t Theme;
    TColor Frame, Back, Shadow3D, Dialog, Shade, Tint;
    TFColor Link;
  };
  const TCase Cases[] = {
      {0, 0xFF101010u, 0xFFF0F0F0u, 0xFF969696u, 0xFFFBFBFBu, 0xFFC3C3C3u, 0xFF64AAD2u, {0x7E, 0x56, 0x10}},
      {1, 0xFFF0F0F0u, 0xFF383838u, 0xFF828282u, 0xFF2F2F2Fu, 0xFF131313u, 0xFF949494u, {0xE0, 0xA5, 0x5A}},
  };
  for (const TCase& C : Cases) {
    TRef<TColorStyles> S = MakeRef<TColorStyles>(GetStylesStore(C.Theme), 1.0f);
    EXPECT_EQ(S->FrameColor, C.Frame) << C.Theme;
    EXPECT_EQ(S->BackColor, C.Back) << C.Theme;
    EXPECT_EQ(S->Shadow3D, C.Shadow3D) << C.Theme;
    EXPECT_EQ(S->DialogColor, C.Dialog) << C.Theme;
    EXPECT_EQ(S->ShadeColor, C.Shade) << C.Theme;
    EXPECT_EQ(S->TintColor, C.Tint) << C.Theme;
    EXPECT_EQ(S->LinkFont.Colors.Color, C.Link) << C.Theme;
    EXPECT_EQ(S->DialogLinkFont.Colors.Color, C.Link) << C.Theme;
    EXPECT_EQ(S->DialogLinkFont.Colors.Background, ExtractRGB(C.Dialog)) << C.Theme;
    EXPECT_EQ(S->DefaultFont.Colors.Color, ExtractRGB(C.Frame)) << C.Theme;
    EXPECT_EQ(S->InfoBackColor, 0xFFFFFFE0u);
    EXPECT_EQ(S->SelBackColor, C.Theme ? 0xFF0078D7u : 0xFF1080C0u);
    EXPECT_EQ(S->TextFrameColor, StyleRampColor(S->Store, 0.8f)) << "\"framecolor\" of txt.def";
  }
}

TEST_F(StylesTest, DeviceScaleCachesTheScaledStates) {
  // 144 and 192 divided by the base resolution of 96 give 1.5 and 2.0. The two axes differ so that
  // the DefState check below shows which one the state takes: the horizontal 1.5.
  TRef<kxtest::TRecordingDevice> Device = MakeRef<kxtest::TRecordingDevice>();
  Device->ScaleX = 144;
  Device->ScaleY = 192;
  TStylesStore* Store = GetStylesStore(0);
  TRef<TControlStyles> S = MakeRef<TControlStyles>(Store, Device.Get());
  EXPECT_EQ(S->ScaleX, 1.5);
  EXPECT_EQ(S->ScaleY, 2.0);
  EXPECT_EQ(S->DefState->Scale, 1.5f);
  EXPECT_NE(S->DefState->Generator, nullptr);
  // The key ends in the scale as a percentage, 1.5 giving 150, and its value is the index of the
  // cached state in Store->States.
  TIniItem* K = TIniList::FindKey(Store->DefObject, u"%idx150");
  ASSERT_NE(K, nullptr);
  EXPECT_EQ(Store->States->GetItem(TIniItem::ReadInteger(K, -1)), S->DefState);
  EXPECT_EQ(S->GetStyleState(u"default", u"def"), S->DefState);
  EXPECT_EQ(S->GetStyleItem(u"scroll"), Store->GetItem(u"scroll"));
  EXPECT_FALSE(S->IsDark());
  TImage* Icon = S->GetIcon(u"Check", 13, 13, 0xFF000000u, 0);
  EXPECT_NE(Icon, nullptr);
  // The icon is given back here by the caller, whereas the pattern image in the next test stays
  // with its styles object and is not released.
  ReleaseImage(Icon);
}

TEST_F(StylesTest, PatternIsASinglePixelCheckerboardKeptUntilDisposal) {
  TRef<kxtest::TRecordingDevice> Device = MakeRef<kxtest::TRecordingDevice>();
  TRef<TControlStyles> S = MakeRef<TControlStyles>(GetStylesStore(0), Device.Get());
  TImage* P = S->GetPatternImage();
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(S->GetPatternImage(), P);
  TBitmap* B = P->GetBitmap();
  EXPECT_EQ(B->GetWidth(), 32);
  EXPECT_EQ(B->GetHeight(), 32);
  // Reading two pixels of two rows is enough to show the pattern: (0,0) and (1,1) are opaque,
  // (1,0) and (0,1) fully transparent.
  std::array<TFColorA, 2> Row{};
  B->GetPixels32(Row, 0, 0, 0, 2);
  EXPECT_EQ(Row[0], (TFColorA{0x10, 0x10, 0x10, 255})) << "the \"max\" colour";
  EXPECT_EQ(Row[1], (TFColorA{0, 0, 0, 0}));
  B->GetPixels32(Row, 0, 0, 1, 2);
  EXPECT_EQ(Row[0], (TFColorA{0, 0, 0, 0}));
  EXPECT_EQ(Row[1], (TFColorA{0x10, 0x10, 0x10, 255}));
}

TEST(ControlStylesText, MissingThemeKeysFallBackToTheFrameColour) {
  TRef<TStylesStore> Store = StoreOf(
      "[lightcolors]\r\nmin=#F0F0F0\r\nmax=#101010\r\n3DLight=0.8\r\n[default]\r\nobject def\r\n  color=#123456\r\nend\r\n",
      0);
  // The store has no shadow or highlight keys, so those colours repeat the frame colour #123456.
  // 3DLight is present and is read as the ramp position 0.8.
  TRef<TColorStyles> S = MakeRef<TColorStyles>(Store.Get(), 0.0f);
  EXPECT_EQ(S->FrameColor, 0xFF123456u);
  EXPECT_EQ(S->Shadow3D, S->FrameColor);
  EXPECT_EQ(S->HiLight3D, S->FrameColor);
  EXPECT_EQ(S->DkShadow3D, S->FrameColor);
  EXPECT_EQ(S->Light3D, StyleRampColor(Store.Get(), 0.8f));
  // A null store is accepted: there is then no default state and the back colour stays 0.
  TRef<TColorStyles> None = MakeRef<TColorStyles>(nullptr, 1.0f);
  EXPECT_EQ(None->DefState, nullptr);
  EXPECT_EQ(None->BackColor, 0u);
}

}  // namespace
