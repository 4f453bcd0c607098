/*
 * Checks two additions to the frame caption: a helper that makes it look and react like a link,
 * and a path display that splits off the file name as a child caption. The link tests send mouse
 * moves through the root frame and read the font that the helper puts on the caption. The path
 * tests set a text and then check the two parts, their widths and their positions. Expected sizes
 * rest on the test device's fixed width of 10 per character.
 */
#include "Src/Composite/Controls/kxFrameCaptionUtils.h"

#include <gtest/gtest.h>

#include "Src/Composite/Controls/kxCommFrameControls.h"
#include "core/kxLists.h"
#include "tests/controls/CaptionTestKit.h"

namespace {

using kxtest::ControlTest;

// Holds a 100 x 40 panel with one link caption that is wider than its text, which leaves a blank
// part to the right where the link must not react.
class LinkTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    Panel = CreateFramePanel(Root->CreateChildFrame(), u"p");
    Panel->SetSize(100, 40);
    Caption = CreateFrameCaption(Panel->CreateChildFrame(), u"link");
    Caption->SetBounds({0, 10, 100, 30});
    Caption->SetText(u"abc");  // drawn at x 0..30, y 12..28 of the panel
    // Starts from the caption's present font, so only style and colour differ. Bold and {1, 2, 3}
    // mark the link's own look and let the tests tell it from the hovered one.
    TFontParams F = Caption->Font;
    F.Style = {fs_Bold};
    F.Colors.Color = {1, 2, 3};
    Helper = GetHyperlinkHelper(Caption);
    Helper->SetFont(F);
  }
  void Move(int32_t X, int32_t Y) { Device->DispatchMouse(RootFrame, {X, Y}, {}, {}, mMove, 0, true); }
  // The expected colours are read from the styles when asked for, so the tests do not depend on
  // fixed theme values.
  TFColor Link() const { return StylesOf(0, 0)->LinkFont.Colors.Color; }
  TFColor Grey() const { return ExtractRGB(StylesOf(0, 0)->Shadow3D); }

  TFramePanel* Panel = nullptr;  // released with the root
  TFrameCaption* Caption = nullptr;
  THyperlinkHelper* Helper = nullptr;
};

TEST_F(LinkTest, LooksAtRestHoveredAlwaysColouredAndDisabled) {
  EXPECT_EQ(GetHyperlinkHelper(Caption), Helper);
  EXPECT_EQ(Caption->FindTag(THyperlinkHelper::ClassInfo()), Helper);
  EXPECT_FALSE(Caption->MouseTransparent);
  EXPECT_EQ(Helper->LinkColor, Link());

  struct TCase {
    const char* Name;
    bool Enabled, Always, Hovered;
    TFColor Color;
    TFontStyleSet Style;
  };
  const TFontStyleSet Bold{fs_Bold}, Under{fs_Underline};
  const TFColor Own{1, 2, 3};
  // Disabled beats everything else: grey, and no underline even when hovered. Otherwise hovering
  // or Always gives the link colour, but only hovering changes the style, and Underline then
  // replaces Bold rather than joining it.
  const TCase Cases[] = {
      {"at rest", true, false, false, Own, Bold},
      {"hovered", true, false, true, Link(), Under},
      {"always coloured at rest", true, true, false, Link(), Bold},
      {"always coloured hovered", true, true, true, Link(), Under},
      {"disabled", false, false, false, Grey(), Bold},
      {"disabled hovered", false, true, true, Grey(), Bold},
  };
  for (const TCase& C : Cases) {
    Panel->SetEnabled(C.Enabled);
    Helper->SetAlwaysColored(C.Always);
    Helper->SetHovered(C.Hovered);
    EXPECT_EQ(Caption->Font.Colors.Color, C.Color) << C.Name;
    EXPECT_EQ(Caption->Font.Style, C.Style) << C.Name;
    EXPECT_TRUE(Caption->InheritMask.Empty()) << C.Name;
  }
  // The last case left the helper hovered and always coloured on a disabled panel. Both colours
  // can be set in that state, and they show once the panel is enabled again.
  Helper->SetColor(true, 0xFF0A0B0Cu);
  Helper->SetColor(false, 0xFF010101u);
  Panel->SetEnabled(true);
  // TFColor starts with blue, so 0xFF0A0B0C reads {0x0C, 0x0B, 0x0A}.
  EXPECT_EQ(Caption->Font.Colors.Color, (TFColor{0x0C, 0x0B, 0x0A})) << "hovered and always coloured";
  Helper->SetAlwaysColored(false);
  Helper->SetHovered(false);
  EXPECT_EQ(Caption->Font.Colors.Color, (TFColor{1, 1, 1}));
}

TEST_F(LinkTest, HoverOnlyOverTheDrawnText) {
  // The text covers x 0 to 30, so 60 is inside the caption but beside the text, and 10 is on it.
  // Later y 35 lies below the caption's bottom edge at 30, yet still in the panel.
  Move(60, 20);
  EXPECT_FALSE(Helper->Hovered) << "blank part of the caption";
  Move(10, 20);
  EXPECT_TRUE(Helper->Hovered);
  EXPECT_EQ(Caption->Font.Style, (TFontStyleSet{fs_Underline}));
  Move(60, 20);
  EXPECT_FALSE(Helper->Hovered);
  Move(10, 20);
  Move(10, 35);
  EXPECT_FALSE(Helper->Hovered) << "left the caption";
}

TEST_F(LinkTest, SuspendedLinkKeepsItsLook) {
  Move(10, 20);
  ASSERT_TRUE(Helper->Hovered);
  Helper->SetSuspended(true);
  Move(60, 35);
  EXPECT_TRUE(Helper->Hovered);
  EXPECT_EQ(Caption->Font.Style, (TFontStyleSet{fs_Underline}));
  EXPECT_FALSE(Caption->MouseTransparent);
  // Passing through works only together with suspension: the flag stays set below, but ending the
  // suspension makes the caption take the mouse again.
  Helper->SetPassThrough(true);
  EXPECT_TRUE(Caption->MouseTransparent) << "suspended and passing through";
  // In the caption's own coordinates this point is on the text (y 5 is 15 in the panel), so only
  // the transparency can make the test fail to hit.
  EXPECT_FALSE(Caption->HitTest(10, 5));
  Helper->SetSuspended(false);
  EXPECT_FALSE(Caption->MouseTransparent);
  Move(10, 20);
  Move(70, 20);
  EXPECT_FALSE(Helper->Hovered);
}

TEST_F(LinkTest, LinkNoLongerFollowsItsParentsFont) {
  TFontParams Big;
  Panel->GetFont(Big);
  Big.Size = 33;
  const float Before = Caption->Font.Size;
  // The font given to the helper in SetUp cleared the caption's inherit mask, so a new panel font
  // no longer reaches it.
  Panel->SetFont(Big);
  EXPECT_EQ(Caption->Font.Size, Before);
}

TEST_F(LinkTest, HelperGoesWithItsCaption) {
  TFrameCaption* Other = CreateFrameCaption(Panel->CreateChildFrame(), u"other");
  // The first call for a caption makes its helper; later calls return the same one, and a null
  // caption gives null.
  THyperlinkHelper* H = GetHyperlinkHelper(Other);
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(GetHyperlinkHelper(nullptr), nullptr);
  Other->Release();  // the helper dies with the caption; the leak check sees the rest
  EXPECT_EQ(Panel->ChildCount, 1);
}

class PathCaptionTest : public ControlTest {};

TEST_F(PathCaptionTest, FolderAndFileName) {
  struct TCase {
    UnicodeString Path, Folder, File;
    bool HasFile;
  };
  // The split is at the last slash, which goes with the file part, so folder + file is again the
  // whole path. Without a slash all of the text stays in the caption and no child is made.
  const TCase Cases[] = {
      {u"/a/b/c.txt", u"/a/b", u"/c.txt", true},
      {u"c.txt", u"c.txt", u"", false},
      {u"/c.txt", u"", u"/c.txt", true},
      {u"a/c", u"a", u"/c", true},
  };
  for (const TCase& C : Cases) {
    TFrameCaption* Caption = CreateFrameCaption(Root->CreateChildFrame(), u"path");
    Caption->SetSize(200, 20);
    SetPathCaption(Caption, C.Path);
    EXPECT_EQ(Caption->Text, C.Folder) << C.Path.size();
    TFrameCaption* File = GetFileNameCaption(Caption, false);
    ASSERT_EQ(File != nullptr, C.HasFile) << C.Path.size();
    if (File) {
      EXPECT_EQ(File->Text, C.File);
      EXPECT_EQ(File->GetName(), u"fn");
      EXPECT_TRUE(File->InheritsFrom(TCaption2::ClassInfo()));
      // "/c.txt" has 6 characters and so is 60 wide; after the folder "/a/b" it starts at 4 x 10 =
      // 40.
      EXPECT_EQ(File->Width, 10 * int32_t(C.File.size()));
      EXPECT_EQ(Caption->ControlsAlign, cca_AfterText);
      EXPECT_TRUE(Caption->Frame->IsClipping());
      EXPECT_EQ(File->GetPosition().X, 10 * int32_t(C.Folder.size())) << "right after the folder part";
    }
    EXPECT_EQ(GetPathCaptionText(Caption), C.Path);
    Caption->Release();
  }
}

TEST_F(PathCaptionTest, TheFolderPartTakesTheEllipsisAndTheFileNameStaysWhole) {
  TFrameCaption* Caption = CreateFrameCaption(Root->CreateChildFrame(), u"path");
  Caption->SetSize(200, 20);
  SetPathCaption(Caption, u"/aaaaaaaaaa/bbbbbbbbbb/c.txt");
  TFrameCaption* File = GetFileNameCaption(Caption, false);
  ASSERT_NE(File, nullptr);
  // The whole path needs 28 x 10 = 280. The file part keeps its 60 of the new 100, which leaves 40
  // for a folder part of 220.
  Caption->SetSize(100, 30);
  EXPECT_EQ(File->Height, 30) << "follows the caption's height";
  EXPECT_EQ(File->Width, 60);
  EXPECT_EQ(Caption->LayoutMode, 2);
  EXPECT_EQ(kxtest::ElementText(Caption->TruncatedElement), u"/aa") << "40 - 8 for the ellipsis: 3 characters";
  // Three characters and the ellipsis take 30 + 8 = 38, so the file name ends at 98, inside the
  // caption.
  EXPECT_EQ(File->GetPosition().X, 38);

  // A path without a folder removes the file-name part.
  SetPathCaption(Caption, u"plain");
  // The child from the earlier path must go, or the old file name would still stand after the new
  // text.
  EXPECT_EQ(GetFileNameCaption(Caption, false), nullptr);
  EXPECT_EQ(Caption->ChildCount, 0);
  EXPECT_EQ(Caption->Text, u"plain");
  Caption->Release();
}

}  // namespace
