#include "app/kxInputTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kxUTF8.h"
#include "tests/TestSupport.h"

using kxtest::StdOutCapture;

namespace {

std::string U8(const UnicodeString& S) { return UnicodeToUTF8(S); }

TShiftState Bits(uint8_t B) { return TShiftState::FromBits(B); }

TEST(KeyNamesTest, NamesAndCodesBothWays) {
  struct TToText {
    uint16_t Key;
    const char16_t* Short;
    const char16_t* Long;
  };
  const TToText ToText[] = {
      {33, u"PgUp", u"PageUp"}, {35, u"End", u"End"},       {21, u"Hangul", u"Hangul"},
      {25, u"Kanji", u"Kanji"}, {0, u"#00", u"#00"},        {7, u"#07", u"#07"},
      {300, u"#12C", u"#12C"},  {3, u"Break", u"Break"},    {91, u"LWin", u"LWin"},
      {191, u"Question", u"QuestionMark"},                  {96, u"Num0", u"Numpad0"},
      {123, u"F12", u"F12"},    {135, u"F24", u"F24"},      {8, u"BkSpc", u"BackSpace"},
      {65, u"A", u"A"},         {48, u"0", u"0"},           {255, u"#FF", u"#FF"},
  };
  for (const TToText& C : ToText) {
    EXPECT_EQ(U8(KeyToText(C.Key, true)), U8(C.Short)) << C.Key;
    EXPECT_EQ(U8(KeyToText(C.Key, false)), U8(C.Long)) << C.Key;
  }

  struct TToKey {
    const char16_t* Text;
    uint16_t Key;
  };
  const TToKey ToKey[] = {
      {u"pgup", 33}, {u"PAGEUP", 33}, {u"PageUp", 33}, {u"#41", 65},  {u"#4G", 0},   {u"#", 0},
      {u"Kana", 0},  {u"Hanja", 0},   {u"hangul", 21}, {u"f24", 135}, {u"F25", 0},   {u"", 0},
      {u"ctrl", 17}, {u"Control", 17}, {u"a", 65},     {u"#ff", 255}, {u"#0", 0},    {u"+", 0},
      // "#" codes are truncated to 16 bits, however many digits follow.
      {u"#100", 256}, {u"#12C", 300}, {u"#12c", 300}, {u"#FFFF", 65535}, {u"#10000", 0}, {u"#1234567", 0x4567},
      {u"#FFFFFFFFFFFFFFFFFFFFFFFF", 65535}, {u"#00000000000041", 65},
  };
  for (const TToKey& C : ToKey) EXPECT_EQ(TextToKey(C.Text), C.Key) << U8(C.Text);
}

// Every name and short name the table holds finds its key again in any
// letter case: a chain broken by a second registration (21 and 25) would
// lose the names that shared a bucket with the first one.
TEST(KeyNamesTest, EveryNameFindsItsKey) {
  int32_t Named = 0;
  for (int32_t K = 1; K < 256; ++K) {
    const UnicodeString Name = KeyToText(uint16_t(K), false);
    if (Name[0] == u'#') continue;
    ++Named;
    UnicodeString Upper = Name, Lower = Name;
    for (char16_t& C : Upper) C = (C >= u'a' && C <= u'z') ? char16_t(C - 32) : C;
    for (char16_t& C : Lower) C = (C >= u'A' && C <= u'Z') ? char16_t(C + 32) : C;
    EXPECT_EQ(TextToKey(Name), K) << U8(Name);
    EXPECT_EQ(TextToKey(Upper), K) << U8(Upper);
    EXPECT_EQ(TextToKey(Lower), K) << U8(Lower);
    EXPECT_EQ(TextToKey(KeyToText(uint16_t(K), true)), K) << U8(KeyToText(uint16_t(K), true));
  }
  // 59 named rows (two codes registered twice), 10 keypad keys, 10 digits,
  // 26 letters, 24 function keys.
  EXPECT_EQ(Named, 57 + 10 + 10 + 26 + 24);
}

// Every key code reads back from its text, long and short: names below 256,
// "#" and hexadecimal digits for the rest.
TEST(KeyNamesTest, EveryKeyCodeRoundTrips) {
  for (int32_t K = 0; K <= 0xFFFF; ++K) {
    const auto Key = uint16_t(K);
    ASSERT_EQ(TextToKey(KeyToText(Key, false)), Key) << U8(KeyToText(Key, false));
    ASSERT_EQ(TextToKey(KeyToText(Key, true)), Key) << U8(KeyToText(Key, true));
  }
}

// The final releases the table; the next lookup builds it again.
TEST(KeyNamesTest, TableIsRebuiltAfterTheFinal) {
  EXPECT_EQ(TextToKey(u"Esc"), 27);
  kxInputTypes_Final();
  EXPECT_EQ(U8(KeyToText(27, true)), "Esc");
  EXPECT_EQ(TextToKey(u"escape"), 27);
}

TEST(ShortCutTest, WordFormIsRead) {
  struct TCase {
    const char16_t* Text;
    bool Ok;
    uint16_t Key;
    uint8_t Shift;
  };
  const TCase Cases[] = {
      {u"Ctrl+Shift+S", true, 83, 10},
      {u"ctrl+S", false, 0, 0},  // modifier words are case-sensitive
      {u"Ctrl+s", true, 83, 8},
      {u"Ctrl+", false, 0, 8},
      {u"+", false, 0, 0},
      {u"Ctrl++", false, 0, 8},  // "+" is no key name
      {u"Ctrl+Plus", true, 187, 8},
      {u"+S", false, 0, 0},  // an empty modifier word
      {u"Ctrl++S", false, 0, 0},
      {u"Cmd+Alt+PgDn", true, 34, 5},
      {u"F4", true, 115, 0},
      {u"Shift+#41", true, 65, 2},
      {u"", false, 0, 0},
      {u"Ctrl+Nothing", false, 0, 8},
  };
  for (const TCase& C : Cases) {
    TShortCut S{1, Bits(0xFF), Bits(0)};
    EXPECT_EQ(TextToShortCut(C.Text, S), C.Ok) << U8(C.Text);
    EXPECT_EQ(S.Key, C.Key) << U8(C.Text);
    if (C.Ok) {
      EXPECT_EQ(S.Shift.Bits(), C.Shift) << U8(C.Text);
    }
    EXPECT_EQ(S.Mask.Bits(), 15) << U8(C.Text);
  }
}

TEST(ShortCutTest, GlyphAndWordForms) {
  struct TCase {
    uint16_t Key;
    uint8_t Shift;
    const char16_t* Glyphs;
    const char16_t* Words;
  };
  const TCase Cases[] = {
      {83, 10, u"\u21E7\u2318S", u"Ctrl+Shift+S"},
      {115, 4, u"\u2325F4", u"Alt+F4"},
      {8, 8, u"\u2318BkSpc", u"Ctrl+BackSpace"},
      {33, 15, u"\u2303\u21E7\u2325\u2318PgUp", u"Ctrl+Alt+Shift+Cmd+PageUp"},
      {7, 0, u"#07", u"#07"},
      {0, 8, u"", u""},
  };
  for (const TCase& C : Cases) {
    const TShortCut S = MakeShortCut(C.Key, Bits(C.Shift), Bits(15));
    EXPECT_EQ(U8(ShortCutToText(S)), U8(C.Glyphs));
    EXPECT_EQ(U8(ShortCutToText(S, true)), U8(C.Glyphs));
    EXPECT_EQ(U8(ShortCutToText(S, false)), U8(C.Words));
  }
}

// The word form reads back to the same shortcut for every named key and
// every combination of modifiers.
TEST(ShortCutTest, WordFormRoundTrips) {
  for (int32_t K = 1; K < 256; ++K) {
    if (KeyToText(uint16_t(K), false)[0] == u'#') continue;
    for (uint8_t Shift = 0; Shift < 16; ++Shift) {
      const TShortCut S = MakeShortCut(uint16_t(K), Bits(Shift), Bits(15));
      const UnicodeString Text = ShortCutToText(S, false);
      TShortCut Back{};
      ASSERT_TRUE(TextToShortCut(Text, Back)) << U8(Text);
      EXPECT_EQ(Back, S) << U8(Text);
    }
  }
}

TEST(ShortCutTest, MakeAndMatch) {
  const TShortCut S = MakeShortCut(0x1234, Bits(0xFA), Bits(0xF5));
  EXPECT_EQ(S.Value(), 0x050A1234u);  // the high nibbles of shift and mask dropped
  EXPECT_EQ(TShortCut::FromValue(S.Value()), S);

  const TShortCut CtrlS = MakeShortCut(83, Bits(8), Bits(15));
  EXPECT_TRUE(ShortCutMatches(CtrlS, 83, Bits(8)));
  EXPECT_FALSE(ShortCutMatches(CtrlS, 83, Bits(10)));           // Ctrl+Shift+S
  EXPECT_TRUE(ShortCutMatches(CtrlS, 83, Bits(8 | 16)));        // left button held
  EXPECT_TRUE(ShortCutMatches(CtrlS, 83, Bits(8 | 16 | 32 | 64)));
  EXPECT_FALSE(ShortCutMatches(CtrlS, 84, Bits(8)));
  // With Shift out of the mask, Shift may be held or not.
  const TShortCut AnyShift = MakeShortCut(83, Bits(8), Bits(13));
  EXPECT_TRUE(ShortCutMatches(AnyShift, 83, Bits(10)));
  EXPECT_TRUE(ShortCutMatches(AnyShift, 83, Bits(8)));
  // A shortcut without a key never matches, not even key 0.
  const TShortCut None = MakeShortCut(0, Bits(0), Bits(15));
  EXPECT_FALSE(ShortCutMatches(None, 0, Bits(0)));
  EXPECT_EQ(ShortCutToText(None), u"");
}

TEST(ShortCutTest, NormalizeGivesGlyphsOrTheDefault) {
  EXPECT_EQ(U8(NormalizeShortCutText(u"Ctrl+Shift+s", u"x")), "\u21E7\u2318S");
  EXPECT_EQ(U8(NormalizeShortCutText(u"Ctrl+Shift+", u"x")), "x");
  EXPECT_EQ(U8(NormalizeShortCutText(u"Ctrl+Nothing", u"x")), "x");
  EXPECT_EQ(U8(NormalizeShortCutText(u"ctrl+S", u"")), "");
}

TEST(InputTypesTest, ShiftParts) {
  EXPECT_EQ(KeyModifiers(Bits(0xFF)).Bits(), 15);
  EXPECT_EQ(MouseButtons(Bits(0xFF)).Bits(), 0x70);
  EXPECT_EQ(TShiftState({ssCtrl, ssShift}).Bits(), 10);
  EXPECT_EQ(TShiftState({ssMiddle}).Bits(), 64);
}

TEST(WheelParamsTest, CaptureRule) {
  TObject* A = reinterpret_cast<TObject*>(uintptr_t(0x1000));
  TObject* B = reinterpret_cast<TObject*>(uintptr_t(0x2000));
  TWheelParams P;
  P.Init(3, -2, nullptr);
  EXPECT_FALSE(P.Precise);
  EXPECT_EQ(P.GetStepsY(), 3);
  EXPECT_EQ(P.Delta.X, -2.0f);
  EXPECT_EQ(P.Delta.Y, 3.0f);

  // Nobody asking gets the deltas and captures nothing.
  EXPECT_EQ(P.GetScrollY(nullptr), 3.0f);
  EXPECT_EQ(P.Owner, nullptr);
  // The first asker captures; a second gets nothing.
  EXPECT_EQ(P.GetScrollX(A), -2.0f);
  EXPECT_EQ(P.Owner, A);
  const TFloatPoint Other = P.GetScroll(B);
  EXPECT_EQ(Other.X, 0.0f);
  EXPECT_EQ(Other.Y, 0.0f);
  EXPECT_EQ(P.GetScrollY(A), 3.0f);
  EXPECT_EQ(P.GetScrollY(nullptr), 3.0f);
  // Released, the next asker captures.
  P.ReleaseCapture();
  EXPECT_EQ(P.GetScrollY(B), 3.0f);
  EXPECT_EQ(P.Owner, B);
  EXPECT_EQ(P.GetScrollY(A), 0.0f);

  P.Init(1, 1, A);
  EXPECT_EQ(P.Owner, A);
}

TEST(InputTypesTest, PrintClassName) {
  StdOutCapture Out;
  PrintClassName(nullptr);
  PrintClassName(TRefObject::ClassInfo());
  PrintObjectClass(nullptr);
  EXPECT_EQ(Out.Lines(), (std::vector<std::string>{"nil", "TRefObject", "nil"}));
}

}  // namespace
