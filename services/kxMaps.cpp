/*
 * Implements a map from byte strings to objects and an ordered string list, both searched through
 * hash chains kept as integers in their arrays. Map entries are linked as they are added, so
 * lookups leave the map unchanged. The list puts linking off: appends may just store the string,
 * and IDListIndexOf first brings the index up to date. Edits among linked strings discard the
 * index, and the next search rebuilds it.
 */
#include "services/kxMaps.h"

#include <utility>

#include "core/kxByteStringUtils.h"

namespace {

uint32_t KeyHash(const TByteString& Key) { return Key.HashIgnoreCase(0, Key.Length()); }

bool SameBytes(const TByteString& A, const TByteString& B, bool IgnoreCase) {
  return IgnoreCase ? A.CompareText(B, 0, B.Length()) == 0 : A.Equals(B, 0, B.Length());
}

// The first entry of the chain of Hash that Match accepts, 0 when none.
template <class F>
int32_t WalkMap(const TObjMap& Map, uint32_t Hash, F Match) {
  const size_t Len = Map.Items.size();
  if (Len < 3) return 0;
  // With 33 items the mask is 31, so hash 100 gives 100 AND 31 = 4 and the chain starts at
  // Items[5]; the + 1 skips the header.
  int32_t E = Map.Items[(Hash & uint32_t(Len - 2)) + 1].Head;
  while (E > 0 && !Match(Map.Items[size_t(E)])) E = Map.Items[size_t(E)].Next;
  return E;
}

// The key must already be stored, since the slot is computed from it. Linking at the front makes a
// later entry hide an earlier one with the same key.
void LinkEntry(std::vector<TObjMapItem>& Items, int32_t E) {
  const size_t Slot = (KeyHash(Items[size_t(E)].Key) & uint32_t(Items.size() - 2)) + 1;
  Items[size_t(E)].Next = Items[Slot].Head;
  Items[Slot].Head = E;
}

}  // namespace

int32_t ObjMapNewEntry(TObjMap& Map) {
  std::vector<TObjMapItem>& Items = Map.Items;
  if (Items.empty()) {
    Items.resize(33);
    Items[0].Head = 1;
    return 1;
  }
  const int32_t Used = Items[0].Head;
  if (Used == int32_t(Items.size()) - 1) {
    std::vector<TObjMapItem> Grown(Items.size() * 2 - 1);
    Grown[0].Head = Used;
    // Next and Head stay behind because they depend on the old mask. Relinking in ascending order
    // keeps the newest duplicate in front. A full 33 becomes 65, with mask 63.
    for (int32_t J = 1; J <= Used; ++J) {
      Grown[size_t(J)].Key = std::move(Items[size_t(J)].Key);
      Grown[size_t(J)].Object = Items[size_t(J)].Object;
    }
    for (int32_t J = 1; J <= Used; ++J) LinkEntry(Grown, J);
    Items.swap(Grown);
  }
  // The new entry is counted but not linked; the caller sets its key, then calls LinkEntry.
  return ++Items[0].Head;
}

void ObjMapAdd(TObjMap& Map, const TByteString& Key, TObject* Object) {
  const int32_t E = ObjMapNewEntry(Map);
  Map.Items[size_t(E)].Key = Key;
  Map.Items[size_t(E)].Object = Object;
  LinkEntry(Map.Items, E);
}

int32_t ObjMapIndexOf(const TObjMap& Map, const TByteString& Key, bool IgnoreCase) {
  return WalkMap(Map, KeyHash(Key), [&](const TObjMapItem& I) { return SameBytes(I.Key, Key, IgnoreCase); });
}

TObject* ObjMapGet(const TObjMap& Map, const TByteString& Key, bool IgnoreCase) {
  const int32_t E = ObjMapIndexOf(Map, Key, IgnoreCase);
  return E > 0 ? Map.Items[size_t(E)].Object : nullptr;
}

TObject* ObjMapFind(const TObjMap& Map, const UnicodeString& Key, bool IgnoreCase) {
  const int32_t N = int32_t(Key.size());
  const int32_t E = WalkMap(Map, HashUnicodeIgnoreCase(Key, 1, N), [&](const TObjMapItem& I) {
    return (IgnoreCase ? I.Key.CompareUnicodeText(Key, 1, N) : I.Key.CompareUnicode(Key, 1, N)) == 0;
  });
  return E > 0 ? Map.Items[size_t(E)].Object : nullptr;
}

TObject* ObjMapPut(TObjMap& Map, const TByteString& Key, TObject* Object, bool IgnoreCase) {
  const int32_t E = ObjMapIndexOf(Map, Key, IgnoreCase);
  // The stored key stays: putting ABC over abc with IgnoreCase changes only the object.
  if (E > 0) return std::exchange(Map.Items[size_t(E)].Object, Object);
  ObjMapAdd(Map, Key, Object);
  return nullptr;
}

int32_t ObjMapCount(const TObjMap& Map) { return Map.Items.empty() ? 0 : Map.Items[0].Head; }

void ObjMapClear(TObjMap& Map) { Map.Items = {}; }

void ObjMapFreeAll(TObjMap& Map) {
  const int32_t N = ObjMapCount(Map);
  for (int32_t E = 1; E <= N; ++E) Free(std::exchange(Map.Items[size_t(E)].Object, nullptr));
  ObjMapClear(Map);
}

// ---- TIDList ----

namespace {

int32_t Capacity(const TIDList& L) { return int32_t(L.Strings.size()); }

void DropIndex(TIDList& L) {
  L.Index = {};
  L.Hashed = 0;
}

// With capacity 8 and hash 21, the slot is 21 AND 7 = 5, whose head is Index[13]; string 3 is
// stored there as 4, because 0 ends a chain.
void LinkString(TIDList& L, int32_t I) {
  const int32_t Cap = Capacity(L);
  const size_t Slot = size_t(Cap) + (KeyHash(L.Strings[size_t(I)]) & uint32_t(Cap - 1));
  L.Index[size_t(I)] = L.Index[Slot];
  L.Index[Slot] = I + 1;
}

void BuildIndex(TIDList& L) {
  const int32_t Cap = Capacity(L);
  if (int32_t(L.Index.size()) < 2 * Cap) {
    L.Index.assign(size_t(2 * Cap), 0);
    L.Hashed = 0;
  }
  // Continues after the strings linked earlier. Empty ones get no link, as searches reject an
  // empty Str, but still count in Hashed.
  for (int32_t I = L.Hashed; I < L.Count; ++I)
    if (!L.Strings[size_t(I)].IsEmpty()) LinkString(L, I);
  L.Hashed = L.Count;
}

// A new position at the end (capacity 8 at first, doubled when full, which
// drops the index).
int32_t Grow(TIDList& L) {
  if (L.Strings.empty()) {
    L.Strings.resize(8);
  } else if (L.Count >= Capacity(L)) {
    L.Strings.resize(L.Strings.size() * 2);
    // Slot heads begin at Index[capacity] and the mask follows the capacity, so going from 8 to 16
    // invalidates both.
    DropIndex(L);
  }
  return L.Count++;
}

}  // namespace

void IDListInit(TIDList& List) { List = TIDList{}; }

int32_t IDListCount(const TIDList& List) { return List.Strings.empty() ? 0 : List.Count; }

// Among equal strings the highest position is found first, because linking runs upward and puts
// each string in front.
int32_t IDListIndexOf(TIDList& List, const TByteString& Str, bool IgnoreCase, bool Add) {
  if (Str.IsEmpty()) return -1;
  if (List.Strings.empty()) return Add ? IDListAdd(List, Str) : -1;
  BuildIndex(List);
  const int32_t Cap = Capacity(List);
  const uint32_t Hash = KeyHash(Str);
  for (int32_t Link = List.Index[size_t(Cap) + (Hash & uint32_t(Cap - 1))]; Link > 0;) {
    const int32_t I = Link - 1;
    if (I >= List.Count) {
      SYS_ASSERT(false, "", "kxMaps", 0);
      break;
    }
    if (SameBytes(List.Strings[size_t(I)], Str, IgnoreCase)) return I;
    Link = List.Index[size_t(I)];
  }
  if (!Add) return -1;
  const int32_t P = Grow(List);
  List.Strings[size_t(P)] = Str;
  // BuildIndex left Hashed at the old Count, so P can be linked directly, unless Grow doubled the
  // capacity and dropped the index.
  if (!List.Index.empty() && P == List.Hashed) {
    LinkString(List, P);
    ++List.Hashed;
  }
  return P;
}

int32_t IDListAdd(TIDList& List, const TByteString& Str) {
  const int32_t P = Grow(List);
  List.Strings[size_t(P)] = Str;
  return P;
}

bool IDListInsert(TIDList& List, int32_t Index, const TByteString& Str) {
  if (Index < 0 || Index > IDListCount(List)) return false;
  const int32_t Last = Grow(List);
  // Moves from the top down, so no string is overwritten before it has been shifted.
  for (int32_t I = Last; I > Index; --I) List.Strings[size_t(I)] = std::move(List.Strings[size_t(I - 1)]);
  List.Strings[size_t(Index)] = Str;
  if (Index < List.Hashed) DropIndex(List);
  return true;
}

bool IDListPut(TIDList& List, int32_t Index, const TByteString& Str) {
  if (Index < 0 || Index >= IDListCount(List)) return false;
  List.Strings[size_t(Index)] = Str;
  if (Index < List.Hashed) DropIndex(List);
  return true;
}

void IDListDelete(TIDList& List, int32_t Index) {
  if (Index < 0 || Index >= IDListCount(List)) return;
  --List.Count;
  for (int32_t I = Index; I < List.Count; ++I) List.Strings[size_t(I)] = std::move(List.Strings[size_t(I + 1)]);
  List.Strings[size_t(List.Count)] = TByteString();
  // When Index is at or past Hashed, only unlinked strings moved and Hashed still does not exceed
  // Count, so the index stays valid.
  if (Index < List.Hashed) DropIndex(List);
}
