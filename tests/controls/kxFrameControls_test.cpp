/*
 * Exercises a tree of controls bound to drawing frames: its structure, notifications, focus,
 * keyboard navigation, scaling, fonts and wheel handling. The ControlTree fixture puts a root
 * control on a recording device and subscribes one listener to a range of notification codes, so
 * that changes to the tree land as text in a shared log. Tests act on the tree, take the log,
 * which also empties it, and compare the exact sequence. Navigation extends the fixture with a
 * fixed layout for Tab and arrow keys. Teardown frees the controls before the listener and the
 * device they use.
 */
#include "Src/Composite/Controls/kxFrameControls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Src/Composite/Controls/kxControlStyles.h"
#include "Src/Composite/Controls/kxFrameControlStyles.h"
#include "core/kxLists.h"
#include "app/kxForms.h"
#include "tests/TestSupport.h"
#include "tests/controls/StylesTestKit.h"
#include "tests/drawing/FrameTestKit.h"

namespace {

using kxtest::TRecordingDevice;
using TLog = std::vector<std::string>;

// Gives "?" for null or for an object that is no control, and an empty string for a control
// without a name. Each UTF-16 unit is narrowed to one char, so test names must stay ASCII.
std::string NameOf(TObject* O) {
  if (!O || !O->InheritsFrom(TFrameControl::ClassInfo())) return "?";
  const UnicodeString N = static_cast<TFrameControl*>(O)->GetName();
  return std::string(N.begin(), N.end());
}

// Logs every notification as "<control>:<code>", with the child's name for
// 16 and 17 ("P:17(A)"). Hook runs after the entry is logged.
class TListener : public TEventHandler {
  KX_CLASS(TListener, TEventHandler)
 public:
  void Create(TLog* ALog) {
    TEventHandler::Create();
    Log = ALog;
  }
  void HandleEvent(TObject* Sender, int32_t Code, TObject* Data) override {
    std::string S = NameOf(Sender) + ":" + std::to_string(Code);
    if (Code == cnChildAdded || Code == cnChildRemoved) S += "(" + NameOf(Data) + ")";
    // The entry is stored before Hook runs, so a hook that throws still leaves its notification in
    // the log. The tests with raising listeners depend on this.
    Log->push_back(S);
    if (Hook) Hook(static_cast<TFrameControl*>(Sender), Code, Data);
  }
  // Points at the fixture's log and is not owned, so the fixture must outlive the listener's last
  // notification.
  TLog* Log = nullptr;
  std::function<void(TFrameControl*, int32_t, TObject*)> Hook;
};

// A root that answers styles of a chosen scale, as a window's root does.
class TScaledRoot : public TFrameControl {
  KX_CLASS(TScaledRoot, TFrameControl)
 public:
  // Returns null until a test sets Styles, so by default the fixture's tree behaves like one
  // outside a window.
  TControlStyles* GetStyles() override { return Styles; }
  TControlStyles* Styles = nullptr;  // not owned
};

// Reached by arrows only, as an unchecked radio button.
class TRadioLike : public TFrameControl {
  KX_CLASS(TRadioLike, TFrameControl)
 public:
  TTabStopModes GetTabStopModes() override { return TTabStopModes{tsm_Arrows}; }
};

// Claims to be a tab stop through the virtual while its field is clear.
class TClaimsTabStop : public TFrameControl {
  KX_CLASS(TClaimsTabStop, TFrameControl)
 public:
  bool GetTabStop() override { return true; }
};

// A reference-counted tag that logs its own end, which lets a test see when the control lets go of
// it relative to the other notifications.
class TTag : public TRefObject {
  KX_CLASS(TTag, TRefObject)
 public:
  void Create(TLog* ALog) {
    TRefObject::Create();
    Log = ALog;
  }
  void Dispose() override {
    Log->push_back("tag freed");
    TRefObject::Dispose();
  }
  TLog* Log = nullptr;
};

// Adds nothing to TTag. It exists so that a lookup by the base class can be seen to find a derived
// tag.
class TOtherTag : public TTag {
  KX_CLASS(TOtherTag, TTag)
};

// Owns the device, the listener and the root, and keeps the log they write to. A control is logged
// only after Watch has been called for it.
class ControlTree : public ::testing::Test {
 protected:
  void SetUp() override {
    Device = New<TRecordingDevice>();
    Listener = New<TListener>(&Log);
    Root = New<TScaledRoot>(Device->CreateRootFrame());
    Watch(Root, "Root");
    Root->SetSize(100, 100);
    // Sizing the watched root has just sent notifications, and they are dropped so that each test
    // starts with an empty log.
    Log.clear();
  }
  void TearDown() override {
    Listener->Hook = nullptr;  // it may capture the test's locals
    // The root goes first because disposing its subtree still calls the listener and uses frames
    // of the device. Pending handlers are freed before those two as well.
    Free(Root);
    FreePendingHandlers();
    Free(Listener);
    Free(Device);
  }
  void Watch(TFrameControl* C, const std::string& Name) {
    C->SetName(UnicodeString(Name.begin(), Name.end()));
    // Walks the codes as plain integers, 0 for cnDisposing up to 20 for cnVisibleChanged, so both
    // ends must keep enclosing the codes that the tests expect in the log.
    for (int32_t Code = cnDisposing; Code <= cnVisibleChanged; ++Code) C->GetEvents()->Subscribe(Code, Listener);
  }
  // A watched control of class T on a new last child frame of Parent.
  template <class T = TFrameControl>
  T* Add(TFrameControl* Parent, const std::string& Name, bool TabStop = false) {
    // The constructor already tells the parent about the child, before the name is set. Clearing
    // the log at the end hides that entry and those from SetSize, but also loses whatever a test
    // had not taken yet.
    T* C = New<T>(Parent->CreateChildFrame());
    Watch(C, Name);
    C->TabStop = TabStop;
    // A size other than zero makes the control reachable by hit tests; it lies at its parent's
    // origin until it is moved.
    C->SetSize(10, 10);
    Log.clear();
    return C;
  }
  // Returns the entries so far and leaves the log empty, so successive calls compare only what
  // happened in between.
  TLog TakeLog() { return std::exchange(Log, {}); }
  static void Join(std::string& S, const std::string& Item, char Separator) {
    if (!S.empty()) S += Separator;
    S += Item;
  }
  // The names of Parent's children in order.
  static std::string ChildNames(TFrameControl* Parent) {
    std::string S;
    // Counts to ChildCount and not to Children.size(), as the array keeps spare null slots past
    // the last child.
    for (int32_t I = 0; I < Parent->ChildCount; ++I) Join(S, NameOf(Parent->Children[size_t(I)]), ',');
    return S;
  }
  // The names of the handlers of Frame's children (- for none).
  static std::string FrameNames(TDrawFrame* Frame) {
    std::string S;
    for (int32_t I = 0; I < Frame->ChildCount; ++I)
      Join(S, Frame->GetChild(I)->Handler ? NameOf(Frame->GetChild(I)->Handler) : std::string("-"), ',');
    return S;
  }
  // Returns a new object whose first reference belongs to the caller; the tests hand it to
  // TRef::Adopt, which releases it.
  static TKeyboardData* Key(uint16_t Code, TKeyAction Action, TShiftState Shift = {}) {
    TKeyboardData* D = New<TKeyboardData>();
    D->Key = Code;
    D->Action = Action;
    D->Shift = Shift;
    return D;
  }
  // The focus path from the root, as names.
  std::string FocusPath() const {
    std::string S;
    // Follows ActiveChild from the root without looking at Focused. The root's own name is left
    // out, so an empty string means that no child is active.
    for (TFrameControl* C = Root->ActiveChild; C; C = C->ActiveChild) Join(S, NameOf(C), '>');
    return S;
  }

  TRecordingDevice* Device = nullptr;
  TListener* Listener = nullptr;
  TScaledRoot* Root = nullptr;
  TLog Log;
};

// ---- tree ----

TEST_F(ControlTree, ChildOrderFollowsTheFrames) {
  TFrameControl* A = Add(Root, "A");
  TFrameControl* B = Add(Root, "B");
  // Before B's frame: before B. A frame without a handler is passed over
  // on the way to the next sibling control.
  TFrameControl* C = New<TFrameControl>(Root->Frame->AddChildBefore(B->Frame));
  Watch(C, "C");
  // Leaves a frame without a handler between D and A. Searching onwards from D's frame must step
  // over it and find A, which puts D at index 0.
  TDrawFrame* Plain = Root->Frame->AddChildBefore(A->Frame);
  TFrameControl* D = New<TFrameControl>(Root->Frame->AddChildBefore(Plain));
  Watch(D, "D");
  EXPECT_EQ(ChildNames(Root), "D,A,C,B");
  EXPECT_EQ(FrameNames(Root->Frame), "D,-,A,C,B");
  // On a frame deeper than a direct child frame of the parent: appended,
  // even when that frame sits first.
  TDrawFrame* Deep = Root->Frame->CreateChild(0)->AddChildAfter(nullptr);
  TFrameControl* E = New<TFrameControl>(Deep);
  Watch(E, "E");
  EXPECT_EQ(E->Parent, Root);
  EXPECT_EQ(ChildNames(Root), "D,A,C,B,E");
  // The parent hears ChildAdded with the new control.
  TFrameControl* F = New<TFrameControl>(A->CreateChildFrame());
  // The name in brackets is empty because the parent is notified from within the constructor,
  // before anyone could name F.
  EXPECT_EQ(TakeLog().back(), "A:16()");
  EXPECT_EQ(F->Parent, A);

  // Siblings follow the order of the controls, here D,A,C,B,E, with null beyond either end.
  EXPECT_EQ(A->NextSibling(), C);
  EXPECT_EQ(A->PrevSibling(), D);
  EXPECT_EQ(D->PrevSibling(), nullptr);
  EXPECT_EQ(E->NextSibling(), nullptr);
  EXPECT_EQ(Root->FirstChild(), D);
  EXPECT_EQ(Root->LastChild(), E);
  EXPECT_EQ(F->GetRoot(), Root);
  EXPECT_EQ(TFrameControl::GetRoot(nullptr), nullptr);
}

TEST_F(ControlTree, SetIndexMovesControlsNotFrames) {
  Add(Root, "A");
  Add(Root, "B");
  TFrameControl* C = Add(Root, "C");
  C->SetIndex(0);
  // Only the controls change places. The frames keep the order A,B,C, so after SetIndex the two
  // orders may differ.
  EXPECT_EQ(ChildNames(Root), "C,A,B");
  EXPECT_EQ(FrameNames(Root->Frame), "A,B,C");
  C->SetIndex(2);
  EXPECT_EQ(ChildNames(Root), "A,B,C");
  // -1 and 3 lie outside the three children, and 2 is where C already stands. All of them must
  // leave the order as it is.
  for (int32_t Bad : {-1, 3, 2}) {
    C->SetIndex(Bad);
    EXPECT_EQ(ChildNames(Root), "A,B,C") << Bad;
  }
  for (int32_t I = 0; I < 3; ++I) EXPECT_EQ(Root->Children[size_t(I)]->Index, I);
}

TEST_F(ControlTree, InsertAndRemoveChildrenGuardTheirIndexes) {
  TFrameControl* A = Add(Root, "A");
  // With one child the valid insert positions are 0 and 1, so -1 and 2 are refused, as is a null
  // child. Removal accepts only index 0 and gives null for anything else.
  EXPECT_FALSE(Root->InsertChild(-1, A));
  EXPECT_FALSE(Root->InsertChild(2, A));
  EXPECT_FALSE(Root->InsertChild(0, nullptr));
  EXPECT_EQ(Root->RemoveChildAt(1), nullptr);
  EXPECT_EQ(Root->RemoveChildAt(-1), nullptr);
  // Growth: 4 slots, then doubling.
  for (int32_t I = 0; I < 4; ++I) Add(Root, "x");
  // A and four more make five children, one more than the first 4 slots hold, so the array has
  // doubled to 8.
  EXPECT_EQ(Root->ChildCount, 5);
  EXPECT_EQ(Root->Children.size(), 8u);
}

// The invariants of the whole tree below Root: C.Parent = P,
// P.Children[C.Index] = C, ActiveChild a child or nil, and each control the
// handler of its frame.
void CheckTree(TFrameControl* P, std::vector<TFrameControl*>& Seen) {
  Seen.push_back(P);
  ASSERT_LE(P->ChildCount, int32_t(P->Children.size()));
  ASSERT_EQ(P->Frame->Handler, P);
  if (P->ActiveChild) {
    ASSERT_EQ(P->ActiveChild->Parent, P);
    ASSERT_EQ(P->Children[size_t(P->ActiveChild->Index)], P->ActiveChild);
  }
  for (int32_t I = 0; I < P->ChildCount; ++I) {
    TFrameControl* C = P->Children[size_t(I)];
    ASSERT_NE(C, nullptr);
    ASSERT_EQ(C->Parent, P);
    ASSERT_EQ(C->Index, I);
    CheckTree(C, Seen);
  }
  // Slots past ChildCount must be cleared, so that a removed child leaves no stale pointer behind.
  for (size_t I = size_t(P->ChildCount); I < P->Children.size(); ++I) ASSERT_EQ(P->Children[I], nullptr);
}

TEST_F(ControlTree, RandomEditsKeepTheTreeConsistent) {
  // A model of each control's children in order, edited beside the tree.
  std::map<TFrameControl*, std::vector<TFrameControl*>> Model{{Root, {}}};
  // The fixed seed makes a failing step come up again on the next run.
  std::mt19937 Rng(20261215);
  auto Pick = [&](const std::vector<TFrameControl*>& V) { return V[Rng() % V.size()]; };
  // Drops a control and all its descendants from the model, children first. Erasing other keys of
  // a std::map leaves Model[C] in place, so the loop over it stays valid.
  std::function<void(TFrameControl*)> Forget = [&](TFrameControl* C) {
    for (TFrameControl* K : Model[C]) Forget(K);
    Model.erase(C);
  };
  for (int32_t Step = 0; Step < 600; ++Step) {
    std::vector<TFrameControl*> All;
    for (auto& [C, Kids] : Model) All.push_back(C);
    // The map is ordered by address, which can change from run to run. Sorting by the unique names
    // gives Pick the same list each time, so the seed really does repeat the sequence.
    std::sort(All.begin(), All.end(), [](TFrameControl* A, TFrameControl* B) { return A->Name.ToUnicode() < B->Name.ToUnicode(); });
    TFrameControl* P = Pick(All);
    // 0 to 3 create, 4 and 5 free, 6 and 7 reorder, 8 and 9 activate. When a guard fails, for
    // example because the root was picked for freeing, the step falls through to activation.
    const uint32_t Op = Rng() % 10;
    const std::string Name = "n" + std::to_string(1000 + Step);
    if (Op < 4) {  // new control: last, before a sibling frame, or deeper
      TDrawFrame* F;
      auto& Kids = Model[P];
      size_t At = Kids.size();
      const uint32_t How = Rng() % 3;
      if (How == 1 && P->Frame->ChildCount > 0) {
        TDrawFrame* Before = P->Frame->GetChild(int32_t(Rng() % uint32_t(P->Frame->ChildCount)));
        F = P->Frame->AddChildBefore(Before);
        // Works out the expected index independently: the first later sibling frame that carries a
        // child of P marks the place. If there is none, At keeps its initial value and the control
        // comes last.
        for (TDrawFrame* S = F->NextSibling(); S; S = S->NextSibling())
          if (auto* SC = static_cast<TFrameControl*>(S->Handler); SC && SC->Parent == P) {
            At = size_t(std::find(Kids.begin(), Kids.end(), SC) - Kids.begin());
            break;
          }
      } else if (How == 2) {
        F = P->Frame->CreateChild(0)->AddChildAfter(nullptr);
      } else {
        F = P->CreateChildFrame();
      }
      TFrameControl* C = New<TFrameControl>(F);
      C->SetName(UnicodeString(Name.begin(), Name.end()));
      Kids.insert(Kids.begin() + std::ptrdiff_t(At), C);
      Model[C] = {};
    } else if (Op < 6 && P != Root) {  // free
      // The model is updated first, because P->Parent cannot be read any more once P is freed.
      std::erase(Model[P->Parent], P);
      Forget(P);
      Free(P);
    } else if (Op < 8 && P != Root && P->Parent->ChildCount > 1) {  // reorder
      auto& Kids = Model[P->Parent];
      const int32_t To = int32_t(Rng() % Kids.size());
      // To is the final position, counted after P has been taken out. With three children and To =
      // 2, two remain and P is put back at the end.
      std::erase(Kids, P);
      Kids.insert(Kids.begin() + To, P);
      const int32_t FrameIndex = P->Frame->Index;
      P->SetIndex(To);
      ASSERT_EQ(P->Frame->Index, FrameIndex);
    } else {  // activate a child or nothing
      // A parent with children activates one of them three times out of four; otherwise the active
      // child is cleared.
      P->SetActiveChild(P->ChildCount && Rng() % 4 ? P->Children[Rng() % uint32_t(P->ChildCount)] : nullptr);
    }
    std::vector<TFrameControl*> Seen;
    CheckTree(Root, Seen);
    if (HasFatalFailure()) FAIL() << "step " << Step;
    ASSERT_EQ(Seen.size(), Model.size()) << "step " << Step;
    for (auto& [C, Kids] : Model) {
      ASSERT_EQ(C->ChildCount, int32_t(Kids.size())) << "step " << Step;
      for (size_t I = 0; I < Kids.size(); ++I) ASSERT_EQ(C->Children[I], Kids[I]) << "step " << Step;
    }
  }
}

TEST_F(ControlTree, FindControlByNameAndByPoint) {
  TFrameControl* A = Add(Root, "Alpha");
  TFrameControl* B = Add(A, "Beta");
  TFrameControl* C = Add(Root, "Gamma");
  // Positions are relative to the parent, so B starts at (15,15) in the root. The point (16,17) is
  // therefore (1,2) in B, and (55,59) is (5,9) in Gamma.
  A->SetPosition(10, 10);
  B->SetPosition(5, 5);
  C->SetPosition(50, 50);
  EXPECT_EQ(Root->FindControl(u"Beta", false), B);
  EXPECT_EQ(Root->FindControl(u"beta", false), nullptr);
  EXPECT_EQ(Root->FindControl(u"BETA", true), B);
  EXPECT_EQ(Root->FindControl(u"Root", false), Root);
  EXPECT_EQ(TFrameControl::FindControl(nullptr, u"Root", false), nullptr);
  EXPECT_EQ(Root->FindControl(u"Delta", true), nullptr);
  EXPECT_EQ(TFrameControl::GetName(nullptr), u"");

  struct Case {
    int32_t X, Y;
    TFrameControl* Want;
    TPoint Local;
  } Cases[] = {{16, 17, B, {1, 2}}, {11, 11, A, {1, 1}}, {55, 59, C, {5, 9}}, {99, 0, Root, {99, 0}}};
  for (const Case& K : Cases) {
    // Starts from values that no case expects, so a call that leaves Local or Hit unset fails the
    // checks.
    TPoint Local{-7, -7};
    int32_t Hit = -1;
    EXPECT_EQ(Root->FindControlAt(K.X, K.Y, Local, Hit), K.Want) << K.X << "," << K.Y;
    EXPECT_EQ(Local.X, K.Local.X);
    EXPECT_EQ(Local.Y, K.Local.Y);
    EXPECT_EQ(Hit, 1);
  }
  TPoint Local{};
  int32_t Hit = -1;
  // The root is 100 wide, so x = 99 is its last column and 100 is already outside: no control and
  // a hit of 0.
  EXPECT_EQ(Root->FindControlAt(100, 5, Local, Hit), nullptr);
  EXPECT_EQ(Hit, 0);
  // Visibility is not consulted.
  B->SetVisible(false);
  EXPECT_EQ(Root->FindControlAt(16, 17, Local, Hit), B);
}

TEST_F(ControlTree, ReplaceFrameMovesTheSubtree) {
  TFrameControl* A = Add(Root, "A");
  TFrameControl* B = Add(A, "B");
  TFrameControl* C = Add(A, "C");
  A->SetPosition(7, 8);
  TDrawFrame* Target = Root->Frame->AddChildAfter(nullptr);
  TDrawFrame* OldA = A->Frame;
  TDrawFrame* OldB = B->Frame;
  // The control keeps its position on the new frame, and its children receive new frames below it
  // in the same order. The old frame comes back without a handler and the caller has to free it.
  TDrawFrame* Old = A->ReplaceFrame(Target);
  EXPECT_EQ(Old, OldA);
  EXPECT_EQ(Old->Handler, nullptr);
  EXPECT_EQ(A->Frame, Target);
  EXPECT_EQ(Target->Handler, A);
  EXPECT_EQ(A->GetPosition().X, 7);
  EXPECT_EQ(A->GetPosition().Y, 8);
  ASSERT_EQ(Target->ChildCount, 2);
  EXPECT_EQ(Target->GetChild(0)->Handler, B);
  EXPECT_EQ(Target->GetChild(1)->Handler, C);
  EXPECT_NE(B->Frame, OldB);
  // The children's former frames were released; the old frame is empty.
  EXPECT_EQ(Old->ChildCount, 0);
  Free(Old);
}

TEST_F(ControlTree, TagsAreFoundByClassAndReleasedWithTheControl) {
  TFrameControl* A = Add(Root, "A");
  EXPECT_EQ(A->FindTag(TTag::ClassInfo()), nullptr);
  EXPECT_EQ(TFrameControl::FindTag(nullptr, TTag::ClassInfo()), nullptr);
  TOtherTag* T = New<TOtherTag>(&Log);
  A->GetTags()->Add(T);
  EXPECT_EQ(A->FindTag(TTag::ClassInfo()), T);
  EXPECT_EQ(A->FindTag(TOtherTag::ClassInfo()), T);
  // A class that is neither the tag's own nor one of its ancestors finds nothing.
  EXPECT_EQ(A->FindTag(TList::ClassInfo()), nullptr);
  EXPECT_TRUE(A->HasListeners(cnClick));
  TakeLog();
  Free(A);
  // The control announces its disposal, then leaves its parent, and only then drops its tags. T
  // must not be used after this, as the control held its last reference.
  EXPECT_EQ(TakeLog(), (TLog{"A:0", "Root:17(A)", "tag freed"}));
}

// ---- the mend: a frame that is nil or taken ----

TEST_F(ControlTree, ControlOnANilOrTakenFrameStaysUnbound) {
  TFrameControl* A = Add(Root, "A");
  // The second frame already belongs to A. In both passes the new control must stay unbound and A
  // must keep its frame.
  for (TDrawFrame* F : {static_cast<TDrawFrame*>(nullptr), A->Frame}) {
    // Made anew in each pass, so the count of 1 and the captured text belong to one construction
    // only.
    kxtest::ExpectAssertions Expect;
    kxtest::StdOutCapture Out;
    TFrameControl* X = New<TFrameControl>(F);
    EXPECT_EQ(Expect.Count(), 1);
    EXPECT_NE(Out.Text().find("kxFrameControls line:417"), std::string::npos) << Out.Text();
    EXPECT_EQ(X->Frame, nullptr);
    EXPECT_EQ(X->Parent, nullptr);
    EXPECT_EQ(X->Index, -1);
    EXPECT_EQ(A->Frame->Handler, A);
    EXPECT_EQ(ChildNames(Root), "A");
    EXPECT_FALSE(X->IsVisible());
    EXPECT_FALSE(X->RequestTick());
    // It hits nothing: the point lands on A.
    X->SetSize(50, 50);
    TPoint Local{};
    int32_t Hit = 0;
    EXPECT_EQ(Root->FindControlAt(1, 1, Local, Hit), A);
    Free(X);
  }
  EXPECT_EQ(A->Frame->Handler, A);
}

TEST_F(ControlTree, StructuralAssertions) {
  TFrameControl* A = Add(Root, "A");
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  // A control on a child of a frame whose tree has no control.
  TDrawFrame* Lone = Device->CreateRootFrame();
  TFrameControl* X = New<TFrameControl>(Lone->AddChildAfter(nullptr));
  EXPECT_EQ(X->Parent, nullptr);
  // A sibling walk that does not find the control at its index.
  A->Index = 3;
  EXPECT_EQ(A->NextSibling(), nullptr);
  EXPECT_EQ(A->PrevSibling(), nullptr);
  // Disposal leaves the parent from where it really is.
  Free(A);
  EXPECT_EQ(Root->ChildCount, 0);
  // One assertion for the control without a root, one for each of the two sibling walks, and one
  // for the index mismatch during disposal.
  EXPECT_EQ(Expect.Count(), 4);
  for (const char* Want : {"No root control at kxFrameControls line:427", "kxFrameControls line:802",
                           "kxFrameControls line:811", "Ctrl`s Index mismatch at kxFrameControls line:464"})
    EXPECT_NE(Out.Text().find(Want), std::string::npos) << Want << "\n" << Out.Text();
  // X sits on a frame below Lone, so it is freed before that frame tree.
  Free(X);
  Free(Lone);
}

TEST_F(ControlTree, DisposalReportsExceptionsAndCarriesOn) {
  TFrameControl* A = Add(Root, "A");
  TFrameControl* B = Add(A, "B");
  // The exception comes from a child while its parent is being freed. It must be reported once as
  // an assertion and not escape, and both controls and their frames must still be gone afterwards.
  Listener->Hook = [&](TFrameControl* C, int32_t Code, TObject*) {
    if (C == B && Code == cnDisposing) throw std::runtime_error("listener");
  };
  kxtest::ExpectAssertions Expect;
  kxtest::StdOutCapture Out;
  Free(A);
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_NE(Out.Text().find("Exception at FrameControl disposing TFrameControl at kxFrameControls line:485"),
            std::string::npos)
      << Out.Text();
  EXPECT_EQ(Root->ChildCount, 0);
  EXPECT_EQ(Root->Frame->ChildCount, 0);
}

// ---- notifications ----

TEST_F(ControlTree, SetSizeNotifiesOnlyRealChanges) {
  TFrameControl* A = Add(Root, "A");
  struct Case {
    int32_t W, H;
    TLog Want;
    int32_t GotW, GotH;
  } Cases[] = {
      {20, 30, {"A:7", "A:8"}, 20, 30},
      {20, 30, {}, 20, 30},
      {-5, 30, {"A:7", "A:8"}, 0, 30},
      {-1, 30, {}, 0, 30},
      {-1, -9, {"A:7", "A:8"}, 0, 0},
  };
  for (const Case& K : Cases) {
    // Negative sizes are clamped to 0 before the comparison. After -5 has stored a width of 0, -1
    // is no change and sends nothing. A change in one dimension alone still sends both 7 and 8.
    A->SetSize(K.W, K.H);
    EXPECT_EQ(TakeLog(), K.Want) << K.W << "x" << K.H;
    EXPECT_EQ(A->Width, K.GotW);
    EXPECT_EQ(A->Height, K.GotH);
  }
  // The new size is stored when 8 arrives, not yet at 7.
  Listener->Hook = [&](TFrameControl*, int32_t Code, TObject*) {
    // Writes into the same log, so each width stands right behind the notification during which it
    // was read.
    Log.push_back(std::to_string(A->Width));
    (void)Code;
  };
  A->SetSize(4, 4);
  EXPECT_EQ(TakeLog(), (TLog{"A:7", "0", "A:8", "4"}));
  Listener->Hook = nullptr;
  // The rectangle holds edges, not a size: 1 to 11 and 2 to 7 make 10 by 5. The position is
  // notified before the size.
  A->SetBounds({1, 2, 11, 7});
  EXPECT_EQ(TakeLog(), (TLog{"A:9", "A:10", "A:7", "A:8"}));
  EXPECT_EQ(A->GetBounds(), (TRect{1, 2, 11, 7}));
  // Sets the width to 6 and returns the height, which stays 5.
  EXPECT_EQ(A->SizeToWidth(6), 5);
  EXPECT_EQ(A->Width, 6);
}

TEST_F(ControlTree, FreeingAParentNotifiesChildrenFirst) {
  TFrameControl* P = Add(Root, "P");
  Add(P, "A");
  Add(P, "B");
  Free(P);
  // A child freed along with its parent is reported as removed before its own 0 arrives. P itself
  // sends 0 first, and the root hears of its removal only after P's children are gone.
  EXPECT_EQ(TakeLog(), (TLog{"P:0", "P:17(A)", "A:0", "P:17(B)", "B:0", "Root:17(P)"}));
  EXPECT_EQ(Root->ChildCount, 0);
}

TEST_F(ControlTree, SetActiveChildNotifiesInOrder) {
  TFrameControl* A = Add(Root, "A");
  TFrameControl* B = Add(Root, "B");
  Root->SetFocus();
  EXPECT_EQ(TakeLog(), TLog{"Root:5"});
  Root->SetActiveChild(A);
  EXPECT_EQ(TakeLog(), (TLog{"Root:19", "A:3", "A:5", "Root:18"}));
  Root->SetActiveChild(B);
  // 19 and 18 enclose the change on the parent. Inside them the old child gets 4 and its focus
  // change 5, then the new one gets 3 and 5. The 5s appear because the root has the focus.
  EXPECT_EQ(TakeLog(), (TLog{"Root:19", "A:4", "A:5", "B:3", "B:5", "Root:18"}));
  EXPECT_FALSE(A->Focused);
  EXPECT_TRUE(B->Focused);
  // The same child, or one that is not a direct child: nothing.
  TFrameControl* BB = Add(B, "BB");
  Root->SetActiveChild(B);
  Root->SetActiveChild(BB);
  EXPECT_EQ(TakeLog(), TLog{});
  // A raising listener: 18 still comes, and the exception reaches the caller.
  Listener->Hook = [&](TFrameControl* C, int32_t Code, TObject*) {
    if (C == A && Code == cnActivated) throw std::runtime_error("no");
  };
  EXPECT_THROW(Root->SetActiveChild(A), std::runtime_error);
  // The exception strikes during A's 3, so A's 5 is missing. The closing 18 is still sent, and the
  // new active child stays in place.
  EXPECT_EQ(TakeLog(), (TLog{"Root:19", "B:4", "B:5", "A:3", "Root:18"}));
  EXPECT_EQ(Root->ActiveChild, A);
}

TEST_F(ControlTree, FocusFollowsTheActivePath) {
  TFrameControl* A = Add(Root, "A");
  TFrameControl* A1 = Add(A, "A1");
  TFrameControl* B = Add(Root, "B");
  A1->SetFocus();
  EXPECT_EQ(FocusPath(), "A>A1");
  EXPECT_TRUE(Root->Focused && A->Focused && A1->Focused);
  B->SetFocus();
  // Only the root's active child changes here. A leaves the path, but its own choice of A1 is
  // kept.
  EXPECT_EQ(FocusPath(), "B");
  EXPECT_FALSE(A->Focused);
  EXPECT_FALSE(A1->Focused);
  EXPECT_EQ(A->ActiveChild, A1);  // A keeps its own active child
  // Taking the focus from the root clears the flag down the path and leaves the path itself alone,
  // which is how giving it back reaches B again.
  Root->SetFocused(false);
  EXPECT_FALSE(B->Focused);
  Root->SetFocused(true);
  EXPECT_TRUE(B->Focused);
  // A freed active child leaves the path.
  Free(B);
  EXPECT_EQ(Root->ActiveChild, nullptr);
}

TEST_F(ControlTree, EnablingInheritsAndNotifiesChanges) {
  TFrameControl* P = Add(Root, "P");
  TFrameControl* A = Add(P, "A");
  TFrameControl* A1 = Add(A, "A1");
  TFrameControl* B = Add(P, "B");
  TFrameControl* C = Add(P, "C");
  B->SetEnabled(false);
  C->SetEnableMode(em_Enable);
  TakeLog();
  P->SetEnabled(false);
  // Only controls whose effective state changes are notified. B was already disabled by itself,
  // and C ignores its parent through em_Enable, so neither appears.
  EXPECT_EQ(TakeLog(), (TLog{"P:6", "A:6", "A1:6"}));
  EXPECT_FALSE(A1->IsEnabled());
  EXPECT_TRUE(C->IsEnabled());
  // Passing true selects em_Parent, not em_Enable, so A stays disabled as long as P is.
  A->SetEnabled(true);  // inherit: still disabled, nothing sent
  EXPECT_FALSE(A->IsEnabled());
  EXPECT_EQ(A->EnableMode, em_Parent);
  EXPECT_EQ(TakeLog(), TLog{});
  P->SetEnabled(true);
  EXPECT_EQ(TakeLog(), (TLog{"P:6", "A:6", "A1:6"}));
  EXPECT_TRUE(A1->IsEnabled());
  EXPECT_FALSE(B->IsEnabled());
  // A mode change that keeps the effective state sends nothing.
  P->SetEnableMode(em_Enable);
  C->SetEnableMode(em_Parent);
  EXPECT_EQ(TakeLog(), TLog{});
}

TEST_F(ControlTree, VisibilityMovesAndClicksNotify) {
  TFrameControl* A = Add(Root, "A");
  A->SetVisible(false);
  A->SetVisible(false);
  EXPECT_FALSE(A->IsVisible());
  A->SetVisible(true);
  A->SetPosition(3, 4);
  A->Click();
  A->Changed(nullptr);
  // The second SetVisible(false) adds nothing, so there are just two 20s. The move sends 9 and 10,
  // Click sends 13 and Changed sends 1.
  EXPECT_EQ(TakeLog(), (TLog{"A:20", "A:20", "A:9", "A:10", "A:13", "A:1"}));
  // Screen positions go through the frame chain and the device origin.
  EXPECT_EQ(A->LocalToScreen(1, 1).X, 100 + 3 + 1);
  EXPECT_EQ(A->LocalToScreen(1, 1).Y, 200 + 4 + 1);
  EXPECT_EQ(A->ScreenToLocal(110, 210).X, 7);
  A->SetScreenPosition(120, 230);
  EXPECT_EQ(A->GetPosition().X, 20);
  EXPECT_EQ(A->GetPosition().Y, 30);
  EXPECT_EQ(TFrameControl::LocalToScreen(nullptr, 1, 1).X, 0);
}

TEST_F(ControlTree, MouseAndTicksNotify) {
  TFrameControl* A = Add(Root, "A");
  A->SetPosition(10, 10);
  TakeLog();
  BeginFrameEvents();
  // Takes the point both relative to the root and on the screen, the two differing by the origin
  // (100,200). It falls inside A, which logs 11; moving outside then logs 12, and the tick 2.
  Device->DispatchMouse(Root->Frame, {12, 13}, {112, 213}, {}, mMove, 0, true);
  Device->MouseMoveOutside(Root->Frame, {-5, -5}, {95, 195});
  EXPECT_TRUE(A->RequestTick());
  Device->DeliverTicks();
  EndFrameEvents();
  EXPECT_EQ(TakeLog(), (TLog{"A:11", "A:12", "A:2"}));
}

// ---- keys ----

TEST_F(ControlTree, KeysGoDeepestFirstThenUpUntilHandled) {
  TFrameControl* P = Add(Root, "P");
  TFrameControl* E = Add(P, "E");
  TFrameControl* Q = Add(Root, "Q");
  (void)Q;
  E->SetFocus();
  TakeLog();
  TRef<TKeyboardData> K = TRef<TKeyboardData>::Adopt(Key(65, kDown));
  Root->DispatchKey(K.Get());
  // The deepest control on the active path gets 14. If the key is still unhandled, 15 goes to that
  // control and on to each parent up to the root. Q is not on the path and hears nothing.
  EXPECT_EQ(TakeLog(), (TLog{"E:14", "E:15", "P:15", "Root:15"}));
  EXPECT_FALSE(K->Handled);
  Listener->Hook = [](TFrameControl* C, int32_t Code, TObject* Data) {
    if (NameOf(C) == "P" && Code == cnDefaultKeyEvent) static_cast<TKeyboardData*>(Data)->Handled = true;
  };
  K->Handled = false;
  Root->DispatchKey(K.Get());
  EXPECT_EQ(TakeLog(), (TLog{"E:14", "E:15", "P:15"}));
  // Handled at the deepest control: no 15 at all.
  Listener->Hook = [](TFrameControl*, int32_t Code, TObject* Data) {
    if (Code == cnKeyEvent) static_cast<TKeyboardData*>(Data)->Handled = true;
  };
  // The same key object is sent again, so the flag left by the previous dispatch has to be cleared
  // first.
  K->Handled = false;
  Root->DispatchKey(K.Get());
  EXPECT_EQ(TakeLog(), TLog{"E:14"});
}

class Navigation : public ControlTree {
 protected:
  // Root: A, G[B, Hidden(C)], Off(D), R (radio-like), Claim (field clear), H(hidden)[I], E
  void SetUp() override {
    ControlTree::SetUp();
    Add(Root, "A", true);
    TFrameControl* G = Add<TGroupControl>(Root, "G");
    Add(G, "B", true);
    Add(G, "C", true)->SetVisible(false);
    TFrameControl* Off = Add(Root, "Off");
    Add(Off, "D", true);
    Off->SetEnabled(false);
    Add<TRadioLike>(Root, "R", true);
    Add<TClaimsTabStop>(Root, "Claim");
    TFrameControl* H = Add(Root, "H", true);
    Add(H, "I", true);
    H->SetVisible(false);
    Add(Root, "E", true);
    // Focus starts on the root itself with no active child, so the first key has to find the first
    // stop.
    Root->SetFocus();
    TakeLog();
  }
  // Sends the key to the root; the focus path afterwards ("" = no focus).
  std::string Press(uint16_t Code, TKeyAction Action, TShiftState Shift = {}, bool* Handled = nullptr) {
    TRef<TKeyboardData> K = TRef<TKeyboardData>::Adopt(Key(Code, Action, Shift));
    Root->DispatchKey(K.Get());
    // Copied out while K is still alive; the key object is released when the function returns.
    if (Handled) *Handled = K->Handled;
    return FocusPath();
  }
};

TEST_F(Navigation, TabWalksTheTabStopsAndWraps) {
  const std::vector<std::string> Forward{"A", "G>B", "E", "A"};
  for (const std::string& Want : Forward) EXPECT_EQ(Press(9, kPress), Want);
  // Starts from A, where the forward walk ended, so the first step back wraps round to E.
  const std::vector<std::string> Backward{"E", "G>B", "A", "E"};
  for (const std::string& Want : Backward) EXPECT_EQ(Press(9, kPress, {ssShift}), Want);
}

TEST_F(Navigation, ArrowsAlsoReachArrowOnlyStops) {
  // Each row starts where the row before it ended. Codes 39 and 40 go forward, 37 and 38 back,
  // whatever the shift state. R is now a stop, while Claim is still passed over.
  struct Step {
    uint16_t Key;
    TShiftState Shift;
    std::string Want;
  } Steps[] = {
      {39, {}, "A"},   {40, {ssCtrl}, "G>B"}, {39, {ssAlt, ssShift}, "R"}, {40, {ssCmd}, "E"},
      {39, {}, "A"},   {37, {}, "E"},        {38, {}, "R"},               {37, {ssShift}, "G>B"},
  };
  for (const Step& S : Steps) EXPECT_EQ(Press(S.Key, kDown, S.Shift), S.Want) << S.Key;
}

TEST_F(Navigation, OnlyPlainOrShiftTabNavigates) {
  Press(9, kPress);
  ASSERT_EQ(FocusPath(), "A");
  // Tab acts on kPress and arrows act on kDown, so each is ignored with the other action. The last
  // row shows that a key that moves the focus is also marked as handled.
  struct Case {
    uint16_t Key;
    TKeyAction Action;
    TShiftState Shift;
    bool Handled;
    std::string Want;
  } Cases[] = {
      {9, kPress, {ssCtrl}, false, "A"}, {9, kPress, {ssAlt}, false, "A"},
      {9, kPress, {ssCmd}, false, "A"},  {9, kPress, {ssShift, ssCtrl}, false, "A"},
      {9, kDown, {}, false, "A"},        {65, kPress, {}, false, "A"},
      {39, kPress, {}, false, "A"},      {36, kDown, {}, false, "A"},
      {9, kPress, {}, true, "G>B"},
  };
  for (const Case& K : Cases) {
    // Starts as the opposite of the expected value, so the check fails if Press does not write it.
    bool Handled = !K.Handled;
    EXPECT_EQ(Press(K.Key, K.Action, K.Shift, &Handled), K.Want) << K.Key << " " << int(K.Shift.Bits());
    EXPECT_EQ(Handled, K.Handled) << K.Key << " " << int(K.Shift.Bits());
  }
}

TEST_F(Navigation, FocusLandsOnTheChosenControlNotBelowIt) {
  // A tab stop with an active child of its own: focus stops at it.
  TFrameControl* E = Root->FindControl(u"E", false);
  TFrameControl* E1 = Add(E, "E1");
  E->SetActiveChild(E1);
  Press(9, kPress);  // A
  Press(9, kPress);  // G>B
  EXPECT_EQ(Press(9, kPress), "E");
  // Moving to E clears the active child that E had, so the focus path ends at E and does not run
  // on to E1.
  EXPECT_EQ(E->ActiveChild, nullptr);
  // Only the root navigates: a child's DefaultKeyEvent leaves the key alone.
  TRef<TKeyboardData> K = TRef<TKeyboardData>::Adopt(Key(9, kPress));
  E->DefaultKeyEvent(K.Get());
  EXPECT_FALSE(K->Handled);
  EXPECT_EQ(FocusPath(), "E");
}

TEST(ControlTreeEmpty, NavigationWithoutCandidatesChangesNothing) {
  TRecordingDevice* Device = New<TRecordingDevice>();
  TFrameControl* Root = New<TFrameControl>(Device->CreateRootFrame());
  TFrameControl* A = New<TFrameControl>(Root->CreateChildFrame());
  A->SetFocus();
  // A is no tab stop, so neither mode finds a candidate. The search must end and leave the active
  // child as it was.
  Root->FocusNext(tsm_Tab, false);
  Root->FocusNext(tsm_Arrows, true);
  EXPECT_EQ(Root->ActiveChild, A);
  Free(Root);
  Free(Device);
  FreePendingHandlers();
}

// ---- scaling, fonts, wheel ----

TEST_F(ControlTree, ScalingRoundsHalvesToEven) {
  // Made without a store or a device, so the test can set the scales itself. The controls read
  // them at each call, which lets one object serve all cases.
  TControlStyles* Styles = New<TControlStyles>(nullptr, nullptr);
  Root->Styles = Styles;
  TFrameControl* A = Add(Root, "A");
  struct Case {
    double Scale;
    int32_t V, Want;
  } Cases[] = {{1.5, 5, 8}, {1.25, 2, 2}, {1.5, 3, 4}, {1.25, 6, 8}, {1.5, -5, -8}, {2.0, 7, 14}, {1.0, 3, 3}};
  // 1.5 * 5 = 7.5 goes to 8, but 1.25 * 2 = 2.5 goes to 2 and 1.5 * 3 = 4.5 to 4, as a half goes
  // to the even neighbour. Likewise -7.5 becomes -8.
  for (const Case& K : Cases) {
    Styles->ScaleX = K.Scale;
    Styles->ScaleY = 1.0;
    EXPECT_EQ(A->ScaleX(K.V), K.Want) << K.Scale << " " << K.V;
    // Scale uses the horizontal factor; the vertical one is held at 1.0 to tell the two apart.
    EXPECT_EQ(A->Scale(K.V), K.Want);
    EXPECT_EQ(A->ScaleY(K.V), K.V);
  }
  EXPECT_EQ(GetFrameStyles(A->Frame), Styles);
  // A frame without a control of its own finds the styles through the frames above it.
  EXPECT_EQ(GetFrameStyles(Root->Frame->AddChildAfter(nullptr)), Styles);
  EXPECT_EQ(GetFrameStyles(nullptr), nullptr);
  // The root's default font reaches every control.
  Styles->DefaultFont.Name = u"Test Sans";
  Styles->DefaultFont.Size = 11;
  TFontParams F;
  Add(A, "A1")->GetFont(F);
  EXPECT_EQ(F.Name, u"Test Sans");
  EXPECT_EQ(F.Size, 11);
  // The root does not own the styles, so its pointer is cleared before they are released and
  // teardown cannot reach them.
  Root->Styles = nullptr;
  Styles->Release();
}

TEST_F(ControlTree, OutsideAWindowTreeScaleIsOneAndTheFontIsTheStoresDefault) {
  TFrameControl* A = Add(Root, "A");
  EXPECT_EQ(A->GetStyles(), nullptr);
  EXPECT_EQ(A->ScaleX(7), 7);
  EXPECT_EQ(A->ScaleY(-3), -3);
  TFontParams F;
  // With no styles on the root, the font comes from the current store, and the scale checks above
  // return their input unchanged.
  A->GetFont(F);
  TStylesStore* Store = GetCurrentStylesStore();
  ASSERT_NE(Store, nullptr);
  EXPECT_EQ(F.Name, Store->DefaultFont.Name);
  EXPECT_EQ(F.Size, Store->DefaultFont.Size);
  ReleaseStylesStores();
}

// Keeps its own font: the update stops here.
class TOwnFont : public TFrameControl {
  KX_CLASS(TOwnFont, TFrameControl)
 public:
  void ParentFontChanged(bool& Propagate) override {
    Log->push_back(NameOf(this));
    // Propagate keeps the caller's value unless Stop is set, so a control without Stop lets the
    // update run on to its children.
    Propagate = Stop ? false : Propagate;
  }
  TLog* Log = nullptr;
  bool Stop = false;
};

TEST_F(ControlTree, FontUpdatesStopAtControlsWithTheirOwnFont) {
  auto* A = Add<TOwnFont>(Root, "A");
  auto* A1 = Add<TOwnFont>(A, "A1");
  auto* B = Add<TOwnFont>(Root, "B");
  auto* B1 = Add<TOwnFont>(B, "B1");
  // Must be set before the update, because ParentFontChanged writes through the pointer.
  for (TOwnFont* C : {A, A1, B, B1}) C->Log = &Log;
  B->Stop = true;
  Root->UpdateChildrenFont();
  // B is still told about the change itself; only B1 below it is left out.
  EXPECT_EQ(TakeLog(), (TLog{"A", "A1", "B"}));
}

TEST_F(ControlTree, WheelNeverHitsAControlMadeWhileTheCounterWasZero) {
  TFrameControl* A = Add(Root, "A");
  // AcceptWheel is fixed when a control is made. Raising the counter again restores it for later
  // controls but does not change Thumb.
  --WheelAcceptCounter;
  TFrameControl* Thumb = Add(A, "Thumb");
  ++WheelAcceptCounter;
  EXPECT_TRUE(A->AcceptWheel);
  EXPECT_FALSE(Thumb->AcceptWheel);
  TRef<TMouseData> M = MakeRef<TMouseData>();
  M->Position = {1, 1};
  for (TMouseAction Action : {mMove, mDown, mWheel}) {
    M->Action = Action;
    // Thumb refuses only the wheel and answers other mouse actions like any control.
    EXPECT_EQ(Thumb->MouseHitTest(M.Get()), Action == mWheel ? 0 : 1) << int(Action);
    EXPECT_EQ(A->MouseHitTest(M.Get()), 1);
  }
  M->Position = {-1, 1};
  M->Action = mMove;
  EXPECT_EQ(A->MouseHitTest(M.Get()), 0);
  // Through the device: the wheel goes past the thumb to A.
  BeginFrameEvents();
  // Puts the pointer on Thumb first. The wheel's hit test then passes over Thumb and lands on A,
  // which logs as leaving the one and entering the other.
  Device->DispatchMouse(Root->Frame, {2, 2}, {102, 202}, {}, mMove, 0, true);
  TakeLog();
  TWheelParams W{};
  Device->MouseWheel(Root->Frame, {}, W);
  EndFrameEvents();
  EXPECT_EQ(TakeLog(), (TLog{"Thumb:12", "A:11"}));
}

// ---- free functions ----

TEST(FrameControlHelpers, MakeRectAndRampMapping) {
  // The four values are taken as edges in order, without any conversion from a size.
  const TRect R = MakeRect(1, 2, 3, 4);
  EXPECT_EQ(R, (TRect{1, 2, 3, 4}));
  TRef<TStylesStore> Store = kxtest::StoreOf("[lightcolors]\r\nmin=#000000\r\nmax=#FFFFFF\r\n", 0);
  ASSERT_TRUE(Store);
  // A grey ramp from black to white maps every channel to itself.
  EXPECT_EQ(MapColorThroughRamp(Store.Get(), 0x80123456u), 0x80123456u);
  TRef<TStylesStore> Dark = kxtest::StoreOf("[darkcolors]\r\nmin=#204060\r\nmax=#204060\r\n", 1);
  // A flat ramp: each channel takes the ramp's own; alpha stays.
  EXPECT_EQ(MapColorThroughRamp(Dark.Get(), 0x11ABCDEFu), 0x11204060u);
}

TEST(FrameControlHelpers, ThemeColorStylesAreCachedPerTheme) {
  // DarkTheme is global and selects the cached entry, so its value is saved here and put back at
  // the end.
  const uint8_t Old = DarkTheme;
  DarkTheme = 0;
  TColorStyles* Light = GetThemeColorStyles();
  ASSERT_NE(Light, nullptr);
  EXPECT_EQ(GetThemeColorStyles(), Light);
  DarkTheme = 1;
  TColorStyles* DarkStyles = GetThemeColorStyles();
  EXPECT_NE(DarkStyles, Light);
  EXPECT_EQ(DarkStyles->Store, GetStylesStore(1));
  DarkTheme = Old;
  // The cache lives until the module's end; end it here so the test leaves
  // nothing behind.
  kxFrameControls_Final();
  // Starts the module again after its cache was dropped, so tests that run later in the same
  // process can use it.
  kxFrameControls_Init();
  // The cached styles point to their stores, so the stores are released only after the cache is
  // gone.
  ReleaseStylesStores();
}

}  // namespace
