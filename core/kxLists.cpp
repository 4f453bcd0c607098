/*
 * Keeps a growable array of object pointers, with search by class, packing, sorting and release of
 * the items, and manages list variables created on demand. FCount is the logical length and FItems
 * may be longer; code that vacates a slot sets it to nil, because Grow later uncovers such slots
 * as they are. Storing a pointer takes no reference, and Delete, Remove, Pack and SetCount drop
 * pointers without releasing them. Clear, ClearDetached and RemoveClass with FreeItems do release.
 */
#include "core/kxLists.h"

#include <algorithm>
#include <utility>

namespace {

// Assertion lines of this module.
constexpr int32_t LineSetItem = 143;
constexpr int32_t LinePutItem = 164;

// A TRefObject gives up one reference, any other object is freed.
void ReleaseItem(TObject* Item) {
  // Empty slots are legal in a list, so nil must be skipped before the class test reads through
  // the pointer.
  if (!Item) return;
  if (Item->InheritsFrom(TRefObject::ClassInfo()))
    static_cast<TRefObject*>(Item)->Release();
  else
    Free(Item);
}

}  // namespace

// ---- TList ----

void TList::Dispose() {
  TRefObject::Dispose();
  // This drops the pointers only; items that should be released need a Clear beforehand.
  ResetItems();
}

int32_t TList::GrowStep(int32_t Capacity) {
  // Starting from 0 the capacities run 4, 8, 12, 28, 44, 60, 76, 152.
  if (Capacity <= 8) return Capacity + 4;
  if (Capacity <= 64) return Capacity + 16;
  return Capacity * 2;
}

bool TList::Grow(int32_t N) {
  if (N <= 0 || int64_t(FCount) + N >= MaxListSize) return false;
  // The count itself rises here, so Add notes its index before the call.
  FCount += N;
  int32_t Cap = GetCapacity();
  if (Cap < FCount) {
    while (Cap < FCount) Cap = GrowStep(Cap);
    FItems.resize(size_t(Cap), nullptr);
  }
  return true;
}

int32_t TList::Add(TObject* Item) {
  int32_t Index = FCount;
  if (!Grow(1)) return -1;
  FItems[size_t(Index)] = Item;
  return Index;
}

bool TList::Insert(int32_t Index, TObject* Item) {
  if (Index < 0 || Index > FCount) return false;
  if (!Grow(1)) return false;
  auto Pos = FItems.begin() + Index;
  // FCount already includes the new slot: inserting at 1 into three items moves slots 1..2 to
  // 2..3, last one first so that none is overwritten.
  std::move_backward(Pos, FItems.begin() + (FCount - 1), FItems.begin() + FCount);
  *Pos = Item;
  return true;
}

void TList::SetItem(int32_t Index, TObject* Item) {
  // The unsigned cast turns a negative index into a huge one, so one comparison covers both ends.
  if (uint32_t(Index) >= uint32_t(FCount)) {
    SYS_ASSERT(false, "", "kxLists", LineSetItem);
    return;
  }
  FItems[size_t(Index)] = Item;
}

void TList::PutItem(int32_t Index, TObject* Item) {
  if (Index < 0) {
    SYS_ASSERT(false, "", "kxLists", LinePutItem);
    return;
  }
  // Index 5 in a list of 2 grows it by 4; slots 2 to 4 stay nil.
  if (Index >= FCount && !Grow(Index + 1 - FCount)) return;
  FItems[size_t(Index)] = Item;
}

void TList::Delete(int32_t Index) {
  if (uint32_t(Index) >= uint32_t(FCount)) return;
  std::move(FItems.begin() + Index + 1, FItems.begin() + FCount, FItems.begin() + Index);
  --FCount;
  FItems[size_t(FCount)] = nullptr;
}

TObject* TList::Extract(int32_t Index) {
  TObject* Item = GetItem(Index);
  Delete(Index);
  return Item;
}

int32_t TList::Remove(TObject* Item) {
  int32_t Index = IndexOf(Item);
  if (Index >= 0) Delete(Index);
  return Index;
}

int32_t TList::IndexOf(TObject* Item) const {
  // Only the first match counts, and searching for nil finds the first empty slot.
  for (int32_t i = 0; i < FCount; ++i)
    if (FItems[size_t(i)] == Item) return i;
  return -1;
}

void TList::Exchange(int32_t Index1, int32_t Index2) {
  // Swapping through GetItem/SetItem with one index out of range would store
  // nil over the other item; refuse the whole exchange instead.
  if (uint32_t(Index1) >= uint32_t(FCount) || uint32_t(Index2) >= uint32_t(FCount)) {
    SYS_ASSERT(false, "", "kxLists", LineSetItem);
    return;
  }
  std::swap(FItems[size_t(Index1)], FItems[size_t(Index2)]);
}

void TList::Move(int32_t From, int32_t To) {
  if (From == To || uint32_t(From) >= uint32_t(FCount) || uint32_t(To) >= uint32_t(FCount)) return;
  TObject* Item = FItems[size_t(From)];
  Delete(From);
  // To is the final position: moving 0 to 2 in A B C D leaves B C D, then B C A D.
  Insert(To, Item);
}

void TList::SetCount(int32_t N) {
  if (N == FCount || N < 0 || N >= MaxListSize) return;
  // Capacity becomes exactly N here, without the spare room GrowStep would add.
  if (GetCapacity() < N) FItems.resize(size_t(N), nullptr);
  if (N < FCount) std::fill(FItems.begin() + N, FItems.begin() + FCount, nullptr);
  FCount = N;
}

void TList::Pack() {
  // W never passes i, so the order is kept: A, nil, B becomes A, B and the third slot is cleared.
  int32_t W = 0;
  for (int32_t i = 0; i < FCount; ++i)
    if (TObject* Item = FItems[size_t(i)]) FItems[size_t(W++)] = Item;
  std::fill(FItems.begin() + W, FItems.begin() + FCount, nullptr);
  FCount = W;
}

void TList::Clear() {
  // The items stay in the list while they are released; the bounds are read
  // again each step because a release may run code that looks at the list.
  for (int32_t i = 0; i < FCount; ++i) ReleaseItem(FItems[size_t(i)]);
  ResetItems();
}

void TList::ClearDetached() {
  // The list is already empty when the releases run, so code they trigger can add items without
  // disturbing this loop.
  TDynObjectArray Old = std::move(FItems);
  int32_t OldCount = std::exchange(FCount, 0);
  FItems.clear();
  for (int32_t i = 0; i < OldCount; ++i) ReleaseItem(Old[size_t(i)]);
  // Items added during the releases are kept; storage is reset only when there are none.
  if (FCount == 0) ResetItems();
}

void TList::ResetItems() {
  TDynObjectArray().swap(FItems);
  FCount = 0;
}

bool TList::FindClass(TClass AClass, int32_t& Index) const {
  Index = -1;
  return FindNextClass(AClass, Index);
}

bool TList::FindNextClass(TClass AClass, int32_t& Index) const {
  // Index is the previous hit, so passing it back continues the search behind it; after a failure
  // it equals FCount and another call fails too.
  for (int32_t i = Index < -1 ? 0 : Index + 1; i < FCount; ++i) {
    TObject* Item = FItems[size_t(i)];
    if (Item && Item->InheritsFrom(AClass)) {
      Index = i;
      return true;
    }
  }
  Index = FCount;
  return false;
}

int32_t TList::RemoveClass(TClass AClass, bool FreeItems, bool Compact) {
  if (FCount == 0) return 0;
  bool Counted = AClass && AClass->InheritsFrom(TRefObject::ClassInfo());
  int32_t W = 0, Matched = 0;
  for (int32_t i = 0; i < FCount; ++i) {
    TObject* Item = FItems[size_t(i)];
    if (!Item || !Item->InheritsFrom(AClass)) {
      if (W < i) FItems[size_t(W)] = Item;
      ++W;
      continue;
    }
    ++Matched;
    if (FreeItems) {
      if (Counted)
        static_cast<TRefObject*>(Item)->Release();
      else
        Free(Item);
    }
    // Removing X from A X B leaves A, nil, B without Compact and A, B with it; both return 1.
    if (!Compact) FItems[size_t(W++)] = nullptr;
  }
  // The slots behind W held items that moved down or were dropped.
  std::fill(FItems.begin() + W, FItems.begin() + FCount, nullptr);
  FCount = W;
  return Matched;
}

bool TList::ClampRange(int32_t& First, int32_t& Last) const {
  if (First < 0) First = 0;
  if (Last > FCount - 1) Last = FCount - 1;
  // False for a range of fewer than two items, which needs no sorting.
  return First < Last;
}

void TList::Sort(TListSortCompare Compare) { SortRange(0, FCount - 1, Compare); }

void TList::SortBy(TListSortCompare2 Method) { SortRangeBy(0, FCount - 1, Method); }

void TList::SortRange(int32_t First, int32_t Last, TListSortCompare Compare) {
  if (!ClampRange(First, Last)) return;
  auto Sorter = MakeRef<TListSorter>(this, Compare);
  Sorter->SortRange(First, Last);
}

void TList::SortRangeBy(int32_t First, int32_t Last, TListSortCompare2 Method) {
  if (!ClampRange(First, Last)) return;
  // The sorter goes also when the comparison raises.
  auto Sorter = MakeRef<TListSorter2>(this, Method);
  Sorter->SortRange(First, Last);
}

// ---- list variables ----

int32_t AddToListVar(TList*& L, TObject* Item) {
  if (!L) L = New<TList>();
  return L->Add(Item);
}

void RemoveFromListVar(TList*& L, TObject* Item) {
  if (!L) return;
  L->Remove(Item);
  if (L->GetCount() == 0) {
    // The variable is nil before the list is freed, so code run by the destruction cannot reach
    // the dying list through it.
    TList* Old = std::exchange(L, nullptr);
    Free(Old);
  }
}

TList* ClearListVar(TList*& L) {
  TList* List = std::exchange(L, nullptr);
  if (!List) return nullptr;
  // The variable reads nil while Clear runs, and this destructor puts the emptied list back even
  // when a release throws.
  struct TRestore {
    TList*& Var;
    TList* List;
    ~TRestore() { Var = List; }
  } Restore{L, List};
  List->Clear();
  return List;
}
