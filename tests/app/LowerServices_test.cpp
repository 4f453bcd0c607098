// What the application layer and everything above it use of the core, the
// services and imaging: each name called (or, where a call needs more set-up
// than it shows, its type checked) in the form the upper layers call it, plus
// spot checks of the behaviours they rely on.
//
// Where the lower layers spell a call differently from how the upper layers
// describe it, the lower layers' form holds and the test calls that form; the
// differences are noted beside the calls ("form:").
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <semaphore>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxBitUtils.h"
#include "core/kxByteString.h"
#include "core/kxByteStringLists.h"
#include "core/kxByteStringUtils.h"
#include "core/kxCaseFolding.h"
#include "core/kxFloatTypes.h"
#include "core/kxLists.h"
#include "core/kxStringUtils.h"
#include "core/kxStrings.h"
#include "core/macGeometry.h"
#include "imaging/FastDIB.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/TileBitmap.h"
#include "imaging/jdLoadCallBack.h"
#include "imaging/kxBiDiUtils.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxBitmapUtils.h"
#include "imaging/kxColorTypes.h"
#include "imaging/kxImage.h"
#include "imaging/kxPixelFormat.h"
#include "imaging/kxRasterizerTypes.h"
#include "imaging/kxRasterizerUtils.h"
#include "imaging/kxSvgUtils.h"
#include "platform/CFBase.h"
#include "services/SysThreadSupport.h"
#include "services/jdLog.h"
#include "services/jdSystemFolders.h"
#include "services/jdThreads2.h"
#include "services/kxFileUtils.h"
#include "services/kxIni.h"
#include "services/kxLaunchUtils.h"
#include "services/kxLog.h"
#include "services/kxMaps.h"
#include "services/kxStream.h"
#include "services/macFileAPI.h"
#include "tests/TestSupport.h"
#include "tests/app/TestPayload.h"

using kxtest::ExpectAssertions;
using kxtest::StdOutCapture;
using kxtest::U16;

// The overload of Name with signature Sig exists.
#define KX_HAS(Name, Sig) static_assert(sizeof(static_cast<std::add_pointer_t<Sig>>(&Name)) > 0, #Name)

// The value types, as the upper layers lay them out.
static_assert(sizeof(TPoint) == 8 && sizeof(TSize) == 8 && sizeof(TRect) == 16);
static_assert(std::is_same_v<TColor, uint32_t>);  // alpha in the top byte, blue in the lowest
// The bytes run blue, green, red, so a braced TFColor lists blue first: TFColor{3, 2, 1} has red
// 1, green 2 and blue 3. The colour tests further down rely on this order.
static_assert(sizeof(TFColor) == 3 && offsetof(TFColor, B) == 0 && offsetof(TFColor, R) == 2);
static_assert(sizeof(TFColorA) == 4 && offsetof(TFColorA, A) == 3);
static_assert(sizeof(TFontColors) == 7);
static_assert(sizeof(TFontSize) == 6 * sizeof(int32_t));
static_assert(std::is_same_v<TScanLines, std::vector<uint8_t*>>);
static_assert(std::is_base_of_v<TIniList, TIniSection> && std::is_base_of_v<TIniList, TIniObject>);
static_assert(std::is_base_of_v<TSysBitmap, TRefBitmap> && std::is_base_of_v<TSysBitmap, TDibBitmap>);

namespace {

using TCounted = kxtest::TCountedPayload;

// Adds nothing to TCounted but a class of its own, so that the list test can tell a search for the
// derived class from a search for its base.
class TOther : public TCounted {
  KX_CLASS(TOther, TCounted)
};

// ---- core: object base and diagnostics ----

TEST(LowerServices, ObjectBase) {
  int32_t Disposed = 0;
  // A new object starts with one reference, held by its creator. Disposed goes up when the object
  // is disposed of, which lets the test see the moment the last reference is dropped without
  // touching the object afterwards.
  TCounted* A = New<TCounted>(&Disposed);
  EXPECT_EQ(A->RefCount(), 1);
  EXPECT_EQ(A->AddRef(), 2);
  EXPECT_EQ(AddRef(static_cast<TRefObject*>(nullptr)), 0);  // nil-safe
  EXPECT_EQ(A->Release(), 1);  // the decremented count: another holder remains?
  EXPECT_EQ(Disposed, 0);
  EXPECT_EQ(A->Release(), 0);
  EXPECT_EQ(Disposed, 1);

  // The captured output must hold the assertion as its single line. The null address is printed as
  // eight zeros, not left out.
  StdOutCapture Out;
  ExpectAssertions Expect;
  SysObjAssert("msg", "kxThing", 12, nullptr);
  ASSERT_EQ(Out.Lines().size(), 1u);
  EXPECT_EQ(Out.Lines()[0], "Assertion: msg at kxThing line:12 addr 00000000");
}

TEST(LowerServices, LogAndStandardOutput) {
  StdOutCapture Out;
  WriteStdLine(u"one line");
  SetLog(New<TStdLog>());  // form: TStdLog.Create takes nothing
  CurrentLog->Write(u"logged");
  SetLog(nullptr);  // the discarding default
  EXPECT_TRUE(CurrentLog->InheritsFrom(TDumpLog::ClassInfo()));
  CurrentLog->Write(u"dropped");
  // Leaves a discarding log in force after the test, this time installed explicitly and not
  // through the nullptr default.
  SetLog(New<TDumpLog>());
  const std::string Text = Out.Text();
  // WriteStdLine has to end its line, so the newline is part of the search text. For the log only
  // the message itself is looked for, which leaves room for whatever the log puts around it.
  EXPECT_NE(Text.find("one line\n"), std::string::npos);
  EXPECT_NE(Text.find("logged"), std::string::npos);
  EXPECT_EQ(Text.find("dropped"), std::string::npos);
}

// ---- core: numbers and text ----

TEST(LowerServices, NumbersAndText) {
  EXPECT_EQ(IntToStr(-42), u"-42");
  EXPECT_EQ(IntToHex(0xABu, 4), u"00AB");
  // The width is a minimum: 0x12345 needs five digits and keeps them all although 2 were asked
  // for, while 0xAB above is padded with zeros to 4.
  EXPECT_EQ(IntToHex(0x12345u, 2), u"12345");
  EXPECT_EQ(FloatToStrTrimmed(2.5, 3), u"2.5");
  EXPECT_EQ(FloatToStrTrimmed(2.0, 3), u"2");
  EXPECT_EQ(CeilInt(1.25f), 2);
  EXPECT_EQ(CeilInt(-1.5f), -1);
  // Zero stays zero and an exact power of two is its own answer; just past one, as with 65, the
  // result moves up to the next power.
  EXPECT_EQ(NextPowerOfTwo(0), 0u);
  EXPECT_EQ(NextPowerOfTwo(64), 64u);
  EXPECT_EQ(NextPowerOfTwo(65), 128u);

  // The start counts from 1 and the last argument is a count of UTF-16 units: from unit 2, three
  // units give ABC. The letter outside the basic plane in the next check therefore needs a count
  // of 2.
  EXPECT_EQ(FoldCase(u"xABCx", 2, 3), u"abc");
  EXPECT_EQ(FoldCase(u"\U00010400", 1, 2), u"\U00010428");  // stays a surrogate pair
  EXPECT_TRUE(SameTextFolded(u"Straße", u"STRAßE"));
  EXPECT_EQ(HashUnicodeIgnoreCase(u"Hello", 1, 5), HashUnicodeIgnoreCase(u"hELLO", 1, 5));

  // CompareTextFolded with Len1 = Len2 = the length of S1 is 0 exactly when
  // S2 begins with S1.
  struct TCase {
    const char16_t *S1, *S2;
    bool Prefix;
  } Cases[] = {{u"ab", u"ABC", true}, {u"ab", u"aB", true}, {u"abc", u"ab", false},
               {u"ab", u"xab", false}, {u"", u"x", true}};
  for (const TCase& C : Cases) {
    const UnicodeString S1 = C.S1, S2 = C.S2;
    // The length of S1 is passed for both texts, so a longer S2 is compared on its beginning
    // alone: ab against ABC compares two units and matches. With abc against ab, S2 runs out
    // before three units and the result is not 0.
    const int32_t L = int32_t(S1.size());
    EXPECT_EQ(CompareTextFolded(S1, S2, 1, 1, L, L) == 0, C.Prefix) << int(C.Prefix);
  }
  EXPECT_LT(CompareTextFolded(u"ab", u"abc", 1, 1, 2, 3), 0);  // equal part: the length difference
  EXPECT_EQ(CompareTextFolded(u"ab", u"abc", 0, -5, 2, 2), 0);  // starts below 1 count as 1

  // Forms: (Text, Set, Start) and (Text, Set, First, Last, Backwards).
  const TCodeSet Blank = TCodeSet::Of(" ");
  // Positions count from 1: blanks at 1 and 2, a at 3, b at 4, blanks at 5 and 6. Skipping
  // forwards from 1 therefore stops at 3, finding a blank from 3 stops at 5, and skipping
  // backwards from 6 stops at 4.
  const UnicodeString S = u"  ab  ";
  EXPECT_EQ(SkipCharsInSet(S, Blank, 1), 3);
  EXPECT_EQ(FindCharInSet(S, Blank, 3), 5);
  EXPECT_EQ(SkipCharsInSetEx(S, Blank, 1, 6, true), 4);
  EXPECT_EQ(SkipCharsInSetEx(u"   ", Blank, 1, 3, true), 0);  // First - 1 when none
  EXPECT_EQ(FindCharInSetEx(u"abc", Blank, 1, 3, false), 4);  // Last + 1 when none
  // The low byte of U+0120 is 0x20, the blank. A lookup that cut the character to one byte would
  // skip it and answer 2; the right answer stays at 1.
  EXPECT_EQ(SkipCharsInSet(u"\u0120", TCodeSet::Of("\x20"), 1), 1);  // 256 and up: never in the set
}

TEST(LowerServices, ByteStringsAndFieldLists) {
  // FromUnicode takes a start counted from 1 and a number of UTF-16 units, here é, = and 1. The é
  // becomes two bytes in UTF-8, hence a length of 4. Offsets into the byte string count from 0, so
  // = is at byte 2 and ToUnicode(0, 2) covers just the é.
  const TByteString B = TByteString::FromUnicode(u"xé=1", 2, 3);
  EXPECT_EQ(B.Length(), 4);
  EXPECT_FALSE(B.IsEmpty());
  EXPECT_EQ(B.ByteAt(2), uint8_t('='));
  EXPECT_EQ(B.ToUnicode(0, 2), u"é");
  EXPECT_EQ(B.CompareUnicode(u"é=1", 1, 3), 0);
  EXPECT_EQ(B.CompareUnicodeText(u"É=1", 1, 3), 0);
  // A leading blank, a sign and an exponent are all accepted, giving -1.5 times 10. Text that is
  // not a number as a whole, such as 1.2.3, gives the default and not the part that could be read.
  EXPECT_DOUBLE_EQ(TByteString::FromString(" -1.5e1").ToFloatDef(0, 7, 9.0), -15.0);
  EXPECT_DOUBLE_EQ(TByteString::FromString("1.2.3").ToFloatDef(0, 5, 9.0), 9.0);
  const int32_t Values[] = {1, 2, 3, 4};
  EXPECT_EQ(TByteString::JoinIntegers(Values, 1, 2, ',').ToAnsi(), "2,3");
  // The start index counts from 0, and a range that runs past the four values is cut at the end of
  // the array.
  EXPECT_EQ(TByteString::JoinIntegers(Values, 2, 9, ',').ToAnsi(), "3,4");

  TCommaList L;
  L.Init(TByteString(), ',');
  // Empty text has no fields at all, which differs from one empty field.
  EXPECT_EQ(L.Count(), 0);
  // The fields are a, an empty one, 7, x, 1.5 and 1, numbered 0 to 5. Two separators in a row
  // enclose an empty field that counts. An index past the end reads as empty text, and an empty or
  // non-numeric field gives the caller's default.
  L.InitUnicode(u"a,,7,x,1.5,1", ',');
  EXPECT_EQ(L.Count(), 6);
  EXPECT_EQ(L.GetUnicode(0), u"a");
  EXPECT_EQ(L.GetUnicode(1), u"");
  EXPECT_EQ(L.GetUnicode(9), u"");
  EXPECT_EQ(L.GetIntDef(2, -1), 7);
  EXPECT_EQ(L.GetIntDef(3, -1), -1);
  EXPECT_EQ(L.GetIntDef(1, -1), -1);
  EXPECT_DOUBLE_EQ(L.GetFloatDef(4, 5.0), 1.5);
  EXPECT_DOUBLE_EQ(L.GetFloatDef(3, 5.0), 5.0);
  EXPECT_TRUE(L.GetBoolDef(5, false));
  EXPECT_TRUE(L.GetBoolDef(4, true));  // not one byte: the default
  L.Init(TByteString::FromString("a|b"), '|');
  EXPECT_EQ(L.Count(), 2);
}

// ---- core: lists ----

TEST(LowerServices, Lists) {
  int32_t Disposed = 0;
  TList* L = New<TList>();
  TCounted* A = New<TCounted>(&Disposed);
  TOther* B = New<TOther>(&Disposed);
  EXPECT_EQ(L->Add(A), 0);
  // The list now holds B, A. Inserting at 5 is refused since there are only two items, and after
  // the exchange the order is A, B, which the class searches below depend on.
  EXPECT_TRUE(L->Insert(0, B));
  EXPECT_FALSE(L->Insert(5, A));
  EXPECT_EQ(L->GetCount(), 2);
  EXPECT_EQ(L->GetItem(0), B);
  EXPECT_EQ(L->GetItem(7), nullptr);
  EXPECT_EQ(L->IndexOf(A), 1);
  L->Exchange(0, 1);
  EXPECT_EQ(L->Last(), B);
  int32_t Index = -1;
  EXPECT_TRUE(L->FindClass(TOther::ClassInfo(), Index));
  EXPECT_EQ(Index, 1);
  EXPECT_TRUE(L->FindClass(TCounted::ClassInfo(), Index));  // descendants count
  EXPECT_EQ(Index, 0);
  {
    ExpectAssertions Expect;
    StdOutCapture Out;
    // Index 2 is one past the last of two items. Writing there raises one assertion, unlike
    // GetItem, which answers nullptr for an index out of range.
    L->SetItem(2, A);
    EXPECT_EQ(Expect.Count(), 1);
  }
  // Remove answers the index at which the item stood, or -1 when it is not in the list. It gives
  // up no reference: A is used again below and Disposed is still 0.
  EXPECT_EQ(L->Remove(A), 0);
  EXPECT_EQ(L->Remove(A), -1);
  L->Delete(5);
  L->Add(A);
  L->Delete(1);  // no release
  EXPECT_EQ(Disposed, 0);
  // Empties the list without releasing what is in it. B was still listed here, yet Disposed
  // reaches only 1 after A is cleared, and B can be added again further down.
  L->ResetItems();
  EXPECT_EQ(L->GetCount(), 0);
  L->Add(A);
  // Storing A in the slot that already holds it must leave it alive with a single reference, so
  // that the Clear after it is what disposes of it.
  L->SetItem(0, A);
  L->Clear();  // releases
  EXPECT_EQ(Disposed, 1);
  L->Add(B);
  L->ClearDetached();
  EXPECT_EQ(Disposed, 2);
  TList* Var = L;
  Var->Add(New<TCounted>(&Disposed));
  // Releases the items but answers the same list, not a new one, so L remains valid and is freed
  // once below.
  EXPECT_EQ(ClearListVar(Var), L);
  EXPECT_EQ(Disposed, 3);
  Free(L);

  TStringList* S = New<TStringList>();
  // IndexOf finds Alpha under ALPHA only because of this setting. Get, by contrast, returns the
  // text in the case in which it was added.
  S->SetCaseInsensitive(true);
  EXPECT_EQ(S->Add(u"Alpha"), 0);
  S->Add(u"beta");
  EXPECT_EQ(S->GetCount(), 2);
  EXPECT_EQ(S->Get(1), u"beta");
  EXPECT_EQ(S->Get(-1), u"");
  EXPECT_EQ(S->Get(2), u"");
  EXPECT_EQ(S->IndexOf(u"ALPHA"), 0);
  EXPECT_EQ(S->IndexOf(u"gamma"), -1);
  S->AddObject(u"c", New<TCounted>(&Disposed));
  // With true the attached objects are released too, so Disposed goes from 3 to 4, and the strings
  // are removed along with them.
  S->ClearObjects(true);
  EXPECT_EQ(Disposed, 4);
  EXPECT_EQ(S->GetCount(), 0);
  S->Add(u"x");
  S->Clear();
  EXPECT_EQ(S->GetCount(), 0);
  Free(S);
}

// ---- core: geometry ----

TEST(LowerServices, IntegerGeometry) {
  // The empty rectangle is inside out: Left is the largest 32-bit integer and Bottom the smallest.
  // It is not the same as ZeroRect. The smallest value is written as a difference because
  // 2147483648 does not fit an int literal.
  EXPECT_EQ(EmptyRect.Left, 2147483647);
  EXPECT_EQ(EmptyRect.Bottom, -2147483647 - 1);
  EXPECT_TRUE(SameRect(ZeroRect, Rect(0, 0, 0, 0)));
  EXPECT_TRUE(IsZeroPoint(ZeroPoint));
  EXPECT_TRUE(IsZeroSize(ZeroSize));

  // Form: CGRectToRect (Rect, out Result). Halves go to the even neighbour.
  struct TCase {
    double X, Y, W, H;
    TRect Want;
  } Cases[] = {{0.5, 1.5, 2, 2, {0, 2, 2, 4}},
               {2.5, -0.5, 1.0, 1.0, {2, 0, 4, 0}},
               {0.4, 0.6, 0.2, 0.3, {0, 1, 1, 1}}};
  // The edges are rounded, not the size. In the first case right is 0.5 + 2 = 2.5, which goes to
  // 2, and bottom is 1.5 + 2 = 3.5, which goes to 4. In the second, a 1 by 1 source becomes 2 wide
  // (2.5 to 2, 3.5 to 4) and 0 high (-0.5 and 0.5 both to 0).
  for (const TCase& C : Cases) {
    TRect R{};
    CGRectToRect(CGRect{{C.X, C.Y}, {C.W, C.H}}, R);
    EXPECT_TRUE(SameRect(R, C.Want)) << C.X << " " << C.Y << ": " << R.Left << "," << R.Top << ","
                                     << R.Right << "," << R.Bottom;
  }
  // NSRectToRect truncates Left and Top and rounds Right and Bottom.
  const TRect N = NSRectToRect(NSRect{{0.7, 0.7}, {1.0, 1.0}});
  EXPECT_TRUE(SameRect(N, Rect(0, 0, 2, 2)));
  // Truncation goes towards zero, so -0.7 becomes 0 and not -1. Right is 0.3 and rounds to 0,
  // which leaves no width; bottom is 3.5 and rounds to the even 4.
  const TRect M = NSRectToRect(NSRect{{-0.7, 2.5}, {1.0, 1.0}});
  EXPECT_TRUE(SameRect(M, Rect(0, 2, 0, 4)));
}

TEST(LowerServices, FloatGeometry) {
  const TFloatPoint P = FloatPoint(1, 2);
  EXPECT_TRUE(SameFloatPoint(ZeroFloatPoint, FloatPoint(0, 0)));
  const TFlatVector V = FlatVector(3, -4);
  const TFloatSize Sz = FloatSize(5, 6);
  EXPECT_EQ(Sz.Width, 5.0f);
  const TFloatRect R = FloatRect(1, 2, 4, 8);
  EXPECT_EQ(FloatRectWidth(R), 3.0f);
  EXPECT_EQ(FloatRectHeight(R), 6.0f);
  EXPECT_TRUE(SameFloatRect(RectToFloatRect(Rect(1, 2, 3, 4)), FloatRect(1, 2, 3, 4)));
  TFloatRect X{};
  // The result takes the larger left and top and the smaller right and bottom: (1, 2, 4, 8) with
  // (3, 0, 9, 3) gives (3, 2, 4, 3).
  EXPECT_TRUE(FloatRectIntersect(X, R, FloatRect(3, 0, 9, 3)));  // form: (out Res, A, B)
  EXPECT_TRUE(SameFloatRect(X, FloatRect(3, 2, 4, 3)));
  // The rectangles only touch at x = 4. An overlap without width counts as none, and the result is
  // then set to EmptyFloatRect instead of keeping its former value.
  EXPECT_FALSE(FloatRectIntersect(X, R, FloatRect(4, 0, 9, 3)));
  EXPECT_TRUE(SameFloatRect(X, EmptyFloatRect));

  const T3DPoint A = Point3D(1, 2, 3);
  const T3DVector W = Vector3D(1, 1, 1);
  EXPECT_TRUE(SamePoint3D(Point3DAdd(A, Point3D(1, 1, 1)), Point3D(2, 3, 4)));
  const T3DVector F = Vector3DFromFlat(V, 7);
  EXPECT_EQ(F.Z, 7.0f);
  // The vector runs from the first point to the second, that is second minus first: 2 - 1 = 1 in
  // X. FlatVectorBetween below follows the same order.
  const T3DVector B = Vector3DBetween(A, Point3D(2, 2, 2));
  EXPECT_EQ(B.X, 1.0f);
  EXPECT_EQ(Vector3DAdd(W, W).Y, 2.0f);
  EXPECT_EQ(Vector3DScale(W, 3).Z, 3.0f);
  // Form: Vector3DCombine (A, B, Fa, Fb) = A·Fa + B·Fb.
  const T3DVector C = Vector3DCombine(W, Vector3D(0, 1, 0), 2, 3);
  // In Y this is 1 · 2 + 1 · 3 = 5.
  EXPECT_EQ(C.Y, 5.0f);

  EXPECT_EQ(FlatVectorBetween(P, FloatPoint(4, 6)).Y, 4.0f);
  EXPECT_EQ(FlatVectorScale(V, 2).X, 6.0f);
  EXPECT_EQ(FlatVectorDot(V, V), 25.0f);
  EXPECT_EQ(FlatVectorRotate90(V).X, 4.0f);  // (x, y) -> (-y, x)
  EXPECT_EQ(FlatVectorRotate270(V).Y, -3.0f);  // (x, y) -> (y, -x)
  // Divides by the largest absolute component, not by the length: (-4, 2) over 4 gives (-1, 0.5).
  // The signs are kept.
  const TFlatVector NM = FlatVectorNormalizeMax(FlatVector(-4, 2));
  EXPECT_EQ(NM.X, -1.0f);
  EXPECT_EQ(NM.Y, 0.5f);

  TBasis Bs{};
  // A local point maps to origin + x · first axis + y · second axis, so (1, 1) becomes (10 + 2, 10
  // + 2). The way back uses the inverse of the determinant, here 2 · 2 = 4.
  EXPECT_TRUE(BasisInit(Bs, FloatPoint(10, 10), FlatVector(2, 0), FlatVector(0, 2)));
  const TFloatPoint G = BasisPointToGlobal(Bs, FloatPoint(1, 1));
  EXPECT_TRUE(SameFloatPoint(G, FloatPoint(12, 12)));
  EXPECT_TRUE(SameFloatPoint(BasisPointToLocal(Bs, G), FloatPoint(1, 1)));
  // These axes are parallel: 1 · 2 - 1 · 2 = 0, so no inverse exists. BasisInit answers false and
  // leaves InvDet at 0. It overwrites Bs, so this has to follow the conversions above.
  EXPECT_FALSE(BasisInit(Bs, P, FlatVector(1, 1), FlatVector(2, 2)));
  EXPECT_EQ(Bs.InvDet, 0.0);
  T3DBasis B3{};
  EXPECT_TRUE(Basis3DInit(B3, Point3D(1, 1, 1), Vector3D(1, 0, 0), Vector3D(0, 1, 0), Vector3D(0, 0, 2)));
  // Relative to the origin the point is (1, 2, 4). The third axis has length 2, so the local Z is
  // 4 / 2 = 2.
  EXPECT_TRUE(SamePoint3D(Basis3DPointToLocal(B3, Point3D(2, 3, 5)), Point3D(1, 2, 2)));
}

// ---- services: clocks, locks, events, threads ----

TEST(LowerServices, ClocksAndLocks) {
  const uint32_t T0 = GetTickCount();
  const uint32_t S0 = SysTickCount();
  SysSleep(0);
  SleepMs(0);
  SysSleep(2);
  EXPECT_LT(GetTickCount() - T0, 10000u);  // differences only, with wrap-around
  EXPECT_LT(SysTickCount() - S0, 10000u);
  EXPECT_TRUE(IsMainThread());
  // Starts as true so that the check below can pass only if the other thread really wrote false.
  // The join comes before the read, which keeps the two accesses to this plain bool in order.
  bool Worker = true;
  std::thread([&] { Worker = IsMainThread(); }).join();
  EXPECT_FALSE(Worker);
  MaskFloatExceptions();

  TCriticalSection* CS = New<TCriticalSection>();
  CS->Enter();
  CS->Enter();  // recursive for its owner
  CS->Leave();
  CS->Leave();
  Free(CS);
  TSafeCriticalSection* SCS = New<TSafeCriticalSection>();
  SCS->Enter();
  SCS->Leave();
  Free(SCS);
  // These are plain records and not counted objects: each is set up by an init call before its
  // first use and destroyed explicitly below, once every enter has been matched by a leave. The
  // two pairs of names are exercised on separate records.
  TRTLCriticalSection R1, R2;
  InitCriticalSection(R1);
  EnterCriticalSection(R1);
  EnterCriticalSection(R1);
  LeaveCriticalSection(R1);
  LeaveCriticalSection(R1);
  InitializeCriticalSection(R2);
  AcquireCriticalSection(R2);
  ReleaseCriticalSection(R2);
  platform::CriticalRegionDestroy(R1);
  platform::CriticalRegionDestroy(R2);

  TInterlockedCounter* C = New<TInterlockedCounter>(5);
  EXPECT_EQ(C->Increment(), 6);  // the new value
  Free(C);
}

TEST(LowerServices, AnEventStaysSetUntilReset) {
  TEventMPSemaphore* E = New<TEventMPSemaphore>();
  // A new event is not set. A timeout of 0 only looks at the state, and -1 waits without limit, so
  // -1 is used below only where the event is or will be set.
  EXPECT_FALSE(E->WaitFor(0));
  E->SetEvent();
  E->SetEvent();  // no effect when set
  EXPECT_TRUE(E->WaitFor(0));
  EXPECT_TRUE(E->WaitFor(-1));  // manual reset: still set
  E->ResetEvent();
  EXPECT_FALSE(E->WaitFor(1));
  bool Woken = false;
  // The thread may start waiting before or after SetEvent is called. Both orders end the same way
  // because the event stays set, so the test needs no delay. Woken is read after the join.
  std::thread T([&] { Woken = E->WaitFor(-1); });
  E->SetEvent();
  T.join();
  EXPECT_TRUE(Woken);
  Free(E);
}

// A thread whose body stands still until the test opens the gate, so the test can let go of it at
// a moment when the body is certain not to have ended. It records when the body ran and when it
// was disposed of.
class TGateThread : public TThread {
  KX_CLASS(TGateThread, TThread)
 public:
  void Create(std::binary_semaphore* AGate, std::binary_semaphore* AGone) {
    // Creating the thread does not start it; the test calls Start itself. Gate and Gone are
    // therefore set before Execute can read them.
    TThread::Create(u"gate");
    Gate = AGate;
    Gone = AGone;
  }
  void Execute() override {
    Gate->acquire();
    BodyRan = true;
  }
  void Dispose() override {
    Disposed = true;
    TThread::Dispose();
  }
  std::binary_semaphore *Gate = nullptr, *Gone = nullptr;
  // Both flags are atomic because one thread may write them while another reads them.
  std::atomic<bool> BodyRan{false};
  std::atomic<bool> Disposed{false};

 protected:
  // Signals once the storage is gone, so the test ends with nothing alive.
  void FreeInstance() override {
    // The member is copied to a local first: after the inherited FreeInstance the object's storage
    // is gone and Gone can no longer be read. Releasing the semaphore earlier would let the test
    // end while the object still exists.
    std::binary_semaphore* G = Gone;
    TThread::FreeInstance();
    G->release();
  }
};

TEST(LowerServices, AThreadFreedWhileItRunsLivesUntilItsBodyEnds) {
  // Both semaphores start at zero, so each acquire blocks until the other side releases. They live
  // on the test's stack, and the final acquire of Gone keeps them in scope until the thread object
  // has finished with them.
  std::binary_semaphore Gate{0}, Gone{0};
  TGateThread* T = New<TGateThread>(&Gate, &Gone);
  EXPECT_TRUE(T->Start());
  EXPECT_FALSE(T->Start());  // already running
  // Must come before the Free below. Without this second reference the test could not go on using
  // T after the owner lets go.
  T->AddRef();  // a second holder, to wait for the end
  Free(T);  // the owner lets go while the body runs
  EXPECT_FALSE(T->Disposed.load());
  // Terminate only records the request here: this body does not look at it and goes on waiting at
  // the gate. The gate must be opened before WaitFor, or the test would wait forever.
  T->Terminate();
  EXPECT_TRUE(T->Terminated());
  Gate.release();
  EXPECT_TRUE(T->WaitFor());  // waits for the end of the body
  EXPECT_TRUE(T->BodyRan.load());
  EXPECT_FALSE(T->Disposed.load());  // still held here
  Free(T);
  Gone.acquire();  // freed by whichever of the body and this thread let go last
}

// ---- services: files, folders, paths ----

class LowerFiles : public kxtest::TempFolderTest {};

TEST_F(LowerFiles, FilesAndFolders) {
  const UnicodeString Dir = U16(Root) + u"/tree";
  const std::string File = Root + "/tree/sub/f.txt";
  ASSERT_TRUE(std::filesystem::create_directories(Root + "/tree/sub"));
  kxtest::WriteFileText(File, "data");
  EXPECT_TRUE(IsFolder(Dir));
  EXPECT_FALSE(IsFile(Dir));
  EXPECT_TRUE(IsFile(U16(File)));
  TStream* S = ReadFile(U16(File));
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->GetSize(), 4);
  Free(S);
  EXPECT_EQ(ReadFile(Dir + u"/missing"), nullptr);

  EXPECT_FALSE(DeleteEmptyFolder(Dir));  // not empty
  EXPECT_FALSE(DeleteEmptyFolder(U16(File)));
  EXPECT_FALSE(DeleteEmptyFolder(Dir + u"/missing"));
  // Checked before the recursive delete, and with ASSERT, so that the test stops here rather than
  // delete a tree outside its temporary home.
  ASSERT_TRUE(kxtest::InsideTempHome(Root + "/tree"));
  EXPECT_TRUE(DeleteTree(Dir));  // answers success
  EXPECT_FALSE(IsFolder(Dir));
  // An empty path is refused and is not taken as the root or the current folder.
  EXPECT_FALSE(DeleteTree(u""));
  ASSERT_TRUE(std::filesystem::create_directory(Root + "/empty"));
  EXPECT_TRUE(DeleteEmptyFolder(U16(Root) + u"/empty"));
}

TEST(LowerServices, FolderLookupsAndPathText) {
  {
    kxtest::EnvGuard Env;
    Env.Set("HOME", kxtest::TempHome().c_str());
    Env.Set("XDG_CACHE_HOME", nullptr);
    // With both XDG variables unset, the lookups fall back to the standard places below HOME. With
    // true they answer the base folder with a closing slash; with false, the application's own
    // folder inside it without one.
    Env.Set("XDG_DATA_HOME", nullptr);
    const UnicodeString Home = U16(kxtest::TempHome());
    EXPECT_EQ(GetCachesFolder(true), Home + u"/.cache/");
    EXPECT_EQ(GetAppSupportFolder(true), Home + u"/.local/share/");
    EXPECT_EQ(GetCachesFolder(false), Home + u"/.cache/testappkx");
  }
  {
    kxtest::EnvGuard Env;  // a failed lookup gives "", never "/"
    Env.Set("HOME", nullptr);
    Env.Set("XDG_CACHE_HOME", nullptr);
    Env.Set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(GetCachesFolder(true), u"");
    EXPECT_EQ(GetAppSupportFolder(false), u"");
  }
  EXPECT_EQ(IncludeTrailingSlash(u""), u"/");
  EXPECT_EQ(IncludeTrailingSlash(u"/a"), u"/a/");
  EXPECT_EQ(IncludeTrailingSlash(u"/a/"), u"/a/");
  EXPECT_EQ(ExtractFileDir(u"/a/b/c.txt", false), u"/a/b");
  EXPECT_EQ(ExtractFileDir(u"/a/b/c.txt", true), u"/a/b/");
  // An empty path has no folder, so no slash is added even when one is asked for.
  // IncludeTrailingSlash above differs: it turns empty text into a single slash.
  EXPECT_EQ(ExtractFileDir(u"", true), u"");
  EXPECT_EQ(ExtractFileName(u"/a/b/c.txt"), u"c.txt");
  // A closing slash is ignored, so the name is that of the last folder. For extensions the last
  // dot decides, which makes b.tar.gz end in .gz.
  EXPECT_EQ(ExtractFileName(u"/a/b/"), u"b");
  EXPECT_EQ(ExtractFileExt(u"/a/b.tar.gz"), u".gz");
  EXPECT_EQ(ExtractFileExt(u"/a/b."), u"");
  // The new extension is passed without its dot, which is added; an empty one removes the old
  // extension together with its dot.
  EXPECT_EQ(ChangeFileExt(u"/a/b.txt", u"ini"), u"/a/b.ini");
  EXPECT_EQ(ChangeFileExt(u"/a/b.txt", u""), u"/a/b");
  EXPECT_EQ(ExpandPath(u"/x\\y"), u"/x/y");
  // A relative path is made absolute, so its beginning depends on the working folder. The test
  // looks only at the leading slash and the last nine characters, which also show the backslash
  // turned round.
  const UnicodeString Rel = ExpandPath(u"rel\\file");
  EXPECT_EQ(Rel.front(), u'/');
  EXPECT_EQ(Rel.substr(Rel.size() - 9), u"/rel/file");
}

TEST(LowerServices, PlatformStringsAndAddresses) {
  platform::CFStringRef CF = UnicodeToCFString(u"grüß");
  EXPECT_EQ(CFStringToUnicode(CF), u"grüß");
  // The caller owns the string it got from the conversion and releases it; the same holds for the
  // NS form below, which can be read and released as a CFStringRef.
  platform::CFRelease(CF);
  platform::CFStringRef NS = UnicodeToNSString(u"x");
  EXPECT_EQ(CFStringToUnicode(NS), u"x");
  platform::CFRelease(NS);
  EXPECT_EQ(CFStringToUnicode(nullptr), u"");
  KX_HAS(OpenURL, bool(const UnicodeString&));  // opening would start a browser
  EXPECT_FALSE(OpenURL(u"no scheme here"));
}

// ---- services: configuration tree ----

TEST(LowerServices, ConfigurationTree) {
  TIniFile* Ini = New<TIniFile>();
  TStringStream* S = New<TStringStream>(std::string(
      "[Main]\r\nWidth=12\r\nScale=1.5\r\nList=a,b\r\nName=x\r\n"
      "object Panel: TPanel\r\n  def_w=3\r\n  object Inner: TButton\r\n  end\r\nend\r\n"));
  EXPECT_TRUE(LoadIniFromStream(Ini, S));  // form: (List, Stream) answering Boolean
  // The stream can go as soon as loading is done: everything below is answered from the tree.
  Free(S);
  TIniList* Main = TIniFile::FindSection(Ini, u"main");  // form: static, nil-safe, a TIniList
  ASSERT_NE(Main, nullptr);
  EXPECT_EQ(TIniFile::FindSection(Ini, u"none"), nullptr);
  EXPECT_EQ(TIniItem::ReadInteger(TIniList::FindKey(Main, u"WIDTH"), 0), 12);
  EXPECT_EQ(TIniItem::ReadInteger(TIniList::FindKey(Main, u"none"), 7), 7);
  EXPECT_EQ(TIniList::FindKey(nullptr, u"x"), nullptr);
  EXPECT_DOUBLE_EQ(TIniItem::ReadFloat(TIniList::FindKey(Main, u"Scale"), 0), 1.5);
  EXPECT_EQ(TIniItem::ReadString(TIniList::FindKey(Main, u"Name")), u"x");
  EXPECT_EQ(TIniItem::ReadString(nullptr), u"");
  TByteString Raw;
  TIniItem::GetRawValue(TIniList::FindKey(Main, u"Name"), Raw);  // form: (Item, out Value)
  EXPECT_EQ(Raw.ToAnsi(), "x");
  TCommaList L;
  TIniItem::ReadList(TIniList::FindKey(Main, u"List"), L, ',');  // form: (Item, out List, Separator)
  EXPECT_EQ(L.Count(), 2);
  const TByteString Key = TByteString::FromString("xWidthx");
  // The range in the byte string counts from 0: five bytes from offset 1 of xWidthx are Width.
  // This finds the same item as the lookup by text, again whatever the case.
  EXPECT_EQ(TIniList::FindKeyBytes(Main, Key, 1, 5), TIniList::FindKey(Main, u"width"));
  TIniItem* Added = TIniList::FindOrAddKey(Main, u"Height");
  TIniItem::WriteInteger(Added, 40);
  EXPECT_EQ(TIniItem::ReadInteger(TIniList::FindKey(Main, u"height"), 0), 40);
  TIniItem::WriteInteger(nullptr, 1);  // nil: nothing
  TIniItem* Indexed = TIniList::FindOrAddIndexedKey(Main, u"Item", 3);
  EXPECT_EQ(Indexed->GetNameText(), u"Item3");
  EXPECT_NE(TIniFile::FindOrAddSection(Ini, u"New"), nullptr);
  EXPECT_NE(TIniFile::FindSection(Ini, u"new"), nullptr);

  // The object block follows the keys of Main without a new section header, so it belongs to that
  // section. Inner is nested in Panel and is found in Panel's own list of objects.
  TIniObject* Panel = TIniList::FindObject(Main, u"panel");
  ASSERT_NE(Panel, nullptr);
  EXPECT_EQ(Panel->GetClassNameText(), u"TPanel");
  EXPECT_EQ(TObjectList::GetCount(Panel->Objects), 1);
  EXPECT_EQ(TObjectList::GetObject(Panel->Objects, 0)->GetClassNameText(), u"TButton");
  EXPECT_EQ(TObjectList::GetObject(Panel->Objects, 1), nullptr);
  // Naming Panel as the owner also enters the new object in its list, so the count goes from 1 to
  // 2. It is not freed separately; the tree is freed as a whole through Ini.
  TIniObject* Made = New<TIniObject>(Panel, u"Extra", u"TImage");
  EXPECT_EQ(TObjectList::GetCount(Panel->Objects), 2);
  EXPECT_EQ(Made->Owner, Panel);
  // form: FindIniPath (List, Path, Separator, Create) answering the item.
  EXPECT_EQ(FindIniPath(Ini, u"Main.Panel.def_w", u'.', false), TIniList::FindKey(Panel, u"def_w"));
  // With false as the last argument a missing step on the path ends the search with nullptr, and
  // nothing is added.
  EXPECT_EQ(FindIniPath(Ini, u"Main.Nope.def_w", u'.', false), nullptr);
  Free(Ini);

  int32_t Disposed = 0;
  TCounted* O = New<TCounted>(&Disposed);
  TObjMap Map;
  ObjMapAdd(Map, TByteString::FromUnicode(u"Key"), O);  // form: the key as a byte string
  EXPECT_EQ(ObjMapFind(Map, u"KEY", true), O);
  EXPECT_EQ(ObjMapFind(Map, u"KEY", false), nullptr);
  Free(O);
}

// ---- imaging: colours and fonts ----

TEST(LowerServices, ColoursAndFontRecords) {
  EXPECT_EQ(MakeARGB(1, 2, 3, 4), 0x04010203u);
  // Forms: SetColorAlpha, AverageColor, BlendColor and SameRGB take TFColor.
  EXPECT_EQ(SetColorAlpha(TFColor{3, 2, 1}, 0x80), 0x80010203u);
  EXPECT_EQ(RemoveAlpha(0x80123456u), 0x00123456u);
  // With true, two fully transparent colours are equal whatever their RGB values; with false all
  // the bits must agree.
  EXPECT_TRUE(SameColor(0x00123456u, 0x00000000u, true));
  EXPECT_FALSE(SameColor(0x00123456u, 0x00000000u, false));
  EXPECT_TRUE(SameRGB(TFColor{1, 2, 3}, TFColor{1, 2, 3}));
  // Plain averaging drops the half: 10.5 becomes 10. BlendColor below rounds instead: weight 128
  // of 256 between 10 and 9 gives 9.5, which becomes 10.
  EXPECT_EQ(AverageColor(TFColor{10, 20, 30}, TFColor{11, 21, 31}), (TFColor{10, 20, 30}));
  EXPECT_EQ(AverageColorA(0xFF000000u, 0x01000000u), 0x80000000u);
  EXPECT_EQ(BlendColor(TFColor{10, 10, 10}, TFColor{9, 9, 9}, 128), (TFColor{10, 10, 10}));
  // The weight runs to 256, not 255, and 256 yields the second colour exactly.
  EXPECT_EQ(BlendColorA(0x00000000u, 0xFF000000u, 256), 0xFF000000u);
  EXPECT_EQ(PremultiplyColor(0x00FFFFFFu), 0u);
  // Each colour part is scaled by alpha: 255 · 128 / 255 = 128, or 0x80. With alpha 0, as above,
  // nothing of the colour remains.
  EXPECT_EQ(PremultiplyColor(0x80FFFFFFu), 0x80808080u);
  EXPECT_EQ(StringToColor(u"#FF0000"), 0xFFFF0000u);
  EXPECT_EQ(StringToColor(TByteString::FromString("1,2,3,4,5"), 0x12u), 0x12u);  // too many fields
  EXPECT_EQ(FColorAGray, 0xFF808080u);
  EXPECT_EQ(FColorABlack, 0xFF000000u);

  TFontParams A, B;
  A.Name = u"Sans";
  A.Size = 12;
  A.Style = TFontStyleSet{fs_Bold, fs_Italic};
  // The answer tells whether anything changed. The second call copies a name that is already the
  // same and so answers false.
  EXPECT_TRUE(AssignFontParams(B, A, TFontParamSet{fp_Name, fp_Size, fp_Style, fp_Color}));
  EXPECT_FALSE(AssignFontParams(B, A, TFontParamSet{fp_Name}));
  EXPECT_TRUE(SameFontParams(A, B));
  EXPECT_TRUE(SameFontNameSizeStyle(A, B));
  EXPECT_TRUE(SameFontColors(A.Colors, B.Colors));
  EXPECT_TRUE(SameFontParamColors(A, B));
  B.Style = TFontStyleSet{fs_Underline, fs_StrikeOut};
  EXPECT_FALSE(SameFontNameSizeStyle(A, B));
  for (int32_t M : EmptyFontSize.Metrics) EXPECT_EQ(M, 0);
}

// ---- imaging: bitmaps and pixel formats ----

// Converters between pixel formats are made on first use and live as long as
// the formats: make the ones used here before the tests count objects.
class LowerImaging : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { GetPixelConverter(pfA8R8G8B8, pfA8R8G8B8); }
};

TEST_F(LowerImaging, BitmapsAndPixelFormats) {
  for (TPixelFormat* F : {pfA8, pfR8G8B8, pfA8R8G8B8, pfA8R8G8B8Premul, pfA8B8G8R8, pfA16R16G16B16})
    ASSERT_NE(F, nullptr);
  EXPECT_TRUE(pfA8R8G8B8->HasAlpha);
  EXPECT_FALSE(pfA8R8G8B8->Premultiplied);
  EXPECT_TRUE(pfA8R8G8B8Premul->Premultiplied);
  EXPECT_NE(AllocBitmap, nullptr);

  TDirectBitmap* D = New<TDirectBitmap>(4, 3, pfA8R8G8B8);
  EXPECT_EQ(GetBytesPerPixel(D), 4);
  EXPECT_EQ(ColorOf(D->Pixels32[0][0]), 0u);  // new pixels: transparent black
  FillBitmapRect(D, Rect(1, 1, 9, 9), 0xFF112233u);  // cut to the bitmap
  EXPECT_EQ(ColorOf(D->Pixels32[2][3]), 0xFF112233u);
  EXPECT_EQ(ColorOf(D->Pixels32[0][1]), 0u);
  DrawBevelFrame(D, Rect(0, 0, 4, 3), 0xFF0000FFu, 0xFF00FF00u, Rect(0, 0, 4, 3));
  EXPECT_EQ(ColorOf(D->Pixels32[0][0]), 0xFF0000FFu);
  EXPECT_EQ(ColorOf(D->Pixels32[2][3]), 0xFF00FF00u);
  TDirectBitmap* Copy = New<TDirectBitmap>(4, 3, pfA8R8G8B8);
  Copy->CopyFrom(D);
  EXPECT_EQ(ColorOf(Copy->Pixels32[2][3]), 0xFF00FF00u);
  // The rectangle is the target in Copy and the point is the source position in D, so the bottom
  // right pixel of D lands in the top left corner of Copy.
  Copy->CopyRect(Rect(0, 0, 1, 1), D, Point(3, 2));
  EXPECT_EQ(ColorOf(Copy->Pixels32[0][0]), 0xFF00FF00u);
  {
    ExpectAssertions Expect;
    StdOutCapture Out;
    // A width of 0 raises one assertion but still yields an object, which has to be freed like any
    // other.
    TDirectBitmap* Bad = New<TDirectBitmap>(0, 3, pfA8R8G8B8);
    EXPECT_EQ(Expect.Count(), 1);
    Free(Bad);
  }

  int32_t DX = -2, DY = 0, W = 10, H = 10, SX = 0, SY = 0;
  // The target starts 2 to the left of the edge, so DX moves to 0, SX to 2 and W from 10 to 8. The
  // target is only 4 wide, which cuts W to 4; the 6 source columns left from SX are enough.
  EXPECT_TRUE(ClipCopyRect(DX, DY, W, H, SX, SY, Size(4, 4), Size(8, 8)));
  EXPECT_EQ(DX, 0);
  EXPECT_EQ(SX, 2);
  EXPECT_EQ(W, 4);

  TSysBitmap* S = NewSysBitmap(Size(4, 2), pfA8R8G8B8);  // through AllocBitmap
  ASSERT_NE(S, nullptr);
  FillSysBitmapRect(S, Rect(0, 0, 4, 1), 0xFFFFFFFFu);  // form: (Bitmap, Rect, Colour)
  FlipVertical32(S);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(S->ScanLine(1))[0], 0xFFFFFFFFu);
  // Lays a bitmap over the scan lines of S. The pitch of 16 is 4 pixels of 4 bytes; SetScanLines
  // then narrows the view to one row while the pitch stays the same.
  TSysBitmap* Over = New<TSysBitmap>(Size(4, 2), pfA8R8G8B8, S->GetScanLines(), 16);
  Over->SetScanLines(Size(4, 1), pfA8R8G8B8, S->GetScanLines(), 16);
  EXPECT_EQ(Over->GetHeight(), 1);
  TRefBitmap* Ref = New<TRefBitmap>(Size(4, 2), pfA8R8G8B8, S->GetScanLines(), 16, nullptr, false);
  TCropBitmap* Crop = New<TCropBitmap>(Rect(1, 1, 3, 2), S, false);
  EXPECT_EQ(Crop->GetWidth(), 2);
  TSysBitmap* Conv = NewSysBitmap(Size(4, 2), pfR8G8B8);
  Conv->CopyFrom(S);  // converts between formats
  // After the first flip the white row of S is at the bottom and is copied there into Conv.
  // Flipping Conv brings it back to the top, so the first byte of row 0 is 0xFF.
  FlipVertical24(Conv);
  EXPECT_EQ(Conv->ScanLine(0)[0], 0xFF);

  TBitmapParams BP{}, BQ{};
  GetSysBitmapParams(BP, S);  // form: (out Params, Bitmap)
  TSysBitmap* Small = NewSysBitmap(Size(2, 1), pfA8R8G8B8);
  GetSysBitmapParams(BQ, Small);
  // The target comes first: the 4 by 2 bitmap is reduced into the 2 by 1 one.
  ResampleBilinear32(BQ, BP);

  TDibBitmap* Dib = NewDibBitmap(3, 2, 32);
  ASSERT_NE(Dib, nullptr);
  EXPECT_EQ(Dib->GetWidth(), 3);
  EXPECT_EQ(Dib->GetPixelFormat(), pfA8R8G8B8);
  TSysBitmap* TileSrc = NewSysBitmap(Size(6, 6), pfA8R8G8B8);
  TTileBitmap* Tiles = New<TTileBitmap>(TileSrc, 2, 2, true);
  EXPECT_NE(Tiles->GetWidth(), 0);
  for (TObject* O : std::initializer_list<TObject*>{D, Copy, S, Over, Ref, Crop, Conv, Small, Dib, Tiles}) Free(O);
}

TEST(LowerServices, Images) {
  TDirectBitmap* D = New<TDirectBitmap>(2, 2, pfA8R8G8B8);
  TImage* Img = ImageFromBitmapFunc(D, true, u"pic");
  ASSERT_NE(Img, nullptr);
  EXPECT_EQ(Img->Params.Name, u"pic");
  EXPECT_EQ(Img->Params.Size.CX, 2);
  EXPECT_EQ(Img->Params.PixelFormat, pfA8R8G8B8);
  EXPECT_NE(Img->GetBitmap(), nullptr);  // form: a method of the image
  TImage* Clone = Img->Clone();
  // A clone shares the pixel store with its image, so it costs no copy of the pixels and the two
  // are released independently.
  EXPECT_EQ(Clone->Store, Img->Store);
  TBitmap* L0 = Img->Store->GetLevelBitmap(0, pfA8R8G8B8Premul, nullptr);
  ASSERT_NE(L0, nullptr);
  EXPECT_EQ(L0->GetPixelFormat(), pfA8R8G8B8Premul);
  TSysBitmap* Sys = GetImageSysBitmap(Img, true, true, true);
  ASSERT_NE(Sys, nullptr);
  EXPECT_EQ(Sys->GetPixelFormat(), pfA8R8G8B8Premul);
  // Each lock is paired with the UnlockAttachments below, and the list is used only between the
  // two.
  TList* Att = Img->Store->LockAttachments(true);  // form: a method of the store
  EXPECT_NE(Att, nullptr);
  Img->Store->UnlockAttachments();
  // Clears the caller's variable as well as releasing the image. A second call on the same
  // variable therefore finds nullptr and answers false.
  EXPECT_TRUE(ReleaseImage(Clone));
  EXPECT_EQ(Clone, nullptr);
  EXPECT_FALSE(ReleaseImage(Clone));
  TImage* Items[3] = {Img, nullptr, nullptr};
  EXPECT_EQ(ReleaseImages(std::span<TImage*>(Items), 1), 1);  // form: (Items, MaxCount)
  EXPECT_EQ(Items[0], nullptr);
  EXPECT_TRUE(LoadCallBack.Assigned());
  EXPECT_TRUE(LoadCallBack(nullptr));
}

// ---- imaging: rasteriser and paths ----

TEST(LowerServices, RasteriserAndPaths) {
  TRasterHelper* R = New<TRasterHelper>();
  R->BeginPaint(8, 8, 0xFF000000u);
  TPath P;
  PathAddRect(P, 1, 1, 4, 4);
  PathAddRoundRect(P, 0, 0, 8, 8, 2);
  PathAddFrame(P, 2, 2, 4, 4, 1);
  EXPECT_GT(P.Count, 0);
  EXPECT_TRUE(R->DrawPath(P.Used(), P.Count, false));
  EXPECT_TRUE(R->StrokePath(P.Used(), P.Count, true, 1.0f));
  const TFloatPoint Tri[] = {FloatPoint(0, 0), FloatPoint(8, 0), FloatPoint(0, 8)};
  R->FillPolygon(Tri, 3, true);
  // EndPaint closes what BeginPaint opened and hands over the bitmap, which the caller must free.
  // The one from BeginPaintClear below is freed at once for that reason.
  TDirectBitmap* Out = R->EndPaint();
  ASSERT_NE(Out, nullptr);
  EXPECT_EQ(Out->GetPixelFormat(), pfA8R8G8B8);
  R->BeginPaintClear(2, 2);
  Free(R->EndPaint());
  R->BeginPaintBitmap(Out);
  // When painting goes to a bitmap supplied by the caller, the same pointer comes back and not a
  // new one, so Out is freed only once, at the end.
  EXPECT_EQ(R->EndPaint(), Out);  // the caller's own bitmap back
  {
    ExpectAssertions Expect;
    StdOutCapture Out2;
    R->BeginPaint(0, 4, 0);  // "TRasterHelper.BeginPaint: W or H = 0"
    // At least one assertion is asked for, not exactly one, so that follow-up assertions do not
    // fail the test; the message text identifies the one that matters.
    EXPECT_GE(Expect.Count(), 1);
    EXPECT_NE(Out2.Text().find("TRasterHelper.BeginPaint: W or H = 0"), std::string::npos) << Out2.Text();
    Free(R->EndPaint());
  }
  Free(Out);
  Free(R);

  TPath S;
  // The parser answers 0 for success and something else for an error. The second path ends in an L
  // without coordinates and must be rejected.
  EXPECT_EQ(ParseSvgPath(u"M0 0 L10 0 L10 10 Z", S, 0), 0);
  EXPECT_GT(S.Count, 0);
  TPath Bad;
  EXPECT_NE(ParseSvgPath(u"M0 0 L", Bad, 0), 0);
}

// ---- imaging: text ----

TEST(LowerServices, BidirectionalBaseLevel) {
  EXPECT_EQ(GetBaseLevel(u"abc", 1, 3), 0);
  // The first character with a strong direction decides. The digits and the blank are passed over,
  // and the Hebrew letter then gives level 1, although a Latin letter follows it.
  EXPECT_EQ(GetBaseLevel(u"12 \u05D0b", 1, 5), 1);
  EXPECT_EQ(GetBaseLevel(u"\u0627x", 1, 2), 1);
  // Odd levels run from right to left, even ones from left to right.
  EXPECT_TRUE(IsOddLevel(1));
  EXPECT_FALSE(IsOddLevel(2));
}

}  // namespace
