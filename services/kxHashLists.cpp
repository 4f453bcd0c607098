/*
 * Builds every keyed operation on one private lookup: testing, fetching, adding and removing each
 * call Lookup, which hashes the key, picks the bucket, walks its chain and leaves the answer in
 * LastBucket and LastItem. The table's methods never edit a chain themselves. Key items do that
 * from their construction and destruction hooks, so freeing an item also unlinks it and clears a
 * cache that names it. Nothing here locks, and even a plain existence test writes the cache.
 */
#include "services/kxHashLists.h"

// ---- THashList ----

void THashList::Create(int32_t BucketCount) {
  TRefObject::Create();
  Buckets.assign(size_t(BucketCount > 0 ? BucketCount : 1), nullptr);
}

void THashList::Dispose() {
  // Freed items reach back through Owner to reset the cache, so the buckets must go while this
  // list is still intact.
  for (size_t I = Buckets.size(); I-- > 0;) {
    Free(Buckets[I]);
    Buckets[I] = nullptr;
  }
  Buckets.clear();
  // A remembered miss has no item whose freeing would reset it, so LastBucket can still name a
  // freed bucket at this point.
  LastBucket = nullptr;
  LastItem = nullptr;
  TRefObject::Dispose();
}

uint32_t THashList::HashKey(const UnicodeString& Key) {
  uint32_t H = 0;
  for (char16_t C : Key) {
    // For "ab" H is 0x61, then 0x610 + 0x62 = 0x672. Only the low byte counts, so U+0161 hashes
    // like "a" and SameKey has to tell them apart.
    H = (H << 4) + (uint32_t(C) & 0xFF);
    const uint32_t G = H & 0xF0000000u;
    if (G != 0) H = (H ^ (G >> 24)) & 0x0FFFFFFFu;
  }
  return H;
}

THashItem* THashList::GetBucket(uint32_t Hash) {
  THashItem*& Slot = Buckets[Hash % uint32_t(Buckets.size())];
  if (!Slot) Slot = New<THashItem>(this);
  return Slot;
}

TKeyItem* THashList::CreateKeyItem(THashItem* Bucket, const UnicodeString& Key) {
  return New<TKeyItem>(Bucket, Key);
}

void THashList::ResetCache(TKeyItem* Item) {
  if (Item != LastItem) return;
  LastItem = nullptr;
  LastBucket = nullptr;
  LastKey.clear();
}

bool THashList::SameKey(const UnicodeString& A, const UnicodeString& B) { return A == B; }

void THashList::Lookup(const UnicodeString& Key) {
  // Testing LastBucket instead of LastItem lets a miss be answered from the cache too. A new item
  // must therefore come in through GetOrAddEx, which overwrites the remembered miss.
  if (LastBucket && Key == LastKey) return;
  LastKey = Key;
  LastBucket = GetBucket(HashKey(LastKey));
  LastItem = LastBucket->First;
  while (LastItem && !SameKey(LastItem->Key, Key)) LastItem = LastItem->Next;
}

bool THashList::Exists(const UnicodeString& Key) {
  Lookup(Key);
  return LastItem != nullptr;
}

TKeyItem* THashList::GetOrAdd(const UnicodeString& Key) {
  bool Added;
  return GetOrAddEx(Key, Added);
}

TKeyItem* THashList::GetOrAddEx(const UnicodeString& Key, bool& Added) {
  Lookup(Key);
  Added = LastItem == nullptr;
  if (Added) LastItem = CreateKeyItem(LastBucket, Key);
  return LastItem;
}

bool THashList::Find(const UnicodeString& Key, TKeyItem*& Item) {
  Lookup(Key);
  Item = LastItem;
  return Item != nullptr;
}

bool THashList::Remove(const UnicodeString& Key, bool ClearObjects) {
  Lookup(Key);
  TKeyItem* Item = LastItem;
  if (!Item) return false;
  if (ClearObjects) Item->Clear();
  Free(Item);
  return true;
}

void THashList::Clear(bool ClearObjects) {
  // The buckets themselves stay allocated, so a remembered miss keeps a valid LastBucket.
  for (size_t B = Buckets.size(); B-- > 0;) {
    THashItem* Bucket = Buckets[B];
    if (!Bucket) continue;
    for (TKeyItem* I = Bucket->First; I;) {
      TKeyItem* Next = I->Next;
      if (ClearObjects) I->Clear();
      Free(I);
      I = Next;
    }
  }
}

int32_t THashList::EnumItems(TEnumItemsCallBack Callback) {
  if (!Callback) return 0;
  int32_t Calls = 0;
  for (size_t B = Buckets.size(); B-- > 0;) {
    THashItem* Bucket = Buckets[B];
    if (!Bucket) continue;
    for (TKeyItem* I = Bucket->First; I;) {
      TKeyItem* Next = I->Next;  // the callback may free I
      bool Cancel = false;
      // Counted before the call, so a walk cancelled by its third call returns 3.
      ++Calls;
      Callback(this, I, Cancel);
      if (Cancel) return Calls;
      I = Next;
    }
  }
  return Calls;
}

void THashList::CollectItem(THashList*, TKeyItem* Item, bool&) { CollectList->Add(Item); }

void THashList::GetItems(TList* List) {
  SYS_ASSERT(List, "", "kxHashLists", 0);
  if (!List) return;
  // The callback carries no argument for the target list, so it travels in this field, and one
  // table can run only one GetItems at a time.
  CollectList = List;
  try {
    EnumItems(TEnumItemsCallBack::Bind<&THashList::CollectItem>(this));
  } catch (...) {
    CollectList = nullptr;
    throw;
  }
  CollectList = nullptr;
}

// ---- THashItem ----

void THashItem::Create(THashList* AOwner) {
  TRefObject::Create();
  Owner = AOwner;
}

void THashItem::Dispose() {
  for (TKeyItem* I = First; I;) {
    TKeyItem* Next = I->Next;
    Free(I);
    I = Next;
  }
  First = nullptr;
  Last = nullptr;
  TRefObject::Dispose();
}

// ---- TKeyItem ----

void TKeyItem::Create(THashItem* ABucket, const UnicodeString& AKey) {
  TList::Create();
  // Must be set here, because AfterConstruction links the item through it.
  Bucket = ABucket;
  Key = AKey;
}

void TKeyItem::AfterConstruction() {
  TList::AfterConstruction();
  SYS_ASSERT(Bucket, "", "kxHashLists", 0);
  if (!Bucket) return;
  Prev = Bucket->Last;
  Next = nullptr;
  if (Prev) Prev->Next = this;
  else Bucket->First = this;
  Bucket->Last = this;
}

void TKeyItem::BeforeDestruction() {
  TList::BeforeDestruction();
  SYS_ASSERT(Bucket, "", "kxHashLists", 0);
  if (!Bucket) return;
  if (Prev) {
    Prev->Next = Next;
  } else {
    SYS_ASSERT(Bucket->First == this, "", "kxHashLists", 0);
    // An item without Prev that is not First was not linked as expected; the test keeps it from
    // cutting off the real chain.
    if (Bucket->First == this) Bucket->First = Next;
  }
  if (Next) {
    Next->Prev = Prev;
  } else {
    SYS_ASSERT(Bucket->Last == this, "", "kxHashLists", 0);
    if (Bucket->Last == this) Bucket->Last = Prev;
  }
  // Without this the next lookup of the same key would return the freed item.
  if (THashList* L = Bucket->Owner; L && L->LastItem == this) L->ResetCache(this);
  Bucket = nullptr;
  Prev = nullptr;
  Next = nullptr;
}
