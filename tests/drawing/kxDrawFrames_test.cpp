/*
 * Tests a tree of drawing frames against a device that records what it is told instead of drawing.
 * Edits to a frame only take full effect in a region pass, which walks the tree, works out which
 * part of the device area a handler shows, and invalidates what changed; painting, mouse dispatch
 * and hit tests then use the same tree. Handlers append their callbacks to one shared log, so a
 * test edits, runs a pass, and compares both the invalidated areas and the log. Freed handlers
 * stay in a pending queue until the outermost event bracket closes or the queue is emptied by
 * hand.
 */
#include "drawing/kxDrawFrames.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/jdExceptions.h"
#include "tests/TestSupport.h"
#include "tests/drawing/FrameTestKit.h"

namespace {

using kxtest::TLogHandler;
using kxtest::TRecordingDevice;
using kxtest::TRecordingSurface;
using TLog = std::vector<std::string>;
using TRects = std::vector<TRect>;

// Shares one device, one root frame and one log between the handlers of a test. Handlers holds the
// ones still to be freed at the end, so a handler that a test frees itself must not stay in that
// list.
class FrameTree : public ::testing::Test {
 protected:
  void SetUp() override {
    Device = New<TRecordingDevice>();
    Root = Device->CreateRootFrame();
  }
  // Freeing a handler only queues its storage, even with no event bracket open, so the queue has
  // to be emptied last.
  void TearDown() override {
    for (TLogHandler* H : Handlers) Free(H);
    Free(Root);
    Free(Device);
    FreePendingHandlers();
  }
  // A handler on a new last child of Parent, at Pos.
  TLogHandler* Add(TDrawFrame* Parent, const std::string& Name, TPoint Pos, TRect Bounds = {0, 0, 10, 10}) {
    TLogHandler* H = kxtest::AddHandler(Parent, Name, &Log, Bounds);
    H->Frame->SetPosition(Pos);
    // Drops the whole log, not just this handler's lines, so add all handlers before the step
    // whose callbacks are to be checked.
    Log.clear();
    Handlers.push_back(H);
    return H;
  }
  // Frees a handler the fixture made (its frame goes with it).
  void Drop(TLogHandler* H) {
    // Taken off the list first, or TearDown would free the handler a second time.
    std::erase(Handlers, H);
    Free(H);
  }
  // One region pass over the device area; the areas it invalidated.
  TRects Pass(TRect Clip = {0, 0, 100, 100}) {
    // The root is placed at (0, 0), so the areas returned are in device coordinates. Clip stands
    // for the visible part of the device; nothing outside it counts as showing.
    Device->UpdateRegions(Root, {0, 0}, Clip);
    return Device->TakeAreas();
  }
  // Leaves the log empty, so the next expectation sees only what happened since this call.
  TLog TakeLog() { return std::exchange(Log, {}); }

  TRecordingDevice* Device = nullptr;
  TDrawFrame* Root = nullptr;
  std::vector<TLogHandler*> Handlers;
  TLog Log;
};

// The frame's region state: "in" (fully showing), "in+out", "out" (not
// showing) or "" (no paint bounds or no region).
std::string RegionBits(TLogHandler* H) {
  // Both flags together mean the bounds are cut by a clip: bounds from 15 to 25 under a clip
  // ending at 20 give "in+out".
  const bool In = H->Frame->Flags.Contains(dff_RgnIn), Out = H->Frame->Flags.Contains(dff_RgnOut);
  return In ? (Out ? "in+out" : "in") : (Out ? "out" : "");
}

// ---- children ----

TEST_F(FrameTree, ChildrenKeepTheirSlotAsIndex) {
  // Inserting at slot 0 pushes the earlier children back, so the order ends up as C, B, A.
  TDrawFrame* A = Root->CreateChild(0);
  TDrawFrame* B = Root->CreateChild(0);
  TDrawFrame* C = Root->CreateChild(0);
  ASSERT_EQ(Root->ChildCount, 3);
  EXPECT_EQ(Root->GetChild(0), C);
  EXPECT_EQ(Root->GetChild(1), B);
  EXPECT_EQ(Root->GetChild(2), A);
  for (int32_t I = 0; I < 3; ++I) {
    TDrawFrame* F = Root->GetChild(I);
    EXPECT_EQ(F->Index, I);
    EXPECT_EQ(F->Parent, Root);
    EXPECT_EQ(F->Device, Device);
    EXPECT_EQ(F->Flags, TDrawFrameFlagSet{dff_Visible});
  }
  // Out of range: nil, nothing changes.
  EXPECT_EQ(Root->CreateChild(-1), nullptr);
  // With three children the valid slots are 0 to 3, where 3 appends; 4 would leave a gap.
  EXPECT_EQ(Root->CreateChild(4), nullptr);
  EXPECT_EQ(Root->ChildCount, 3);
  EXPECT_EQ(Root->GetChild(-1), nullptr);
  EXPECT_EQ(Root->GetChild(3), nullptr);
  EXPECT_EQ(Root->FirstChild(), C);
  EXPECT_EQ(Root->LastChild(), A);
  EXPECT_EQ(B->NextSibling(), A);
  EXPECT_EQ(B->PrevSibling(), C);
  EXPECT_EQ(A->NextSibling(), nullptr);
  EXPECT_EQ(Root->NextSibling(), nullptr);

  // A sibling of another parent: appended, or put first.
  TDrawFrame* Foreign = A->CreateChild(0);
  // Foreign is a child of A, so its index says nothing about a place among Root's children. The
  // call falls back to the end of the list, and AddChildBefore to the front.
  TDrawFrame* Last = Root->AddChildAfter(Foreign);
  TDrawFrame* First = Root->AddChildBefore(Foreign);
  EXPECT_EQ(Root->LastChild(), Last);
  EXPECT_EQ(Root->FirstChild(), First);
  // A sibling of this parent: right after it, or at its place.
  TDrawFrame* AfterB = Root->AddChildAfter(B);
  EXPECT_EQ(AfterB->Index, B->Index + 1);
  TDrawFrame* BeforeB = Root->AddChildBefore(B);
  EXPECT_EQ(BeforeB->Index + 1, B->Index);
  EXPECT_EQ(Root->ChildCount, 7);
  EXPECT_GE(Root->Children.size(), 8u);  // 4, then doubled

  // Removal renumbers the later children.
  Free(B);
  // The seven children were First, C, BeforeB, B, AfterB, A, Last; without B and C the other five
  // close up in the same order.
  Free(C);
  ASSERT_EQ(Root->ChildCount, 5);
  const TDrawFrame* Want[] = {First, BeforeB, AfterB, A, Last};
  for (int32_t I = 0; I < 5; ++I) {
    EXPECT_EQ(Root->GetChild(I), Want[I]);
    EXPECT_EQ(Root->GetChild(I)->Index, I);
  }
  // Removing only detaches the frame; it is not freed, so the caller owns it from here and frees
  // it below.
  TDrawFrame* Taken = Root->RemoveChild(0);
  EXPECT_EQ(Taken, First);
  EXPECT_EQ(Taken->Parent, nullptr);
  EXPECT_EQ(Root->GetChild(0), BeforeB);
  EXPECT_EQ(BeforeB->Index, 0);
  Free(Taken);
}

// A sits in slot 0 but claims slot 1, which is B's. Removal must not trust the stored index:
// taking slot 1 out would drop B and leave a dangling A in the list.
TEST_F(FrameTree, FreeingAFrameWithAWrongIndexAssertsAndStillLeaves) {
  TDrawFrame* A = Root->CreateChild(0);
  TDrawFrame* B = Root->CreateChild(1);
  A->Index = 1;
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    Free(A);
    EXPECT_EQ(Expect.Count(), 1);
    // The message is matched as literal text, number included, so it has to change together with
    // the assertion's own text.
    EXPECT_NE(Out.Text().find("TDrawFrame.fIndex mismatch at kxDrawFrames line:677"), std::string::npos)
        << Out.Text();
  }
  ASSERT_EQ(Root->ChildCount, 1);
  EXPECT_EQ(Root->GetChild(0), B);
  EXPECT_EQ(B->Index, 0);
}

// SetFrame lets go of the handler's old frame before it looks at the new one, so a refused binding
// does not fall back: B ends with no frame, and its old frame stays in the tree with no handler.
TEST_F(FrameTree, BindingAFrameThatHasAHandlerIsRefused) {
  TLogHandler* A = Add(Root, "A", {0, 0});
  TLogHandler* B = Add(Root, "B", {20, 0});
  TDrawFrame* FrameA = A->Frame;
  TDrawFrame* FrameB = B->Frame;
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    B->SetFrame(FrameA);
    EXPECT_EQ(Expect.Count(), 1);
    EXPECT_NE(Out.Text().find("kxDrawFrames line:651"), std::string::npos) << Out.Text();
  }
  // A keeps its frame; B lost its own and stays unbound.
  EXPECT_EQ(FrameA->Handler, A);
  EXPECT_EQ(A->Frame, FrameA);
  EXPECT_EQ(B->Frame, nullptr);
  EXPECT_EQ(FrameB->Handler, nullptr);
  Free(FrameB);
}

TEST_F(FrameTree, WalkerCoordinatesAndTextServices) {
  TLogHandler* A = Add(Root, "A", {10, 20});
  TDrawFrame* Inner = A->CreateChildFrame();
  ASSERT_NE(Inner, nullptr);
  EXPECT_EQ(Inner->Parent, A->Frame);
  Inner->SetPosition(1, 2);
  TLogHandler* B = New<TLogHandler>("B", &Log);
  B->SetFrame(Inner);
  // Made with New instead of Add, so it has to be listed by hand for TearDown to free it.
  Handlers.push_back(B);
  Add(Root, "C", {0, 0});
  TakeLog();
  SendDeviceChanged(Root);  // parents before children
  EXPECT_EQ(TakeLog(), (TLog{"A.DeviceChanged", "B.DeviceChanged", "C.DeviceChanged"}));

  // The device's screen origin (100, 200) plus the positions on the way.
  EXPECT_EQ(Inner->ClientToScreen({5, 5}).X, 116);
  // 200 + 20 + 2 + 5 = 227, and for X 100 + 10 + 1 + 5 = 116: device origin, A's position, Inner's
  // position, then the point itself.
  EXPECT_EQ(Inner->ClientToScreen({5, 5}).Y, 227);
  EXPECT_EQ(Inner->ScreenToClient({116, 227}).X, 5);

  TFontParams Font;
  Font.Size = 12.0f;
  TFontSize Size;
  Inner->GetFontSize(Size, Font);
  EXPECT_EQ(Size.Metrics[2], 12);
  Device->ScaleY = 2.0f;
  Inner->GetScaledFontSize(Size, Font, 3.0f);  // 12 / 2 * 3
  EXPECT_EQ(Size.Metrics[0], 18);
  EXPECT_EQ(Inner->CreateTextElement(u"x", 1, 1, Font, 0), nullptr);

  // Without a device: no text services, the origin starts at (0, 0).
  TDrawFrame* Loose = New<TDrawFrame>(nullptr, nullptr, 0, TDrawFrameFlagSet{dff_Visible});
  Loose->SetPosition(3, 4);
  Loose->GetFontSize(Size, Font);
  // This entry held 18 from the scaled call above, so 0 shows that the sizes are cleared when
  // there is no device, not left as they were.
  EXPECT_EQ(Size.Metrics[0], 0);
  Loose->GetScaledFontSize(Size, Font, 2.0f);
  EXPECT_EQ(Size.Metrics[5], 0);
  EXPECT_EQ(Loose->GetScreenOrigin().X, 3);
  EXPECT_EQ(Loose->CreateTextElement(u"x", 1, 1, Font, 0), nullptr);
  Free(Loose);
}

// ---- the region pass ----

TEST_F(FrameTree, RepeatedStateInvalidatesNothing) {
  // The bounds are 10 x 10 but the clip is 8 x 8, so the first pass invalidates only (10, 10) to
  // (18, 18).
  TLogHandler* A = Add(Root, "A", {10, 10});
  A->Frame->SetClip({0, 0, 8, 8}, true);
  EXPECT_EQ(Pass(), (TRects{{10, 10, 18, 18}}));
  EXPECT_EQ(TakeLog(), (TLog{"A.Bounds", "A.Showing(1)"}));
  // Setters add to this list as well as the pass does. Emptying it here lets the check below see
  // only what the repeated calls add.
  Device->Invalidated.clear();
  A->Frame->SetPosition(10, 10);
  A->Frame->SetVisible(true);
  A->Frame->SetClip({0, 0, 8, 8}, true);
  A->Frame->SetClipRect({0, 0, 8, 8});
  A->Frame->SetClipping(true);
  Root->SetVisible(true);
  EXPECT_TRUE(Device->Invalidated.empty());  // not even a pass was asked
  EXPECT_TRUE(Pass().empty());
  // Setting the same position again must not even send BeforeMove and Moved.
  EXPECT_TRUE(TakeLog().empty());
  // An empty clip equals another empty clip.
  A->Frame->SetClip({5, 5, 5, 5}, true);
  Pass();
  Device->Invalidated.clear();
  // Right and bottom lie before left and top, so this rectangle is empty too and counts as no
  // change, although its numbers differ from the last one.
  A->Frame->SetClip({7, 7, 1, 1}, true);
  EXPECT_TRUE(Device->Invalidated.empty());
}

TEST_F(FrameTree, MoveInvalidatesTheOldAreaThenTheNew) {
  TLogHandler* A = Add(Root, "A", {10, 10});
  Pass();
  TakeLog();
  A->Frame->SetPosition(30, 40);
  // The move callbacks come at once from SetPosition, with the new position; the areas are only
  // reported by the pass that follows.
  EXPECT_EQ(TakeLog(), (TLog{"A.BeforeMove(30,40)", "A.Moved"}));
  EXPECT_EQ(Pass(), (TRects{{10, 10, 20, 20}, {30, 40, 40, 50}}));
  // Moving a parent moves the areas of the frames below it.
  TDrawFrame* P = Root->CreateChild(0);
  TLogHandler* B = Add(P, "B", {5, 5});
  Pass();
  P->SetPosition(50, 0);
  EXPECT_EQ(Pass(), (TRects{{5, 5, 15, 15}, {55, 5, 65, 15}}));
  // P's 50 plus B's own 5; B itself was never moved.
  EXPECT_EQ(B->Frame->DeviceOrigin.X, 55);
}

TEST_F(FrameTree, HidingInvalidatesTheLastAreaAndReportsNotShowing) {
  TDrawFrame* P = Root->CreateChild(0);
  P->SetPosition(20, 20);
  Add(P, "X", {0, 0});
  TLogHandler* Y = Add(P, "Y", {10, 0});
  // The condition creates the frame and GetChild(0) then fetches that same frame. Z therefore lies
  // two levels below Y, at 30 + 0 + 0 across and 20 + 0 + 10 down.
  Add(Y->Frame->CreateChild(0) ? Y->Frame->GetChild(0) : nullptr, "Z", {0, 10});
  EXPECT_EQ(Pass(), (TRects{{20, 20, 30, 30}, {30, 20, 40, 30}, {30, 30, 40, 40}}));
  TakeLog();
  P->SetVisible(false);
  // Only P's flag changed, yet the pass has to reach the handlers below it and invalidate the area
  // where they were last shown, or their pixels would stay on the device.
  EXPECT_EQ(Pass(), (TRects{{20, 20, 30, 30}, {30, 20, 40, 30}, {30, 30, 40, 40}}));
  EXPECT_EQ(TakeLog(), (TLog{"X.Showing(0)", "Y.Showing(0)", "Z.Showing(0)"}));
  EXPECT_TRUE(Pass().empty());
  // Shown again: painted fully again.
  P->SetVisible(true);
  EXPECT_EQ(Pass(), (TRects{{20, 20, 30, 30}, {30, 20, 40, 30}, {30, 30, 40, 40}}));
  EXPECT_EQ(TakeLog(), (TLog{"X.Showing(1)", "Y.Showing(1)", "Z.Showing(1)"}));
}

TEST_F(FrameTree, BoundsOutsideAClippedParentEndNotShowingAndUnpainted) {
  TDrawFrame* P = Root->CreateChild(0);
  // Of the three 10 x 10 handlers below, A lies wholly inside this clip, Out starts at 30 and is
  // wholly outside, and Part runs from 15 to 25 and is cut at 20.
  P->SetClip({0, 0, 20, 20}, true);
  TLogHandler* A = Add(P, "A", {5, 5});
  TLogHandler* Out = Add(P, "Out", {30, 0});
  TLogHandler* Part = Add(P, "Part", {15, 15});
  EXPECT_EQ(Pass(), (TRects{{5, 5, 15, 15}, {15, 15, 20, 20}}));
  EXPECT_EQ(RegionBits(Out), "out");
  EXPECT_EQ(RegionBits(Part), "in+out");
  EXPECT_EQ(RegionBits(A), "in");
  // Out is asked for its bounds but gets no Showing(0): that callback reports a change, and Out
  // never showed.
  EXPECT_EQ(TakeLog(), (TLog{"A.Bounds", "A.Showing(1)", "Out.Bounds", "Part.Bounds", "Part.Showing(1)"}));
  // Moving a shown frame out: its area is invalidated, it stops showing.
  A->Frame->SetPosition(25, 0);
  // Only the old place is invalidated. The new one, from 25 to 35, lies outside the clip, so
  // nothing there needs painting.
  EXPECT_EQ(Pass(), (TRects{{5, 5, 15, 15}}));
  EXPECT_EQ(RegionBits(A), "out");
  EXPECT_EQ(TakeLog(), (TLog{"A.BeforeMove(25,0)", "A.Moved", "A.Showing(0)"}));
  TRef<TRecordingSurface> S = MakeRef<TRecordingSurface>();
  Device->PaintFrames(S.Get(), Root, {0, 0}, {0, 0, 100, 100});
  EXPECT_EQ(TakeLog(), (TLog{"Part.Paint(15,15)"}));
}

TEST_F(FrameTree, AFrameClippedOutOfViewComesBack) {
  TDrawFrame* P = Root->CreateChild(0);
  P->SetClip({0, 0, 20, 20}, true);
  TDrawFrame* Q = P->CreateChild(0);
  Q->SetClip({0, 0, 10, 10}, true);
  Add(Q, "A", {0, 0});
  Pass();
  Q->SetPosition(30, 0);  // Q's clip now lies outside P's: Q has no region
  EXPECT_EQ(Pass(), (TRects{{0, 0, 10, 10}}));
  EXPECT_EQ(Q->ClipRef, nullptr);
  Q->SetPosition(5, 0);  // moved back into view
  EXPECT_EQ(Pass(), (TRects{{5, 0, 15, 10}}));
  Q->SetClip(ZeroRect, true);
  EXPECT_EQ(Pass(), (TRects{{5, 0, 15, 10}}));
  // Turning clipping off has to bring the subtree back even though the stored clip rectangle is
  // still empty.
  Q->SetClipping(false);  // unclipped again
  EXPECT_EQ(Pass(), (TRects{{5, 0, 15, 10}}));
  Q->SetClip({0, 0, 0, 10}, true);
  // Takes the area that vanished with the empty clip, so that the last expectation sees only what
  // the new rectangle brings into view.
  Pass();
  Q->SetClipRect({0, 0, 4, 10});  // a new clip rectangle
  EXPECT_EQ(Pass(), (TRects{{5, 0, 9, 10}}));
}

// The device area each handler shows, worked out from scratch.
void ModelAreas(TDrawFrame* F, TPoint O, TRect Clip, bool Shown, std::map<TFrameHandler*, TRect>& Out) {
  // A hidden ancestor hides the whole subtree, but the walk goes on, so that handlers below still
  // get an entry, an empty one. The comparison between rounds relies on finding them all.
  Shown = Shown && F->IsVisible();
  // O, Clip and Shown are passed by value, so changes made here reach the children but not the
  // siblings.
  AddPoint(O, F->Position);
  if (F->IsClipping()) {
    TRect C = OffsetRect(F->ClipRect, O);
    // IntersectRect cuts C down in place and returns false when nothing is left. An empty clip
    // therefore hides the subtree instead of leaving the parent's clip in force.
    if (IntersectRect(C, Clip))
      Clip = C;
    else
      Shown = false;
  }
  if (auto* H = static_cast<TLogHandler*>(F->Handler)) {
    TRect A = OffsetRect(H->Bounds, O);
    Out[H] = Shown && IntersectRect(A, Clip) ? A : EmptyRect;
  }
  for (int32_t I = 0; I < F->ChildCount; ++I) ModelAreas(F->GetChild(I), O, Clip, Shown, Out);
}

// Compares the incremental pass with the model after random edits. The check goes one way: pixels
// of a changed area must be invalidated, while invalidating too much is not reported.
TEST_F(FrameTree, RandomEditsNeverLeaveAChangedAreaUninvalidated) {
  // A fixed seed keeps a failing round repeatable.
  std::mt19937 Rng(27);
  auto Pick = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(Rng); };
  std::vector<TDrawFrame*> Frames;
  for (int32_t I = 0; I < 4; ++I) {
    // Frames with and without a handler alternate at the first level, so edits also hit plain
    // container frames. With three children for each of the four, there are 16 frames to pick
    // from.
    TDrawFrame* P = I % 2 ? Root->CreateChild(Root->ChildCount) : Add(Root, "P", {0, 0})->Frame;
    Frames.push_back(P);
    for (int32_t J = 0; J < 3; ++J) Frames.push_back(Add(P, "C", {Pick(0, 60), Pick(0, 60)})->Frame);
  }
  const TRect DeviceArea{0, 0, 100, 100};
  std::map<TFrameHandler*, TRect> Before;
  Pass(DeviceArea);
  ModelAreas(Root, {0, 0}, DeviceArea, true, Before);
  for (int32_t Round = 0; Round < 400; ++Round) {
    // Up to three edits share one pass, so a frame can be moved and hidden, or changed twice,
    // before the tree catches up.
    for (int32_t Edits = Pick(1, 3); Edits > 0; --Edits) {
      TDrawFrame* F = Frames[size_t(Pick(0, int32_t(Frames.size()) - 1))];
      switch (Pick(0, 4)) {
        case 0: F->SetPosition(Pick(-20, 80), Pick(-20, 80)); break;
        case 1: F->SetVisible(!F->IsVisible()); break;
        // Left and top reach 20 while right and bottom may be as low as 0, so some of these clips
        // are empty or inverted on purpose.
        case 2: F->SetClip({Pick(-5, 20), Pick(-5, 20), Pick(0, 40), Pick(0, 40)}, Pick(0, 1) == 1); break;
        case 3: F->SetClipping(!F->IsClipping()); break;
        case 4:
          if (auto* H = static_cast<TLogHandler*>(F->Handler)) {
            H->Bounds = {Pick(-5, 5), Pick(-5, 5), Pick(0, 30), Pick(0, 30)};
            // Assigning Bounds tells the tree nothing; this call is what makes the next pass ask
            // for them again.
            H->InvalidateFrameControl();
          }
          break;
      }
    }
    // Drops what the edits themselves added, so that only areas reported by the pass count as
    // marked.
    Device->Invalidated.clear();
    Device->UpdateRegions(Root, {0, 0}, DeviceArea);
    bool Marked[100][100] = {};
    for (const TRect& R : Device->Invalidated)
      for (int32_t Y = std::max(R.Top, 0); Y < std::min(R.Bottom, 100); ++Y)
        for (int32_t X = std::max(R.Left, 0); X < std::min(R.Right, 100); ++X) Marked[Y][X] = true;
    std::map<TFrameHandler*, TRect> After;
    ModelAreas(Root, {0, 0}, DeviceArea, true, After);
    for (auto& [H, Area] : After) {
      EXPECT_EQ(H->Frame->Flags.Contains(dff_RgnIn), !IsRectEmpty(Area)) << "round " << Round;
      const TRect Old = Before[H];
      // A handler may have moved and still show the same area, for instance none at all; the model
      // asks for no invalidation then.
      if (SameRect(Old, Area)) continue;
      // Both areas have to be covered: the old one to erase the handler, the new one to paint it.
      for (const TRect& R : {Old, Area})
        for (int32_t Y = std::max(R.Top, 0); Y < std::min(R.Bottom, 100); ++Y)
          for (int32_t X = std::max(R.Left, 0); X < std::min(R.Right, 100); ++X)
            ASSERT_TRUE(Marked[Y][X]) << "round " << Round << ": pixel " << X << "," << Y << " of "
                                      << testing::PrintToString(R) << " not invalidated";
    }
    // The next round is measured against this one, so the model must be kept even when nothing
    // changed.
    Before = std::move(After);
  }
}

TEST_F(FrameTree, ALeafChangeVisitsOnlyItsPath) {
  std::vector<TLogHandler*> Leaves;
  for (int32_t I = 0; I < 100; ++I) {
    TDrawFrame* P = Root->CreateChild(I);
    P->SetPosition(I, 0);
    for (int32_t J = 0; J < 99; ++J) Leaves.push_back(Add(P, "L", {0, J}));
  }
  // Child 40 of parent 57, well inside the 9900 leaves, so a walk over siblings would show up in
  // the count.
  TLogHandler* Leaf = Leaves[57 * 99 + 40];
  // The leaves are freed at the end of the test; left in this list they would be freed again by
  // TearDown.
  Handlers.clear();  // freed with Leaves below
  Log.reserve(40000);
  Pass();
  // The counter only grows, so the test compares differences: 3 after the move, then 3 more for
  // the refresh.
  const int64_t Start = RegionPassVisits();
  Leaf->Frame->SetPosition(3, 3);
  Pass();
  EXPECT_EQ(RegionPassVisits() - Start, 3);  // root, parent, leaf
  Leaf->InvalidateFrameControl();
  Pass();
  EXPECT_EQ(RegionPassVisits() - Start, 6);
  for (TLogHandler* H : Leaves) Free(H);
}

// ---- painting and hit tests ----

TEST_F(FrameTree, PaintOrderVisibilityClipAndRestore) {
  TLogHandler* A = Add(Root, "A", {10, 10});
  TDrawFrame* Hidden = Add(Root, "H", {0, 0})->Frame;
  Hidden->SetVisible(false);
  TDrawFrame* P = Root->CreateChild(Root->ChildCount);
  P->SetPosition(50, 50);
  P->SetClip({0, 0, 20, 20}, true);
  Add(P, "B", {5, 5});
  Add(P, "Far", {40, 0});  // outside P's clip: not visible
  TDrawFrame* Shut = Root->CreateChild(Root->ChildCount);
  Shut->SetClip(ZeroRect, true);  // an empty clip hides everything below
  Add(Shut, "S", {0, 0});
  Root->CreateChild(Root->ChildCount);  // empty: skipped
  TRect SeenClip{};
  A->OnPaint = [&](TDrawSurface* S) { SeenClip = static_cast<TDrawSurfaceEx*>(S)->ClipRect; };
  TLogHandler* B = static_cast<TLogHandler*>(P->GetChild(0)->Handler);
  TRect BClip{};
  B->OnPaint = [&](TDrawSurface* S) { BClip = static_cast<TDrawSurfaceEx*>(S)->ClipRect; };
  Pass();
  TakeLog();

  TRef<TRecordingSurface> S = MakeRef<TRecordingSurface>();
  // Odd starting values, so that the checks below can tell a surface that was put back from one
  // that was merely reset.
  S->Origin = {-7, -7};
  S->ClipRect = {1, 2, 3, 4};
  Device->PaintFrames(S.Get(), Root, {100, 0}, {0, 0, 200, 200});
  // Paint is logged with the frame's origin on the surface: A at 100 + 10, B at 100 + 50 + 5. H,
  // Far and S leave no line.
  EXPECT_EQ(TakeLog(), (TLog{"A.Paint(110,10)", "B.Paint(155,55)"}));
  EXPECT_EQ(SeenClip, (TRect{0, 0, 200, 200}));
  // P's 20 x 20 clip moved to its place at 100 + 50 and 0 + 50. A, which has no clip above it, saw
  // the full area passed in.
  EXPECT_EQ(BClip, (TRect{150, 50, 170, 70}));
  EXPECT_EQ(S->Origin.X, -7);
  EXPECT_EQ(S->ClipRect, (TRect{1, 2, 3, 4}));

  // A handler that raises ends the pass, printed as the run loop prints a
  // failure; the surface is still put back.
  A->OnPaint = [](TDrawSurface*) { throw Exception("paint failed"); };
  kxtest::StdOutCapture Out;
  Device->PaintFrames(S.Get(), Root, {100, 0}, {0, 0, 200, 200});
  // A is logged before it raises, and B, which would be next, is never reached.
  EXPECT_EQ(TakeLog(), (TLog{"A.Paint(110,10)"}));
  EXPECT_EQ(Out.Lines(), std::vector<std::string>{"exception with message \"paint failed\""});
  EXPECT_EQ(S->Origin.X, -7);
  EXPECT_EQ(S->Origin.Y, -7);
  EXPECT_EQ(S->ClipRect, (TRect{1, 2, 3, 4}));
}

TEST_F(FrameTree, PaintAsksFreshBoundsOfARefreshedFrame) {
  TLogHandler* A = Add(Root, "A", {0, 0}, {0, 0, 5, 5});
  Pass();
  A->Bounds = {60, 60, 70, 70};
  A->InvalidateFrameControl();
  TakeLog();
  // Not yet through a pass: the fresh bounds decide visibility.
  TRef<TRecordingSurface> S = MakeRef<TRecordingSurface>();
  // The bounds from the last pass, (0, 0) to (5, 5), lie outside this area and would have skipped
  // A. Paint(0,0) is the frame's origin, which did not move.
  Device->PaintFrames(S.Get(), Root, {0, 0}, {50, 50, 100, 100});
  EXPECT_EQ(TakeLog(), (TLog{"A.Bounds", "A.Paint(0,0)"}));
}

TEST_F(FrameTree, HitTestLastChildFirstWithInclusiveClipEdges) {
  TLogHandler* A = Add(Root, "A", {0, 0}, {0, 0, 50, 50});
  TLogHandler* B = Add(Root, "B", {10, 10}, {0, 0, 10, 10});
  B->HitResult = 2;
  TDrawFrame* P = Root->CreateChild(Root->ChildCount);
  P->SetPosition(20, 20);
  P->SetClip({0, 0, 10, 10}, true);
  // C covers 15 to 55 on both axes, but P's clip lets it be hit only from 20 up to, not including,
  // 30.
  TLogHandler* C = Add(P, "C", {-5, -5}, {0, 0, 40, 40});
  C->HitResult = 3;
  TRef<TMouseData> M = MakeRef<TMouseData>();
  struct TCase {
    TPoint At;
    int32_t Want;
    TLogHandler* Hit;
    TPoint Local;
  };
  const TCase Cases[] = {
      {{12, 12}, 2, B, {2, 2}},    // B lies over A
      {{5, 5}, 1, A, {5, 5}},
      {{20, 20}, 3, C, {5, 5}},    // P's clip: left and top inclusive
      {{29, 29}, 3, C, {14, 14}},
      {{30, 25}, 1, A, {30, 25}},  // right edge exclusive: falls to A
      {{70, 70}, 0, nullptr, {70, 70}},
  };
  for (const TCase& T : Cases) {
    // HitTest rewrites Position into the coordinates of the frame it hit, so it has to be set
    // again for the next case. At (29, 29) C's origin of 15 gives (14, 14); a miss leaves the
    // point as it was.
    M->Position = T.At;
    TDrawFrame* Hit = nullptr;
    EXPECT_EQ(Root->HitTest(M.Get(), Hit), T.Want) << T.At.X << "," << T.At.Y;
    EXPECT_EQ(Hit, T.Hit ? T.Hit->Frame : nullptr);
    EXPECT_EQ(M->Position.X, T.Local.X);
    EXPECT_EQ(M->Position.Y, T.Local.Y);
  }
  // An empty clip hides the subtree; an invisible root misses everything.
  P->SetClip(ZeroRect, true);
  M->Position = {20, 20};
  TDrawFrame* Hit = nullptr;
  // With C out of the way the point falls to A, since B ends at 20 and its right and bottom edges
  // are exclusive.
  EXPECT_EQ(Root->HitTest(M.Get(), Hit), 1);
  Root->SetVisible(false);
  EXPECT_EQ(Root->HitTest(M.Get(), Hit), 0);
}

// ---- deferred freeing ----

TEST_F(FrameTree, AControlFreedInItsClickIsReleasedAtTheOutermostBracket) {
  const int32_t Mark = SetLeakMark();
  // Added without the fixture's helper: A frees itself during the click, and TearDown must not
  // free it again.
  TLogHandler* A = kxtest::AddHandler(Root, "A", &Log);
  A->OnMouse = [A](TMouseData*) {
    Free(A);
    A->Bounds.Left = 5;  // the storage is still valid after the handler freed itself
  };
  Pass();
  BeginFrameEvents();
  // Two nested brackets, to show that closing the inner one releases nothing.
  BeginFrameEvents();
  Device->DispatchMouse(Root, {5, 5}, {5, 5}, TShiftState{ssLeft}, mDown, 1, true);
  EXPECT_TRUE(A->Flags().Contains(of_Disposed));
  EXPECT_EQ(A->Frame, nullptr);
  EXPECT_EQ(Root->ChildCount, 0);  // its frame went with it
  // The click made A's frame a candidate for hover, but the frame is gone by now, and a pointer
  // left here would dangle.
  EXPECT_EQ(Device->Hover, nullptr);
  EXPECT_EQ(PendingHandlerCount(), 1);
  // A second entry in the queue would release the same storage twice.
  A->ReleaseStorageAgain();  // ignored
  EXPECT_EQ(PendingHandlerCount(), 1);
  EndFrameEvents();
  EXPECT_EQ(PendingHandlerCount(), 1);
  EXPECT_EQ(A->Bounds.Left, 5);
  EndFrameEvents();  // releases it (ASan would report a use before this point)
  EXPECT_EQ(PendingHandlerCount(), 0);
  EXPECT_EQ(FrameEventDepth(), 0);
  EXPECT_EQ(LeakReportText(Mark), "");
  ClearLeakMark(Mark);
}

// No bracket was opened, so this end has no partner. It asserts but still empties the queue, and
// the depth stays at 0; a negative depth would upset the nesting of later brackets.
TEST_F(FrameTree, AnUnmatchedEndAssertsAndStillReleases) {
  TLogHandler* A = kxtest::AddHandler(Root, "A", &Log);
  Free(A);
  EXPECT_EQ(PendingHandlerCount(), 1);
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  EndFrameEvents();
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_NE(Out.Text().find("kxDrawFrames line:286"), std::string::npos) << Out.Text();
  EXPECT_EQ(PendingHandlerCount(), 0);
  EXPECT_EQ(FrameEventDepth(), 0);
}

TEST_F(FrameTree, AFreedHoverFrameGetsNoMouseLeave) {
  TLogHandler* A = Add(Root, "A", {0, 0});
  TLogHandler* B = Add(Root, "B", {20, 0});
  Pass();
  Device->DispatchMouse(Root, {5, 5}, {5, 5}, {}, mMove, 0, true);
  EXPECT_EQ(Device->Hover, A->Frame);
  BeginFrameEvents();
  Drop(A);
  // The hover is cleared while the frame is being freed, before the bracket closes; otherwise the
  // next move would send a leave to a frame that is gone.
  EXPECT_EQ(Device->Hover, nullptr);
  TakeLog();
  Device->DispatchMouse(Root, {25, 5}, {25, 5}, {}, mMove, 0, true);
  EndFrameEvents();
  // Only B hears of the move, at 25 - 20 = 5 in its own coordinates.
  EXPECT_EQ(TakeLog(), (TLog{"B.Mouse(0,0,5,5)"}));
  EXPECT_EQ(Device->Hover, B->Frame);
  // A hover frame freed as a child of a freed frame clears the hover too.
  TDrawFrame* P = Root->CreateChild(0);
  TLogHandler* C = Add(P, "C", {50, 50});
  Device->DispatchMouse(Root, {55, 55}, {55, 55}, {}, mMove, 0, true);
  EXPECT_EQ(Device->Hover, C->Frame);
  // Freeing a frame takes the frames below it along but not their handlers: C lives on without a
  // frame and is still freed by TearDown.
  Free(P);
  EXPECT_EQ(Device->Hover, nullptr);
  EXPECT_EQ(C->Frame, nullptr);
}

}  // namespace
