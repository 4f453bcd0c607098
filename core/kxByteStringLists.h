#pragma once
// Small containers over byte strings (comma lists, line walking, string
// interning, byte-string lists, a parameter-list parser), and the index sorts
// they (and the scan-line rasteriser) sort with.
//
// Index sorts never touch the data: they see a collection only through a
// compare and an exchange callback over inclusive index ranges, and keep no
// state of their own. IntroSortItems partitions Hoare-style around a pivot
// index that follows its item, recurses into the left part under a depth
// budget of 32 (heap sort when it runs out), loops on the right part, and
// leaves ranges of at most 16 items to a selection sort (at most one exchange
// per item). ShakerSortItems is the stable choice for nearly sorted input.

#include <cstdint>
#include <span>
#include <vector>

#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/kxByteString.h"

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

// ---- byte-string containers ----

using TIntegerDynArray = std::vector<int32_t>;

// One text split at a separator byte, with typed readers of its fields.
// Separator positions are kept packed in Seps while there are at most five of
// them, all at positions 0 .. 62 (each as position + 1 in a 6-bit group, group
// k in bits 6k .. 6k + 5, bit 31 set), so short texts allocate nothing of their
// own; otherwise Seps counts the positions held in Positions. Field i runs from
// just after separator i - 1 up to separator i; n separators make n + 1
// fields, and an empty text has none.
struct TCommaList {
  TByteString Text;
  int32_t Seps = 0;
  TIntegerDynArray Positions;  // ascending; its length is the capacity (8, then doubling)

  // Sets the text and records every byte equal to Sep.
  void Init(const TByteString& AText, uint8_t Sep);
  // Start counts as a separator and the scan begins after it; a Start at or
  // past the end records nothing, a negative one is the plain Init.
  void Init(const TByteString& AText, uint8_t Sep, int32_t Start);
  void InitUnicode(const UnicodeString& S, uint8_t Sep);
  void Clear();
  // Records one more separator position (ascending order is the caller's).
  void AddSeparator(int32_t Pos);
  // 0 for an empty text, else the separators + 1.
  int32_t Count() const;
  // The position of separator I, -1 when there is none.
  int32_t SeparatorPos(int32_t I) const;
  // Start and Len of field Index; true when the field has bytes. A missing
  // field gives Len 0 and Start 0 (Index below 0) or the text's length.
  bool GetField(int32_t Index, int32_t& Start, int32_t& Len) const;
  UnicodeString GetUnicode(int32_t Index) const;
  UnicodeString GetUnicode(int32_t Index, const UnicodeString& Default) const;
  // The field (sharing the text's array when it is the whole text), or
  // EmptyByteString when the field is empty or missing.
  TByteString GetByteString(int32_t Index) const;
  int32_t GetIntDef(int32_t Index, int32_t Default) const;
  double GetFloatDef(int32_t Index, double Default) const;
  // "0" false, "1" true, anything else Default.
  bool GetBoolDef(int32_t Index, bool Default) const;

 private:
  int32_t SeparatorCount() const;
};

// Line walking over CR, LF, CR LF and LF CR line ends. A walk visits
// (0, Len) from FindLineEnd and then every line NextLine moves to:
//   if (FindLineEnd(T, 0, Len)) { Pos = 0; do Visit(Pos, Len); while (NextLine(T, Pos, Len)); }
// so a text ending in a line break has a last, empty line.

// Len := the bytes from Pos up to the first CR or LF or the end; false (Len 0)
// when Pos is negative or at or past the end.
bool FindLineEnd(const TByteString& Text, int32_t Pos, int32_t& Len);
// Moves from the line (Pos, Len) past its line break to the next line; false
// when the line ended the text (Pos then stays at its end, Len 0).
bool NextLine(const TByteString& Text, int32_t& Pos, int32_t& Len);
// Replaces field N (0-based, fields split at Sep) with Value, adding separators
// when the text has fewer fields. False only for N below 0 (or a result
// longer than a byte string can be).
bool SetDelimitedField(TByteString& Text, int32_t N, const TByteString& Value, uint8_t Sep);

struct TInternItem {
  TByteString Text;
  int32_t Next = 0;  // 1-based next item of the same bucket, 0 at the end
};
using TInternItemArray = std::vector<TInternItem>;

// One stored copy of each distinct text, found alike from a UTF-16 range, a
// byte span or a TByteString range without converting: the three lookups hash
// with HashUnicode, HashUTF8 and TByteString.Hash, which agree for the same
// text. The buckets always number as many as the item capacity (64 at the
// first text, then doubling), so chains stay short without a load factor.
// Ranges follow TByteString's rules; UTF-16 ranges are 1-based.
class TStringIntern {
 public:
  int32_t Count() const { return FItems.empty() ? 0 : FCount; }
  void Clear();
  // The text of item Index (the caller keeps Index below Count).
  const TByteString& Item(int32_t Index) const { return FItems[size_t(Index)].Text; }

  int32_t IndexOfUnicode(const UnicodeString& S, int32_t Index, int32_t Count) const;
  int32_t IndexOfUnicodeHash(const UnicodeString& S, int32_t Index, int32_t Count, uint32_t Hash) const;
  TByteString InternUnicode(const UnicodeString& S, int32_t Index, int32_t Count);
  int32_t AddUnicode(const UnicodeString& S, int32_t Index, int32_t Count);

  // Equal by code points, so the 4-byte and the surrogate forms match.
  int32_t IndexOfBytes(std::span<const uint8_t> B, int32_t Index, int32_t Count) const;
  int32_t IndexOfBytesHash(std::span<const uint8_t> B, int32_t Index, int32_t Count, uint32_t Hash) const;
  TByteString InternBytes(std::span<const uint8_t> B, int32_t Index, int32_t Count);
  int32_t AddBytes(std::span<const uint8_t> B, int32_t Index, int32_t Count);

  // Equal byte for byte.
  int32_t IndexOf(const TByteString& S, int32_t Index, int32_t Count) const;
  int32_t IndexOfHash(const TByteString& S, int32_t Index, int32_t Count, uint32_t Hash) const;
  // The whole text is stored sharing its array, a part as a copy.
  TByteString Intern(const TByteString& S, int32_t Index, int32_t Count);
  int32_t Add(const TByteString& S, int32_t Index, int32_t Count);

  // Files Text under Hash (which must be Text's TByteString.Hash); its index.
  int32_t AddWithHash(const TByteString& Text, uint32_t Hash);
  // With fewer than N texts stored: buckets and item capacity become the
  // smallest power of two of at least 16 and N. The bucket count.
  int32_t ReserveBuckets(int32_t N);

 private:
  // Empties the buckets and files every stored text again, in item order.
  void Rehash(int32_t Capacity);

  TInternItemArray FItems;   // its length is the item capacity
  TIntegerDynArray FBuckets;  // 1-based chain heads, 0 for an empty bucket
  int32_t FCount = 0;
};

// A growable list of texts (16 slots at first, then doubling); the slots from
// Count on are spare. A copy is a copy of the items.
struct TByteStringList {
  TByteStringArray Items;  // its length is the capacity
  int32_t FCount = 0;      // counts as 0 while Items is empty

  void Clear();
  int32_t Count() const { return Items.empty() ? 0 : FCount; }
  int32_t Add(const TByteString& S);
  // Index 0 .. Count: inserts there; false otherwise.
  bool Insert(int32_t Index, const TByteString& S);
  // Removes and returns the text at Index; the empty text out of range.
  TByteString Extract(int32_t Index);
  // Removes the empty texts, keeping the order; the number removed.
  int32_t Pack();
  // The first text equal byte for byte, or -1.
  int32_t IndexOf(const TByteString& S) const;
  int32_t GetIntDef(int32_t Index, int32_t Default) const;
  double GetFloatDef(int32_t Index, double Default) const;
  // N texts (new slots empty, dropped ones released).
  void SetCount(int32_t N);
  // The index of a new last slot.
  int32_t NewSlot();
};

// A TByteStringList inside a counted object, sortable through the index sorts.
class TByteStringListClass : public TRefObject {
  KX_CLASS(TByteStringListClass, TRefObject)
 public:
  void Dispose() override;
  // Takes over the items of L.
  void SetList(const TByteStringList& L);
  // The text at Index, the empty text out of range.
  TByteString Get(int32_t Index) const;
  int32_t Count() const { return List.Count(); }
  int32_t Add(const TByteString& S) { return List.Add(S); }
  bool Insert(int32_t Index, const TByteString& S) { return List.Insert(Index, S); }
  TByteString Extract(int32_t Index) { return List.Extract(Index); }
  int32_t IndexOf(const TByteString& S) const { return List.IndexOf(S); }
  // IntroSortItems over First .. Last (clamped to the list) with Compare, or
  // with CompareItems when Compare is empty.
  void Sort(TCompareItemsFunc Compare, int32_t First, int32_t Last);
  // TByteString.Compare of the two whole texts (code-point order).
  int32_t CompareItems(int32_t i1, int32_t i2);
  void ExchangeItems(int32_t i1, int32_t i2);

  TByteStringList List;
};

// Reads "name Sep value Sep2 ..." parameter texts into value slots by the
// names' ids. Names match ignoring case and must come in the order they were
// added (one name may repeat); blanks are bytes up to 32.
struct TPListParser {
  TByteStringList Names;  // UTF-8, in the order added
  TIntegerDynArray Ids;   // empty while every id equals its name's index

  // Ids must ascend strictly; the name's UTF-8 form is appended.
  void AddName(const UnicodeString& Name, int32_t Id);
  // Fills Values (one slot per id, all cleared first) and returns the number of
  // pairs read, or -(s + 1) for a name at s that is unknown (or out of order)
  // or has no Sep after it.
  int32_t Parse(TByteStringList& Values, const TByteString& Text, uint8_t Sep, uint8_t Sep2) const;

 private:
  int32_t LastId() const;
};
