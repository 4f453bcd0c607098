// Byte strings and the byte-string builder.

#include "core/kxByteString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "tests/TestSupport.h"

namespace {

TByteString BS(std::string_view S) { return TByteString::FromString(S); }
std::string Text(const TByteString& S) { return S.ToAnsi(); }
// Only the first Used bytes are taken, so spare capacity and its stale bytes stay out of the text.
// A builder without an array gives "".
std::string Text(const TByteStringBuilder& B) {
  return B.Data.IsNull() ? std::string() : std::string(reinterpret_cast<const char*>(B.Data.Data()), size_t(B.Used));
}
// As a Count this means "to the end". With a Start above 0 the sum no longer fits in 32 bits, so
// the end of the range has to be held at the limit.
constexpr int32_t All = 2147483647;

}  // namespace

TEST(kxByteString, ValueSharesItsArray) {
  const TByteString A = BS("hello");
  TByteString C = A;
  EXPECT_TRUE(TByteString::SameData(A, C));
  EXPECT_EQ(A.Data.RefCount(), 2);
  C.Clear();
  EXPECT_EQ(A.Data.RefCount(), 1);
  EXPECT_TRUE(TByteString::SameData(TByteString(), EmptyByteString));

  // A range that covers the whole string gives back the same array. The third argument set to true
  // forces a new array even then, as the next copy shows with a range reaching past both ends.
  const TByteString Whole = A.Copy(0, 5);
  EXPECT_TRUE(TByteString::SameData(A, Whole));
  const TByteString Forced = A.Copy(-2, 100, true);
  EXPECT_FALSE(TByteString::SameData(A, Forced));
  EXPECT_EQ(Text(Forced), "hello");
  EXPECT_EQ(Text(A.Copy(1, 3)), "ell");
  EXPECT_TRUE(A.Copy(9, 3).IsEmpty());
  // FromBytes takes over the array as it is, so the bytes keep their address.
  EXPECT_EQ(TByteString::FromBytes(A.Data).Data.Data(), A.Data.Data());

}

// A worst-case array a maker fills and cuts: the bytes kept stay, the cut
// gives nothing back past them, and growing again zero-fills the new bytes.
TEST(kxByteString, UninitialisedArrayCutToSize) {
  EXPECT_TRUE(TByteDynArray::MakeUninitialised(0).IsNull());
  EXPECT_TRUE(TByteDynArray::MakeUninitialised(-4).IsNull());
  TByteDynArray A = TByteDynArray::MakeUninitialised(1 << 20);
  ASSERT_EQ(A.Length(), 1 << 20);
  std::memcpy(A.MutableData(), "abcdef", 6);
  A.Truncate(1 << 21);  // not below the length: unchanged
  EXPECT_EQ(A.Length(), 1 << 20);
  A.Truncate(4);
  ASSERT_EQ(A.Length(), 4);
  EXPECT_EQ(std::memcmp(A.Data(), "abcd", 4), 0);
  // The array held 'e' and 'f' in these two places before the cut, so growth that merely raised
  // the length would bring them back.
  A.SetLength(6);
  ASSERT_EQ(A.Length(), 6);
  EXPECT_EQ(std::memcmp(A.Data(), "abcd\0\0", 6), 0);
  A.Truncate(0);
  EXPECT_TRUE(A.IsNull());
}

TEST(kxByteString, RangesAndBuffers) {
  const TByteString S = BS("abcdef");
  EXPECT_EQ(S.AvailableCount(2, 100), 4);
  // A negative start moves to 0 and the count is not shortened for it: 3 stays 3.
  EXPECT_EQ(S.AvailableCount(-5, 3), 3);
  EXPECT_EQ(S.AvailableCount(10, 3), 0);
  uint8_t Buf[4] = {};
  // The smallest limit wins: 100 bytes are asked for and 5 remain from index 1, but only 2 are
  // free from Buf[2] on.
  EXPECT_EQ(S.CopyToBuffer(1, 100, Buf, 2), 2);
  EXPECT_EQ(std::string(Buf + 2, Buf + 4), "bc");
  EXPECT_EQ(S.CopyToBuffer(0, 3, Buf, 4), 0);
  EXPECT_EQ(S.ToAnsi(4, 9), "ef");
  const uint8_t Raw[] = {'x', 'y', 'z'};
  EXPECT_EQ(Text(TByteString::FromBuffer(Raw, 1, 10)), "yz");
  EXPECT_TRUE(TByteString::FromBuffer(Raw, 3, 1).IsEmpty());
  // Positions in Unicode text count from 1. Each UTF-16 unit is encoded alone, so the pair D83D
  // DE00 becomes two groups of three bytes instead of one UTF-8 sequence of four.
  EXPECT_EQ(Text(TByteString::FromUnicode(u"\u20AC\U0001F600", 1, 3)), "\xE2\x82\xAC\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(BS("\xC3\xA9t\xC3\xA9").ToUnicode(), u"\u00E9t\u00E9");
  EXPECT_EQ(S.ByteAt(5), 'f');
  // An index out of range raises an assertion and still returns 0, so the two calls below must
  // count as 2.
  kxtest::ExpectAssertions Expect;
  EXPECT_EQ(S.ByteAt(6), 0);
  EXPECT_EQ(S.ByteAt(-1), 0);
  EXPECT_EQ(Expect.Count(), 2);
}

TEST(kxByteString, FindAndSkipInSet) {
  const TByteString S = BS("  key = value");
  const TCodeSet Blank = TCodeSet::Of(" \t"), Eq = TCodeSet::Of("=");
  EXPECT_EQ(S.SkipInSet(0, Blank), 2);
  EXPECT_EQ(S.FindInSet(0, Eq), 6);
  // Nothing found is reported as the length, here 13, and not as -1.
  EXPECT_EQ(S.FindInSet(7, Eq), S.Length());
  // A start past the end comes back unchanged. Callers must therefore test for a result at or
  // above the length, not for equality with it.
  EXPECT_EQ(S.FindInSet(50, Eq), 50);
  EXPECT_EQ(S.SkipInSet(50, Blank), 50);
  kxtest::ExpectAssertions Expect;
  EXPECT_EQ(S.FindInSet(-1, Eq), S.Length());
  EXPECT_EQ(S.SkipInSet(-1, Blank), S.Length());
  EXPECT_EQ(Expect.Count(), 2);
}

TEST(kxByteString, EqualsAndCompare) {
  const TByteString S = BS("abc");
  const int32_t L = S.Length();
  EXPECT_TRUE(S.Equals(S, 0, L));
  // The range is cut to the other string before the lengths are compared, so one that sticks out
  // at both ends still matches.
  EXPECT_TRUE(S.Equals(S, -3, L + 5));
  EXPECT_FALSE(S.Equals(S, 1, L - 1));
  EXPECT_TRUE(BS("bc").Equals(S, 1, 10));
  EXPECT_FALSE(BS("bc").Equals(S, 0, 2));
  const uint8_t Raw[] = {'x', 'a', 'b', 'c'};
  EXPECT_TRUE(S.Equals(std::span<const uint8_t>(Raw), 1, 3));
  EXPECT_LT(S.Compare(BS("abd"), 0, 3), 0);
  EXPECT_EQ(S.Compare(BS("xabc"), 1, 3), 0);
  EXPECT_GT(S.Compare(BS("abc"), 0, -4), 0);  // a negative Count counts as 0
  EXPECT_EQ(S.CompareText(BS("ABC"), 0, 3), 0);
  EXPECT_EQ(BS("\xED\xA0\xBD\xED\xB8\x80").CompareUnicode(u"\xD83D\xDE00", 1, 2), 0);
  // The count is in UTF-16 units: 6 units here face 7 bytes. The literal is split because the 'e'
  // would otherwise be read as a further digit of the hex escape.
  EXPECT_EQ(BS("Stra\xC3\x9F" "e").CompareUnicodeText(u"STRA\u00DFE", 1, 6), 0);
  EXPECT_NE(BS("Stra\xC3\x9F" "e").CompareUnicode(u"STRA\u00DFE", 1, 6), 0);
  // The range in the byte string counts from 0, the one in the Unicode text from 1.
  EXPECT_EQ(BS("xxKEYyy").CompareRangeUnicodeText(2, 3, u"key", 1, 3), 0);
  EXPECT_EQ(BS("xxKEYyy").CompareRangeUnicode(2, 3, u"KEY", 1, 3), 0);
}

TEST(kxByteString, Hashes) {
  const TByteString S = BS("xabcx");
  // The fixed value pins the hash of "abc", so a change to the algorithm shows up here.
  EXPECT_EQ(S.Hash(1, 3), 0x17B650ADu);
  EXPECT_EQ(S.Hash(1, All), S.Hash(1, 4));  // the end is held at 2147483647
  EXPECT_EQ(BS("ABC").HashIgnoreCase(0, All), BS("abc").HashIgnoreCase(0, 3));
}

TEST(kxByteString, IntegerReaders) {
  struct Case {
    const char* In;
    int32_t Int;
  };
  const int32_t D = 77;
  // A space or a backspace may stand before the number, but a tab may not, and nothing may follow
  // the digits or part the sign from them. Leading zeros do not count towards overflow. Each
  // rejected text gives the default 77.
  const Case Ints[] = {
      {" -12", -12},       {"\t12", D},          {"12 ", D},          {"- 1", D},
      {"\b+7", 7},         {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
      {"2147483648", D},   {"-2147483649", D},   {"+", D},            {"", D},
      {"0002147483647", 2147483647}, {"99999999999", D},  {"12a", D},          {"  0", 0},
  };
  for (const Case& C : Ints) EXPECT_EQ(BS(C.In).ToIntDef(D, 0, All), C.Int) << C.In;
  EXPECT_EQ(BS("x123y").ToIntDef(D, 1, 3), 123);
  EXPECT_EQ(BS("5").ToIntDef(0, 1), 5);

  struct Case64 {
    const char* In;
    int64_t Value;
  };
  const int64_t D64 = -5;
  // Unlike the 32-bit reader, this one gives the default for the lowest value of its type.
  // 25000000000000000000 exceeds 2^64 and would wrap to the positive 6553255926290448384, so a
  // look at the sign afterwards would not catch that overflow.
  const Case64 Longs[] = {
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", D64},
      {"-9223372036854775808", D64},
      {"25000000000000000000", D64},
      {"-42", -42},
      {"", D64},
  };
  for (const Case64& C : Longs) EXPECT_EQ(BS(C.In).ToInt64Def(D64, 0, All), C.Value) << C.In;

  EXPECT_EQ(BS("ff").HexToIntDef(1, 0, All), 255u);
  // Overflow is no error for hex: the top digit is shifted out and the last eight remain.
  EXPECT_EQ(BS("123456789").HexToIntDef(1, 0, All), 0x23456789u);
  EXPECT_EQ(BS("0x10").HexToIntDef(1, 0, All), 1u);
  // An empty text reads as 0 here, while the decimal readers return their default for it.
  EXPECT_EQ(BS("").HexToIntDef(1, 0, All), 0u);
  EXPECT_EQ(BS("aBcD").HexToIntDef(0, All), 0xABCDu);

  // The default is the opposite of the expected value in these two lines, so the result can only
  // come from the text.
  EXPECT_FALSE(BS("0").ToBoolDef(true, 0, All));
  EXPECT_TRUE(BS("1").ToBoolDef(false, 0, All));
  EXPECT_TRUE(BS("10").ToBoolDef(true, 0, All));
  EXPECT_FALSE(BS("a").ToBoolDef(false, 0, All));
  EXPECT_TRUE(BS("").ToBoolDef(true, 0, All));
  EXPECT_TRUE(BS("1").ToBoolDef(true, -1, All));
  EXPECT_FALSE(BS("0").ToBoolDef(-1, 1));
  EXPECT_TRUE(BS("1").ToBoolDef(0, 1));
}

TEST(kxByteString, FloatReader) {
  struct Case {
    const char* In;
    double Value;
  };
  const double D = 123.25;
  // The mantissa may lack digits ("." and "e5" read as 0), but an exponent mark needs some after
  // it, with blanks allowed between. Too large an exponent gives the default, unless the mantissa
  // is 0; too small a one gives 0. The default is the last argument, not the first as in the
  // integer readers.
  const Case Cases[] = {
      {"1.5e3", 1500.0}, {".", 0.0},   {"1.2.3", D},   {"1e2147483647", D}, {"1e", D},
      {"1x", D},         {"2E-2", 0.02}, {"e5", 0.0},  {"  -2.5", -2.5},    {"1e 2", 100.0},
      {"", D},           {"-", D},     {"0e5000", 0.0}, {"12.", 12.0},      {"1e-400", 0.0},
  };
  for (const Case& C : Cases) EXPECT_EQ(BS(C.In).ToFloatDef(0, All, D), C.Value) << C.In;
  const double NegZero = BS("-0").ToFloatDef(0, All, D);
  EXPECT_EQ(NegZero, 0.0);
  // -0.0 compares equal to 0.0, so only the sign bit shows that the minus was kept.
  EXPECT_TRUE(std::signbit(NegZero));
  EXPECT_EQ(BS("x2.5").ToFloatDef(1, 3), 2.5);
}

// Decimals with up to 6 fraction digits below 10^6 read back as the same Double.
TEST(kxByteString, FloatTextReadsBack) {
  std::mt19937_64 Rng(2024);
  for (int i = 0; i < 200000; ++i) {
    const int Fraction = int(Rng() % 7);
    int64_t Scale = 1;
    for (int k = 0; k < Fraction; ++k) Scale *= 10;
    // N stays below 10^12 and so is exact as a double, as is Scale. Their quotient is then the
    // double nearest to the decimal, which is what reading the text has to give.
    const int64_t N = int64_t(Rng() % uint64_t(1000000 * Scale));
    const double X = (Rng() & 1 ? -1.0 : 1.0) * double(N) / double(Scale);
    const TByteString T = TByteString::FromFloat(16, X);
    ASSERT_EQ(T.ToFloatDef(0, All, 0.5), X) << T.ToAnsi() << " " << N << "/" << Scale;
  }
}

TEST(kxByteString, NumberTexts) {
  struct Case {
    double X;
    const char* Text;
  };
  // The first argument is the largest number of fraction digits; trailing zeros and a bare point
  // are dropped. What rounds to zero loses its sign too, so -1e-20 gives "0".
  const Case Cases[] = {
      {0.5, "0.5"}, {2.0, "2"}, {-1.25, "-1.25"}, {0.1, "0.1"}, {100.0, "100"}, {3.0, "3"},
      {1e-20, "0"}, {-1e-20, "0"}, {-0.0, "0"},   {1.0 / 3, "0.3333333333333333"},
  };
  for (const Case& C : Cases) EXPECT_EQ(Text(TByteString::FromFloat(16, C.X)), C.Text) << C.X;
  EXPECT_EQ(Text(TByteString::FromFloat(2, 2.675)), "2.67");  // the double lies below 2.675
  // 2.5 is an exact tie and goes to the even neighbour.
  EXPECT_EQ(Text(TByteString::FromFloat(0, 2.5)), "2");
  EXPECT_EQ(Text(TByteString::FromFloat(3, 1.5)), "1.5");
  EXPECT_EQ(Text(TByteString::FromInteger(-2147483647 - 1)), "-2147483648");
  const TGUID G{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  EXPECT_EQ(Text(TByteString::FromGuid(G)), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  const int32_t Ints[] = {1, 2, 3};
  EXPECT_EQ(Text(TByteString::JoinIntegers(Ints, 0, 3, ',')), "1,2,3");
  EXPECT_EQ(Text(TByteString::JoinIntegers(Ints, 1, 5, ',')), "2,3");
  EXPECT_TRUE(TByteString::JoinIntegers(Ints, 0, 0, ',').IsEmpty());
  EXPECT_EQ(Text(TByteString::JoinIntegers(Ints, -4, 2, ';')), "1;2");
  const double Floats[] = {0.5, 2.0, -1.25};
  EXPECT_EQ(Text(TByteString::JoinFloats(Floats, 16, 0, 3, ',')), "0.5,2,-1.25");
}

TEST(kxByteStringBuilder, GrowthAndSpace) {
  TByteStringBuilder B;
  EXPECT_EQ(B.Count(), 0);
  TByteString R = BS("x");
  B.Finish(R);
  EXPECT_TRUE(R.IsEmpty());

  // Fill -1 leaves the opened bytes unwritten. An empty builder takes just the 100 bytes needed,
  // and the byte after them doubles the capacity.
  EXPECT_EQ(B.InsertSpace(0, 100, -1), 0);
  EXPECT_EQ(B.Capacity(), 100);
  EXPECT_EQ(B.AddByte('z'), 100);
  EXPECT_EQ(B.Capacity(), 200);

  TByteStringBuilder F;
  // A small first insert reserves 16 bytes; the 17th byte doubles that to 32.
  EXPECT_EQ(F.AddByte('a'), 0);
  EXPECT_EQ(F.Capacity(), 16);
  for (int i = 1; i < 17; ++i) F.AddByte('a');
  EXPECT_EQ(F.Capacity(), 32);

  TByteStringBuilder A;
  A.InsertBytes(0, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("abc"), 3), 0, 3);
  EXPECT_EQ(A.InsertSpace(1, 2, 42), 1);
  EXPECT_EQ(Text(A), "a**bc");
  TByteStringBuilder Stale;
  Stale.InsertBytes(0, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("abc"), 3), 0, 3);
  // The tail "bc" moves from index 1 to 3, while indexes 1 and 2 keep their old 'b' and 'c'.
  Stale.InsertSpace(1, 2, -1);
  EXPECT_EQ(Text(Stale), "abcbc");  // the opened bytes hold the moved tail until written
  EXPECT_EQ(Stale.InsertSpace(1000, 1, 0), 5);  // past Used: appends
  // Position -1 means the end, so the call returns Used even when it opens nothing.
  EXPECT_EQ(Stale.InsertSpace(-1, 0, 0), 6);
  EXPECT_EQ(Stale.Delete(1, 100), 5);
  EXPECT_EQ(Text(Stale), "a");
  // Delete returns the number of bytes removed. For it -1 is not the end but a position with
  // nothing to remove.
  EXPECT_EQ(Stale.Delete(1, 1), 0);
  EXPECT_EQ(Stale.Delete(-1, 1), 0);
  // At the end, Fill 0 leaves the spare bytes as they are (stale after Delete).
  Stale.InsertSpace(-1, 2, 0);
  EXPECT_EQ(Text(Stale), "abc");
  Stale.InsertSpace(-1, 1, 'q');
  EXPECT_EQ(Text(Stale), "abcq");
}

TEST(kxByteStringBuilder, FinishHandsOverWithoutCopy) {
  TByteStringBuilder B;
  B.InsertUnicode(0, u"h\u00E9llo", 1, 5);
  const uint8_t* Bytes = B.Data.Data();
  EXPECT_EQ(B.Capacity(), 16);
  TByteString R;
  B.Finish(R);
  // The array is cut from its capacity of 16 to 6 bytes in place and handed over, so its address
  // stays the same.
  EXPECT_EQ(R.Data.Data(), Bytes);
  EXPECT_EQ(R.Length(), 6);
  EXPECT_EQ(R.ToUnicode(), u"h\u00E9llo");
  EXPECT_EQ(B.Count(), 0);
  EXPECT_TRUE(B.Data.IsNull());
  B.AddByte('n');  // a new buffer; R keeps its bytes
  EXPECT_NE(B.Data.Data(), Bytes);
  EXPECT_EQ(R.ToAnsi(), "h\xC3\xA9llo");
}

TEST(kxByteStringBuilder, Inserts) {
  TByteStringBuilder B;
  // The magnitude of this value does not fit in an int64_t, so plain negation before writing the
  // digits would overflow.
  B.InsertInt64(0, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Text(B), "-9223372036854775808");
  B.Init(0);
  B.InsertInteger(0, -2147483647 - 1);
  EXPECT_EQ(Text(B), "-2147483648");
  B.Init(0);
  // The last argument is the exact number of digits: 0x1234 keeps its low two, 255 is padded to
  // four, and 0 digits write nothing.
  B.InsertHex(0, 0x1234, 2);
  B.InsertHex(-1, 255, 4);
  B.InsertHex(-1, 7, 0);
  EXPECT_EQ(Text(B), "3400FF");
  B.Init(0);
  // Words and double words go in with the low byte first.
  B.InsertWord(0, 0x1234);
  B.InsertDWord(-1, 0x12345678);
  EXPECT_EQ(Text(B), "\x34\x12\x78\x56\x34\x12");
  B.Init(0);
  B.InsertUnicode(0, u"ac", 1, 2);
  // Start 0 is raised to 1 and the count of 9 cut to the two units there are.
  EXPECT_EQ(B.InsertUnicode(1, u"\u20ACb", 0, 9), 1);
  EXPECT_EQ(Text(B), "a\xE2\x82\xAC" "bc");
  // Position and count are in bytes here: the four bytes are three for the euro sign and one for
  // 'b'.
  EXPECT_EQ(B.GetUnicode(1, 4), u"\u20ACb");
  EXPECT_EQ(B.GetUnicode(10, 4), u"");
  TByteString R;
  B.CopyRange(4, 100, R);
  EXPECT_EQ(Text(R), "bc");
  EXPECT_FALSE(TByteString::SameData(R, TByteString()));
  B.InsertByteString(0, BS("xyz"), 1, 1);
  EXPECT_EQ(Text(B).substr(0, 2), "ya");
  B.InsertFloat(-1, 16, 100.0);
  EXPECT_EQ(Text(B).substr(Text(B).size() - 3), "100");

  // Init at the same capacity clears the used bytes and keeps the buffer.
  const uint8_t* Before = B.Data.Data();
  const int32_t Cap = B.Capacity();
  B.Init(Cap);
  EXPECT_EQ(B.Data.Data(), Before);
  EXPECT_EQ(B.Count(), 0);
  EXPECT_EQ(B.Data.Data()[0], 0);
  B.Init(0);
  EXPECT_TRUE(B.Data.IsNull());
}

TEST(kxByteStringBuilder, OversizedInsertIsRefused) {
  TByteStringBuilder B;
  B.AddByte('a');
  kxtest::ExpectAssertions Expect;
  // One used byte plus 2147483647 exceeds 32 bits. The insert must be refused before anything
  // changes, so count and capacity stay as they were.
  EXPECT_EQ(B.InsertSpace(-1, 2147483647, -1), -1);
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_EQ(B.Count(), 1);
  EXPECT_EQ(B.Capacity(), 16);
}
