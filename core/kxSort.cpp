/*
 * Connects the index-based quicksort and binary search templates to their callers: a TSorter's
 * virtual methods, a sort interface and a bound search function. Each entry point wraps its
 * comparisons in a callable giving negative, 0 or positive and leaves the algorithm to the
 * template. Sort and Find pass the inclusive range 0 .. count - 1 to SortRange and FindRange, so
 * overriding those two also changes the whole-collection calls.
 */
#include "core/kxSort.h"

TCompareResult CompareResultOf(int32_t N) {
  if (N > 0) return cr_Greater;
  if (N == 0) return cr_Equal;
  return cr_Less;
}

void TSorter::Sort() {
  int32_t N = GetCount();
  if (N >= 2) SortRange(0, N - 1);
}

void TSorter::SortRange(int32_t First, int32_t Last) {
  if (First >= Last) return;
  QuickSortIndexes(
      First, Last, [this](int32_t A, int32_t B) { return Compare(A, B); },
      [this](int32_t A, int32_t B) { Exchange(A, B); });
}

bool TSorter::Find(const void* Key, int32_t& Index) {
  // Without items the range is 0 .. -1, which gives false with insert position 0.
  return FindRange(Key, 0, GetCount() - 1, Index);
}

bool TSorter::FindRange(const void* Key, int32_t First, int32_t Last, int32_t& Index) {
  return BinarySearchIndexes(
      First, Last, [this, Key](int32_t I) { return CompareWith(Key, I); }, Index);
}

void SortByInterface(ISortInterface* Intf, int32_t First, int32_t Last) {
  if (!Intf || First >= Last) return;
  // The matching Release sits in a destructor, so it also runs when Compare or Exchange raises.
  Intf->AddRef();
  struct TReleaser {
    ISortInterface* I;
    ~TReleaser() { I->Release(); }
  } Hold{Intf};
  // The interface's answers map onto the signs the shared quicksort reads.
  QuickSortIndexes(
      First, Last,
      [Intf](int32_t A, int32_t B) {
        TCompareResult R = Intf->Compare(A, B);
        return R == cr_Less ? -1 : (R == cr_Greater ? 1 : 0);
      },
      [Intf](int32_t A, int32_t B) { Intf->Exchange(A, B); });
}

bool BinarySearchFunc(TObject* Data, TFindFunc Func, int32_t Lo, int32_t Hi, int32_t& Index) {
  Index = -1;
  // A one-item range (Lo = Hi) is searched too, and Hi = Lo - 1 is the empty
  // range whose insert position is Lo.
  if (Hi < Lo - 1 || !Func.Assigned()) return false;
  return BinarySearchIndexes(
      Lo, Hi,
      [&](int32_t I) {
        TCompareResult R = Func(Data, I);
        return R == cr_Less ? -1 : (R == cr_Greater ? 1 : 0);
      },
      Index);
}
