/*
 * Pins the exact results of helpers for number text, tokens, GUIDs, integers, rectangles, byte
 * buffers, capacity growth, ranges and character copies, with many cases at the limits where plain
 * arithmetic would overflow or read out of bounds. The tests share no state, so their order does
 * not matter. Where a helper is expected to assert, ExpectAssertions and StdOutCapture are set up
 * before the bad calls, and the count is compared after them.
 */
#include "core/jdTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "tests/TestSupport.h"

TEST(jdTypes, NumberText) {
  EXPECT_EQ(IntToStr(0), u"0");
  EXPECT_EQ(IntToStr(-2147483647 - 1), u"-2147483648");
  EXPECT_EQ(Int64ToStr(-9223372036854775807LL - 1), u"-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), u"00FF");
  EXPECT_EQ(IntToHex(0x12345, 2), u"12345");
  EXPECT_EQ(IntToHex(0, 0), u"0");
  EXPECT_EQ(IntToHex(~0ULL, 1), u"FFFFFFFFFFFFFFFF");
  // Padding goes in front of the sign: "-5" has two characters, so two zeros are added to reach 4.
  // The width is a minimum, and 12345 at width 3 stays whole.
  EXPECT_EQ(IntToStrPadded(-5, 4, u'0'), u"00-5");
  EXPECT_EQ(IntToStrPadded(12345, 3, u' '), u"12345");
  EXPECT_EQ(IntToStrPadded(7, 3, u' '), u"  7");
}

TEST(jdTypes, FloatToStrTrimmed) {
  // Zeros are trimmed only behind the decimal point, so 100 keeps its own. -0.25 is an exact tie
  // at one decimal and goes to the even digit, giving -0.2.
  struct Case {
    double V;
    int32_t Dec;
    const char16_t* Want;
  } Cases[] = {
      {1.5, 8, u"1.5"},     {2, 2, u"2"},          {100, 0, u"100"},     {1.23, 4, u"1.23"},
      {-0.25, 1, u"-0.2"},  {0.0, 3, u"0"},        {1e20, 2, u"100000000000000000000"},
      {10.0, 1, u"10"},     {123.456, 2, u"123.46"}, {1.0 / 3, 20, u"0.33333333333333331483"},
  };
  for (const Case& C : Cases) EXPECT_EQ(FloatToStrTrimmed(C.V, C.Dec), C.Want) << C.V << " " << C.Dec;
  EXPECT_EQ(FloatToStrTrimmed(1500.0, -1), u"1.5e+03");  // exponent notation, untouched
}

TEST(jdTypes, NextTokenWalksEveryField) {
  struct Case {
    const char16_t* Text;
    std::vector<std::u16string> Tokens;
  } Cases[] = {
      {u"a,,b", {u"a", u"", u"b"}},
      {u",a", {u"", u"a"}},
      {u"a,", {u"a", u""}},
      {u"abc", {u"abc"}},
      {u"", {}},
  };
  for (const Case& C : Cases) {
    std::vector<std::u16string> Got;
    // Pos 0 stands before the text, so a leading delimiter yields an empty first token. A trailing
    // one yields an empty last token, while an empty text yields none.
    int32_t Pos = 0;
    UnicodeString T;
    while (NextToken(C.Text, Pos, T, u',')) Got.push_back(T);
    EXPECT_EQ(Got, C.Tokens);
  }
  // Pos >= 1 skips the delimiter it stands on; Pos past the end gives false and leaves Token.
  int32_t Pos = 2;
  UnicodeString T = u"keep";
  EXPECT_TRUE(NextToken(u"a,b", Pos, T, u','));
  EXPECT_EQ(T, u"b");
  Pos = 9;
  T = u"keep";
  EXPECT_FALSE(NextToken(u"a,b", Pos, T, u','));
  EXPECT_EQ(T, u"keep");
}

TEST(jdTypes, GUIDs) {
  TGUID G;
  auto* B = reinterpret_cast<uint8_t*>(&G);
  // With bytes 0 to 15 in memory, the first three fields read back in little-endian order, 00 01
  // 02 03 as 03020100, and the last eight bytes keep their order.
  for (int i = 0; i < 16; ++i) B[i] = uint8_t(i);
  EXPECT_EQ(GUIDToString(G), u"{03020100-0504-0706-0809-0A0B0C0D0E0F}");
  UnicodeString S(5, u'.');
  PutHexByte(S, 2, 0xAB);
  PutHexWord(S, 4, 0x1234);  // the last two digits fall outside and are not written
  EXPECT_EQ(S, u".AB12");

  std::set<std::u16string> Seen;
  for (int i = 0; i < 50; ++i) Seen.insert(GUIDToString(CreateGUID()));
  EXPECT_EQ(Seen.size(), 50u);
  TGUID A = CreateGUID(), C = A;
  EXPECT_TRUE(IsEqualGUID(A, C));
  C.D4[7] ^= 1;
  EXPECT_FALSE(IsEqualGUID(A, C));
  EXPECT_TRUE(SameBytes("abc", "abd", 2));
  EXPECT_FALSE(SameBytes("abc", "abd", 3));
}

TEST(jdTypes, Integers) {
  EXPECT_EQ(IntClamp(5, 10, 0), 10);  // Min is tested first
  EXPECT_EQ(IntClamp(-1, 0, 9), 0);
  EXPECT_EQ(IntClamp(12, 0, 9), 9);
  EXPECT_EQ(MulDiv(1000000, 1000000, 1000000), 1000000);  // 64-bit product
  EXPECT_EQ(MulDiv(-7, 1, 2), -3);                        // toward zero
  EXPECT_TRUE(UIntLess(1, 0xFFFFFFFFu));
  EXPECT_EQ(CeilInt(2.25f), 3);
  EXPECT_EQ(CeilInt(-1.5f), -1);
  EXPECT_EQ(CeilInt(4.0f), 4);
  EXPECT_EQ(CeilInt(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(CeilInt(1e20f), 2147483647);
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    EXPECT_EQ(MulDiv(5, 6, 0), 0);
    EXPECT_EQ(Expect.Count(), 1);
  }
}

TEST(jdTypes, Rectangles) {
  TRect R;
  EXPECT_FALSE(IntersectRects(R, Rect(0, 0, 10, 10), Rect(10, 0, 20, 10)));  // touching
  // SameRect holds two empty rectangles equal whatever their sides, so Left and Bottom are
  // compared as well to show that R really received EmptyRect.
  EXPECT_TRUE(SameRect(R, EmptyRect) && R.Left == EmptyRect.Left && R.Bottom == EmptyRect.Bottom);
  EXPECT_TRUE(IntersectRects(R, Rect(0, 0, 10, 10), Rect(5, -5, 20, 6)));
  EXPECT_TRUE(SameRect(R, Rect(5, 0, 10, 6)));
  // The first rectangle has zero width and adds nothing; if it counted, Bottom would be 9 instead
  // of 5.
  EXPECT_TRUE(UnionRects(R, Rect(3, 3, 3, 9), Rect(1, 2, 4, 5)));
  EXPECT_TRUE(SameRect(R, Rect(1, 2, 4, 5)));
  EXPECT_FALSE(UnionRects(R, ZeroRect, EmptyRect));
  EXPECT_TRUE(SameRect(Rect(5, 5, 5, 9), Rect(1, 1, 0, 0)));  // both empty
  EXPECT_TRUE(PtInRect(Rect(0, 0, 2, 2), 1, 1));
  EXPECT_FALSE(PtInRect(Rect(0, 0, 2, 2), Point(2, 1)));
  EXPECT_TRUE(RectContains(Rect(0, 0, 10, 10), Rect(0, 0, 10, 10)));
  EXPECT_TRUE(SameRect(Bounds(1, 2, 3, 4), Rect(1, 2, 4, 6)));
  R = Rect(0, 0, 4, 4);
  InflateRect(R, 1, 2);
  MoveRect(R, 10, 0);
  EXPECT_TRUE(SameRect(R, Rect(9, -2, 15, 6)));

  // Extreme values neither wrap nor trap.
  EXPECT_LT(RectWidth(EmptyRect), 0);
  // The expected centres match Left plus half the width, the half cut toward zero: -2147483648 +
  // 4294967295 / 2 gives -1. That width does not fit in 32 signed bits, and in the next line Left
  // + Right would not either.
  EXPECT_EQ(CenterPoint(Rect(-2147483647 - 1, 0, 2147483647, 3)).X, -1);
  EXPECT_EQ(CenterPoint(Rect(2147483600, 0, 2147483640, 0)).X, 2147483620);
  EXPECT_EQ(CenterPoint(Rect(0, 0, -3, 0)).X, -1);
}

TEST(jdTypes, ByteBuffers) {
  uint8_t Bytes[12] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0, 0, 0, 0};
  std::span<uint8_t> B(Bytes);
  EXPECT_EQ(GetBufLongWord(B, 0), 0x04030201u);
  EXPECT_EQ(GetBufLongWordBE(B, 0), 0x01020304u);
  EXPECT_EQ(GetBufInt64(B, 0), 0x0807060504030201LL);
  EXPECT_EQ(GetBufInt64BE(B, 0), 0x0102030405060708LL);
  SetBufSingle(B, 8, 1.5f);
  EXPECT_EQ(GetBufSingle(B, 8), 1.5f);
  SetBufDouble(B, 4, -2.25);
  EXPECT_EQ(GetBufDouble(B, 4), -2.25);
  SetBufLongInt(B, 0, -2);
  EXPECT_EQ(GetBufLongWord(B, 0), 0xFFFFFFFEu);
  SetBufInt64(B, 4, 7);
  EXPECT_EQ(GetBufInt64(B, 4), 7);

  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  uint8_t Copy[12];
  std::memcpy(Copy, Bytes, sizeof Copy);
  // A 4-byte read at 9 would need byte 12, one past the end. The three reads and two writes from
  // here on are refused, the reads giving 0, and together they make five assertions.
  EXPECT_EQ(GetBufLongWord(B, 9), 0u);
  EXPECT_EQ(GetBufInt64(B, -1), 0);
  EXPECT_EQ(GetBufDouble(B, 5), 0.0);
  SetBufLongInt(B, 10, 1);
  SetBufInt64(B, 0x7FFFFFFFFFFFFFF0LL, 1);
  EXPECT_EQ(std::memcmp(Copy, Bytes, sizeof Copy), 0);  // nothing written
  EXPECT_EQ(Expect.Count(), 5);
}

TEST(jdTypes, GrowCapacity) {
  struct Case {
    // Cap goes in as the current capacity and After is what it becomes. Needed equal to Cap
    // already grows it, 16 to 32, while 15 leaves it alone. Doubling 1 << 30 would overflow, so
    // that row stops at 2147483647.
    int32_t Needed, Cap, Item;
    bool Grew;
    int32_t After;
  } Cases[] = {
      {0, 0, 4, true, 16}, {0, 0, 12, true, 8}, {0, 0, 40, true, 4}, {16, 16, 8, true, 32},
      {15, 16, 8, false, 16}, {100, 16, 8, true, 128}, {2147483647, 1 << 30, 8, true, 2147483647},
  };
  for (const Case& C : Cases) {
    int32_t Cap = C.Cap;
    EXPECT_EQ(GrowCapacity(C.Needed, Cap, C.Item), C.Grew) << C.Needed;
    EXPECT_EQ(Cap, C.After) << C.Needed;
  }
  int32_t Cap = 0;
  EXPECT_TRUE(GrowCapacity(3, Cap));
  EXPECT_EQ(Cap, 16);
}

TEST(jdTypes, Ranges) {
  TRange R;
  R.InitBounds(5, 4);
  EXPECT_TRUE(R.IsEmpty());
  EXPECT_EQ(R.ToString(), u"Empty");
  R.Init(3, 2);
  EXPECT_EQ(R.ToString(), u"3:4");
  EXPECT_TRUE(R.Contains(4));
  EXPECT_FALSE(R.Contains(5));
  TRange E1, E2;
  E1.Init(7, 0);
  E2.Init(1, -3);
  EXPECT_TRUE(E1.Equals(E2));
  EXPECT_FALSE(R.Assign(R));
  EXPECT_TRUE(R.Assign(E1));
  // R is empty at this point, so Include starts afresh at 9 and does not stretch from E1's start
  // at 7.
  R.Include(9);
  EXPECT_EQ(R.ToString(), u"9:9");
  R.Include(4);
  EXPECT_EQ(R.ToString(), u"4:9");
  TRange O;
  O.Init(8, 10);
  R.Intersect(O);
  EXPECT_EQ(R.ToString(), u"8:9");
  O.Init(20, 1);
  R.Intersect(O);
  EXPECT_TRUE(R.IsEmpty());
  // Near the top of the range nothing overflows.
  TRange Big;
  Big.Init(2147483647, 5);
  EXPECT_TRUE(Big.Contains(2147483647));
  EXPECT_EQ(Big.Last(), 2147483647);
  EXPECT_FALSE(Big.IsEmpty());
}

TEST(jdTypes, CharsToStrClampsToTheBuffer) {
  // The array has no closing zero, so the count has to be cut to it: from index 2 with count 9,
  // one character remains.
  const char16_t Buf[] = {u'a', u'b', u'c'};
  EXPECT_EQ(CharsToStr(Buf, 1, 2), u"bc");
  EXPECT_EQ(CharsToStr(Buf, 2, 9), u"c");
  EXPECT_EQ(CharsToStr(Buf, 3, 1), u"");
  EXPECT_EQ(CharsToStr(Buf, -1, 1), u"");
}
