/*
 * Checks the rectangle helpers, the counted clip references and the copying of mouse data that
 * drawing frames rely on. The rectangle functions take edges as half open and treat any rectangle
 * without area as empty. A clip reference starts at count 0, gains a count when it is assigned to
 * a variable and is freed when the last holder lets go. Clip tests must therefore end by assigning
 * null.
 */
#include "Src/Composite/Controls/kxDrawFrameUtils.h"

#include <gtest/gtest.h>

#include "tests/TestSupport.h"
#include "tests/drawing/FrameTestKit.h"

namespace {

TEST(FrameRects, IntersectUnionAndOverlap) {
  struct TCase {
    TRect A, B;
    bool Overlap;
    TRect Intersection;  // EmptyRect when they do not overlap
    TRect Union;
  };
  // The inverted {9, 9, 3, 3} counts as empty just as ZeroRect does, so the union leaves it out
  // instead of stretching to its corners. Touching rectangles do not overlap, yet their union
  // still spans both.
  const TCase Cases[] = {
      // Touching edges do not overlap.
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false, EmptyRect, {0, 0, 20, 10}},
      {{0, 0, 10, 10}, {5, -5, 15, 5}, true, {5, 0, 10, 5}, {0, -5, 15, 10}},
      // ZeroRect is empty: the union is the other rectangle.
      {ZeroRect, {5, 5, 10, 10}, false, EmptyRect, {5, 5, 10, 10}},
      {{0, 0, 4, 4}, {9, 9, 3, 3}, false, EmptyRect, {0, 0, 4, 4}},
      {{-8, -8, -2, -2}, {-4, -4, 4, 4}, true, {-4, -4, -2, -2}, {-8, -8, 4, 4}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.A) + " " + testing::PrintToString(C.B));
    EXPECT_EQ(RectsOverlap(C.A, C.B), C.Overlap);
    // IntersectRect and UnionRect write their result into the first argument, so each works on a
    // copy of A.
    TRect I = C.A;
    EXPECT_EQ(IntersectRect(I, C.B), C.Overlap);
    EXPECT_EQ(I, C.Intersection);
    TRect U = C.A;
    UnionRect(U, C.B);
    EXPECT_EQ(U, C.Union);
  }
  EXPECT_TRUE(IsRectEmpty(EmptyRect));
  EXPECT_TRUE(IsRectEmpty({3, 3, 1, 1}));
  EXPECT_FALSE(IsRectEmpty({0, 0, 1, 1}));
  EXPECT_EQ(OffsetRect({1, 2, 3, 4}, {10, -20}), (TRect{11, -18, 13, -16}));
  EXPECT_EQ(ShiftRect({1, 2, 3, 4}, {-1, -2}), (TRect{0, 0, 2, 2}));
  // Far moves saturate instead of wrapping into the other sign.
  EXPECT_EQ(OffsetRect({0, 0, 2147483600, 1}, {100, 0}).Right, 2147483647);
  TRect Z{1, 1, 2, 2};
  GetZeroRect(Z);
  EXPECT_EQ(Z, ZeroRect);
}

TEST(ClipRefs, SameClipRectComparesByValueAndEmptiness) {
  TClipRef* Ref = nullptr;
  // A null reference means that no clip is set, which is not the same as an empty clip.
  EXPECT_FALSE(SameClipRect(Ref, ZeroRect));
  // The empty clip has to be built by hand, because SetClipRect turns an empty rectangle into a
  // null reference.
  AssignClipRef(Ref, New<TClipRef>(TRect{3, 3, 1, 1}));
  EXPECT_TRUE(SameClipRect(Ref, ZeroRect));  // both empty
  EXPECT_FALSE(SameClipRect(Ref, {0, 0, 1, 1}));
  AssignClipRef(Ref, nullptr);
  SetClipRect(Ref, {0, 0, 5, 5});
  ASSERT_NE(Ref, nullptr);
  EXPECT_TRUE(SameClipRect(Ref, {0, 0, 5, 5}));
  EXPECT_FALSE(SameClipRect(Ref, {0, 0, 5, 6}));
  AssignClipRef(Ref, nullptr);  // freed at count 0: the leak check sees it
}

TEST(ClipRefs, CountedAssignment) {
  TClipRef* A = nullptr;
  TClipRef* B = nullptr;
  SetClipRect(A, {0, 0, 10, 10});
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(A->Count, 1);
  AssignClipRef(B, A);
  EXPECT_EQ(A->Count, 2);
  // The count must stay at 2: another one here would never be given back.
  AssignClipRef(B, A);  // the same reference again
  EXPECT_EQ(A->Count, 2);
  // An empty rectangle releases the held reference and leaves nil.
  SetClipRect(B, {4, 4, 4, 9});
  EXPECT_EQ(B, nullptr);
  EXPECT_EQ(A->Count, 1);
  // Kept only to compare addresses. The next call frees the object behind it, so it must not be
  // read afterwards.
  TClipRef* Shared = A;
  SetClipRect(A, {1, 1, 2, 2});  // the old one goes at count 0 (ASan sees a leak or a double free)
  EXPECT_NE(A, Shared);
  EXPECT_EQ(A->Count, 1);
  AssignClipRef(A, nullptr);
}

TEST(ClipRefs, CountBelowZeroAssertsAndStillFrees) {
  TClipRef* A = New<TClipRef>(TRect{0, 0, 1, 1});  // count 0: nobody holds it
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  // Releasing from 0 takes the count below zero. The unit name and number passed in are the ones
  // the message prints, and the variable is cleared even so.
  ReleaseClipRef(A, "kxDrawFrameUtils", 157);
  EXPECT_EQ(A, nullptr);
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_NE(Out.Text().find("kxDrawFrameUtils line:157"), std::string::npos) << Out.Text();
}

TEST(MouseData, CopyKeepsPositionAndCursor) {
  TRef<TMouseData> Src = MakeRef<TMouseData>();
  TRef<TMouseData> Dst = MakeRef<TMouseData>();
  Src->Action = mDown;
  Src->Shift = TShiftState{ssShift, ssLeft, ssMiddle};
  Src->Button = 4;
  Src->Wheel.Init(3, -1, Src.Get());
  Src->Position = {1, 2};
  Src->ScreenPosition = {30, 40};
  Src->Hit = 7;
  Src->Captured = true;
  Src->CapturedButton = 5;
  Src->CapturedHit = 9;
  Src->Cursor = 11;
  // Position and Cursor get values that differ from the source, so an unwanted copy would show.
  Dst->Position = {-1, -2};
  Dst->Cursor = 3;
  CopyMouseData(Dst.Get(), Src.Get());
  EXPECT_EQ(Dst->Action, mDown);
  EXPECT_EQ(Dst->Shift, Src->Shift);
  EXPECT_EQ(Dst->Button, 4);
  EXPECT_EQ(Dst->Wheel.VerticalSteps, 3);
  // The owner is copied as it is and still points to Src, not to Dst.
  EXPECT_EQ(Dst->Wheel.Owner, Src.Get());
  EXPECT_EQ(Dst->ScreenPosition.X, 30);
  EXPECT_EQ(Dst->Hit, 7);
  EXPECT_TRUE(Dst->Captured);
  EXPECT_EQ(Dst->CapturedButton, 5);
  EXPECT_EQ(Dst->CapturedHit, 9);
  EXPECT_EQ(Dst->Position.X, -1);
  EXPECT_EQ(Dst->Position.Y, -2);
  EXPECT_EQ(Dst->Cursor, 3);
  CopyMouseData(Dst.Get(), nullptr);  // nothing
  EXPECT_EQ(Dst->Button, 4);
  // The two functions split one shift set: ssLeft and ssMiddle give 16 | 64 = 80, ssShift alone
  // gives 2. The Button field plays no part.
  EXPECT_EQ(GetMouseButtons(Src.Get()), 16 | 64);
  EXPECT_EQ(GetModifierBits(Src.Get()), 2);
}

}  // namespace
