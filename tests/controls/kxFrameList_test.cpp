#include "Src/Composite/Controls/kxFrameList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controls/ListTestKit.h"

namespace {

using kxtest::ListTest;
using Strings = std::vector<std::string>;
using Ints = std::vector<int32_t>;

constexpr uint16_t KeyReturn = 13, KeySpace = 32, KeyEnd = 35, KeyHome = 36, KeyUp = 38, KeyDown = 40;
const TShiftState Shift{ssShift};
const TShiftState Ctrl{ssCtrl};

// ---- items ----

TEST_F(ListTest, InsertOutsideTheListMakesNothing) {
  TFrameList* L = MakeList(3);
  const int32_t Children = L->ChildCount;
  for (int32_t At : {4, 100, -1}) {
    SCOPED_TRACE(At);
    EXPECT_EQ(L->InsertItem(At, u"x"), nullptr);
    EXPECT_EQ(L->InsertDivider(At, -1), nullptr);
  }
  EXPECT_EQ(L->Count(), 3);
  EXPECT_EQ(L->ChildCount, Children);
  EXPECT_EQ(L->GetItem(3), nullptr);
  EXPECT_EQ(L->GetItem(-1), nullptr);
  // At Count is the end; at 0 the front.
  ASSERT_NE(L->InsertItem(3, u"end"), nullptr);
  ASSERT_NE(L->InsertItem(0, u"front"), nullptr);
  EXPECT_EQ(Texts(L), (Strings{"front", "Item 0", "Item 1", "Item 2", "end"}));
  EXPECT_TRUE(IndexesConsistent(L));
  // The layout follows the array, not the frames' order.
  for (int32_t I = 0; I < L->Count(); ++I) EXPECT_EQ(L->GetItem(I)->GetPosition().Y, I * 20) << I;
}

TEST_F(ListTest, MovingAnItemKeepsTheOthersInOrder) {
  struct TCase {
    int32_t From, To;
    Strings Expected;
  };
  const TCase Cases[] = {
      {1, 3, {"Item 0", "Item 2", "Item 3", "Item 1", "Item 4"}},
      {3, 1, {"Item 0", "Item 3", "Item 1", "Item 2", "Item 4"}},
      {0, 4, {"Item 1", "Item 2", "Item 3", "Item 4", "Item 0"}},
      {2, 2, {"Item 0", "Item 1", "Item 2", "Item 3", "Item 4"}},
      // Beyond the end: to the last place.
      {1, 9, {"Item 0", "Item 2", "Item 3", "Item 4", "Item 1"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.From) + " -> " + std::to_string(C.To));
    TFrameList* L = MakeList(5);
    TFrameListItem* Moved = L->GetItem(C.From);
    Moved->SetIndex(C.To);
    EXPECT_EQ(Texts(L), C.Expected);
    EXPECT_TRUE(IndexesConsistent(L));
    Free(L);
  }
}

TEST_F(ListTest, IndexesFromCallersOutsideTheListDoNothing) {
  TFrameList* L = MakeList(5);
  const Strings Before = Texts(L);
  TFrameListItem* Item = L->GetItem(1);
  // Moves past the end or before the start through the array operation.
  for (int32_t To : {5, 7, -1, -100}) {
    SCOPED_TRACE(To);
    L->InsertItemAt(Item, To);
    EXPECT_EQ(Texts(L), Before);
    EXPECT_TRUE(IndexesConsistent(L));
  }
  // An item taken out of the array comes back only at an index inside it.
  Item->SetIndex(-1);
  EXPECT_EQ(Item->ItemIndex, -1);
  EXPECT_EQ(Item->List, nullptr);
  EXPECT_EQ(L->Count(), 4);
  L->InsertItemAt(Item, 9);
  EXPECT_EQ(L->Count(), 4);
  EXPECT_EQ(Item->List, nullptr);
  Item->SetIndex(9);  // clamped to Count
  EXPECT_EQ(Texts(L), (Strings{"Item 0", "Item 2", "Item 3", "Item 4", "Item 1"}));
  EXPECT_TRUE(IndexesConsistent(L));
  // Removing an item that is not in the array reports it and changes nothing.
  Item->SetIndex(-1);
  {
    kxtest::ExpectAssertions Expect;
    L->RemoveItem(Item);
    EXPECT_EQ(Expect.Count(), 1);
  }
  EXPECT_EQ(L->Count(), 4);
  EXPECT_TRUE(IndexesConsistent(L));
}

TEST_F(ListTest, FreeingTheActiveItemActivatesANeighbour) {
  struct TCase {
    const char* Name;
    int32_t Active;
    int32_t DividerAt;  // -1: none
    std::string Expected;  // "" none
  };
  const TCase Cases[] = {
      {"next", 2, -1, "Item 3"},
      {"next selectable", 2, 3, "Item 4"},
      {"previous at the end", 4, -1, "Item 3"},
      {"previous selectable at the end", 4, 3, "Item 2"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFrameList* L = MakeList(5);
    if (C.DividerAt >= 0) {
      Free(L->GetItem(C.DividerAt));
      L->InsertDivider(C.DividerAt, -1);
    }
    TFrameListItem* Active = L->GetItem(C.Active);
    L->SetActiveChild(Active);
    Free(Active);
    ASSERT_NE(L->ActiveItem(), nullptr);
    const UnicodeString& T = L->ActiveItem()->Caption()->GetText();
    EXPECT_EQ(std::string(T.begin(), T.end()), C.Expected);
    EXPECT_TRUE(L->ActiveItem()->Selected);
    EXPECT_TRUE(IndexesConsistent(L));
    Free(L);
  }
}

TEST_F(ListTest, DividerIsNeverSelectableNorActivatedByKeys) {
  TFrameList* L = MakeList(2);
  TDivItem* Div = L->InsertDivider(1, -1);
  L->SetMultiSelect(true);
  Div->SetSelectable(true);
  Div->SetSelected(true);
  EXPECT_FALSE(Div->GetSelectable());
  EXPECT_FALSE(Div->Selected);
  L->SelectAll();
  EXPECT_EQ(SelectedIndexes(L), (Ints{0, 2}));
  L->SetActiveChild(L->GetItem(0));
  L->SetFocus();
  EXPECT_TRUE(SendKey(KeyDown));
  EXPECT_EQ(L->ActiveIndex(), 2);
  EXPECT_TRUE(SendKey(KeyUp));
  EXPECT_EQ(L->ActiveIndex(), 0);
  // A divider at either end is passed over by Home and End.
  TDivItem* First = L->InsertDivider(0, -1);
  L->InsertDivider(L->Count(), 5);
  EXPECT_TRUE(SendKey(KeyEnd));
  EXPECT_EQ(L->ActiveIndex(), 3);
  EXPECT_TRUE(SendKey(KeyHome));
  EXPECT_EQ(L->ActiveIndex(), 1);
  EXPECT_NE(L->ActiveItem(), First);
}

TEST_F(ListTest, AutomaticDividerHeight) {
  TFrameList* L = MakeList(1);
  // Outside the array (index -1) the divider is in no list.
  TDivItem* Outside = New<TDivItem>(L, -1, -1);
  EXPECT_EQ(Outside->List, nullptr);
  EXPECT_EQ(Outside->GetHeightForWidth(100), 2);
  TDivItem* Auto = L->InsertDivider(1, -1);
  TDivItem* Fixed = L->InsertDivider(2, 5);
  TDivItem* Zero = L->InsertDivider(3, 0);
  EXPECT_EQ(Auto->GetHeightForWidth(100), 3 + 3 + 2);
  EXPECT_EQ(Fixed->GetHeightForWidth(100), 5);
  EXPECT_EQ(Zero->GetHeightForWidth(100), 0);
  EXPECT_EQ(Auto->Height, 8);
  // The margins are scaled: at scale 2 they are 6 + 6.
  MakeRoot(2.0, 0);
  TFrameList* L2 = MakeList(1);
  EXPECT_EQ(L2->InsertDivider(1, -1)->GetHeightForWidth(100), 6 + 6 + 2);
  EXPECT_EQ(L2->ItemMargins().Left, 12);
}

TEST_F(ListTest, DividerPaintsTwoRampLinesOnlyWhenAutomatic) {
  for (int32_t Theme : {0, 1}) {
    SCOPED_TRACE(Theme);
    MakeRoot(1.0, Theme);
    TFrameList* L = MakeList(0);
    TDivItem* Auto = L->InsertDivider(0, -1);
    TDivItem* Fixed = L->InsertDivider(1, 8);
    TRef<kxtest::TRecordingSurface> S = MakeRef<kxtest::TRecordingSurface>();
    Fixed->Paint(S.Get());
    EXPECT_TRUE(S->Calls.empty());
    Auto->Paint(S.Get());
    ASSERT_EQ(S->Calls.size(), 2u);
    const TColor Upper = StyleRampColor(Store.Get(), Theme ? -0.2f : 0.4f);
    const TColor Lower = StyleRampColor(Store.Get(), Theme ? 0.5f : -0.1f);
    EXPECT_EQ(S->Calls[0].Rect, (TRect{6, 3, 200 - 6, 4}));
    EXPECT_EQ(S->Calls[0].Colour, Upper);
    EXPECT_EQ(S->Calls[1].Rect, (TRect{6, 4, 200 - 6, 5}));
    EXPECT_EQ(S->Calls[1].Colour, Lower);
  }
}

// ---- selection and keys ----

TEST_F(ListTest, MultiSelectKeysRangeMoveAndToggle) {
  TFrameList* L = MakeList(6);
  L->SetMultiSelect(true);
  L->SetActiveChild(L->GetItem(1));
  L->SetFocus();
  EXPECT_EQ(SelectedIndexes(L), (Ints{1}));
  EXPECT_TRUE(SendKey(KeyDown, kDown, Shift));
  EXPECT_TRUE(SendKey(KeyDown, kDown, Shift));
  EXPECT_EQ(L->ActiveIndex(), 3);
  EXPECT_EQ(SelectedIndexes(L), (Ints{1, 2, 3}));
  // Shift+Up shrinks the range toward the anchor.
  EXPECT_TRUE(SendKey(KeyUp, kDown, Shift));
  EXPECT_EQ(SelectedIndexes(L), (Ints{1, 2}));
  // Ctrl moves the active item without selecting ...
  EXPECT_TRUE(SendKey(KeyDown, kDown, Ctrl));
  EXPECT_TRUE(SendKey(KeyDown, kDown, Ctrl));
  EXPECT_EQ(L->ActiveIndex(), 4);
  EXPECT_EQ(SelectedIndexes(L), (Ints{1, 2}));
  // ... and Ctrl+Space toggles it and makes it the anchor.
  EXPECT_TRUE(SendKey(KeySpace, kDown, Ctrl));
  EXPECT_EQ(SelectedIndexes(L), (Ints{1, 2, 4}));
  EXPECT_EQ(L->AnchorItem, L->GetItem(4));
  EXPECT_TRUE(SendKey(KeySpace, kDown, Ctrl));
  EXPECT_EQ(SelectedIndexes(L), (Ints{1, 2}));
  // Shift+Ctrl extends the anchor's state (now unselected) over the range.
  EXPECT_TRUE(SendKey(KeyUp, kDown, Shift + Ctrl));
  EXPECT_EQ(L->ActiveIndex(), 3);
  EXPECT_EQ(SelectedIndexes(L), (Ints{1, 2}));
  EXPECT_TRUE(SendKey(KeyUp, kDown, Shift + Ctrl));
  EXPECT_EQ(SelectedIndexes(L), (Ints{1}));
  // A plain key collapses the selection to the active item.
  EXPECT_TRUE(SendKey(KeyDown));
  EXPECT_EQ(SelectedIndexes(L), (Ints{3}));
  EXPECT_EQ(L->SelectionMode, 0);
}

TEST_F(ListTest, SingleSelectIgnoresModifiers) {
  TFrameList* L = MakeList(4);
  L->SetActiveChild(L->GetItem(0));
  L->SetFocus();
  EXPECT_TRUE(SendKey(KeyDown, kDown, Shift));
  EXPECT_TRUE(SendKey(KeyDown, kDown, Ctrl));
  EXPECT_EQ(L->ActiveIndex(), 2);
  EXPECT_EQ(SelectedIndexes(L), (Ints{2}));
}

TEST_F(ListTest, DeleteSelectedFreesEverySelectedItem) {
  TFrameList* L = MakeList(5);
  L->SetMultiSelect(true);
  L->SelectAll();
  EXPECT_EQ(L->DeleteSelected(), 5);
  EXPECT_EQ(L->Count(), 0);
  EXPECT_EQ(L->ChildCount, 0);
  EXPECT_EQ(L->ActiveItem(), nullptr);
  // Some selected: the rest stays, the active item that survives is selected.
  TFrameList* M = MakeList(5);
  M->SetMultiSelect(true);
  M->SetActiveChild(M->GetItem(1));
  M->GetItem(3)->SetSelected(true);
  EXPECT_EQ(M->DeleteSelected(), 2);
  EXPECT_EQ(Texts(M), (Strings{"Item 0", "Item 2", "Item 4"}));
  EXPECT_EQ(M->ActiveIndex(), 1);
  EXPECT_EQ(SelectedIndexes(M), (Ints{1}));
  EXPECT_TRUE(IndexesConsistent(M));
  EXPECT_EQ(M->SelectionMode, 0);
}

TEST_F(ListTest, NavigationKeysAtTheEnds) {
  TFrameList* Empty = MakeList(0);
  EXPECT_FALSE(ListKey(Empty, KeyHome));
  EXPECT_FALSE(ListKey(Empty, KeyEnd));
  EXPECT_TRUE(ListKey(Empty, KeyUp));
  EXPECT_TRUE(ListKey(Empty, KeyDown));
  EXPECT_EQ(Empty->ActiveItem(), nullptr);

  TFrameList* L = MakeList(4);
  L->InsertDivider(4, -1);  // the last item is a divider
  L->SetActiveChild(L->GetItem(0));
  EXPECT_TRUE(ListKey(L, KeyUp));
  EXPECT_EQ(L->ActiveIndex(), 0) << "without wrap Up stays on the first";
  L->SetWrap(true);
  EXPECT_TRUE(ListKey(L, KeyUp));
  EXPECT_EQ(L->ActiveIndex(), 3) << "wrap goes to the last selectable item";
  EXPECT_TRUE(ListKey(L, KeyDown));
  EXPECT_EQ(L->ActiveIndex(), 0);
  // Without an active item, Down takes the first.
  L->SetActiveChild(nullptr);
  L->SetWrap(false);
  EXPECT_TRUE(ListKey(L, KeyDown));
  EXPECT_EQ(L->ActiveIndex(), 0);
}

TEST_F(ListTest, ReturnClicksTheActiveItem) {
  TFrameList* L = MakeList(3);
  for (int32_t I = 0; I < 3; ++I) Listen(L->GetItem(I), cnClick);
  EXPECT_TRUE(ListKey(L, KeyReturn, kPress));
  EXPECT_TRUE(Log->Entries.empty());
  L->SetActiveChild(L->GetItem(2));
  L->SetFocus();
  EXPECT_TRUE(SendKey(KeyReturn, kPress));
  EXPECT_EQ(Log->Count(L->GetItem(2), cnClick), 1);
  EXPECT_EQ(Log->Entries.size(), 1u);
  // Return as a key down is not a click.
  SendKey(KeyReturn, kDown);
  EXPECT_EQ(Log->Entries.size(), 1u);
}

TEST_F(ListTest, TabStopMovesToTheActiveItem) {
  TFrameList* L = MakeList(3);
  EXPECT_TRUE(L->TabStop);
  L->SetActiveChild(L->GetItem(1));
  EXPECT_FALSE(L->TabStop);
  EXPECT_TRUE(L->GetItem(1)->TabStop);
  L->SetActiveChild(L->GetItem(2));
  EXPECT_FALSE(L->GetItem(1)->TabStop);
  EXPECT_TRUE(L->GetItem(2)->TabStop);
  L->SetTabStop(false);
  EXPECT_FALSE(L->GetItem(2)->TabStop);
  L->SetActiveChild(nullptr);
  EXPECT_FALSE(L->TabStop);
  L->SetTabStop(true);
  EXPECT_TRUE(L->TabStop);
}

// ---- the pointer ----

TEST_F(ListTest, ClickingOneOfSeveralSelectedItemsKeepsOnlyIt) {
  TFrameList* L = MakeList(3);
  L->SetMultiSelect(true);
  L->SetActiveChild(L->GetItem(0));
  L->SelectAll();
  TFrameListItem* Item = L->GetItem(1);
  MouseAt(Item, mDown, 1);
  EXPECT_TRUE(L->Focused);
  EXPECT_EQ(SelectedIndexes(L), (Ints{0, 1, 2})) << "the press keeps the selection";
  MouseAt(Item, mUp, 1, true);
  EXPECT_EQ(L->ActiveIndex(), 1);
  EXPECT_EQ(SelectedIndexes(L), (Ints{1}));
  // Pressing the active item of a multiple selection collapses it at once.
  L->SelectAll();
  MouseAt(Item, mDown, 1);
  EXPECT_EQ(SelectedIndexes(L), (Ints{1}));
  MouseAt(Item, mUp, 1, true);
  // Released over another item while the pressed one holds the capture: the
  // item under the pointer is found by its screen position.
  L->SetActiveChild(L->GetItem(0));
  L->SelectAll();
  MouseAt(Item, mDown, 1);
  TRef<TMouseData> Up = MakeRef<TMouseData>();
  Up->Action = mUp;
  Up->Button = 1;
  Up->Captured = true;
  Up->CapturedButton = 1;
  Up->Position = {10, 30};  // below the pressed item, in its coordinates
  Up->ScreenPosition = Item->LocalToScreen(10, 30);
  Item->MouseEvent(Up.Get());
  EXPECT_EQ(L->ActiveIndex(), 2);
  EXPECT_EQ(SelectedIndexes(L), (Ints{2}));
}

TEST_F(ListTest, PointerModifiersSelectRangesAndToggle) {
  TFrameList* L = MakeList(5);
  L->SetMultiSelect(true);
  for (int32_t I = 0; I < 5; ++I) Listen(L->GetItem(I), cnClick);
  MouseAt(L->GetItem(1), mDown, 1);
  MouseAt(L->GetItem(1), mUp, 1, true);
  EXPECT_EQ(Log->Count(L->GetItem(1), cnClick), 1);
  MouseAt(L->GetItem(3), mDown, 1, false, Shift);
  MouseAt(L->GetItem(3), mUp, 1, true, Shift);
  EXPECT_EQ(SelectedIndexes(L), (Ints{1, 2, 3}));
  MouseAt(L->GetItem(2), mDown, 1, false, Ctrl);
  MouseAt(L->GetItem(2), mUp, 1, true, Ctrl);
  EXPECT_EQ(SelectedIndexes(L), (Ints{1, 3}));
  MouseAt(L->GetItem(4), mDown, 1, false, Ctrl);
  EXPECT_EQ(SelectedIndexes(L), (Ints{1, 3, 4}));
  MouseAt(L->GetItem(4), mUp, 1, true, Ctrl);
  EXPECT_EQ(L->SelectionMode, 0);
  // A disabled item ignores the pointer.
  L->GetItem(0)->SetEnabled(false);
  MouseAt(L->GetItem(0), mDown, 1);
  EXPECT_EQ(L->ActiveIndex(), 4);
}

TEST_F(ListTest, HotTrackingFollowsThePointer) {
  TFrameList* L = MakeList(4);
  L->SetHotTracking(true);
  MouseAt(L->GetItem(2), mMove);
  EXPECT_EQ(L->ActiveIndex(), 2);
  MouseAt(L->GetItem(0), mMove);
  EXPECT_EQ(L->ActiveIndex(), 0);
  EXPECT_EQ(SelectedIndexes(L), (Ints{0}));
  // Leaving an item that is not active changes nothing; leaving the active one clears it.
  L->GetItem(2)->MouseLeave();
  EXPECT_EQ(L->ActiveIndex(), 0);
  L->GetItem(0)->MouseLeave();
  EXPECT_EQ(L->ActiveItem(), nullptr);
  // Without hot tracking a move selects nothing.
  L->SetHotTracking(false);
  MouseAt(L->GetItem(1), mMove);
  EXPECT_EQ(L->ActiveItem(), nullptr);
}

// ---- updates ----

TEST_F(ListTest, ChangesInsideAnUpdateLayOutOnceAtTheEnd) {
  TFrameList* L = MakeList(0);
  Listen(L, cnChanged);
  L->BeginUpdate();
  L->BeginUpdate();
  for (int32_t I = 0; I < 3; ++I) L->AddItem(kxtest::ItemText(I));
  L->EndUpdate();
  EXPECT_EQ(Log->Count(L, cnChanged), 0);
  EXPECT_EQ(L->ContentHeight, 0) << "no layout before the end";
  L->EndUpdate();
  EXPECT_EQ(Log->Count(L, cnChanged), 1);
  EXPECT_EQ(L->ContentHeight, 60);
  for (int32_t I = 0; I < 3; ++I) {
    EXPECT_EQ(L->GetItem(I)->GetBounds(), (TRect{0, I * 20, 200, I * 20 + 20})) << I;
  }
  // Outside an update every change lays out and notifies.
  L->AddItem(u"more");
  EXPECT_EQ(Log->Count(L, cnChanged), 2);
  EXPECT_EQ(L->ContentHeight, 80);
  {
    kxtest::ExpectAssertions Expect;
    L->EndUpdate();
    EXPECT_EQ(Expect.Count(), 1);
  }
  EXPECT_EQ(L->UpdateCount, 0);
}

TEST_F(ListTest, PendingChangeWinsOverPendingLayout) {
  TFrameList* L = MakeList(3);
  Listen(L, cnChanged);
  // A resize alone: laid out at the end, no change sent (same content height).
  L->BeginUpdate();
  L->SetSize(150, 100);
  EXPECT_EQ(L->GetItem(0)->Width, 200);
  L->EndUpdate();
  EXPECT_EQ(L->GetItem(0)->Width, 150);
  EXPECT_EQ(Log->Count(L, cnChanged), 0);
  // A resize and a change: one change, which lays out at the new width.
  L->BeginUpdate();
  L->SetSize(120, 100);
  L->AddItem(u"x");
  L->EndUpdate();
  EXPECT_EQ(Log->Count(L, cnChanged), 1);
  EXPECT_FALSE(L->LayoutPending);
  EXPECT_EQ(L->GetItem(3)->GetBounds(), (TRect{0, 60, 120, 80}));
  EXPECT_EQ(L->GetItem(0)->Width, 120);
  // A hidden item leaves the layout.
  L->GetItem(1)->SetVisible(false);
  EXPECT_EQ(L->ContentHeight, 60);
  EXPECT_EQ(L->GetItem(2)->GetPosition().Y, 20);
}

TEST_F(ListTest, MeasuresItemsByCaptionAndMargins) {
  TFrameList* L = MakeList(0);
  L->AddItem(u"ab");
  L->AddItem(u"abcdefgh");
  // 10 pixels a character plus 6 + 6 margins.
  EXPECT_EQ(L->GetItem(0)->GetPreferredWidth(), 32);
  EXPECT_EQ(L->GetPreferredWidth(), 92);
  EXPECT_EQ(L->GetHeightForWidth(50), 40);
  // A new text invalidates the cached width.
  L->GetItem(0)->Caption()->SetText(u"abcdefghijk");
  EXPECT_EQ(L->GetPreferredWidth(), 122);
  // The caption sits inside the margins.
  EXPECT_EQ(L->GetItem(0)->Caption()->GetBounds(), (TRect{6, 3, 194, 17}));
}

TEST_F(ListTest, ClearFreesEveryItem) {
  TFrameList* L = MakeList(4);
  L->SetActiveChild(L->GetItem(2));
  Listen(L, cnChanged);
  L->Clear();
  EXPECT_EQ(L->Count(), 0);
  EXPECT_EQ(L->ChildCount, 0);
  EXPECT_EQ(L->ActiveItem(), nullptr);
  EXPECT_EQ(L->AnchorItem, nullptr);
  EXPECT_EQ(L->ContentHeight, 0);
  EXPECT_EQ(Log->Count(L, cnChanged), 1);
  ASSERT_NE(L->AddItem(u"again"), nullptr);
  EXPECT_EQ(L->GetItem(0)->ItemIndex, 0);
}

TEST_F(ListTest, LayoutColumnsPutsRunsIntoColumns) {
  TFrameList* L = MakeList(0);
  TFrameListItem* Item = L->AddItem(u"name");
  // A second caption starts the second column.
  TFrameCaption* Second = CreateFrameCaption(Item->CreateChildFrame(), u"c2");
  Second->SetText(u"xyz");
  const int32_t Widths[] = {80, 50};
  L->LayoutColumns(Widths, 2);
  TFrameCaption* First = Item->Caption();
  EXPECT_EQ(First->GetPosition(), (TPoint{6, 3}));
  EXPECT_EQ(Second->GetPosition(), (TPoint{6 + 80, 3}));
  EXPECT_EQ(Second->Width, 30);
  EXPECT_EQ(Item->Width, 6 + 80 + 30);
  EXPECT_EQ(Item->Height, 14 + 3 + 3);
  // The last column is held to its width less the right margin.
  const int32_t Narrow[] = {20, 20};
  Item->LayoutColumns(Narrow, 2);
  EXPECT_EQ(Second->GetPosition(), (TPoint{6 + 20, 3}));
  EXPECT_EQ(Second->Width, 20 + 20 - 26 - 6);
  // Columns beyond Count leave their runs alone.
  Item->LayoutColumns(Widths, 1);
  EXPECT_EQ(Second->GetPosition(), (TPoint{6 + 20, 3}));
}

}  // namespace
