#pragma once
// A small chained hash table of text keys whose entries are object lists.
//
// THashList owns an array of buckets, each made on first need; a bucket
// (THashItem) holds a doubly linked chain of key items (TKeyItem) in insertion
// order, and a key item is itself a TList of objects. The table remembers its
// last lookup (key, bucket, item), found or not, so a test followed by a fetch
// of the same key searches once. Key items link themselves into their bucket
// when constructed and unlink (resetting that cache) when freed.
//
// Invariants: every key item is in exactly one chain; First has no Prev, Last
// has no Next; LastItem, when set, belongs to LastBucket.

#include <cstdint>
#include <vector>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxLists.h"

class THashList;
class THashItem;
class TKeyItem;

using TEnumItemsCallBack = TMethod<void(THashList* Sender, TKeyItem* AKeyItem, bool& Cancel)>;

class THashList : public TRefObject {
  KX_CLASS(THashList, TRefObject)
 public:
  std::vector<THashItem*> Buckets;  // nil until the bucket is first needed
  UnicodeString LastKey;
  THashItem* LastBucket = nullptr;
  TKeyItem* LastItem = nullptr;
  TList* CollectList = nullptr;  // set only while GetItems runs

  // BucketCount slots (at least 1), all empty.
  void Create(int32_t BucketCount);
  // Frees the buckets from the last to the first.
  void Dispose() override;
  // The ELF hash of the low byte of each code unit (below 2^28).
  virtual uint32_t HashKey(const UnicodeString& Key);
  // The bucket at Hash mod the bucket count, made when empty.
  virtual THashItem* GetBucket(uint32_t Hash);
  // A new key item of Bucket (subclasses make their own item class).
  virtual TKeyItem* CreateKeyItem(THashItem* Bucket, const UnicodeString& Key);
  // Forgets the last lookup when Item is its answer.
  virtual void ResetCache(TKeyItem* Item);
  // Exact equality of the code units.
  virtual bool SameKey(const UnicodeString& A, const UnicodeString& B);
  virtual bool Exists(const UnicodeString& Key);
  // The item of Key, made when missing.
  virtual TKeyItem* GetOrAdd(const UnicodeString& Key);
  virtual TKeyItem* GetOrAddEx(const UnicodeString& Key, bool& Added);
  virtual bool Find(const UnicodeString& Key, TKeyItem*& Item);

  // Frees the item of Key (its objects released first when ClearObjects);
  // true when there was one.
  bool Remove(const UnicodeString& Key, bool ClearObjects = false);
  // Frees every key item, bucket by bucket from the last.
  void Clear(bool ClearObjects);
  // Calls Callback for every item, buckets from the last, each chain from
  // First; the callback may free the item it is given, and stops the walk by
  // setting Cancel. The number of calls; 0 without a callback.
  int32_t EnumItems(TEnumItemsCallBack Callback);
  // Adds every key item to List in EnumItems order; List must be given.
  void GetItems(TList* List);
  int32_t GetBucketCount() const { return int32_t(Buckets.size()); }

 private:
  void Lookup(const UnicodeString& Key);
  void CollectItem(THashList* Sender, TKeyItem* Item, bool& Cancel);
};

// One bucket: the ends of its chain.
class THashItem : public TRefObject {
  KX_CLASS(THashItem, TRefObject)
 public:
  THashList* Owner = nullptr;
  TKeyItem* First = nullptr;
  TKeyItem* Last = nullptr;

  void Create(THashList* AOwner);
  // Frees its key items first.
  void Dispose() override;
};

class TKeyItem : public TList {
  KX_CLASS(TKeyItem, TList)
 public:
  THashItem* Bucket = nullptr;
  TKeyItem* Prev = nullptr;
  TKeyItem* Next = nullptr;
  UnicodeString Key;

  void Create(THashItem* ABucket, const UnicodeString& AKey);
  // Appends the item at the end of its bucket's chain.
  void AfterConstruction() override;
  // Unlinks the item from its bucket and resets the owning list's cache.
  void BeforeDestruction() override;
  THashList* GetHashList() const { return Bucket ? Bucket->Owner : nullptr; }
};
