/*
 * Checks text loading and editing: bytes go from a stream through LoadTextBytes into a TText,
 * which is then walked line by line, searched, compared and changed by Replace. Small helpers turn
 * arrays into std::string for comparison, and two stub streams imitate bad sizes, failing reads
 * and sources that can only be read. Table tests fix the exact results for chosen inputs. Two
 * seeded random tests then compare the loader with slower or plainer routes to the same result, so
 * a change to a fast path has to keep the odd cases too.
 */
#include "services/kxText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/jdStringUtils.h"
#include "core/kxUTF8.h"
#include "tests/TestSupport.h"

namespace {

// Goes by pointer and length, so zero bytes inside the array survive. A null Data() is swapped for
// "" so that no null pointer reaches std::string.
std::string Str(const TByteDynArray& A) { return std::string(A.Data() ? reinterpret_cast<const char*>(A.Data()) : "", size_t(A.Length())); }
std::string Str(const TByteString& S) { return Str(S.Data); }

TRef<TStringStream> StreamOf(const std::string& Bytes) {
  return MakeRef<TStringStream>(Bytes);
}

// A stream that reports a size of its choosing and may fail on reading.
class TOddStream : public TStream {
  KX_CLASS(TOddStream, TStream)
 public:
  void Create(int64_t ReportedSize, bool Throws) {
    TStream::Create();
    FReported = ReportedSize;
    FThrows = Throws;
  }
  int64_t GetPosition() override { return 0; }
  void SetPosition(int64_t) override {}
  int64_t GetSize() override { return FReported; }
  void SetSize(int64_t) override {}
  int32_t Read(std::span<uint8_t>, int32_t, int32_t) override {
    // Counted before the throw, so a read that fails is counted as well.
    ++Reads;
    if (FThrows) throw EStreamReadError();
    // Delivers nothing whatever size was reported, like a stream that ends at once.
    return 0;
  }
  int32_t Write(std::span<const uint8_t>, int32_t, int32_t) override { return 0; }
  int Reads = 0;

 private:
  int64_t FReported = 0;
  bool FThrows = false;
};

// A stream over bytes that only hands them out through Read, as a file does:
// the loader cannot take them in place.
class TReadOnlyStream : public TStream {
  KX_CLASS(TReadOnlyStream, TStream)
 public:
  void Create(std::string Bytes) {
    TStream::Create();
    FBytes = std::move(Bytes);
  }
  int64_t GetPosition() override { return FPos; }
  void SetPosition(int64_t P) override { FPos = P; }
  int64_t GetSize() override { return int64_t(FBytes.size()); }
  void SetSize(int64_t) override {}
  int32_t Read(std::span<uint8_t> Buffer, int32_t Offset, int32_t Count) override {
    Count = ReadableCount(Buffer.size(), Offset, Count);
    // SetPosition stores any value, so FPos can lie past the end and Left can be negative; the max
    // with 0 below makes that an empty read. With 6 bytes, FPos 1 and Count 6, Left is 5 and N is
    // 5.
    const int64_t Left = int64_t(FBytes.size()) - FPos;
    const int32_t N = int32_t(std::max<int64_t>(0, std::min<int64_t>(Count, Left)));
    if (N > 0) std::memcpy(Buffer.data() + Offset, FBytes.data() + FPos, size_t(N));
    FPos += N;
    return N;
  }
  int32_t Write(std::span<const uint8_t>, int32_t, int32_t) override { return 0; }

 private:
  std::string FBytes;
  int64_t FPos = 0;
};

// The whole string becomes the text: start 0, count equal to its size, so zero bytes are kept.
TText TextOf(const std::string& S) {
  TText T;
  T.AssignByteString(TByteString::FromString(S), 0, int32_t(S.size()));
  return T;
}

// Takes T by value, so walking to the end leaves the caller's position alone. Each line is written
// as start..stop plus a space, with stop exclusive: "a\r\nb" gives "0..1 3..4 ".
std::string Lines(TText T) {
  std::string Out;
  TTextRange R;
  while (T.NextLine(R)) Out += std::to_string(R.Start) + ".." + std::to_string(R.Stop) + " ";
  return Out;
}

}  // namespace

TEST(kxText, LoadTextBytesChoosesTheDecoding) {
  // Inputs with zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero. In the CESU rows each surrogate is encoded by itself: 3D D8 is the unit D83D
  // and becomes ED A0 BD, 00 DE is DE00 and becomes ED B8 80. Without a mark, decoding ends at the
  // first bad byte, so "ab\x80c" leaves "ab".
  struct Case {
    const char* Name;
    std::string In;
    TReadTextResult Result;
    std::string Out;
  } Cases[] = {
      {"empty", "", rtr_DefaultCodePage, ""},
      {"UTF-8 mark", "\xEF\xBB\xBF" "abc", rtr_UTF8Pref, "abc"},
      {"UTF-8 mark, bytes unvalidated", "\xEF\xBB\xBF\xFF\x80", rtr_UTF8Pref, "\xFF\x80"},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", rtr_UTF8Pref, ""},
      {"UTF-16 mark", std::string("\xFF\xFEh\0i\0", 6), rtr_UTF16Pref, "hi"},
      {"UTF-16, odd last byte", std::string("\xFF\xFE" "A\0B", 5), rtr_UTF16Pref, "A"},
      {"UTF-16 mark alone", "\xFF\xFE", rtr_UTF16Pref, ""},
      {"UTF-16 pair to CESU", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), rtr_UTF16Pref,
       "\xED\xA0\xBD\xED\xB8\x80"},
      {"UTF-16 e-acute", std::string("\xFF\xFE\xE9\x00", 4), rtr_UTF16Pref, "\xC3\xA9"},
      {"no mark, lenient", "ab\x80" "c", rtr_DefaultCodePage, "ab"},
      {"no mark, 4-byte form to CESU", "\xF0\x9F\x98\x80", rtr_DefaultCodePage, "\xED\xA0\xBD\xED\xB8\x80"},
      {"incomplete UTF-8 mark", "\xEF\xBB", rtr_DefaultCodePage, ""},
      {"big-endian mark is not one", std::string("\xFE\xFF\0A", 4), rtr_DefaultCodePage, ""},
      {"plain", "key=value\r\n", rtr_DefaultCodePage, "key=value\r\n"},
  };
  for (const Case& C : Cases) {
    auto S = StreamOf(C.In);
    // Starts with three old bytes, so a row that expects an empty result also shows that the
    // earlier contents are gone.
    TByteDynArray Bytes = TByteDynArray::Make(3);
    EXPECT_EQ(LoadTextBytes(Bytes, S.Get(), 0), C.Result) << C.Name;
    EXPECT_EQ(Str(Bytes), C.Out) << C.Name;
  }
}

TEST(kxText, LoadTextBytesFailures) {
  TByteDynArray Bytes = TByteDynArray::Make(3);
  EXPECT_EQ(LoadTextBytes(Bytes, nullptr, 0), rtr_ReadError);
  EXPECT_EQ(Bytes.Length(), 0);

  // 134217728 is 2^27, the smallest size refused here. 2^40 has 32 zero low bits, so a size
  // narrowed to 32 bits before the check would look like an empty stream.
  for (int64_t Size : {int64_t(134217728), int64_t(-1), int64_t(1) << 40}) {
    auto Big = MakeRef<TOddStream>(Size, false);
    Bytes = TByteDynArray::Make(3);
    EXPECT_EQ(LoadTextBytes(Bytes, Big.Get(), 0), rtr_ReadError) << Size;
    EXPECT_EQ(Bytes.Length(), 0);
    EXPECT_EQ(Big->Reads, 0) << "nothing is read from a stream of that size";
  }
  // The size 10 is acceptable, so this one gets as far as Read; the exception has to come back as
  // a result code and not leave LoadTextBytes.
  auto Throwing = MakeRef<TOddStream>(10, true);
  EXPECT_EQ(LoadTextBytes(Bytes, Throwing.Get(), 0), rtr_ReadError);
  EXPECT_EQ(Bytes.Length(), 0);

  // Sizes are the whole stream's: a stream past its start reads short.
  auto S = StreamOf("abcdef");
  // Six bytes are reported but only five are left, and without a mark that is an error.
  S->SetPosition(1);
  EXPECT_EQ(LoadTextBytes(Bytes, S.Get(), 0), rtr_ReadError);
  auto U = StreamOf("\xEF\xBB\xBF" "abcdef");
  U->SetPosition(0);
  // Consumes EF, so loading begins at BB and sees no mark; 8 of the reported 9 bytes remain.
  U->ReadByte();
  EXPECT_EQ(LoadTextBytes(Bytes, U.Get(), 0), rtr_ReadError);
  // After a UTF-8 mark a short read keeps what arrived.
  auto M = StreamOf("xx\xEF\xBB\xBF" "abcdef");
  // The mark is looked for at the current position, not at offset 0. The size is 11 with 9 bytes
  // left: 3 for the mark, then the 6 that are kept.
  M->SetPosition(2);
  EXPECT_EQ(LoadTextBytes(Bytes, M.Get(), 0), rtr_ReadError);
  EXPECT_EQ(Str(Bytes), "abcdef");
  auto W = StreamOf(std::string("xx\xFF\xFEh\0i\0", 8));
  // The same shortfall after a UTF-16 mark, 6 of 8 bytes left, keeps nothing, unlike the UTF-8
  // case above.
  W->SetPosition(2);
  EXPECT_EQ(LoadTextBytes(Bytes, W.Get(), 0), rtr_ReadError);
  EXPECT_EQ(Bytes.Length(), 0);
}

TEST(kxText, NextLineAndLineCol) {
  // Two different break characters in a row, "\r\n" or "\n\r", count as one break, while two equal
  // ones count as two with an empty line between. A break at the very end starts no further line,
  // so "a\n" has one line and "" has none.
  struct Case {
    std::string Text;
    const char* Lines;
  } Cases[] = {
      {"a\r\nb", "0..1 3..4 "},
      {"a\r\rb", "0..1 2..2 3..4 "},
      {"a\n", "0..1 "},
      {"a\n\rb", "0..1 3..4 "},
      {"a\n\nb", "0..1 2..2 3..4 "},
      {"\n", "0..0 "},
      {"", ""},
      {"abc", "0..3 "},
  };
  for (const Case& C : Cases) EXPECT_EQ(Lines(TextOf(C.Text)), C.Lines) << C.Text;

  struct Pos {
    std::string Text;
    int32_t P, Column, Line;
  } Positions[] = {
      {"", 0, 0, -1},
      {"ab\ncd", 0, 0, 0},
      {"ab\ncd", 2, 2, 0},
      {"ab\ncd", 3, 0, 1},
      {"ab\ncd", 5, 2, 1},
      {"ab\n", 3, 3, 0},  // just after a final break: the end of the last line
      {"a\r\n\r\nb", 5, 0, 2},
  };
  for (const Pos& C : Positions) {
    TText T = TextOf(C.Text);
    T.SetPos(C.P);
    // No row expects -9, so an output that GetLineCol leaves unset fails the comparison.
    int32_t Column = -9, Line = -9;
    T.GetLineCol(Column, Line);
    EXPECT_EQ(Column, C.Column) << C.Text << " @" << C.P;
    EXPECT_EQ(Line, C.Line) << C.Text << " @" << C.P;
    EXPECT_EQ(T.Pos, C.P) << "the object asked does not move";
  }
}

TEST(kxText, PositionsSetsAndRanges) {
  // Offsets used below: the key is at 2..5, '=' at 6, the value at 8..13, and End is 13.
  TText T = TextOf("  key = value");
  // SetPos clamps to 0..End instead of refusing a position outside it.
  T.SetPos(-5);
  EXPECT_EQ(T.Pos, 0);
  T.SetPos(T.End + 3);
  EXPECT_EQ(T.Pos, T.End);
  T.SetPos(0);
  const TCodeSet Blank = TCodeSet::Of(" ");
  // True means the skip stopped on a character outside the set; false means it ran to End.
  // FindInSet likewise returns false and stays at End when nothing matches.
  EXPECT_TRUE(T.SkipInSet(Blank));
  EXPECT_EQ(T.Pos, 2);
  EXPECT_TRUE(T.FindInSet(TCodeSet::Of("=")));
  EXPECT_EQ(T.Pos, 6);
  EXPECT_FALSE(T.FindInSet(TCodeSet::Of("#")));
  EXPECT_EQ(T.Pos, T.End);
  // From 9 the rest is "alue", all of it in the set, so nothing stops the skip.
  T.SetPos(9);
  EXPECT_FALSE(T.SkipInSet(TCodeSet::Of("valeu")));
  EXPECT_EQ(T.Pos, T.End);

  EXPECT_EQ(T.GetChar(2), 'k');
  // Outside 0..End-1 the answer is 0, so callers can look one past either edge.
  EXPECT_EQ(T.GetChar(-1), 0);
  EXPECT_EQ(T.GetChar(T.End), 0);
  EXPECT_EQ(Str(T.GetRangeBytes({2, 5})), "key");
  // The stop is clipped to the text, 99 becoming 13; a reversed range, as in the next check, is
  // empty.
  EXPECT_EQ(Str(T.GetRangeBytes({10, 99})), "lue");
  EXPECT_EQ(Str(T.GetRangeBytes({5, 2})), "");
  EXPECT_EQ(T.GetRangeText({8, 13}), u"value");

  EXPECT_EQ(T.CompareRange({3, 3}, u"", false), 0);
  EXPECT_EQ(T.CompareRange({3, 3}, u"x", false), -1);
  EXPECT_EQ(T.CompareRange({2, 5}, u"key", false), 0);
  // Only the sign is checked for a difference inside the text, whereas an empty range against a
  // non-empty string is pinned to -1 above.
  EXPECT_LT(T.CompareRange({2, 5}, u"kez", false), 0);
  EXPECT_NE(T.CompareRange({2, 5}, u"KEY", false), 0);
  EXPECT_EQ(T.CompareRange({2, 5}, u"KEY", true), 0);

  // End may stop short of the array: the spare bytes are outside the text.
  TText P;
  TByteString B = TByteString::FromString("abcdef");
  // The arguments after the array are position and end. The end 4 is applied first in effect, so
  // position 9 is clamped to 4 and not to the array's length 6.
  P.AssignBytes(B.Data, 9, 4);
  EXPECT_EQ(P.End, 4);
  EXPECT_EQ(P.Pos, 4);
  EXPECT_EQ(P.GetChar(4), 0);
  EXPECT_EQ(Lines(P), "");
  P.AssignBytes(B.Data, 0, 99);
  EXPECT_EQ(P.End, 6);
  P.AssignBytes(B.Data, 0, -1);
  EXPECT_EQ(P.End, 0);
  EXPECT_TRUE(P.Text.SameBlock(B.Data)) << "assigned arrays are shared, not copied";
  P.AssignByteString(B, 2, 3);
  EXPECT_EQ(Str(P.Text), "cde");
  // The start counts from 1 here, while AssignByteString above counts from 0: start 2 drops only
  // the "x". The count 5 is more than the two characters left and is clipped.
  P.AssignText(u"x\u00E9y", 2, 5);
  EXPECT_EQ(Str(P.Text), "\xC3\xA9y");
  EXPECT_EQ(P.Pos, 0);
  P.Clear();
  EXPECT_EQ(P.Text.Length(), 0);
  EXPECT_EQ(P.End, 0);
}

TEST(kxText, Replace) {
  struct Case {
    std::string Text;
    TTextRange R;
    std::string With;
    int32_t PosBefore;
    std::string Want;
    // A position at or after the end of the range moves by the change in length: replacing 2 bytes
    // by 4 takes 4 to 6, and replacing 4 by 1 takes 6 to 3. A position before that end stays as it
    // is, even when End drops below it, as in the row with Pos 3 and End 0. An insertion at the
    // position itself pushes it on, 0 to 1 in the "_" row.
    int32_t PosAfter, EndAfter;
  } Cases[] = {
      {"abcdef", {1, 3}, "XYZW", 4, "aXYZWdef", 6, 8},
      {"abcdef", {1, 3}, "XYZW", 2, "aXYZWdef", 2, 8},  // inside the range: stays
      {"abcdef", {1, 5}, "Z", 6, "aZf", 3, 3},
      {"abcdef", {0, 6}, "", 3, "", 3, 0},
      {"abcdef", {6, 6}, "gh", 6, "abcdefgh", 8, 8},
      {"abcdef", {0, 0}, "_", 0, "_abcdef", 1, 7},
      {"abcdef", {2, 4}, "xy", 5, "abxyef", 5, 6},
  };
  for (const Case& C : Cases) {
    for (bool Shared : {false, true}) {
      // With Shared the text comes from Source, which lives on and must not change. Otherwise it
      // comes from a temporary that is gone before Replace runs, so both the shared and the
      // sole-holder situation are covered.
      TByteString Source = TByteString::FromString(C.Text);
      TText T;
      if (Shared)
        T.AssignByteString(Source, 0, int32_t(C.Text.size()));
      else
        T.AssignBytes(TByteString::FromString(C.Text).Data, 0, int32_t(C.Text.size()));
      T.SetPos(C.PosBefore);
      T.Replace(C.R, TByteString::FromString(C.With));
      EXPECT_EQ(Str(T.Text), C.Want) << C.Text << " shared " << Shared;
      EXPECT_EQ(T.Pos, C.PosAfter) << C.Text;
      EXPECT_EQ(T.End, C.EndAfter) << C.Text;
      EXPECT_EQ(Str(Source), C.Text) << "the byte string the text came from keeps its bytes";
    }
  }
  // Replacing with bytes of the text's own array.
  TText T = TextOf("abc");
  // Source and destination are the same bytes here: "b" is replaced by "abc", giving "a" + "abc" +
  // "c". Moving the tail in place without holding the old array would spoil the bytes still to be
  // copied.
  TByteString Own = TByteString::FromBytes(T.Text);
  T.Replace({1, 2}, Own);
  EXPECT_EQ(Str(T.Text), "aabcc");
  EXPECT_EQ(Str(Own), "abc");
  T.ReplaceText({0, 1}, u"\u00E9");
  EXPECT_EQ(Str(T.Text), "\xC3\xA9" "abcc");

  // Ranges outside the array assert and change nothing.
  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Guard;
  TText U = TextOf("abc");
  U.SetPos(2);
  // One range starts below 0, one ends before it starts, and one ends past the 3 bytes, so three
  // assertions are expected.
  for (TTextRange Bad : {TTextRange{-1, 1}, TTextRange{2, 1}, TTextRange{1, 4}}) U.Replace(Bad, TByteString::FromString("Q"));
  EXPECT_EQ(Guard.Count(), 3);
  EXPECT_EQ(Str(U.Text), "abc");
  EXPECT_EQ(U.Pos, 2);
  EXPECT_EQ(U.End, 3);
  // The line number is matched as text, so this string has to follow when the assertion reports
  // another line.
  EXPECT_NE(Out.Text().find("Assertion: Replace range outside the text at kxText line:214"), std::string::npos);
}

TEST(kxText, LoadFromStreamAndFile) {
  TText T = TextOf("old");
  // The raw pointer from New is handed over: with OwnStream true the loader, not the test,
  // releases the stream.
  EXPECT_TRUE(T.LoadFromStream(New<TStringStream>(std::string("\xEF\xBB\xBF" "new\nline")), true));
  EXPECT_EQ(Str(T.Text), "new\nline");
  EXPECT_EQ(T.Pos, 0);
  EXPECT_EQ(T.End, 8);
  auto Kept = StreamOf("kept");
  EXPECT_TRUE(T.LoadFromStream(Kept.Get(), false));
  EXPECT_EQ(Kept->RefCount(), 1) << "not freed without OwnStream";
  // A failed load does not leave the earlier "kept" in place; the text is emptied.
  EXPECT_FALSE(T.LoadFromStream(New<TOddStream>(-1, false), true));
  EXPECT_EQ(T.Text.Length(), 0);
  EXPECT_EQ(T.End, 0);
  EXPECT_FALSE(T.LoadFromStream(nullptr, true));

  EXPECT_FALSE(T.LoadFromFile(u"/nowhere/at/all"));  // a missing file
  EXPECT_EQ(T.Text.Length(), 0);
}

// The loader's own fast paths against the two converters they stand for: the
// lenient decoder followed by the framework's encoder (no mark), and the
// encoder alone (after FF FE), on seeded random input mixing every sequence
// length, bad continuations, overlong and cut-off forms.
TEST(kxText, FastPathsMatchTheConverters) {
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937 Rng(20240305);
  auto Pick = [&](int N) { return int(Rng() % uint32_t(N)); };
  auto Cont = [&] { return char(0x80 | Pick(64)); };
  for (int Round = 0; Round < 3000; ++Round) {
    std::string In = "x";  // never a mark
    const int Pieces = Pick(24);
    for (int K = 0; K < Pieces; ++K) {
      switch (Pick(8)) {
        case 0: In += std::string(size_t(1 + Pick(12)), char('a' + Pick(26))); break;
        case 1: In += char(0xC2 + Pick(30)), In += Cont(); break;
        // Any continuation bytes are allowed, so this also yields overlong forms such as E0 80 80
        // and encoded surrogates such as ED A0 80.
        case 2: In += char(0xE0 + Pick(16)), In += Cont(), In += Cont(); break;
        // Lead bytes run from F0 to F4; F4 followed by 90 or more lies above U+10FFFF, and F0
        // followed by less than 90 is overlong.
        case 3: In += char(0xF0 + Pick(5)), In += Cont(), In += Cont(), In += Cont(); break;
        case 4: In += char(Pick(256)); break;                          // anything
        case 5: In += "\xC0\x80"; break;                                // overlong
        case 6: In += char(0xE0 + Pick(16)), In += char(Pick(256)); break;  // cut or bad
        default: In += "\xED\xA0\xBD\xED\xB8\x80"; break;               // surrogates as 3 bytes
      }
    }
    auto S = StreamOf(In);
    TByteDynArray Bytes;
    ASSERT_EQ(LoadTextBytes(Bytes, S.Get(), 0), rtr_DefaultCodePage);
    const std::span<const uint8_t> B(reinterpret_cast<const uint8_t*>(In.data()), In.size());
    // The expected side takes the long way through UTF-16 and back, so both the cut at bad input
    // and the CESU form are compared.
    ASSERT_EQ(Str(Bytes), UnicodeToUTF8(UTF8BytesToUnicode(B, 0, int32_t(In.size()))))
        << ::testing::PrintToString(In);

    UnicodeString Units;
    const int N = Pick(40);
    for (int K = 0; K < N; ++K) {
      const int Kind = Pick(4);
      // Kind 1 covers the two-byte range 0x80 to 0x7FF. Kind 2 takes any unit, lone surrogates
      // included.
      Units += char16_t(Kind == 0 ? Pick(0x80) : Kind == 1 ? 0x80 + Pick(0x780) : Kind == 2 ? Pick(0x10000) : 'a');
    }
    std::string Raw("\xFF\xFE");
    // Copies the units as they lie in memory, which agrees with the FF FE mark on a little-endian
    // machine.
    Raw.append(reinterpret_cast<const char*>(Units.data()), Units.size() * 2);
    auto W = StreamOf(Raw);
    ASSERT_EQ(LoadTextBytes(Bytes, W.Get(), 0), rtr_UTF16Pref);
    ASSERT_EQ(Str(Bytes), UnicodeToUTF8(Units));
  }
}

// Memory and string streams hand the loader their bytes in place; a stream
// that only reads goes the plain way. On seeded random text of every kind
// (either mark or none, odd lengths, from a position past the start so the
// units sit at odd addresses and the read comes up short) the three give the
// same result, bytes and stream position.
TEST(kxText, InPlaceLoadingMatchesReading) {
  std::mt19937 Rng(20240611);
  auto Pick = [&](int N) { return int(Rng() % uint32_t(N)); };
  const char* Pieces[] = {"key = value; ", "\xC3\xA9", "\xD0\x9C\xD0\xB0", "\xE6\xBC\xA2", "\xF0\x9F\x98\x80",
                          "\xED\xA0\xBD", "\xC0\x80", "\x80", "\xE0\x80", "\xFF", "\r\n", "abcdefgh"};
  for (int Round = 0; Round < 1500; ++Round) {
    std::string Body;
    const int N = Pick(60);
    // About a third of the parts are single random bytes. The 12 is the number of entries in
    // Pieces and has to change with it.
    for (int K = 0; K < N; ++K) Body += Pick(3) == 0 ? std::string(1, char(Pick(256))) : std::string(Pieces[Pick(12)]);
    const int Mark = Pick(3);
    const std::string Lead = Mark == 0 ? "" : Mark == 1 ? "\xFF\xFE" : "\xEF\xBB\xBF";
    // A quarter of the rounds start 1 to 3 bytes in, which makes the read come up short of the
    // reported size.
    const std::string Skip(size_t(Pick(4) == 0 ? 1 + Pick(3) : 0), 'x');
    const std::string All = Skip + Lead + Body;

    TByteDynArray Want;
    auto Plain = MakeRef<TReadOnlyStream>(All);
    Plain->SetPosition(int64_t(Skip.size()));
    // The plain route supplies the reference result. It may be rtr_ReadError, and the in-place
    // routes then have to fail in the same way, with the same bytes left.
    const TReadTextResult R = LoadTextBytes(Want, Plain.Get(), 0);

    auto Str8 = MakeRef<TStringStream>(All);
    auto Mem = MakeRef<TMemoryStream>();
    Mem->SetBuffer({reinterpret_cast<const uint8_t*>(All.data()), All.size()});
    for (TStream* S : {static_cast<TStream*>(Str8.Get()), static_cast<TStream*>(Mem.Get())}) {
      S->SetPosition(int64_t(Skip.size()));
      TByteDynArray Got = TByteDynArray::Make(2);
      ASSERT_EQ(LoadTextBytes(Got, S, 0), R) << S->ClassName() << " " << ::testing::PrintToString(All);
      ASSERT_EQ(Str(Got), Str(Want)) << S->ClassName() << " " << ::testing::PrintToString(All);
      ASSERT_EQ(S->GetPosition(), Plain->GetPosition()) << S->ClassName() << " " << ::testing::PrintToString(All);
    }
  }
}
