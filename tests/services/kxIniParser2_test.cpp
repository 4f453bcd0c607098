/*
 * Pins down how an ini text is read one line at a time. ParseIniLine takes the parameter record,
 * classifies the line at Pos, leaves the key and value as byte ranges over Text and moves Pos
 * behind the line terminator, so repeated calls walk the text until Pos reaches End. The getters
 * only make sense after such a call. Further cases cover the keyword matcher and the loader that
 * turns a stream's bytes into UTF-8 text.
 */
#include "services/kxIniParser2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace {

// Pos and End are byte offsets covering the whole of S; tests that want a smaller window change
// them afterwards.
TIniParserParams ParamsOf(const std::string& S) {
  TIniParserParams P;
  P.Text = TByteString::FromString(S);
  P.Pos = 0;
  P.End = P.Text.Length();
  return P;
}

std::string Str(const TByteString& S) { return S.ToAnsi(); }

struct TLineCase {
  const char* Line;
  TIniLineType Type;
  // An object line puts its name here and its class in Value; a text line leaves this empty and
  // has its trimmed content in Value.
  const char* Key;
  const char* Value;
  int32_t Indent;
};

}  // namespace

TEST(kxIniParser2, ClassifiesOneLine) {
  // The first "=" splits a key line ("a==b" gives "a" and "=b"), while the last colon splits an
  // object line ("a:b:c" gives "a:b" and "c"). A keyword followed by "=" is an ordinary key.
  const TLineCase Cases[] = {
      {"  key = v a l  ", ilt_Ident, "key", "v a l", 2},
      {"key=", ilt_Ident, "key", "", 0},
      {"key=   ", ilt_Ident, "key", "", 0},
      {"a==b", ilt_Ident, "a", "=b", 0},
      {";c", ilt_Text, "", ";c", 0},
      {"  ; note  ", ilt_Text, "", "; note", 2},
      {"=x", ilt_Text, "", "=x", 0},
      {"just words ", ilt_Text, "", "just words", 0},
      {"", ilt_Text, "", "", 0},
      {"   ", ilt_Text, "", "", 3},
      {"[ a b ]x", ilt_Section, "a b", "", 0},
      {"[sec]", ilt_Section, "sec", "", 0},
      {"[  ]", ilt_Section, "", "", 0},
      {"[]", ilt_Section, "", "", 0},
      {"[ open", ilt_Text, "", "[ open", 0},
      {"[", ilt_Text, "", "[", 0},
      {"object", ilt_Object, "", "", 0},
      {"object :cls", ilt_Object, "", "cls", 0},
      {"object n:", ilt_Object, "n", "", 0},
      {"object n:   ", ilt_Object, "n", "", 0},
      {"OBJECT Arrow : vi", ilt_Object, "Arrow", "vi", 0},
      {"  oBjEcT Arrow:vi", ilt_Object, "Arrow", "vi", 2},
      {"object a:b:c", ilt_Object, "a:b", "c", 0},
      {"object x=1", ilt_Object, "x=1", "", 0},
      {"objectX=1", ilt_Ident, "objectX", "1", 0},
      {"object = 1", ilt_Ident, "object", "1", 0},
      {"object=", ilt_Ident, "object", "", 0},
      {"objects", ilt_Text, "", "objects", 0},
      {"End", ilt_ObjectEnd, "", "", 0},
      {"  end trailing", ilt_ObjectEnd, "", "", 2},
      {"end=1", ilt_Ident, "end", "1", 0},
      {"end_", ilt_Text, "", "end_", 0},
      {"ending", ilt_Text, "", "ending", 0},
  };
  for (const TLineCase& C : Cases) {
    SCOPED_TRACE(C.Line);
    TIniParserParams P = ParamsOf(C.Line);
    EXPECT_EQ(ParseIniLine(P), C.Type);
    EXPECT_EQ(Str(P.GetKey()), C.Key);
    EXPECT_EQ(Str(P.GetValue()), C.Value);
    EXPECT_EQ(P.Indent, C.Indent);
    EXPECT_EQ(P.LineTerm, lt_Eof);
    // Dropped parts, such as trailing blanks or the "x" after "]", are consumed too.
    EXPECT_EQ(P.Pos, P.End);
  }
}

TEST(kxIniParser2, BlanksIncludeNulAndControlBytes) {
  // NUL and TAB are blanks: around "=" and at the ends they are dropped, inside they stay.
  TIniParserParams P = ParamsOf(std::string("\x00\tk\x00 = a\tb\x1F", 12));
  // The 12 bytes include the literal's closing NUL, so two blanks go at the end: 0x1F and that
  // NUL.
  EXPECT_EQ(ParseIniLine(P), ilt_Ident);
  EXPECT_EQ(P.Indent, 2);
  EXPECT_EQ(Str(P.GetKey()), "k");
  EXPECT_EQ(Str(P.GetValue()), "a\tb");
}

TEST(kxIniParser2, LineTerminators) {
  struct {
    std::string Text;
    // One entry per call. CR and LF in either order form one terminator, but the same byte twice
    // ends two lines.
    std::vector<TLineTerm> Terms;
  } Cases[] = {
      {"a\r\nb", {lt_0D0A, lt_Eof}},
      {"a\n\rb", {lt_0A0D, lt_Eof}},
      {"a\r\rb", {lt_0D, lt_0D, lt_Eof}},
      {"a\n\nb", {lt_0A, lt_0A, lt_Eof}},
      {"a\rb\n", {lt_0D, lt_0A}},
      {"\r\n\r\n", {lt_0D0A, lt_0D0A}},
      {"x\r", {lt_0D}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TIniParserParams P = ParamsOf(C.Text);
    // The comma expression below parses first and reads LineTerm second. A terminator at the very
    // end starts no further line, so "x\r" yields one entry.
    std::vector<TLineTerm> Got;
    while (P.Pos < P.End) Got.push_back((ParseIniLine(P), P.LineTerm));
    EXPECT_EQ(Got, C.Terms);
  }

  // LineStart, Indent and the next Pos across lines.
  TIniParserParams P = ParamsOf("k=v\r\n  [s]\n");
  EXPECT_EQ(ParseIniLine(P), ilt_Ident);
  EXPECT_EQ(P.Pos, 5);
  EXPECT_EQ(ParseIniLine(P), ilt_Section);
  EXPECT_EQ(P.LineStart, 5);
  EXPECT_EQ(P.Indent, 2);
  EXPECT_EQ(Str(P.GetKey()), "s");
  // The second line starts at 5 and takes two blanks, "[s]" and a line feed: 5 + 2 + 3 + 1.
  EXPECT_EQ(P.Pos, 11);
}

TEST(kxIniParser2, NeverReadsPastTheText) {
  // An End beyond the text is cut to it; a negative Pos counts as 0; at End an
  // empty text line leaves Pos alone.
  TIniParserParams P = ParamsOf("a=1");
  P.End = 1000;
  P.Pos = -5;
  EXPECT_EQ(ParseIniLine(P), ilt_Ident);
  EXPECT_EQ(P.End, 3);
  EXPECT_EQ(P.Pos, 3);
  EXPECT_EQ(ParseIniLine(P), ilt_Text);
  EXPECT_EQ(P.Pos, 3);

  // A part of the text: the line ends at End.
  P = ParamsOf("key=value\nnext");
  // The window holds "key=va"; the line feed at offset 9 lies outside it.
  P.End = 6;
  EXPECT_EQ(ParseIniLine(P), ilt_Ident);
  EXPECT_EQ(Str(P.GetValue()), "va");
  EXPECT_EQ(P.LineTerm, lt_Eof);

  // "object" cut by End is still the keyword; "obj" is not.
  P = ParamsOf("objectname");
  P.End = 6;
  EXPECT_EQ(ParseIniLine(P), ilt_Object);
  P = ParamsOf("object");
  P.End = 3;
  EXPECT_EQ(ParseIniLine(P), ilt_Text);
}

TEST(kxIniParser2, KeywordMatching) {
  struct {
    const char* Text;
    bool Match;
    // A match moves past the keyword and the blanks behind it, so "OBJECT  x" gives 6 + 2; a
    // refusal leaves the position at 0.
    int32_t After;
  } Cases[] = {
      {"object", true, 6}, {"OBJECT  x", true, 8}, {"object_", false, 0}, {"object9", false, 0},
      {"object =", false, 0}, {"object\t=1", false, 0}, {"objec", false, 0}, {"object;", true, 6},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    const TByteString T = TByteString::FromString(C.Text);
    int32_t P = 0;
    EXPECT_EQ(MatchIniKeyword(T, P, T.Length(), "object"), C.Match);
    EXPECT_EQ(P, C.After);
  }
}

TEST(kxIniParser2, RangesAndHash) {
  TIniParserParams P = ParamsOf("Name=Value");
  ParseIniLine(P);
  EXPECT_EQ(P.GetKeyText(), u"Name");
  EXPECT_EQ(P.GetValueText(), u"Value");
  // Equal hashes here mean letter case does not affect the key's hash.
  EXPECT_EQ(P.KeyHash(), TByteString::FromString("nAME").HashIgnoreCase(0, 4));

  // A range that is the whole text shares its bytes.
  P = ParamsOf("abc");
  // Without "=" this is a text line, so the value range spans all three bytes.
  ParseIniLine(P);
  EXPECT_TRUE(TByteString::SameData(P.GetValue(), P.Text));
  // Empty ranges give an empty string.
  EXPECT_TRUE(P.GetKey().IsEmpty());
}

TEST(kxIniParser2, LoadsTextThroughStreamsAndTheHook) {
  TByteString Text;
  EXPECT_FALSE(LoadTextFromStream(nullptr, true, Text));
  EXPECT_TRUE(Text.IsEmpty());

  TStringStream* S = New<TStringStream>(std::string("\xEF\xBB\xBFk=v"));
  EXPECT_TRUE(LoadTextFromStream(S, true, Text));  // owned: freed here
  EXPECT_EQ(Str(Text), "k=v");

  // UTF-16 with its mark becomes UTF-8.
  TRef<TStringStream> W = MakeRef<TStringStream>(std::string("\xFF\xFEk\0=\0\xE9\0", 8));
  // The explicit length 8 keeps the NUL halves of the UTF-16 units; E9 00 becomes C3 A9.
  EXPECT_TRUE(LoadTextFromStream(W.Get(), false, Text));
  EXPECT_EQ(Str(Text), "k=\xC3\xA9");
  EXPECT_EQ(W->RefCount(), 1);  // not owned: still ours
}
