#pragma once
// Sorting and searching through indexes. TSorter is an abstract sortable
// collection: a subclass says how many items it has, how two items (or a key
// and an item) compare and how two items are exchanged, and inherits a
// quicksort and a binary search that reports the insert position.
//
// The quicksort partitions Hoare-style around a pivot *index* that follows its
// item through the exchanges, recurses into the left part and loops on the
// right part. It is not stable. The binary search answers, when the key is not
// found, the position after every item below the key and before every item
// above it.
//
// QuickSortIndexes and BinarySearchIndexes are the two algorithms over any
// compare/exchange callables, so a subclass that can reach its items directly
// (TListSorter) runs the very same steps without a virtual call per compare.

#include <cstdint>

#include "core/KxTypes.h"
#include "core/SysObj.h"

enum TCompareResult : uint8_t { cr_Less, cr_Equal, cr_Greater };

// cr_Greater for N > 0, cr_Equal for 0, cr_Less for N < 0.
TCompareResult CompareResultOf(int32_t N);

// An abstract sortable collection over 0-based indexes.
class TSorter : public TRefObject {
  KX_CLASS(TSorter, TRefObject)
 public:
  virtual int32_t GetCount() = 0;
  // Negative, 0 or positive as item Index1 sorts before, with or after item Index2.
  virtual int32_t Compare(int32_t Index1, int32_t Index2) = 0;
  // Key (a pointer-sized value whose meaning the subclass gives) compared with item Index.
  virtual int32_t CompareWith(const void* Key, int32_t Index) = 0;
  virtual void Exchange(int32_t Index1, int32_t Index2) = 0;
  // Quicksort of all items (nothing below two items).
  virtual void Sort();
  // Quicksort of First .. Last when First < Last; the caller keeps both in range.
  virtual void SortRange(int32_t First, int32_t Last);
  // Binary search over all items: true with the index of an equal item, or
  // false with the insert position.
  virtual bool Find(const void* Key, int32_t& Index);
  // The same over First .. Last; the caller keeps First <= Last + 1.
  virtual bool FindRange(const void* Key, int32_t First, int32_t Last, int32_t& Index);
};

// A collection sorted through an interface, for callers that are not TSorters.
class ISortInterface : public IInterface {
 public:
  virtual TCompareResult Compare(int32_t Index1, int32_t Index2) = 0;
  virtual void Exchange(int32_t Index1, int32_t Index2) = 0;

 protected:
  ~ISortInterface() = default;
};

// The sought key compared with the item at Index; Data is the caller's object.
using TFindFunc = TMethod<TCompareResult(TObject* Data, int32_t Index)>;

// Quicksort of First .. Last through Intf when First < Last. The interface
// holds one more reference while it sorts.
void SortByInterface(ISortInterface* Intf, int32_t First, int32_t Last);

// Binary search of Lo .. Hi with Func's answers (cr_Greater: the key lies above
// the item). A range with Hi = Lo - 1 is empty and gives false with Index Lo;
// a range with Hi below that gives false with Index -1.
bool BinarySearchFunc(TObject* Data, TFindFunc Func, int32_t Lo, int32_t Hi, int32_t& Index);

// ---- the two algorithms over callables ----

// Cmp(i, j) -> negative/0/positive, Xchg(i, j) swaps. L < R expected; a range of
// one item or none is left alone. Cmp(i, i) must give 0 (the scans stop at the pivot).
template <class TCmp, class TXchg>
void QuickSortIndexes(int32_t L, int32_t R, TCmp&& Cmp, TXchg&& Xchg) {
  if (L >= R) return;
  int32_t I, J, P;
  do {
    I = L;
    J = R;
    P = int32_t(uint32_t(L + R) >> 1);
    do {
      while (Cmp(I, P) < 0) ++I;
      while (Cmp(J, P) > 0) --J;
      if (I <= J) {
        if (P == I)
          P = J;
        else if (P == J)
          P = I;
        Xchg(I, J);
        ++I;
        --J;
      }
    } while (I <= J);
    if (L < J) QuickSortIndexes(L, J, Cmp, Xchg);
    L = I;
  } while (I < R);
}

// CmpWith(i) -> the key compared with item i. Searches Lo .. Hi (Hi >= Lo - 1).
template <class TCmpWith>
bool BinarySearchIndexes(int32_t Lo, int32_t Hi, TCmpWith&& CmpWith, int32_t& Index) {
  for (;;) {
    if (Hi < Lo) {
      Index = Lo;
      return false;
    }
    if (Hi == Lo) {
      int32_t C = CmpWith(Lo);
      Index = C > 0 ? Lo + 1 : Lo;
      return C == 0;
    }
    if (Hi == Lo + 1) {
      int32_t C = CmpWith(Lo);
      if (C <= 0) {
        Index = Lo;
        return C == 0;
      }
      C = CmpWith(Hi);
      Index = C > 0 ? Hi + 1 : Hi;
      return C == 0;
    }
    int32_t M = Lo + (Hi - Lo) / 2;
    Index = M;
    int32_t C = CmpWith(M);
    if (C == 0) return true;
    if (C < 0)
      Hi = M - 1;
    else
      Lo = M + 1;
  }
}
