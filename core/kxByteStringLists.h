#pragma once
// Small containers over byte strings, and the index sorts they (and the
// scan-line rasteriser) sort with.
//
// Index sorts never touch the data: they see a collection only through a
// compare and an exchange callback over inclusive index ranges, and keep no
// state of their own. IntroSortItems partitions Hoare-style around a pivot
// index that follows its item, recurses into the left part under a depth
// budget of 32 (heap sort when it runs out), loops on the right part, and
// leaves ranges of at most 16 items to a selection sort (at most one exchange
// per item). ShakerSortItems is the stable choice for nearly sorted input.

#include <cstdint>

#include "core/KxTypes.h"

// Below 0 when item i1 sorts before item i2, 0 when equal, above 0 after.
using TCompareItemsFunc = TMethod<int32_t(int32_t i1, int32_t i2)>;
using TExchangeItemsProc = TMethod<void(int32_t i1, int32_t i2)>;

struct TSortMethods {
  TCompareItemsFunc Compare;
  TExchangeItemsProc Exchange;

  void Init(TCompareItemsFunc ACompare, TExchangeItemsProc AExchange) {
    Compare = ACompare;
    Exchange = AExchange;
  }
};

// Sorts First .. Last (not stable): selection sort for at most 16 items, else
// QuickSortItems with a depth of 32. A range with Last <= First is left alone.
void IntroSortItems(const TSortMethods& M, int32_t First, int32_t Last);
// The partitioning stage of IntroSortItems.
void QuickSortItems(const TSortMethods& M, int32_t First, int32_t Last, int32_t Depth);
void HeapSortItems(const TSortMethods& M, int32_t First, int32_t Last);
// One sift-down of Node in the heap rooted at First and ending at Last.
void SiftDownItems(const TSortMethods& M, int32_t First, int32_t Node, int32_t Last);
void SelectionSortItems(const TSortMethods& M, int32_t First, int32_t Last);
// Stable bidirectional bubble sort; the number of exchanges made (the number
// of inversions of the range).
int32_t ShakerSortItems(const TSortMethods& M, int32_t First, int32_t Last);
