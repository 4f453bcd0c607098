/*
 * Checks two containers keyed by byte strings: a map from keys to objects and a list that gives
 * each string an index. The map tests follow its growth, duplicate keys, lookups with UTF-16 keys
 * and the freeing of its objects. The list test is one long sequence in which each step relies on
 * the contents left by the one before, so inserting or moving a step shifts the indices expected
 * later.
 */
#include "services/kxMaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/kxLists.h"
#include "tests/TestSupport.h"

namespace {

TByteString B(std::string_view S) { return TByteString::FromString(S); }

// Distinct object references that the maps never look through.
std::vector<TObject*> Objects(int N) {
  // The addresses serve as object references and point at no real object, so they may be compared
  // but never used or freed. N must not exceed the pool's 100 bytes; being static, the pool keeps
  // them valid after the return.
  static char Pool[100];
  std::vector<TObject*> R;
  for (int I = 0; I < N; ++I) R.push_back(reinterpret_cast<TObject*>(&Pool[I]));
  return R;
}

}  // namespace

TEST(kxMaps, ObjMapGrowsAndFindsEveryKey) {
  TObjMap M;
  EXPECT_EQ(ObjMapCount(M), 0);
  EXPECT_EQ(ObjMapGet(M, B("x"), true), nullptr);
  const std::vector<TObject*> O = Objects(70);
  ObjMapAdd(M, B("key0"), O[0]);
  // Entry 0 holds no pair, so 33 entries have room for 32. Growth doubles that room: 64 pairs in
  // 65 entries, then 128 in 129.
  EXPECT_EQ(M.Items.size(), 33u);
  for (int I = 1; I < 32; ++I) ObjMapAdd(M, B("key" + std::to_string(I)), O[size_t(I)]);
  EXPECT_EQ(M.Items.size(), 33u);  // 32 pairs fill entries 1 .. 32
  ObjMapAdd(M, B("key32"), O[32]);  // the 33rd
  EXPECT_EQ(M.Items.size(), 65u);
  for (int I = 33; I < 70; ++I) ObjMapAdd(M, B("key" + std::to_string(I)), O[size_t(I)]);
  EXPECT_EQ(M.Items.size(), 129u);
  EXPECT_EQ(ObjMapCount(M), 70);
  for (int I = 0; I < 70; ++I) {
    const std::string K = "KEY" + std::to_string(I);
    EXPECT_EQ(ObjMapGet(M, B(K), true), O[size_t(I)]) << K;
    EXPECT_EQ(ObjMapGet(M, B(K), false), nullptr) << K;
    // Pairs keep the order in which they were added, and the first sits at entry 1, hence I + 1.
    EXPECT_EQ(ObjMapIndexOf(M, B("key" + std::to_string(I)), false), I + 1);
  }
  // Clearing drops the pairs without freeing the objects, which are bare pool addresses here.
  ObjMapClear(M);
  EXPECT_EQ(ObjMapCount(M), 0);
  EXPECT_TRUE(M.Items.empty());
}

TEST(kxMaps, DuplicatesAndPut) {
  TObjMap M;
  const std::vector<TObject*> O = Objects(3);
  ObjMapAdd(M, B("k"), O[0]);
  // Adding does not look for the key first, so the older pair stays in the map, hidden behind the
  // newer one.
  ObjMapAdd(M, B("k"), O[1]);
  EXPECT_EQ(ObjMapCount(M), 2);
  EXPECT_EQ(ObjMapGet(M, B("k"), false), O[1]);  // the newer one
  // Put replaces the object of the pair a lookup would find and returns the old one. When no key
  // matches it adds a pair and returns nil.
  EXPECT_EQ(ObjMapPut(M, B("K"), O[2], true), O[1]);
  EXPECT_EQ(ObjMapGet(M, B("k"), false), O[2]);
  EXPECT_EQ(ObjMapPut(M, B("new"), O[0], false), nullptr);
  EXPECT_EQ(ObjMapCount(M), 3);
  EXPECT_EQ(ObjMapPut(M, B("NEW"), O[1], false), nullptr);  // exact: another entry
  EXPECT_EQ(ObjMapCount(M), 4);
}

TEST(kxMaps, Utf16KeysMatchUtf8KeysOfOtherCaseOnlyIgnoringCase) {
  TObjMap M;
  const std::vector<TObject*> O = Objects(4);
  ObjMapAdd(M, B("Button"), O[0]);
  ObjMapAdd(M, B("\xC3\x84rger"), O[1]);                   // Ärger
  ObjMapAdd(M, B("\xF0\x90\x90\x80x"), O[2]);              // U+10400 (Deseret), 4-byte form
  ObjMapAdd(M, B("\xED\xA0\x81\xED\xB0\xA8y"), O[3]);      // U+10428, surrogate form
  // The last two keys store their first character in different byte forms, yet a UTF-16 key has to
  // find both. Ignoring case, U+10400 and U+10428 are equal, so the endings "x" and "y" keep the
  // two entries apart.
  struct {
    UnicodeString Key;
    TObject* Caseless;
    TObject* Exact;
  } Cases[] = {
      {u"button", O[0], nullptr},        {u"Button", O[0], O[0]},
      {u"\u00E4RGER", O[1], nullptr},    {u"\u00C4rger", O[1], O[1]},
      {u"\U00010428X", O[2], nullptr},   {u"\U00010400x", O[2], O[2]},
      {u"\U00010400Y", O[3], nullptr},   {u"\U00010428y", O[3], O[3]},
      {u"missing", nullptr, nullptr},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(ObjMapFind(M, C.Key, true), C.Caseless);
    EXPECT_EQ(ObjMapFind(M, C.Key, false), C.Exact);
  }
}

TEST(kxMaps, FreeAllFreesTheObjects) {
  TObjMap M;
  ObjMapAdd(M, B("a"), New<TList>());
  ObjMapAdd(M, B("b"), New<TList>());
  // A pair without an object must not disturb the freeing.
  ObjMapAdd(M, B("c"), nullptr);
  ObjMapFreeAll(M);  // the leak check after the test proves they went
  EXPECT_EQ(ObjMapCount(M), 0);
}

TEST(kxMaps, IDList) {
  TIDList L;
  IDListInit(L);
  EXPECT_EQ(IDListCount(L), 0);
  EXPECT_EQ(IDListIndexOf(L, B("a"), false, false), -1);
  // The last argument asks for a missing string to be added, which gives the new index 0. The
  // repeated call finds it there instead of adding it twice, and an empty string is refused with
  // -1.
  EXPECT_EQ(IDListIndexOf(L, B("a"), false, true), 0);
  EXPECT_EQ(IDListIndexOf(L, B("a"), false, true), 0);
  EXPECT_EQ(IDListIndexOf(L, B(""), false, true), -1);
  EXPECT_EQ(IDListCount(L), 1);
  auto Numbered = [](const char* Prefix, int I) { return B(std::string(Prefix).append(std::to_string(I))); };
  for (int I = 1; I < 20; ++I) EXPECT_EQ(IDListIndexOf(L, Numbered("s", I), false, true), I);
  // Strings is longer than the list: 20 strings are in use, and the rest of the 32 is spare room.
  EXPECT_EQ(L.Strings.size(), 32u);
  for (int I = 1; I < 20; ++I) EXPECT_EQ(IDListIndexOf(L, Numbered("S", I), true, false), I);
  EXPECT_EQ(IDListIndexOf(L, B("S5"), false, false), -1);

  // Changes below the indexed part drop the index; the next lookup rebuilds it.
  EXPECT_TRUE(IDListInsert(L, 0, B("first")));
  EXPECT_TRUE(L.Index.empty());
  EXPECT_EQ(IDListIndexOf(L, B("a"), false, false), 1);
  EXPECT_EQ(IDListIndexOf(L, B("first"), false, false), 0);
  // Index 1 holds "a" since the insertion, so replacing it must make "a" unknown and "b" known.
  EXPECT_TRUE(IDListPut(L, 1, B("b")));
  EXPECT_EQ(IDListIndexOf(L, B("a"), false, false), -1);
  EXPECT_EQ(IDListIndexOf(L, B("b"), false, false), 1);
  IDListDelete(L, 0);
  EXPECT_EQ(IDListIndexOf(L, B("b"), false, false), 0);
  // After the strings have moved down, the slot they vacated must not keep a copy of the last one.
  EXPECT_TRUE(L.Strings[size_t(IDListCount(L))].IsEmpty());
  IDListDelete(L, -1);
  IDListDelete(L, IDListCount(L));

  const int32_t N = IDListCount(L);
  EXPECT_TRUE(IDListInsert(L, N, B("end")));  // at Count: appends
  EXPECT_FALSE(IDListInsert(L, N + 2, B("x")));  // Count + 1
  EXPECT_FALSE(IDListInsert(L, -1, B("x")));
  EXPECT_FALSE(IDListPut(L, N + 1, B("x")));
  EXPECT_EQ(IDListIndexOf(L, B("END"), true, false), N);
  // Unlike a lookup that adds, this one appends a second "end" although the string is already
  // there.
  EXPECT_EQ(IDListAdd(L, B("end")), N + 1);
  EXPECT_EQ(IDListIndexOf(L, B("end"), false, false), N + 1);  // chains start at the latest
}
