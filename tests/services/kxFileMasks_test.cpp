/*
 * Checks how mask text is parsed into chains of parts and how names are matched against those
 * chains. The compound mask, with its include and exclude lists, is driven mostly by tables
 * through CompoundMatches and ParseError, which build a new object per case; the remaining tests
 * set several masks on one object in turn. The random test walks the single mask's own part chain
 * with ReferenceMatch, a plain recursive matcher, and requires both answers to agree. The last
 * test uses long masks and names to bound time and stack use.
 */
#include "services/kxFileMasks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/jdStringUtils.h"

namespace {

// Widens byte by byte without decoding UTF-8, so the text must be ASCII; other letters are written
// as u"" literals in the tests.
UnicodeString U(const std::string& Ascii) { return UnicodeString(Ascii.begin(), Ascii.end()); }

bool CompoundMatches(const std::string& Mask, const std::string& Name) {
  TCompoundFileMask* M = New<TCompoundFileMask>();
  M->SetMask(U(Mask));
  const bool R = M->Matches(U(Name));
  Free(M);
  return R;
}

std::string ParseError(const std::string& Mask) {
  TCompoundFileMask* M = New<TCompoundFileMask>();
  // This text stays when SetMask does not throw, so a table row can expect success by naming it.
  std::string Msg = "(no error)";
  try {
    M->SetMask(U(Mask));
  } catch (const EFileMaskParsing& E) {
    Msg = E.Message();
  }
  Free(M);
  return Msg;
}

TEST(kxFileMasks, MatchTable) {
  struct Case {
    const char* Mask;
    const char* Name;
    bool Match;
  };
  // The dot rows follow the rule spelled out at the end of ReferenceMatch. "*.*" takes "README"
  // because the mask's first dot may stand past the end of a name without dots. "*." refuses
  // "photo.jpg": its real dot is not the last unit, and at the end of the name one dot has already
  // been counted.
  const Case Cases[] = {
      {"*", "", true},
      {"*", "anything.at.all", true},
      {"*.*", "photo.jpg", true},
      {"*.*", "archive.tar.gz", true},
      {"*.*", "README", true},
      {"*.", "README", true},
      {"*.", "name.", true},
      {"*.", "photo.jpg", false},
      {"*.JPG", "x.jpg", true},
      {"*.jpg", "X.Jpg", true},
      {"*.jpg", "x.jpeg", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "abcd", false},
      {"*.jpg;*.png|thumb*", "cat.png", true},
      {"*.jpg;*.png|thumb*", "thumb_cat.png", false},
      {"*.jpg;*.png|thumb*", "cat.gif", false},
      {"|*.tmp", "notes.txt", true},
      {"|*.tmp", "notes.tmp", false},
      {"|*.tmp", "", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "acb", false},
      {"\"my file\".txt", "My File.TXT", true},
      {"my file .txt", "my file.txt", false},
      {"my file .txt", "my file .txt", true},
      {"*.txt , *.doc", "a.doc", true},  // blanks before a separator are not literal
      {"*.jpg;", "a.jpg", true},          // a trailing separator is accepted
      {"*.jpg|", "a.jpg", true},          // and a trailing bar
      {"?", ".", true},
      {"?", "", false},
      {"a.b.c", "a.b.c", true},
      {"*.b.c", "a.b.c", true},
      {"*.*.*", "a.b", false},
      {"x*", "X", true},
      {"**x", "aax", true},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(CompoundMatches(C.Mask, C.Name), C.Match) << C.Mask << " ~ " << C.Name;
}

TEST(kxFileMasks, UnicodeNamesFoldThroughTheLocale) {
  TCompoundFileMask* M = New<TCompoundFileMask>();
  M->SetMask(u"\u00C4rger*.TXT");
  EXPECT_TRUE(M->Matches(u"\u00E4rger-Liste.txt"));
  EXPECT_TRUE(M->Matches(u"\u00C4RGER.txt"));
  // Folding changes case and nothing else: the umlaut is not reduced to a plain "A".
  EXPECT_FALSE(M->Matches(u"Arger.txt"));
  M->SetMask(u"*.\u03A3\u039F");
  EXPECT_TRUE(M->Matches(u"x.\u03C3\u03BF"));
  // U+0130 lower-cases to two units; the copy keeps it as it is, so the
  // literal after a "?" is still compared at the right place.
  M->SetMask(u"?x*");
  EXPECT_TRUE(M->Matches(u"\u0130X\u0130"));
  M->SetMask(u"\u0130*.txt");
  EXPECT_TRUE(M->Matches(u"\u0130stanbul.TXT"));
  EXPECT_EQ(MaskLowerCase(u"\u0130\u00C4B"), u"\u0130\u00E4b");
  Free(M);
}

TEST(kxFileMasks, ParseErrors) {
  struct Case {
    const char* Mask;
    const char* Message;
  };
  // Positions are one-based and name the offending character: in "*.jpg, ,*.png" the second comma
  // is unit 8, as the blank between the commas does not count as a mask. A separator at the very
  // end is accepted, but one followed by just blanks, as in "*.a, ", is an error. A wildcard or
  // dot inside closed quotes is refused, while an opening quote without a partner is not.
  const Case Cases[] = {
      {"*.jpg, ,*.png", "Incorrect separator \",\" at pos: 8"},
      {"*.jpg|*.a|*.b", "Duplicate Exclude File Mask Prefix \"|\" at pos: 10"},
      {"   ", "File Mask Expected"},
      {",*.a", "Incorrect separator \",\" at pos: 1"},
      {"*.a;|*.b", "Incorrect Exclude File Mask Prefix \"|\" at pos: 5"},
      {"\"a*\"", " Incorrect File Mask: Brace hasn't been closed "},
      {"\"a.b\"", " Incorrect File Mask: Brace hasn't been closed "},
      {"*.a, ", "File Mask Expected"},
      {"", "(no error)"},
      {"\"open", "(no error)"},
  };
  for (const Case& C : Cases) EXPECT_EQ(ParseError(C.Mask), C.Message) << C.Mask;

  TSingleFileMask* S = New<TSingleFileMask>();
  try {
    S->SetMask(u"*.a;*.b");
    // Reached when SetMask returns normally; without it a missing exception would go unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const EFileMaskParsing& E) {
    EXPECT_EQ(E.Message(), "Incorrect Single File Mask Format at pos: 4");
  }
  // After the failure the object matches nothing but stays usable, as the next SetMask shows.
  EXPECT_FALSE(S->Matches(u"x.a"));
  S->SetMask(u"*.a");
  EXPECT_TRUE(S->Matches(u"x.A"));
  S->SetMask(u"");
  EXPECT_FALSE(S->Matches(u"x.a"));  // no parts: nothing matches
  Free(S);
}

// A failed text is not kept: setting it again raises again and the lists stay empty.
TEST(kxFileMasks, AFailedMaskIsNotKept) {
  TCompoundFileMask* M = New<TCompoundFileMask>();
  M->SetMask(u"*.keep");
  EXPECT_THROW(M->SetMask(u"*.jpg|*.a|*.b"), EFileMaskParsing);
  // The earlier "*.keep" is not restored either: a failure leaves the text empty.
  EXPECT_EQ(M->GetMaskText(), u"");
  EXPECT_TRUE(M->Matches(u"x.keep"));  // both lists empty: everything matches
  EXPECT_THROW(M->SetMask(u"*.jpg|*.a|*.b"), EFileMaskParsing);
  TSingleFileMask* S = New<TSingleFileMask>();
  EXPECT_THROW(S->SetMask(u"a|b"), EFileMaskParsing);
  EXPECT_THROW(S->SetMask(u"a|b"), EFileMaskParsing);
  Free(S);
  Free(M);
}

// The chain's matching straight from its rules, recursively, as the reference.
bool ReferenceMatch(const TMaskPart* P, const UnicodeString& Name, const UnicodeString& Lower, int32_t I,
                    int32_t Dots) {
  const int32_t Len = int32_t(Name.size());
  const TMaskPart* Next = P->GetNext();
  if (P->InheritsFrom(TEqualPart::ClassInfo())) {
    const auto* E = static_cast<const TEqualPart*>(P);
    const int32_t N = E->GetCount();
    // I + N - 1 is the last unit the literal covers, so N = 3 at I = 2 needs four units. Both
    // lengths are checked because the comparison reads Lower while the other parts read Name.
    if (I + N - 1 > Len || I + N - 1 > int32_t(Lower.size())) return false;
    for (int32_t K = 0; K < N; ++K) {
      if (E->GetText()[size_t(K)] != Lower[size_t(I - 1 + K)]) return false;
      if (Lower[size_t(I - 1 + K)] == u'.') ++Dots;
    }
    return Next ? ReferenceMatch(Next, Name, Lower, I + N, Dots) : I + N == int32_t(Lower.size()) + 1;
  }
  if (P->InheritsFrom(TAnyChars::ClassInfo())) {
    if (!Next) return true;
    // J = Len + 1 is tried too, so the star can take the whole rest and let the next part see the
    // end of the name.
    for (int32_t J = I; J <= Len + 1; ++J) {
      if (ReferenceMatch(Next, Name, Lower, J, Dots)) return true;
      // Counted after the attempt at J, because the star takes unit J only when it moves on to J +
      // 1.
      if (J <= Len && Name[size_t(J - 1)] == u'.') ++Dots;
    }
    return false;
  }
  if (P->InheritsFrom(TSingleChar::ClassInfo())) {
    if (I > Len) return false;
    const int32_t D = Dots + (Name[size_t(I - 1)] == u'.');
    return Next ? ReferenceMatch(Next, Name, Lower, I + 1, D) : I == Len;
  }
  // The cast is unchecked and relies on TDotChar being the one kind left, so a new kind of part
  // needs its own branch above.
  const int32_t DotIndex = static_cast<const TDotChar*>(P)->GetDotIndex();
  // Past the end, a dot of index 0 matches if no dot was taken yet, and a later one only as the
  // last part. "*.*" on "README": the star reaches I = 7 with Dots = 0, the dot matches there, and
  // the final star accepts I = 8.
  if (I > Len) {
    if (DotIndex == 0 && Dots != 0) return false;
    if (!Next) return true;
    if (DotIndex != 0) return false;
    return ReferenceMatch(Next, Name, Lower, I + 1, Dots + 1);
  }
  if (Name[size_t(I - 1)] != u'.') return false;
  return Next ? ReferenceMatch(Next, Name, Lower, I + 1, Dots + 1) : I == Len;
}

TEST(kxFileMasks, MatchesTheRulesOnRandomMasks) {
  // The fixed seed repeats the same masks and names on each run, so a failing pair can be
  // reproduced.
  std::mt19937 Rng(20240611);
  // U+0130 lower-cases to two units, which parts positions from dots.
  const char16_t MaskChars[] = u"ab.*?A \"i";
  const char16_t NameChars[] = u"abB. \u0130i";
  TSingleFileMask* S = New<TSingleFileMask>();
  int Compared = 0;
  for (int Round = 0; Round < 20000; ++Round) {
    UnicodeString Mask, Name;
    // The moduli 9 and 7 are the lengths of MaskChars and NameChars without the closing zero and
    // must change with them. Masks get 0 to 8 units, names 0 to 10.
    for (int K = int(Rng() % 9); K > 0; --K) Mask += MaskChars[Rng() % 9];
    for (int K = int(Rng() % 11); K > 0; --K) Name += NameChars[Rng() % 7];
    try {
      S->SetMask(Mask);
    } catch (const EFileMaskParsing&) {
      continue;  // "*", "?" or "." inside quotes
    }
    const TMaskPart* First = S->GetFirstPart();
    // An empty mask has no first part and must match nothing.
    const bool Want = First && ReferenceMatch(First, Name, MaskLowerCase(Name), 1, 0);
    ASSERT_EQ(S->Matches(Name), Want) << std::string(Mask.begin(), Mask.end()) << " ~ "
                                      << std::string(Name.begin(), Name.end());
    ++Compared;
  }
  // Guards against a parser that rejects most masks, which would leave little compared.
  EXPECT_GT(Compared, 10000);
  Free(S);
}

// Many stars against a long name that almost matches: only the latest star is
// ever resumed, so this ends at once instead of after an exponential search.
TEST(kxFileMasks, ManyStarsStayPolynomial) {
  UnicodeString Mask, Name(3000, u'a');
  for (int I = 0; I < 40; ++I) Mask += u"*a";
  Mask += u"*b";
  TSingleFileMask* S = New<TSingleFileMask>();
  S->SetMask(Mask);
  // Each "*a" finds its letter and just the final "b" fails, so a search resuming every star would
  // try the ways to pick 40 letters out of 3000.
  EXPECT_FALSE(S->Matches(Name));
  EXPECT_TRUE(S->Matches(Name + u"b"));
  UnicodeString Dotted;
  for (int I = 0; I < 500; ++I) Dotted += u"a.";
  S->SetMask(u"*.*.*.*.*.*.*.*.*.*.*.*.*.*.*.x");
  EXPECT_FALSE(S->Matches(Dotted));
  // A long chain costs no stack: it is walked and freed without recursion.
  S->SetMask(UnicodeString(200000, u'?'));
  EXPECT_TRUE(S->Matches(UnicodeString(200000, u'z')));
  Free(S);
}

}  // namespace
