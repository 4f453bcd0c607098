// The index sorts of kxByteStringLists.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "core/kxByteStringLists.h"

namespace {

// Items with a key and their original position; every call is recorded.
struct TRecorder {
  // Origin tells equal keys apart, so a test can see where the sort left each of them.
  struct TItem {
    int32_t Key, Origin;
  };
  std::vector<TItem> Items;
  // Recording the calls in order lets a test compare how two sorts proceed, not just what they
  // produce.
  std::vector<std::pair<int32_t, int32_t>> Compares, Exchanges;

  explicit TRecorder(std::vector<int32_t> Keys) {
    for (size_t i = 0; i < Keys.size(); ++i) Items.push_back({Keys[i], int32_t(i)});
  }
  // A and B are current places in Items, not origins: after an exchange the same index names
  // another item.
  int32_t Cmp(int32_t A, int32_t B) {
    Compares.push_back({A, B});
    int32_t X = Items[size_t(A)].Key, Y = Items[size_t(B)].Key;
    return X < Y ? -1 : (X > Y ? 1 : 0);
  }
  void Xchg(int32_t A, int32_t B) {
    Exchanges.push_back({A, B});
    std::swap(Items[size_t(A)], Items[size_t(B)]);
  }
  // The bound calls point at this recorder, so the result must not be used after the recorder is
  // gone.
  TSortMethods Methods() {
    TSortMethods M;
    M.Init(TCompareItemsFunc::Bind<&TRecorder::Cmp>(this), TExchangeItemsProc::Bind<&TRecorder::Xchg>(this));
    return M;
  }
  std::vector<int32_t> Keys() const {
    std::vector<int32_t> K;
    for (auto& I : Items) K.push_back(I.Key);
    return K;
  }
};

// Keys lie in 0 to Spread - 1, so a small Spread forces many equal keys and a Spread of 1 makes
// them all equal.
std::vector<int32_t> RandomKeys(std::mt19937& Rng, int32_t N, int32_t Spread) {
  std::vector<int32_t> K;
  for (int32_t i = 0; i < N; ++i) K.push_back(int32_t(Rng() % uint32_t(Spread)));
  return K;
}

TEST(IntroSortItems, SixteenItemsUseOnlyTheSelectionSort) {
  std::mt19937 Rng(1);
  std::vector<int32_t> Keys = RandomKeys(Rng, 16, 100);
  TRecorder Intro(Keys), Selection(Keys);
  // With 16 items both sorts must make the same calls in the same order, which shows that no
  // partitioning took place.
  IntroSortItems(Intro.Methods(), 0, 15);
  SelectionSortItems(Selection.Methods(), 0, 15);
  EXPECT_EQ(Intro.Compares, Selection.Compares);
  EXPECT_EQ(Intro.Exchanges, Selection.Exchanges);

  // One more item passes the limit. The first compare is then item 0 against the middle, 0 + 16 /
  // 2 = 8.
  Keys.push_back(50);
  TRecorder Seventeen(Keys);
  IntroSortItems(Seventeen.Methods(), 0, 16);
  ASSERT_FALSE(Seventeen.Compares.empty());
  EXPECT_EQ(Seventeen.Compares[0], std::make_pair(0, 8));  // partitioning around the middle
}

// Both fives are greater than the 3 at the end. The second doesn't beat the first, so index 0 is
// the one exchanged with index 2, giving 3, 5, 5 at once.
TEST(SelectionSortItems, ExchangesWithTheFirstGreatest) {
  TRecorder R({5, 5, 3});
  SelectionSortItems(R.Methods(), 0, 2);
  ASSERT_FALSE(R.Exchanges.empty());
  EXPECT_EQ(R.Exchanges[0], std::make_pair(0, 2));
  EXPECT_EQ(R.Keys(), (std::vector<int32_t>{3, 5, 5}));
}

TEST(ShakerSortItems, CountsInversionsAndIsStable) {
  TRecorder Sorted({1, 2, 2, 3, 7});
  // The result is the number of exchanges. Sorted input takes a single pass of four compares, and
  // the equal twos are not exchanged.
  EXPECT_EQ(ShakerSortItems(Sorted.Methods(), 0, 4), 0);
  EXPECT_EQ(Sorted.Compares.size(), 4u);
  EXPECT_TRUE(Sorted.Exchanges.empty());
  TRecorder Two({2, 1});
  EXPECT_EQ(ShakerSortItems(Two.Methods(), 0, 1), 1);
  TRecorder Three({3, 2, 1});
  // The pairs out of order are (3,2), (3,1) and (2,1). Exchanging two neighbours removes exactly
  // one such pair, so the count of exchanges is the count of inversions.
  EXPECT_EQ(ShakerSortItems(Three.Methods(), 0, 2), 3);

  std::mt19937 Rng(2);
  for (int Round = 0; Round < 20; ++Round) {
    std::vector<int32_t> Keys = RandomKeys(Rng, int32_t(Rng() % 60), 8);
    int32_t Inversions = 0;
    for (size_t i = 0; i < Keys.size(); ++i)
      for (size_t j = i + 1; j < Keys.size(); ++j) Inversions += Keys[i] > Keys[j];
    TRecorder R(Keys);
    EXPECT_EQ(ShakerSortItems(R.Methods(), 0, int32_t(Keys.size()) - 1), Inversions);
    for (size_t i = 1; i < R.Items.size(); ++i) {
      EXPECT_LE(R.Items[i - 1].Key, R.Items[i].Key);
      if (R.Items[i - 1].Key == R.Items[i].Key) {
        // Checking neighbours is enough for stability, since equal keys are adjacent once the
        // items are sorted.
        EXPECT_LT(R.Items[i - 1].Origin, R.Items[i].Origin);
      }
    }
  }
}

TEST(IndexSorts, EmptyAndOneItemRangesAreLeftAlone) {
  using TSortFn = void (*)(const TSortMethods&, int32_t, int32_t);
  for (TSortFn Sort : {TSortFn(IntroSortItems), TSortFn(HeapSortItems), TSortFn(SelectionSortItems)}) {
    // The first range holds one item; the other two end before they start and are empty.
    for (auto [First, Last] : {std::pair{2, 2}, std::pair{3, 1}, std::pair{0, -1}}) {
      TRecorder R({4, 3, 2, 1});
      Sort(R.Methods(), First, Last);
      EXPECT_TRUE(R.Exchanges.empty());
    }
  }
  // The quick sort takes a depth and the shaker sort returns a count, so neither fits TSortFn and
  // they are checked apart. Here compares are ruled out too.
  TRecorder R({4, 3, 2, 1});
  QuickSortItems(R.Methods(), 2, 2, 32);
  QuickSortItems(R.Methods(), 3, 1, 32);
  EXPECT_EQ(ShakerSortItems(R.Methods(), 2, 2), 0);
  EXPECT_EQ(ShakerSortItems(R.Methods(), 3, 1), 0);
  EXPECT_TRUE(R.Compares.empty());
  EXPECT_TRUE(R.Exchanges.empty());
}

TEST(IndexSorts, SortAsStdSortOnRandomInput) {
  std::mt19937 Rng(3);
  // The sizes lie on both sides of the 16-item limit, and the spreads run from two distinct keys
  // to hardly any repeats.
  for (int32_t N : {2, 5, 16, 17, 33, 100, 1000, 20000}) {
    for (int32_t Spread : {2, 50, 1 << 30}) {
      std::vector<int32_t> Keys = RandomKeys(Rng, N, Spread), Expected = Keys;
      std::sort(Expected.begin(), Expected.end());
      TRecorder Intro(Keys), Heap(Keys), Quick0(Keys);
      IntroSortItems(Intro.Methods(), 0, N - 1);
      HeapSortItems(Heap.Methods(), 0, N - 1);
      QuickSortItems(Quick0.Methods(), 0, N - 1, 0);  // the left parts go to the heap sort at once
      EXPECT_EQ(Intro.Keys(), Expected) << N;
      EXPECT_EQ(Heap.Keys(), Expected) << N;
      EXPECT_EQ(Quick0.Keys(), Expected) << N;
    }
  }
  // A sub-range leaves the items around it in place.
  TRecorder R({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  HeapSortItems(R.Methods(), 2, 6);
  EXPECT_EQ(R.Keys(), (std::vector<int32_t>{9, 8, 3, 4, 5, 6, 7, 2, 1, 0}));
}

// The sort as laid out, written plainly over (key, origin) pairs: the order
// IntroSortItems must leave equal items in.
struct TPlainIntroSort {
  std::vector<TRecorder::TItem>& V;
  bool Less(int32_t A, int32_t B) const { return V[size_t(A)].Key < V[size_t(B)].Key; }
  void Swap(int32_t A, int32_t B) { std::swap(V[size_t(A)], V[size_t(B)]); }
  // Moves the greatest item to the end and shortens the range. Max starts at Last and gives way
  // only to a strictly greater item, so an item equal to the last one is not exchanged.
  void Selection(int32_t First, int32_t Last) {
    for (; Last > First; --Last) {
      int32_t Max = Last;
      for (int32_t I = First; I < Last; ++I)
        if (Less(Max, I)) Max = I;
      if (Max != Last) Swap(Max, Last);
    }
  }
  // The heap's root sits at First, not 0, so the left child of Node is First + 2 * (Node - First)
  // + 1. With First = 2 and Node = 3 that is 5.
  void SiftDown(int32_t First, int32_t Node, int32_t Last) {
    for (int32_t Child; (Child = 2 * Node - First + 1) <= Last; Node = Child) {
      // On equal children the left one is kept, which affects where equal items end up.
      if (Child < Last && Less(Child, Child + 1)) ++Child;
      if (!Less(Node, Child)) return;
      Swap(Node, Child);
    }
  }
  void Heap(int32_t First, int32_t Last) {
    // Starts at the last node that has a child: for the range 2 to 6 it is 2 + 3 / 2 = 3, whose
    // children are 5 and 6.
    for (int32_t Node = First + (Last - First - 1) / 2; Node >= First; --Node) SiftDown(First, Node, Last);
    for (; Last > First; --Last) {
      Swap(First, Last);
      SiftDown(First, First, Last - 1);
    }
  }
  // Partitions, deals with the left part, then loops on the right part. Depth falls only on the
  // recursive call for the left part, never on the loop. The 16-item limit likewise applies to
  // left parts alone: a short right part is partitioned again.
  void Quick(int32_t First, int32_t Last, int32_t Depth) {
    while (First < Last) {
      // P is the pivot's index and not a copy of its key, because the sort under test sees items
      // only through indexes.
      int32_t I = First, J = Last, P = First + (Last - First) / 2;
      do {
        while (Less(I, P)) ++I;
        while (Less(P, J)) --J;
        if (I <= J) {
          // The exchange below may move the pivot item itself, so P has to follow it to its new
          // place or later compares would use another item.
          if (I == P)
            P = J;
          else if (J == P)
            P = I;
          Swap(I, J);
          ++I;
          --J;
        }
      } while (I <= J);
      // J may have dropped below First, which leaves an empty left part; the selection sort then
      // does nothing.
      if (J - First < 16)
        Selection(First, J);
      else if (Depth == 0)
        Heap(First, J);
      else
        Quick(First, J, Depth - 1);
      First = I;
    }
  }
  void Intro(int32_t First, int32_t Last) {
    if (Last - First < 16)
      Selection(First, Last);
    else
      Quick(First, Last, 32);
  }
};

// Equal keys must end in exactly the places the laid-out algorithm puts them,
// since a caller's compare (a caseless one, say) can tell them apart; sizes
// around the small-range and block limits, keys from all-equal to distinct,
// and inputs sorted, reversed and organ-pipe shaped.
TEST(IntroSortItems, LeavesEqualItemsWhereThePlainAlgorithmDoes) {
  std::mt19937 Rng(4);
  auto Check = [](const std::vector<int32_t>& Keys, int32_t First, int32_t Last) {
    TRecorder R(Keys), Plain(Keys);
    IntroSortItems(R.Methods(), First, Last);
    // The plain sort works through a reference, so it reorders Plain.Items itself.
    TPlainIntroSort{Plain.Items}.Intro(First, Last);
    for (size_t i = 0; i < Keys.size(); ++i) {
      ASSERT_EQ(R.Items[i].Key, Plain.Items[i].Key) << "size " << Keys.size() << " at " << i;
      ASSERT_EQ(R.Items[i].Origin, Plain.Items[i].Origin) << "size " << Keys.size() << " at " << i;
    }
  };
  std::vector<int32_t> Sizes;
  for (int32_t N = 0; N <= 200; ++N) Sizes.push_back(N);
  for (int32_t N : {255, 256, 257, 511, 1000, 3000, 5000}) Sizes.push_back(N);
  for (int32_t N : Sizes)
    for (int32_t Spread : {1, 2, 3, 7, 40, 1 << 30}) {
      std::vector<int32_t> Keys = RandomKeys(Rng, N, Spread);
      Check(Keys, 0, N - 1);
      // Seven items before and ten after the range must stay put. From 41 items on, the range
      // holds at least 24 and still gets partitioned.
      if (N > 40) Check(Keys, 7, N - 11);  // a sub-range leaves the items around it alone
    }
  for (int32_t N : {100, 3000}) {
    std::vector<int32_t> Keys;
    // Makes sorted runs of three equal keys: 0, 0, 0, 1, 1, 1 and so on.
    for (int32_t i = 0; i < N; ++i) Keys.push_back(i / 3);
    Check(Keys, 0, N - 1);
    std::reverse(Keys.begin(), Keys.end());
    Check(Keys, 0, N - 1);
    // The keys climb to the middle and fall again: for 100 items they go from 0 up to 25 at index
    // 50 and back to 0.
    for (int32_t i = 0; i < N; ++i) Keys[size_t(i)] = std::min(i, N - i) / 2;
    Check(Keys, 0, N - 1);
  }
}

// A compare that is no order at all (random answers, or one answer always)
// may leave any order, but the sort must end and pass only indexes in range.
TEST(IntroSortItems, StaysInRangeWithAnInconsistentCompare) {
  // No items stand behind the indexes, so a wrong one is counted without touching memory. Mode 0
  // answers at random; any other mode is itself the constant answer.
  struct TBadCompare {
    std::mt19937 Rng{5};
    int32_t Mode = 0, First = 0, Last = 0, OutOfRange = 0, Exchanges = 0;
    int32_t Check(int32_t A, int32_t B) {
      OutOfRange += A < First || A > Last || B < First || B > Last;
      return 0;
    }
    int32_t Cmp(int32_t A, int32_t B) {
      Check(A, B);
      return Mode == 0 ? int32_t(Rng() % 3) - 1 : Mode;
    }
    void Xchg(int32_t A, int32_t B) {
      Check(A, B);
      ++Exchanges;
    }
  };
  for (int32_t Mode : {0, -1, 1})
    for (int32_t N : {2, 17, 40, 300, 5000}) {
      TBadCompare C;
      C.Mode = Mode;
      C.First = 3;
      C.Last = 3 + N - 1;
      TSortMethods M;
      M.Init(TCompareItemsFunc::Bind<&TBadCompare::Cmp>(&C), TExchangeItemsProc::Bind<&TBadCompare::Xchg>(&C));
      // If each compare says less, a scan that waits to meet the pivot never stops by itself, so
      // the sort must also limit its scans by index. TPlainIntroSort has no such limits and needs
      // a consistent order.
      IntroSortItems(M, C.First, C.Last);
      QuickSortItems(M, C.First, C.Last, 32);
      EXPECT_EQ(C.OutOfRange, 0) << "mode " << Mode << ", " << N << " items";
    }
}

}  // namespace
