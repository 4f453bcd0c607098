/*
 * Checks how a frame device routes mouse events and delivers ticks, by comparing an ordered text
 * log with the calls a test expects. The fixture builds a recording device, a root frame and two
 * handlers, A and B, that write to one shared log. Mouse tests feed root coordinates through Send,
 * then look at who was called and at the device's capture and hover state. Tick tests ask through
 * RequestTick and call DeliverTicks in place of a timer. TakeLog empties the log as it reads, so a
 * comparison covers only the calls since the last one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/jdExceptions.h"
#include "drawing/kxDrawFrames.h"
#include "tests/TestSupport.h"
#include "tests/drawing/FrameTestKit.h"

namespace {

using kxtest::TLogHandler;
using kxtest::TRecordingDevice;
using TLog = std::vector<std::string>;

constexpr TShiftState Left{ssLeft};
constexpr TShiftState NoShift{};

class FrameDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    Device = New<TRecordingDevice>();
    Root = Device->CreateRootFrame();
    // A at (2, 2) and B at (20, 0), both 10 x 10.
    A = Add(Root, "A", {2, 2});
    B = Add(Root, "B", {20, 0});
    Device->UpdateRegions(Root, {0, 0}, {0, 0, 100, 100});
    Log.clear();
  }
  void TearDown() override {
    for (TLogHandler* H : Handlers) Free(H);
    Free(Root);
    Free(Device);
    FreePendingHandlers();
  }
  TLogHandler* Add(TDrawFrame* Parent, const std::string& Name, TPoint Pos) {
    TLogHandler* H = kxtest::AddHandler(Parent, Name, &Log);
    H->Frame->SetPosition(Pos);
    Handlers.push_back(H);
    return H;
  }
  // Pos is in root coordinates; the screen position lies (100, 200) further on. Returns the cursor
  // a handler has set. With CanHit false the device does not look for a frame under the pointer.
  int32_t Send(TPoint Pos, TShiftState Shift, TMouseAction Action, int32_t Button, bool CanHit = true) {
    return Device->DispatchMouse(Root, Pos, {Pos.X + 100, Pos.Y + 200}, Shift, Action, Button, CanHit);
  }
  TLog TakeLog() { return std::exchange(Log, {}); }

  TRecordingDevice* Device = nullptr;
  TDrawFrame* Root = nullptr;
  TLogHandler* A = nullptr;
  TLogHandler* B = nullptr;
  std::vector<TLogHandler*> Handlers;
  TLog Log;
};

// ---- mouse routing ----

TEST_F(FrameDevice, PressMoveOutReleaseOverAnother) {
  // Entries read Mouse(action,button,x,y) in the handler's own coordinates: (5, 5) less A's corner
  // (2, 2) gives A.Mouse(1,1,3,3).
  Send({5, 5}, Left, mDown, 1);
  EXPECT_TRUE(Device->Mouse->Captured);
  EXPECT_EQ(Device->Mouse->CapturedButton, 1);
  EXPECT_EQ(Device->Mouse->CapturedHit, 1);
  Send({25, 5}, Left, mMove, 0);  // over B, still captured by A
  Send({26, 5}, Left, mMove, 0);
  B->OnMouse = [](TMouseData* M) { M->Cursor = 7; };
  // The up's Shift no longer holds the left button.
  EXPECT_EQ(Send({27, 5}, NoShift, mUp, 1), 7);
  // The release goes to A as an up and ends the capture. A then gets its leave, and B receives the
  // same event as a move (action 0) that still carries button 1.
  EXPECT_EQ(TakeLog(), (TLog{"A.Mouse(1,1,3,3)", "A.Mouse(0,0,23,3)", "A.Mouse(0,0,24,3)", "A.Mouse(2,1,25,3)",
                             "A.Leave", "B.Mouse(0,1,7,5)"}));
  EXPECT_FALSE(Device->Mouse->Captured);
  EXPECT_EQ(Device->Hover, B->Frame);
  EXPECT_EQ(Device->Mouse->Position.X, 27);  // back in root coordinates
}

TEST_F(FrameDevice, ReleaseOutsideGivesOneSyntheticUp) {
  Send({5, 5}, Left, mDown, 1);
  Device->MouseMoveOutside(Root, {50, 50}, {150, 250});  // Shift still holds the button
  // The button is no longer held although no up came, so this move gives A an up for button 1 at
  // (60 - 2, 50 - 2), then the leave. The next one finds neither capture nor hover and logs
  // nothing.
  Send({60, 50}, NoShift, mMove, 0);
  Send({61, 50}, NoShift, mMove, 0);
  EXPECT_EQ(TakeLog(), (TLog{"A.Mouse(1,1,3,3)", "A.Mouse(0,0,48,48)", "A.Mouse(2,1,58,48)", "A.Leave"}));
  EXPECT_EQ(Device->Hover, nullptr);
  EXPECT_EQ(Device->Mouse->Button, 0);  // the argument's button is back
  // Released over the capturing frame: the rest of the event is not delivered twice.
  Send({5, 5}, Left, mDown, 1);
  Send({6, 6}, NoShift, mMove, 0);
  EXPECT_EQ(TakeLog(), (TLog{"A.Mouse(1,1,3,3)", "A.Mouse(2,1,4,4)"}));
}

TEST_F(FrameDevice, WhichPressesCapture) {
  struct TCase {
    TMouseAction Action;
    int32_t Button;
    TShiftState Shift;
    bool Captures;
  };
  const TCase Cases[] = {
      {mDown, 1, Left, true},
      {mDown, 4, TShiftState{ssRight}, true},
      {mDown, 5, TShiftState{ssMiddle}, true},
      {mDown, 2, Left, false},
      {mDblClick, 1, Left, false},
      {mUp, 1, NoShift, false},
  };
  for (const TCase& C : Cases) {
    Send({5, 5}, C.Shift, C.Action, C.Button);
    EXPECT_EQ(Device->Mouse->Captured, C.Captures) << int(C.Action) << " " << C.Button;
    Send({5, 5}, NoShift, mMove, 0);  // ends any capture
    EXPECT_FALSE(Device->Mouse->Captured);
  }
}

TEST_F(FrameDevice, WithoutHitTestsOnlyTheCaptureAndTheLeaveRemain) {
  Send({5, 5}, NoShift, mMove, 0);
  TakeLog();
  Send({6, 6}, NoShift, mMove, 0, false);
  EXPECT_EQ(TakeLog(), (TLog{"A.Leave"}));
  EXPECT_EQ(Device->Hover, nullptr);
  Send({6, 6}, NoShift, mMove, 0, false);
  EXPECT_TRUE(TakeLog().empty());
  // A capture is still served.
  Send({5, 5}, Left, mDown, 1);
  Send({25, 5}, Left, mMove, 0, false);
  EXPECT_EQ(TakeLog(), (TLog{"A.Mouse(1,1,3,3)", "A.Mouse(0,0,23,3)"}));
  EXPECT_TRUE(Device->Mouse->Captured);
  // The up still reaches A, but B, which lies under (25, 5), gets no move: without a hit test no
  // new hover is found.
  Send({25, 5}, NoShift, mUp, 1, false);
  EXPECT_EQ(TakeLog(), (TLog{"A.Mouse(2,1,23,3)", "A.Leave"}));
  EXPECT_EQ(Device->Hover, nullptr);
}

TEST_F(FrameDevice, ARefusedWheelFallsThroughAndTheOwnerComesBack) {
  // C lies over B and refuses wheel events.
  TLogHandler* C = Add(Root, "C", {20, 0});
  C->HitTest = [](TMouseData* M) { return M->Action == mWheel ? 0 : 1; };
  B->OnMouse = [this](TMouseData* M) {
    if (M->Action == mWheel) M->Wheel.Capture(B);
  };
  Device->UpdateRegions(Root, {0, 0}, {0, 0, 100, 100});
  // MouseWheel takes no position, so this move sets the one it uses. It also leaves ssLeft held
  // for the check of Shift below.
  Send({25, 5}, TShiftState{ssCtrl, ssLeft}, mMove, 0);
  TakeLog();
  TWheelParams W;
  W.Init(2, 0, nullptr);
  Device->MouseWheel(Root, TShiftState{ssShift}, W);
  EXPECT_EQ(TakeLog(), (TLog{"C.Leave", "B.Mouse(4,0,5,5)"}));
  EXPECT_EQ(W.Owner, B);
  // The modifiers are replaced, the held buttons kept.
  EXPECT_EQ(Device->Mouse->Shift, (TShiftState{ssShift, ssLeft}));
  // Moves keep the wheel data; other actions clear it.
  Send({25, 5}, NoShift, mMove, 0);
  EXPECT_EQ(Device->Mouse->Wheel.VerticalSteps, 2);
  Send({25, 5}, NoShift, mUp, 1);
  EXPECT_EQ(Device->Mouse->Wheel.VerticalSteps, 0);
  EXPECT_EQ(Device->Mouse->Wheel.Owner, nullptr);
}

TEST_F(FrameDevice, ModifiersAndUpdateMouse) {
  EXPECT_TRUE(Device->SetModifier(1, true));
  EXPECT_FALSE(Device->SetModifier(1, true));
  EXPECT_EQ(Device->Mouse->Shift, TShiftState{ssShift});
  EXPECT_TRUE(Device->SetModifier(1, false));
  Send({5, 5}, NoShift, mMove, 0);
  TakeLog();
  // The frame moves away under a still pointer: re-evaluated without an event.
  A->Frame->SetPosition(40, 40);
  // Called on B's frame, yet A gets the leave: the pointer's last position is checked for the
  // device as a whole, not for the calling frame.
  B->Frame->UpdateMouse();
  EXPECT_EQ(TakeLog(), (TLog{"A.BeforeMove(40,40)", "A.Moved", "A.Leave"}));
  EXPECT_EQ(Device->Hover, nullptr);
  EXPECT_EQ(A->Frame->GetScreenOrigin().X, 140);  // the device's screen origin plus the position
  EXPECT_EQ(A->Frame->ScreenToClient({141, 241}).Y, 1);
}

// ---- ticks ----

TEST_F(FrameDevice, RequestsAreConsumedByOneTick) {
  // A second request before the tick is accepted but takes no new slot. TickIndex counts slots
  // from 1, and 0 means that no request is pending.
  EXPECT_TRUE(A->RequestTick());
  EXPECT_TRUE(A->RequestTick());
  EXPECT_EQ(Device->TickCount, 1);
  EXPECT_EQ(A->TickIndex, 1);
  Device->DeliverTicks();
  EXPECT_EQ(TakeLog(), (TLog{"A.Tick"}));
  EXPECT_EQ(Device->TickingCalls, (std::vector<bool>{true, false}));
  Device->DeliverTicks();  // not ticking: nothing
  EXPECT_TRUE(TakeLog().empty());

  // Asking again inside the tick gives the next one; the source runs on.
  int32_t Left = 2;
  // Left is the local counter here and hides the shift constant. The first tick brings it to 1 and
  // asks again, the second to 0 and does not, so the third delivery has nothing to do.
  A->OnTick = [&] {
    if (--Left > 0) A->RequestTick();
  };
  A->RequestTick();
  Device->DeliverTicks();
  Device->DeliverTicks();
  Device->DeliverTicks();
  EXPECT_EQ(TakeLog(), (TLog{"A.Tick", "A.Tick"}));
  // The second true and false belong to this run of two ticks: a request made inside a tick keeps
  // the source on, with no off and on between.
  EXPECT_EQ(Device->TickingCalls, (std::vector<bool>{true, false, true, false}));
  // Without a frame nothing can be asked.
  TLogHandler* Loose = New<TLogHandler>("L", &Log);
  EXPECT_FALSE(Loose->RequestTick());
  Free(Loose);
}

TEST_F(FrameDevice, AThrowingTickIsPrintedAndTheOthersStillTick) {
  A->OnTick = [] { throw Exception("tick failed"); };
  A->RequestTick();
  B->RequestTick();
  kxtest::StdOutCapture Out;
  Device->DeliverTicks();
  EXPECT_EQ(TakeLog(), (TLog{"A.Tick", "B.Tick"}));
  EXPECT_EQ(Out.Lines(), std::vector<std::string>{"exception with message \"tick failed\""});
}

TEST_F(FrameDevice, AHandlerFreedByAnEarlierOneGetsNoTick) {
  A->OnTick = [this] {
    // TearDown frees what is in Handlers, so B must leave the list before it is freed here.
    std::erase(Handlers, B);
    Free(B);
  };
  A->RequestTick();
  B->RequestTick();
  BeginFrameEvents();
  Device->DeliverTicks();
  EndFrameEvents();
  EXPECT_EQ(TakeLog(), (TLog{"A.Tick", "B.Showing(0)"}));
}

TEST_F(FrameDevice, AWithdrawnRequestIsSkipped) {
  A->RequestTick();
  B->RequestTick();
  EXPECT_TRUE(Device->RemoveTickRequest(A));
  EXPECT_FALSE(Device->RemoveTickRequest(A));
  EXPECT_EQ(A->TickIndex, 0);
  Device->DeliverTicks();
  EXPECT_EQ(TakeLog(), (TLog{"B.Tick"}));
  // A slot that holds another handler than the index says.
  A->RequestTick();
  B->RequestTick();
  // Slot 1 holds A and slot 2 holds B, so A now points at B's slot. The removal must refuse rather
  // than withdraw B's request, which is why both still tick.
  A->TickIndex = 2;
  {
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    EXPECT_FALSE(Device->RemoveTickRequest(A));
    EXPECT_NE(Out.Text().find("kxDrawFrames line:539"), std::string::npos) << Out.Text();
    Device->DeliverTicks();  // slot 1 holds A, whose index says 2
    EXPECT_NE(Out.Text().find("kxDrawFrames line:560"), std::string::npos) << Out.Text();
  }
  EXPECT_EQ(TakeLog(), (TLog{"A.Tick", "B.Tick"}));
}

TEST_F(FrameDevice, RebindingMovesAPendingRequestToTheNewDevice) {
  TRecordingDevice* Other = New<TRecordingDevice>();
  TDrawFrame* OtherRoot = Other->CreateRootFrame();
  A->RequestTick();
  B->RequestTick();
  // SetFrame takes A off this frame without freeing it, so the pointer is kept for the test to
  // free.
  TDrawFrame* OldFrame = A->Frame;
  A->SetFrame(OtherRoot->CreateChild(0));
  EXPECT_EQ(Other->TickCount, 1);
  EXPECT_EQ(A->TickIndex, 1);
  EXPECT_EQ(Other->TickingCalls, (std::vector<bool>{true}));
  Device->DeliverTicks();
  EXPECT_EQ(TakeLog(), (TLog{"A.Showing(0)", "B.Tick"}));
  Other->DeliverTicks();
  EXPECT_EQ(TakeLog(), (TLog{"A.Tick"}));
  // Unbound, a request is simply dropped.
  A->RequestTick();
  A->SetFrame(nullptr);
  EXPECT_EQ(A->TickIndex, 0);
  Other->DeliverTicks();
  EXPECT_TRUE(TakeLog().empty());
  Free(OldFrame);
  Free(OtherRoot);
  Free(Other);
}

}  // namespace
