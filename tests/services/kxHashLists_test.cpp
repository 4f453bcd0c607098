#include "services/kxHashLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace {

TRef<THashList> MakeList(int32_t Buckets) { return MakeRef<THashList>(Buckets); }

std::vector<UnicodeString> Keys(THashList* L) {
  TRef<TList> Items = MakeRef<TList>();
  L->GetItems(Items.Get());
  std::vector<UnicodeString> R;
  for (int32_t I = 0; I < Items->GetCount(); ++I) R.push_back(static_cast<TKeyItem*>(Items->GetItem(I))->Key);
  Items->ResetItems();
  return R;
}

// Records the keys it is called with; cancels at the key named Stop.
struct TRecorder {
  std::vector<UnicodeString> Seen;
  UnicodeString Stop;
  bool FreeEach = false;
  void Visit(THashList*, TKeyItem* Item, bool& Cancel) {
    Seen.push_back(Item->Key);
    Cancel = Item->Key == Stop;
    if (FreeEach) Free(Item);
  }
};

}  // namespace

TEST(kxHashLists, HashKeyIsTheElfHashOfTheLowBytes) {
  TRef<THashList> L = MakeList(1);
  EXPECT_EQ(L->HashKey(u"printf"), 0x077905A6u);
  EXPECT_EQ(L->HashKey(u"open"), 0x000766BEu);
  EXPECT_EQ(L->HashKey(u""), 0u);
  // Long keys stay below 2^28.
  EXPECT_LT(L->HashKey(u"a rather long key that folds its high nibbles back in"), 0x10000000u);
  // Only the low byte of each unit counts.
  EXPECT_EQ(L->HashKey(u"\u0141x"), L->HashKey(u"\u0041x"));
}

TEST(kxHashLists, BucketsAndCollisions) {
  TRef<THashList> One = MakeList(0);
  EXPECT_EQ(One->GetBucketCount(), 1);
  One->GetOrAdd(u"a");
  One->GetOrAdd(u"b");
  EXPECT_EQ(One->Buckets[0]->First->Key, u"a");
  EXPECT_EQ(One->Buckets[0]->Last->Key, u"b");

  TRef<THashList> L = MakeList(7);
  EXPECT_EQ(L->GetBucket(7), L->GetBucket(0));  // hash = count lands in bucket 0
  // U+0141 and U+0041 collide but stay two entries.
  TKeyItem* A = L->GetOrAdd(u"\u0141");
  TKeyItem* B = L->GetOrAdd(u"\u0041");
  EXPECT_NE(A, B);
  EXPECT_EQ(A->Bucket, B->Bucket);
  EXPECT_EQ(A->Next, B);
  EXPECT_EQ(B->Prev, A);
  EXPECT_EQ(A->GetHashList(), L.Get());
  TKeyItem* Found = nullptr;
  EXPECT_TRUE(L->Find(u"\u0141", Found));
  EXPECT_EQ(Found, A);
  bool Added = true;
  EXPECT_EQ(L->GetOrAddEx(u"A", Added), B);
  EXPECT_FALSE(Added);
  L->GetOrAddEx(u"c", Added);
  EXPECT_TRUE(Added);
}

TEST(kxHashLists, TheCacheKeepsAnswersAndForgetsFreedItems) {
  TRef<THashList> L = MakeList(3);
  EXPECT_FALSE(L->Exists(u"k"));
  THashItem* Bucket = L->LastBucket;
  ASSERT_NE(Bucket, nullptr);  // a lookup of a missing key makes its bucket
  TKeyItem* K = L->GetOrAdd(u"k");
  EXPECT_EQ(K->Bucket, Bucket);
  EXPECT_TRUE(L->Exists(u"k"));
  EXPECT_EQ(L->LastItem, K);

  // Freeing the cached item resets the cache.
  Free(K);
  EXPECT_EQ(L->LastItem, nullptr);
  EXPECT_FALSE(L->Exists(u"k"));
  EXPECT_EQ(Bucket->First, nullptr);

  // Remove clears the item's objects when asked.
  TKeyItem* R = L->GetOrAdd(u"r");
  R->Add(New<TList>());
  EXPECT_TRUE(L->Remove(u"r", true));
  EXPECT_FALSE(L->Remove(u"r"));
}

TEST(kxHashLists, EnumerationGoesLastBucketFirst) {
  TRef<THashList> L = MakeList(4);
  // HashKey of a one-unit key is its low byte: "a" = 97 -> bucket 1, "b" -> 2, "c" -> 3, "d" -> 0.
  for (const char16_t* K : {u"a", u"b", u"c", u"d", u"e"}) L->GetOrAdd(K);
  EXPECT_EQ(Keys(L.Get()), (std::vector<UnicodeString>{u"c", u"b", u"a", u"e", u"d"}));

  TRecorder Rec;
  Rec.Stop = u"c";
  EXPECT_EQ(L->EnumItems(TEnumItemsCallBack::Bind<&TRecorder::Visit>(&Rec)), 1);
  EXPECT_EQ(L->EnumItems({}), 0);

  // The callback may free the item it is given.
  TRecorder Freeing;
  Freeing.FreeEach = true;
  EXPECT_EQ(L->EnumItems(TEnumItemsCallBack::Bind<&TRecorder::Visit>(&Freeing)), 5);
  EXPECT_TRUE(Keys(L.Get()).empty());
}

TEST(kxHashLists, ClearAndGetItemsWithoutAList) {
  TRef<THashList> L = MakeList(2);
  L->GetOrAdd(u"x")->Add(New<TList>());
  L->GetOrAdd(u"y");
  L->Clear(true);
  EXPECT_TRUE(Keys(L.Get()).empty());
  EXPECT_FALSE(L->Exists(u"x"));

  kxtest::StdOutCapture Out;
  kxtest::ExpectAssertions Expect;
  L->GetItems(nullptr);
  EXPECT_EQ(Expect.Count(), 1);
  EXPECT_NE(Out.Text().find(" at kxHashLists line:"), std::string::npos);
  EXPECT_EQ(L->CollectList, nullptr);
}
