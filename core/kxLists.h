#pragma once
// TList: the framework's list of object pointers. It holds plain pointers:
// adding, replacing or removing an item neither adds nor gives up a reference;
// only Clear, ClearDetached and RemoveClass (when asked) release items, and
// disposing the list drops its storage without touching the items, so an
// owner clears the list before it frees it.
//
// Invariants: slots 0 .. Count - 1 are the contents (nil allowed), every slot
// from Count to the end of the storage is nil, and Count stays below
// MaxListSize. The storage grows in steps (+4 up to 8, +16 up to 64, then
// doubling) so that small lists stay small: 4, 8, 12, 28, 44, 60, 76, 152, ...

#include <cstdint>
#include <utility>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxSort.h"

// Item1 compared with Item2: negative, 0 or positive.
using TListSortCompare = int32_t (*)(TObject* Item1, TObject* Item2);
// The same as a method; the bound object serves as user data.
using TListSortCompare2 = TMethod<int32_t(TObject* Item1, TObject* Item2)>;

class TList : public TRefObject {
  KX_CLASS(TList, TRefObject)
 public:
  // A list never reaches this many items.
  static constexpr int32_t MaxListSize = 134217727;

  // The inherited Dispose, then ResetItems: items are neither released nor freed.
  void Dispose() override;
  // Stores Item at Index. Index < 0 asserts and stores nothing; an Index at or
  // beyond Count first grows the list to Index + 1 items (new slots nil).
  virtual void PutItem(int32_t Index, TObject* Item);

  // Appends; the new index, or -1 when the list cannot grow.
  int32_t Add(TObject* Item);
  // Index 0 .. Count: shifts the tail up and stores. False when Index is out of
  // range or the list cannot grow.
  bool Insert(int32_t Index, TObject* Item);
  // The item, nil outside 0 .. Count - 1.
  TObject* GetItem(int32_t Index) const {
    return uint32_t(Index) < uint32_t(FCount) ? FItems[size_t(Index)] : nullptr;
  }
  // Replaces the item without releasing the old one. An index out of range
  // asserts and stores nothing.
  void SetItem(int32_t Index, TObject* Item);
  // Removes the slot (no release); an index out of range does nothing.
  void Delete(int32_t Index);
  // GetItem, then Delete.
  [[nodiscard]] TObject* Extract(int32_t Index);
  // Deletes the first slot holding Item; its former index or -1.
  int32_t Remove(TObject* Item);
  int32_t IndexOf(TObject* Item) const;
  TObject* First() const { return GetItem(0); }
  TObject* Last() const { return GetItem(FCount - 1); }
  // Swaps two items. Both indexes must be in range: otherwise it asserts and
  // swaps nothing.
  void Exchange(int32_t Index1, int32_t Index2);
  // Moves the item at From to To when both are in range and differ.
  void Move(int32_t From, int32_t To);

  int32_t GetCount() const { return FCount; }
  // Nothing when N equals Count, is negative or reaches MaxListSize. Growing
  // sizes the storage to exactly N; shrinking sets the dropped slots to nil
  // without releasing their items.
  void SetCount(int32_t N);
  // The length of the storage.
  int32_t GetCapacity() const { return int32_t(FItems.size()); }
  // The capacity that follows Capacity in the growth rule.
  static int32_t GrowStep(int32_t Capacity);

  // Removes nil items, keeping the order of the others.
  void Pack();
  // Releases (a TRefObject) or frees (any other object) each item in order
  // while it is still in the list, then drops the storage.
  void Clear();
  // Takes the items out first, then releases or frees them in order; whatever
  // that code adds to the now empty list stays.
  void ClearDetached();
  // Drops the storage and sets Count to 0 without touching the items.
  void ResetItems();

  // The first item that is an instance of AClass or of a subclass; Index is its
  // position, or Count when there is none.
  bool FindClass(TClass AClass, int32_t& Index) const;
  // The next such item after Index (Index becomes Count when there is none).
  bool FindNextClass(TClass AClass, int32_t& Index) const;
  // Removes the instances of AClass; releases or frees them when FreeItems is
  // set. Without Compact their slots stay, nil. The number of items matched.
  int32_t RemoveClass(TClass AClass, bool FreeItems, bool Compact);

  void Sort(TListSortCompare Compare);
  void SortBy(TListSortCompare2 Method);
  // First below 0 counts as 0, Last beyond the end as Count - 1; nothing when
  // First >= Last.
  void SortRange(int32_t First, int32_t Last, TListSortCompare Compare);
  void SortRangeBy(int32_t First, int32_t Last, TListSortCompare2 Method);

 private:
  template <class TCompareFn>
  friend class TListSorterOf;
  // Count := Count + N, growing the storage as needed; false (nothing changed)
  // when N <= 0 or the list would reach MaxListSize.
  bool Grow(int32_t N);
  bool ClampRange(int32_t& First, int32_t& Last) const;

  TDynObjectArray FItems;
  int32_t FCount = 0;
};

// The sorter of a TList over either kind of comparison; TListSorter and
// TListSorter2 name its two forms.
template <class TCompareFn>
class TListSorterOf : public TSorter {
  KX_CLASS(TListSorterOf, TSorter)
 public:
  void Create(TList* AList, TCompareFn ACompare) {
    TSorter::Create();
    FList = AList;
    FCompare = ACompare;
  }
  int32_t GetCount() override { return FList->FCount; }
  int32_t Compare(int32_t Index1, int32_t Index2) override {
    return FCompare(FList->FItems[size_t(Index1)], FList->FItems[size_t(Index2)]);
  }
  // Key is an item pointer.
  int32_t CompareWith(const void* Key, int32_t Index) override {
    return FCompare(static_cast<TObject*>(const_cast<void*>(Key)), FList->FItems[size_t(Index)]);
  }
  void Exchange(int32_t Index1, int32_t Index2) override {
    std::swap(FList->FItems[size_t(Index1)], FList->FItems[size_t(Index2)]);
  }
  // The inherited quicksort, run on the list's storage directly.
  void SortRange(int32_t First, int32_t Last) override {
    if (First >= Last) return;
    TObject** D = FList->FItems.data();
    const TCompareFn& C = FCompare;
    QuickSortIndexes(
        First, Last, [D, &C](int32_t A, int32_t B) { return C(D[A], D[B]); },
        [D](int32_t A, int32_t B) { std::swap(D[A], D[B]); });
  }

 private:
  TList* FList = nullptr;
  TCompareFn FCompare{};
};

// Sorts a TList with a TListSortCompare.
class TListSorter : public TListSorterOf<TListSortCompare> {
  KX_CLASS(TListSorter, TListSorterOf<TListSortCompare>)
};

// Sorts a TList with a TListSortCompare2.
class TListSorter2 : public TListSorterOf<TListSortCompare2> {
  KX_CLASS(TListSorter2, TListSorterOf<TListSortCompare2>)
};

// ---- list variables: a TList* that is nil whenever the list has no items ----

// Creates the list when L is nil, then Add; the index.
int32_t AddToListVar(TList*& L, TObject* Item);
// Remove; when the list is then empty it is freed and L := nil. L must not be nil.
void RemoveFromListVar(TList*& L, TObject* Item);
// L := nil while the list is cleared (so code run by the releases sees nil),
// then L gets the now empty list back, also when the clear raises. The list.
TList* ClearListVar(TList*& L);
