/*
 * Checks how a styles store turns an ini text into colours, states, views and icons for a light
 * (0) or a dark (1) theme. A lookup goes from an item to its section, from there to a state's
 * object, and then to one cached state per object and scale, whose generator makes the views.
 * Loaded stores and the built-in text are shared globals, so some tests must release the stores
 * before a new text counts. Texts given to StoreOf make separate stores that leave the shared ones
 * alone.
 */
#include "Src/Composite/Controls/kxControlStyles.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "app/kxForms.h"
#include "core/kxLists.h"
#include "drawing/kxControlStylesUtils.h"
#include "drawing/kxVectorIcons.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "services/kxIni.h"
#include "tests/TestSupport.h"
#include "tests/controls/StylesTestKit.h"

namespace {

using kxtest::StoreOf;
using kxtest::StylesTest;

// V must stay within 0 to 255: the shifts do not mask, so a larger value would spill into the next
// channel. Gray(128) is 0xFF808080.
constexpr TColor Gray(uint32_t V) { return 0xFF000000u | V << 16 | V << 8 | V; }

// Looks at the ini object itself, so a test can see which cache keys the store has written or
// removed; the result is null when the key is absent.
TIniItem* Key(TIniList* List, const UnicodeString& Name) { return TIniList::FindKey(List, Name); }

TEST_F(StylesTest, BuiltInTextGivesTheThemeRamps) {
  TStylesStore* Light = GetStylesStore(0);
  TStylesStore* Dark = GetStylesStore(1);
  ASSERT_NE(Light, nullptr);
  ASSERT_NE(Dark, nullptr);
  EXPECT_EQ(Light->Ramp[0], 0xFFF0F0F0u);
  EXPECT_EQ(Light->Ramp[255], 0xFF101010u);
  EXPECT_FALSE(Light->Dark);
  EXPECT_TRUE(Dark->Dark);
  EXPECT_EQ(GetCurrentStylesStore(), Light);
  // The switch is read at the time of the call, so the same function gives the other store at
  // once, with no reload between.
  DarkTheme = 1;
  EXPECT_EQ(GetCurrentStylesStore(), Dark);
  DarkTheme = 0;
  // The light ramp runs from 240 down to 16, a difference of -224, and the dark one from 56 up to
  // 240, a difference of 184. Each colour is min + round(difference x position).
  EXPECT_EQ(StyleRampColor(Light, 0.5f), Gray(128)) << "240 + round(-224 x 0.5), alpha 255";
  // 240 + round(-89.6) and 56 + round(73.6).
  EXPECT_EQ(StyleRampColor(Light, 0.4f), Gray(150));
  EXPECT_EQ(StyleRampColor(Dark, 0.4f), Gray(130));
  // The "fone" of "dlg" is -0.05, below "min": 240 + round(11.2), 56 + round(-9.2).
  EXPECT_EQ(Light->GetStateByName(u"default", u"dlg", 0)->BackColor, Gray(251));
  EXPECT_EQ(Dark->GetStateByName(u"default", u"dlg", 0)->BackColor, Gray(47));
  // Products round half to even in single precision: 0.5 x 1 = 0.5 -> 0.
  TRef<TStylesStore> Odd = StoreOf("[lightcolors]\r\nmin=#000000\r\nmax=#010101\r\n", 0);
  EXPECT_EQ(StyleRampColor(Odd.Get(), 0.5f), Gray(0));
  // A position above 1 runs on past "max" instead of stopping there: 1.5 x 1 rounds to 2, the even
  // neighbour. Only the channel limits 0 and 255 stop it, as the next two checks show.
  EXPECT_EQ(StyleRampColor(Odd.Get(), 1.5f), Gray(2));
  EXPECT_EQ(StyleRampColor(Odd.Get(), 300.0f), Gray(255)) << "clamped per channel";
  EXPECT_EQ(StyleRampColor(Odd.Get(), -5.0f), Gray(0));
}

TEST_F(StylesTest, ParseColorTable) {
  TStylesStore* Light = GetStylesStore(0);
  TStylesStore* Dark = GetStylesStore(1);
  // The default has an alpha of 0x12 and four unequal bytes, so it cannot be mistaken for a parsed
  // colour, which has alpha 255 in this table.
  constexpr TColor D = 0x12345678u;
  struct TCase {
    const char16_t* Text;
    TColor LightWant, DarkWant;
  };
  // Empty text and unknown names give the default, hex is the same in both themes, and numbers and
  // names depend on the theme. ScrollDef goes through its key to a ramp position: 240 - 224 x 0.18
  // = 199.68 gives 200 in light, 56 + 184 x 0.3 = 111.2 gives 111 in dark.
  const TCase Cases[] = {
      {u"", D, D},
      {u"#E1E1E1", 0xFFE1E1E1u, 0xFFE1E1E1u},
      {u"0.8", Gray(61), Gray(203)},  // 240 - 179.2, 56 + 147.2
      {u"1", Gray(16), Gray(240)},
      {u"-0.05", Gray(251), Gray(47)},
      {u"0.5abc", Gray(128), Gray(148)},  // the tail is ignored
      {u"selfone", 0xFF1080C0u, 0xFF0078D7u},
      {u"ScrollDef", Gray(200), Gray(111)},  // 0.18 light, 0.3 dark
      {u"NoSuchName", D, D},
  };
  for (const TCase& C : Cases) {
    EXPECT_EQ(Light->ParseColor(C.Text, D), C.LightWant) << std::string(C.Text, C.Text + 0);
    EXPECT_EQ(Dark->ParseColor(C.Text, D), C.DarkWant);
  }
  // ReadColor: a theme key is parsed; a name without a key is itself parsed.
  EXPECT_EQ(Light->ReadColor(u"3DShadow", D), Gray(150));
  EXPECT_EQ(Light->ReadColor(u"0.5", D), Gray(128));
  EXPECT_EQ(Light->ReadColor(u"#102030", D), 0xFF102030u);
  EXPECT_EQ(Light->ReadColor(u"", D), D);
  EXPECT_EQ(Light->ReadColor(u"NoSuchName", D), D);
  // 240 - 224 x -1 = 464, which is clamped to 255 in each channel and so gives white.
  EXPECT_EQ(Light->ReadColor(u"-1", D), 0xFFFFFFFFu) << "a whole number: a ramp position";
  // Without a 3DShadow key the name itself is parsed. The tail of "0.5abc" may be ignored, but the
  // leading 3 here must not count as a ramp position.
  TRef<TStylesStore> Bare = StoreOf("[lightcolors]\r\nmin=#F0F0F0\r\n", 0);
  EXPECT_EQ(Bare->ReadColor(u"3DShadow", D), D) << "a name, though it starts with a digit";
}

TEST(StylesColourNames, LoopsAndLongChainsGiveTheDefault) {
  std::string Text = "[lightcolors]\r\na=b\r\nb=a\r\nself=self\r\nok=c1\r\n";
  // c1 -> c2 -> ... -> c40 -> #0A0B0C: too deep from c1, near enough from c30.
  for (int I = 1; I < 40; ++I) {
    // Writes c1=c2 up to c39=c40. From c30 the value is 11 lookups away (c30 to c40), from "ok" it
    // is 41, so the depth limit must lie between the two; "a" and "self" would never end without
    // one.
    Text.append("c").append(std::to_string(I));
    Text.append("=c").append(std::to_string(I + 1)).append("\r\n");
  }
  Text += "c40=#0A0B0C\r\n";
  TRef<TStylesStore> S = StoreOf(Text, 0);
  constexpr TColor D = 0x11223344u;
  EXPECT_EQ(S->ParseColor(u"a", D), D);
  EXPECT_EQ(S->ParseColor(u"self", D), D);
  EXPECT_EQ(S->ParseColor(u"ok", D), D);
  EXPECT_EQ(S->ParseColor(u"c30", D), 0xFF0A0B0Cu);
  EXPECT_EQ(S->ReadColor(u"a", D), D);
}

TEST_F(StylesTest, ResolveStateSharesOneStatePerObjectAndScale) {
  TStylesStore* Light = GetStylesStore(0);
  // An item is kept per store, so two spellings of its name must give the same pointer and with it
  // the same section.
  TStyleItem* Radio = Light->GetItem(u"radiobtn");
  EXPECT_EQ(Light->GetItem(u"RadioBtn"), Radio) << "items ignore case";
  EXPECT_EQ(Radio->GetState(u"press", 0), Radio->GetState(u"hot", 0)) << "press = radiobtn.hot";

  // The dark store has no light override: "btn" resolves "def" in "default".
  TStylesStore* Dark = GetStylesStore(1);
  // Neither "btn" nor "edit" has a "def" of its own in the dark theme, so both reach the same
  // object, and the state must be shared rather than built once per item.
  TStyleState* Def = Dark->GetItem(u"btn")->GetState(u"def", 1.5f);
  EXPECT_EQ(Def->Source, Dark->DefObject);
  // The cache key carries the scale in hundredths, 1.5 giving 150, and its value is the index of
  // the state in the store's States list.
  TIniItem* K150 = Key(Dark->DefObject, u"%idx150");
  ASSERT_NE(K150, nullptr);
  EXPECT_EQ(Dark->States->GetItem(TIniItem::ReadInteger(K150, -1)), Def);
  EXPECT_EQ(Dark->GetItem(u"edit")->GetState(u"def", 1.5f), Def) << "another item, the same object";
  EXPECT_EQ(Dark->GetItem(u"edit")->GetState(u"DEF", 1.5f), Def);

  // Scale 0 asks for colours only, so no generator is made. This request has to come before the
  // one for scale 2, or there would be no scaleless state to adopt.
  TStyleState* Hot0 = Dark->GetStateByName(u"default", u"hot", 0);
  EXPECT_EQ(Hot0->Generator, nullptr);
  TStyleState* Hot2 = Dark->GetStateByName(u"default", u"hot", 2);
  EXPECT_EQ(Hot0, Hot2) << "the colours-only state is adopted";
  EXPECT_EQ(Hot2->Scale, 2.0f);
  ASSERT_NE(Hot2->Generator, nullptr);
  EXPECT_EQ(Hot2->Generator->Scale, 2.0f);
  EXPECT_EQ(Hot2->Generator->BorderWidth, 2.0f);
  EXPECT_EQ(Hot2->Generator->Radius, 3.0f);
  EXPECT_NE(Key(Hot2->Source, u"%idx200"), nullptr);
  // The adopted state now belongs to scale 2, so scale 1 of the same object needs a second state;
  // changing the first one would alter views already taken from it.
  TStyleState* Hot1 = Dark->GetStateByName(u"default", u"hot", 1);
  EXPECT_NE(Hot1, Hot2);
  EXPECT_NE(Key(Hot1->Source, u"%idx"), nullptr) << "scale 1 is cached under %idx itself";
}

TEST_F(StylesTest, StateColoursFontsAndKinds) {
  TRef<TStylesStore> S = StoreOf(
      "[lightcolors]\r\nmin=#F0F0F0\r\nmax=#101010\r\nsel=#0000FF\r\n"
      "[default]\r\nobject def\r\n  fone=0\r\n  color=1\r\nend\r\n"
      "object np\r\n  typ=9Patch\r\n  fone=#FF0000\r\n  color=sel\r\nend\r\n"
      "object fr\r\n  color=0.5\r\n  framecolor=#00FF00\r\n  typ=BOX\r\n  frame=1.5\r\n  round=4\r\nend\r\n",
      0);
  // "fr" has no "fone", and its background comes out as F0F0F0, the colour of ramp position 0.
  // "typ" is matched without regard to case, as BOX shows here and 9Patch below.
  TStyleState* Fr = S->GetStateByName(u"x", u"fr", 1);
  EXPECT_EQ(Fr->FrameColor, 0xFF00FF00u);
  EXPECT_EQ(Fr->Font.Colors.Color, (TFColor{128, 128, 128})) << "the font takes \"color\", not \"framecolor\"";
  EXPECT_EQ(Fr->Font.Colors.Background, (TFColor{0xF0, 0xF0, 0xF0}));
  EXPECT_TRUE(Fr->Font.Colors.TransparentBack);
  EXPECT_EQ(Fr->Kind, st_Box);
  ASSERT_NE(Fr->Generator, nullptr);
  EXPECT_EQ(Fr->Generator->FillColour, 0xFFF0F0F0u);
  EXPECT_EQ(Fr->Generator->BorderColour, 0xFF00FF00u);
  EXPECT_EQ(Fr->Generator->BorderWidth, 1.5f);

  // Both guards must stand before the state is requested, because the assertion for a kind without
  // a generator is expected from here on and its text is read from the captured output.
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  TStyleState* Np = S->GetStateByName(u"x", u"np", 1);
  EXPECT_EQ(Np->Kind, st_NinePatch);
  EXPECT_EQ(Np->BackColor, 0xFFFF0000u);
  // "np" has no "framecolor", so the frame takes "color", which leads through "sel" to #0000FF.
  EXPECT_EQ(Np->FrameColor, 0xFF0000FFu);
  // TFColor lists blue first, so the same blue reads {255, 0, 0} here.
  EXPECT_EQ(Np->Font.Colors.Color, (TFColor{255, 0, 0}));
  EXPECT_EQ(Np->Generator, nullptr);
  EXPECT_EQ(Np->GetView(10, 10), nullptr);
  EXPECT_NE(Out.Text().find(" at kxControlStyles line:673"), std::string::npos) << Out.Text();

  TStyleState* Zero = S->GetStateByName(u"x", u"def", 0);
  // A generator needs a real scale. Called on a colours-only state this asserts and leaves
  // Generator null, so callers must ask for a scale above 0 before they want views.
  Zero->MakeGenerator();
  EXPECT_NE(Out.Text().find("TStyleState.Scale=0 at kxControlStyles line:663"), std::string::npos) << Out.Text();
  EXPECT_EQ(Zero->Generator, nullptr);
}

TEST_F(StylesTest, ViewsComeFromTheStateGeneratorAndUpdateReleasesTheOld) {
  TStylesStore* Light = GetStylesStore(0);
  TStyleState* Def = Light->GetStateByName(u"scroll", u"def", 1);
  TStageView* V = nullptr;
  // UpdateView swaps the view held in V and returns whether it changed, which tells a caller if a
  // repaint is due. V owns one reference afterwards.
  EXPECT_TRUE(TStyleState::UpdateView(Def, V, 20, 10));
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->RefCount(), 1);
  // Asking again for the same size must not add a reference, or the count would grow with each
  // call and the view would never be freed.
  EXPECT_FALSE(TStyleState::UpdateView(Def, V, 20, 10)) << "the same view";
  EXPECT_EQ(V->RefCount(), 1);
  EXPECT_TRUE(TStyleState::UpdateView(Def, V, 30, 10));
  EXPECT_EQ(V->KeyW, 30);
  // A null state releases the held view and clears V. The test needs this call as its clean-up
  // too; repeated on an empty V it reports no change.
  EXPECT_TRUE(TStyleState::UpdateView(nullptr, V, 0, 0));
  EXPECT_EQ(V, nullptr);
  EXPECT_FALSE(TStyleState::UpdateView(nullptr, V, 0, 0));
}

// "%idx" keys are the store's cache: a text holding them must not choose
// states, and a tampered key must not answer another object's state.
TEST_F(StylesTest, CacheKeysInTheTextAreRemovedAndForeignIndexesIgnored) {
  // The keys stand in the theme section, in objects and in a nested object, with mixed case and
  // various suffixes, so removal has to reach every depth and ignore case.
  TRef<TStylesStore> S = StoreOf(
      "[lightcolors]\r\nmin=#F0F0F0\r\n%idx=1\r\n"
      "[default]\r\nobject def\r\n  %idx=7\r\n  %IDX150=0\r\n  %idx0=-3\r\n  fone=#010203\r\n"
      "  object deep\r\n    %Idx99=5\r\n  end\r\nend\r\n"
      "object hot\r\n  %idx=0\r\n  fone=#040506\r\nend\r\n",
      0);
  // These checks must come before the first GetStateByName: resolving a state at scale 1 writes a
  // "%idx" key of its own into the object.
  EXPECT_EQ(Key(S->DefObject, u"%idx"), nullptr);
  EXPECT_EQ(Key(S->DefObject, u"%idx150"), nullptr);
  EXPECT_EQ(Key(S->DefObject, u"%idx0"), nullptr);
  EXPECT_EQ(Key(TIniList::FindObject(S->DefObject, u"deep"), u"%idx99"), nullptr);
  EXPECT_EQ(Key(S->ThemeSection, u"%idx"), nullptr);
  EXPECT_NE(Key(S->DefObject, u"fone"), nullptr) << "other keys stay";

  TStyleState* Def = S->GetStateByName(u"default", u"def", 1);
  ASSERT_NE(Def, nullptr);
  EXPECT_EQ(Def->Source, S->DefObject);
  EXPECT_EQ(Def->BackColor, 0xFF010203u);
  // A key set at run time to another object's state, or out of range.
  TIniList* HotObj = TIniList::FindObject(S->DefaultSection, u"hot");
  // The four values are an index that exists but belongs to another object, one past the end, a
  // negative one and one that is not a number. For the first, only comparing the state's Source
  // with the object reveals the mismatch.
  for (const char16_t* Bad : {u"0", u"99", u"-1", u"x"}) {
    TIniList::WriteStringKey(HotObj, u"%idx", Bad);
    TStyleState* Hot = S->GetStateByName(u"default", u"hot", 1);
    ASSERT_NE(Hot, nullptr);
    EXPECT_EQ(Hot->Source, HotObj) << std::string(Bad, Bad + 0);
    EXPECT_EQ(Hot->BackColor, 0xFF040506u);
  }
  // A text of nothing still resolves every state (to the added "def").
  TRef<TStylesStore> Empty = StoreOf("", 0);
  TStyleState* Any = Empty->GetStateByName(u"nothing", u"nowhere", 2);
  ASSERT_NE(Any, nullptr);
  EXPECT_EQ(Any->Source, Empty->DefObject);
}

TEST_F(StylesTest, LookupOrderProgramFolderThenKxRootThenBuiltIn) {
  EXPECT_EQ(GetStylesStore(0)->MinColor, 0xFFF0F0F0u) << "no file: the built-in text";
  // Stores stay loaded once made, so a file written now would go unnoticed until they are
  // released.
  ReleaseStylesStores();
  WriteStyles(KxRootStylesFolder(), "#020202");
  EXPECT_EQ(GetStylesStore(0)->MinColor, 0xFF020202u);
  EXPECT_EQ(GetStylesStore(1)->MinColor, 0xFF020202u);
  ReleaseStylesStores();
  // The file in the kx root folder is still there, so this load finds both and shows which one
  // wins.
  WriteStyles(Root + "/app", "#010101");
  EXPECT_EQ(GetStylesStore(0)->MinColor, 0xFF010101u) << "beside the program first";
}

TEST_F(StylesTest, ThemeThatGaveNothingIsNotTriedAgain) {
  // The built-in text is a global used by other tests as well, so it is kept here and put back
  // below.
  const std::string_view BuiltIn = DefaultStylesText;
  DefaultStylesText = {};
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    EXPECT_EQ(GetStylesStore(0), nullptr);
    EXPECT_NE(Out.Text().find("\"styles.txt\" not found! at kxControlStyles line:309"), std::string::npos)
        << Out.Text();
  }
  // Putting the text back before asking again shows that the failure itself is remembered: a new
  // attempt would now succeed. ReleaseStylesStores clears that memory too.
  DefaultStylesText = BuiltIn;
  EXPECT_EQ(GetStylesStore(0), nullptr) << "not retried";
  EXPECT_NE(GetStylesStore(1), nullptr) << "the other theme is its own";
  ReleaseStylesStores();
  EXPECT_NE(GetStylesStore(0), nullptr);
  EXPECT_EQ(GetStylesStore(2), nullptr);
  EXPECT_EQ(GetStylesStore(-1), nullptr);
}

TEST_F(StylesTest, LightOverrideMapsExactlyBtnAndSpdbtn) {
  TStylesStore* Light = GetStylesStore(0);
  TStylesStore* Dark = GetStylesStore(1);
  EXPECT_EQ(LightSectionOverride(Light, u"btn"), TIniFile::FindSection(Light->Ini, u"light_btn"));
  EXPECT_EQ(LightSectionOverride(Light, u"spdbtn"), TIniFile::FindSection(Light->Ini, u"light_spdbtn"));
  // The override compares names exactly, so other spellings of the two names get none, and neither
  // does the name of the override section itself.
  for (const char16_t* Other : {u"Btn", u"SPDBTN", u"scroll", u"", u"light_btn"})
    EXPECT_EQ(LightSectionOverride(Light, Other), nullptr);
  EXPECT_EQ(LightSectionOverride(Dark, u"btn"), nullptr);
  EXPECT_EQ(Light->GetItem(u"btn")->Section, TIniFile::FindSection(Light->Ini, u"light_btn"));
  // This line must stay after the request for "btn": it finds the item made there and does not
  // look for a section again.
  EXPECT_EQ(Light->GetItem(u"Btn")->Section, TIniFile::FindSection(Light->Ini, u"light_btn"))
      << "the item map ignores case: the first request named the item";
  // FindStyleSection knows nothing of the light override, so it gives the plain [btn]; it ignores
  // case and falls back to [default] for an unknown name.
  EXPECT_EQ(Light->FindStyleSection(u"Btn"), TIniFile::FindSection(Light->Ini, u"btn"));
  EXPECT_EQ(Light->FindStyleSection(u"nosuch"), Light->DefaultSection);
  // light_spdbtn's keys lead into light_btn.
  TStyleState* Hot = Light->GetStateByName(u"spdbtn", u"hot", 0);
  EXPECT_EQ(Hot->BackColor, 0xFFE5F1FBu);
  EXPECT_EQ(Hot->FrameColor, 0xFF0078D7u);
  EXPECT_EQ(Dark->GetStateByName(u"spdbtn", u"hot", 0)->Source,
            TIniList::FindObject(Dark->DefaultSection, u"hot"));
}

TEST(StylesStoreText, NoDarkSectionGivesWhiteToBlackNotDark) {
  // Theme 1 is requested but only [lightcolors] is given. Its "min" must not leak into the dark
  // theme, and Dark stays false because the fallback colours are those of a light page.
  TRef<TStylesStore> S = StoreOf("[lightcolors]\r\nmin=#383838\r\n[default]\r\n", 1);
  EXPECT_EQ(S->MinColor, 0xFFFFFFFFu);
  EXPECT_EQ(S->MaxColor, 0xFF000000u);
  EXPECT_FALSE(S->Dark);
  EXPECT_EQ(S->BackColor, 0xFFFFFFFFu);
  EXPECT_EQ(S->TextColor, 0xFF000000u);
  EXPECT_NE(S->ThemeSection, nullptr) << "an empty section is added";
  EXPECT_NE(S->DefObject, nullptr);
}

TEST(StylesStoreText, BuiltInCopyEqualsStylesTxtByteForByte) {
  const std::string File = kxtest::ReadFileText(KX_SOURCE_DIR "/Src/Composite/Controls/styles.txt");
  ASSERT_FALSE(File.empty());
  EXPECT_EQ(std::string(DefaultStylesText), File);
  EXPECT_NE(File.find("\r\n"), std::string::npos) << "CR LF line ends";
  // With CR LF an empty line reads \n\r\n, so two line feeds in a row would mean that a line end
  // had lost its CR.
  EXPECT_EQ(File.find("\n\n"), std::string::npos);
  // The sections in their order.
  size_t At = 0;
  for (const char* S : {"[lightcolors]", "[darkcolors]", "[icons]", "[default]", "[edit]", "[txt]", "[btn]",
                        "[spdbtn]", "[scroll]", "[checkbox]", "[radiobtn]", "[light_spdbtn]", "[light_btn]"}) {
    // Each search starts where the last section was found, so a section out of order counts as
    // missing. The opening bracket keeps [btn] from matching inside [spdbtn] or [light_btn].
    const size_t Next = File.find(S, At);
    EXPECT_NE(Next, std::string::npos) << S;
    // After a miss the position stays, so one missing section does not make all later ones fail as
    // well.
    At = Next == std::string::npos ? At : Next;
  }
}

TEST_F(StylesTest, IconsComeFromTheIconsSectionWithStoreColours) {
  TStylesStore* Light = GetStylesStore(0);
  TImage* I = Light->GetIcon(u"DropDownSep", 16, 21, 0xFFFF0000u, 0);
  ASSERT_NE(I, nullptr);
  TBitmap* B = I->GetBitmap();
  TFColorA P{};
  B->GetPixels32({&P, 1}, 0, 0, 5, 1);
  // The caller asked for red, so grey proves that the layer's own colour wins: 240 - 224 x 0.4 =
  // 150.4, rounded to 150.
  EXPECT_EQ(P, (TFColorA{150, 150, 150, 255})) << "the layer's 0.4 through the store's ramp";
  ReleaseImage(I);
  EXPECT_EQ(Light->GetIcon(u"NoSuchIcon", 8, 8, 0, 0), nullptr);
  EXPECT_EQ(Light->GetIcon(u"", 8, 8, 0, 0), nullptr);
  TRef<TStylesStore> NoIcons = StoreOf("[default]\r\n", 0);
  EXPECT_EQ(NoIcons->GetIcon(u"Arrow", 8, 8, 0, 0), nullptr);
}

TEST_F(StylesTest, AdaptAndTintImages) {
  TStylesStore* Light = GetStylesStore(0);
  TStylesStore* Dark = GetStylesStore(1);
  TDirectBitmap* B = New<TDirectBitmap>(2, 1, pfR8G8B8);
  B->Pixels24[0][0] = {0, 128, 255};
  B->Pixels24[0][1] = {10, 20, 30};
  TImage* I = ImageFromBitmapFunc(B, true, u"");
  // The light theme hands back the same image, while the dark one releases its argument and
  // returns a new image. A caller must therefore go on with the result and drop the old pointer.
  EXPECT_EQ(Light->AdaptImage(I), I);
  TImage* A = Dark->AdaptImage(I);  // I released
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A->Params.PixelFormat, pfR8G8B8) << "24-bit stays 24-bit";
  TBitmap* AB = A->GetBitmap();
  TFColor P{};
  AB->GetPixels24({&P, 1}, 0, 0, 0, 1);
  // Each channel value v is replaced by ramp entry 255 - v, so black becomes the light end and
  // white the dark end: 0 reads entry 255, 128 entry 127 and 255 entry 0.
  EXPECT_EQ(P.B, uint8_t(Dark->Ramp[255] & 255));
  EXPECT_EQ(P.G, uint8_t(Dark->Ramp[127] >> 8));
  EXPECT_EQ(P.R, uint8_t(Dark->Ramp[0] >> 16));

  // Tint: pixel 0 (B 0, G 128, R 255): L = (256 + 0 + 255) div 4 = 127, S =
  // 128 (the largest spread: 65536 div 128 = 512, 128 x 512 div 256 = 256).
  // Toward (R 0, G 0, B 200): B 127 + 256 x 73 div 256 = 200, G and R 0.
  // Pixel 1 (10, 20, 30): L 20, S 10 -> 10 x 512 div 256 = 20; B 20 + 20 x
  // 180 div 256 = 34, G and R 20 + 20 x -20 div 256 = 19 (toward zero).
  ReleaseImage(A);
  TDirectBitmap* TB = New<TDirectBitmap>(2, 1, pfR8G8B8);
  TB->Pixels24[0][0] = {0, 128, 255};
  TB->Pixels24[0][1] = {10, 20, 30};
  TImage* Src = ImageFromBitmapFunc(TB, true, u"");
  TImage* T = TintImage(Src, 0xFF0000C8u);
  ASSERT_NE(T, nullptr);
  // Unlike AdaptImage, tinting always moves to 32 bits here, with alpha 255 for a source without
  // alpha, and leaves the source to the caller, who releases both.
  EXPECT_EQ(T->GetBitmap()->GetPixelFormat(), pfA8R8G8B8);
  std::array<TFColorA, 2> Row{};
  T->GetBitmap()->GetPixels32(Row, 0, 0, 0, 2);
  EXPECT_EQ(Row[0], (TFColorA{200, 0, 0, 255}));
  EXPECT_EQ(Row[1], (TFColorA{34, 19, 19, 255}));
  ReleaseImage(T);
  ReleaseImage(Src);
  EXPECT_EQ(TintImage(nullptr, 0), nullptr);
}

// Texts from outside: whatever they hold, every state resolves to an object
// of the store, views render at small sizes and the colour styles are read.
TEST_F(StylesTest, HostileTextsLoadWithDefinedColours) {
  // The texts cover colour names that loop, sizes that are infinite, negative or not numbers,
  // state links that lead to themselves or nowhere, malformed hex, a number far out of range and
  // an icon of enormous size.
  const char* Texts[] = {
      "",
      "[default]\r\nobject def\r\n  %idx=7\r\n  %IDX150=0\r\nend\r\n",
      "[lightcolors]\r\na=b\r\nb=a\r\nmin=a\r\nmax=b\r\n[default]\r\nobject def\r\n  fone=a\r\n  color=b\r\nend\r\n",
      "[default]\r\nobject def\r\n  frame=nan\r\n  round=1e999\r\nend\r\nobject hot\r\n  frame=-1e30\r\n  round=-inf\r\nend\r\n",
      "[default]\r\nobject def\r\n  typ=9PATCH\r\nend\r\n",
      "[radiobtn]\r\npress=radiobtn.press\r\nhot=.\r\ndown=..\r\ndef=default.def.x\r\ndisabled=nosuch.def\r\n",
      "[txt]\r\nsel=txt\r\ndef=default\r\n[default]\r\ndef=def\r\n",
      "[lightcolors]\r\nmin=#GGG\r\nmax=-99999999999999999999999999999999999999999999\r\n",
      "[icons]\r\nobject A:vi\r\n  size=1e30,1e30\r\n  object l:vl\r\n    path=m0,0 l1e30,0 l0,1e30\r\n  end\r\nend\r\n",
  };
  kxtest::ExpectAssertions Expect;  // the "9patch" default state has no generator
  kxtest::StdOutCapture Out;
  for (const char* Text : Texts) {
    for (int32_t Theme : {0, 1}) {
      TRef<TStylesStore> S = StoreOf(Text, Theme);
      // At most 5 items x 7 states x 3 scales x 2 sizes = 210 views are held per store. Releasing
      // each one at once would let shared pictures go and be rendered again.
      std::vector<TStageView*> Views;  // kept, as controls keep theirs: one picture per size
      for (const char16_t* Item : {u"default", u"radiobtn", u"txt", u"btn", u"x"})
        for (const char16_t* State : {u"def", u"hot", u"press", u"down", u"disabled", u"sel", u"info"})
          for (float Scale : {0.0f, 1.0f, 1.5f, 2.0f}) {
            TStyleState* St = S->GetStateByName(Item, State, Scale);
            ASSERT_NE(St, nullptr) << Text;
            EXPECT_NE(St->Source, nullptr);
            // Scale 0 and nine-patch states have no generator and give a null view, which the
            // assertion below would take for a failure.
            if (Scale > 0 && St->Kind == st_Box)
              for (auto [W, H] : {std::pair{1, 1}, {64, 32}}) {
                TStageView* V = St->GetView(W, H);
                ASSERT_NE(V, nullptr);
                (void)V->GetImage();
                Views.push_back(V);
              }
          }
      TRef<TColorStyles> C = MakeRef<TColorStyles>(S.Get(), 1.5f);
      EXPECT_NE(C->DefState, nullptr);
      // GetView hands out a reference each time, so every entry is freed, repeated pointers
      // included, while the store is still alive.
      for (TStageView* V : Views) Free(V);
      // Most of the texts hold no icon "A", so the result may be null and is passed on to
      // ReleaseImage unchecked.
      TImage* Icon = S->GetIcon(u"A", 13, 13, 0xFF000000u, -450);
      ReleaseImage(Icon);
    }
  }
}

}  // namespace
