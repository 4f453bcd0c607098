#pragma once
// Two small hash containers keyed by UTF-8 byte strings, with their chains in
// integer arrays instead of linked nodes. Both hash without regard to case
// (the hash of a UTF-16 key equals that of its UTF-8 form), so one table
// serves exact and case-insensitive lookups.
//
// TObjMap: Items[0] is a header whose Head holds the number of entries in
// use; entries 1 .. count hold the pairs in the order of adding and double as
// the hash slots: the chain of hash h starts at Items[(h AND (length - 2)) +
// 1].Head and runs through Next (0 ends it). The length is 0 or 2^k + 1 with
// k >= 5, so length - 2 is a mask.
//
// TIDList: strings in order, with an index built lazily: Index[i] (i below
// the capacity) links string i to the next string of its slot (number + 1, 0
// at the end), Index[capacity + s] is the head of slot s. The first Hashed
// strings are linked; a change below Hashed drops the index.

#include <cstdint>
#include <vector>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxByteString.h"

struct TObjMapItem {
  TByteString Key;
  TObject* Object = nullptr;  // not owned
  int32_t Next = 0;
  int32_t Head = 0;
};

struct TObjMap {
  std::vector<TObjMapItem> Items;
};

// Adds the pair as a new entry at the head of its chain (no check for an existing key).
void ObjMapAdd(TObjMap& Map, const TByteString& Key, TObject* Object);
// The entry of Key (the last one added), 0 when absent. IgnoreCase compares by
// Unicode folding, otherwise byte for byte.
int32_t ObjMapIndexOf(const TObjMap& Map, const TByteString& Key, bool IgnoreCase);
TObject* ObjMapGet(const TObjMap& Map, const TByteString& Key, bool IgnoreCase);
// The same for a UTF-16 key, without converting it.
TObject* ObjMapFind(const TObjMap& Map, const UnicodeString& Key, bool IgnoreCase);
// Replaces the object of an existing entry and answers the old one; else adds
// the pair and answers nil.
TObject* ObjMapPut(TObjMap& Map, const TByteString& Key, TObject* Object, bool IgnoreCase);
int32_t ObjMapCount(const TObjMap& Map);
// Empties the map; the objects are not freed.
void ObjMapClear(TObjMap& Map);
// Frees the object of every entry, then empties the map.
void ObjMapFreeAll(TObjMap& Map);
// The number of a new entry: 33 entries at first, doubled (2 * length - 1)
// and rehashed when every entry is in use.
int32_t ObjMapNewEntry(TObjMap& Map);

struct TIDList {
  int32_t Count = 0;
  TByteStringArray Strings;    // its length is the capacity (8, then doubled)
  std::vector<int32_t> Index;  // 2 * capacity long, or empty
  int32_t Hashed = 0;          // strings from the start linked into Index
};

void IDListInit(TIDList& List);
int32_t IDListCount(const TIDList& List);
// The position of Str, or -1; with Add a missing Str is appended and its
// position answered. An empty Str answers -1.
int32_t IDListIndexOf(TIDList& List, const TByteString& Str, bool IgnoreCase, bool Add);
// Appends Str without looking for it; its position.
int32_t IDListAdd(TIDList& List, const TByteString& Str);
// Inserts Str at Index (0 .. Count); false for any other Index.
bool IDListInsert(TIDList& List, int32_t Index, const TByteString& Str);
// Replaces the string at Index (0 .. Count - 1); false otherwise.
bool IDListPut(TIDList& List, int32_t Index, const TByteString& Str);
// Removes the string at Index (0 .. Count - 1); other indexes do nothing.
void IDListDelete(TIDList& List, int32_t Index);
