#include "core/kxByteStringLists.h"

#include <algorithm>
#include <utility>

#include "core/kxByteStringUtils.h"

// ---- index sorts ----
//
// IntroSortItems makes the same exchanges, in the same order, as
// QuickSortItems with its selection-sort leaves, so equal items end in the
// same places, but it partitions large ranges in blocks. For a consistent
// three-way compare a partition pairs the k-th item from the left that does
// not sort before the pivot item with the k-th item from the right that does
// not sort after it, for as long as the two scans have not met; which items
// those are follows from comparing each item with the pivot item alone. So a
// block of items is compared at a time, the answers only counted (no branch
// on each answer, which the processor could not predict), the pairs exchanged
// in order, and the plain scans finish where the blocks would meet.
//
// The scans also stop at the range's ends. A consistent compare never needs
// that (an item that does not sort before the pivot, or after it, always lies
// ahead of each scan), but an inconsistent one (random answers, say) would
// otherwise run them out of the range; with the stops every index passed to
// the callbacks stays within First .. Last, and every partition moves First on.

namespace {

// The items as the callbacks show them; a copy per routine keeps the two
// methods in registers across the calls.
struct TCallbackItems {
  TSortMethods M;
  int32_t Compare(int32_t A, int32_t B) const { return M.Compare(A, B); }
  void Exchange(int32_t A, int32_t B) const { M.Exchange(A, B); }
};

// The partition loop from a state it passes through: I and J where the scans
// go on, P the pivot item's place.
void PartitionFrom(const TCallbackItems Items, int32_t First, int32_t Last, int32_t& I, int32_t& J, int32_t& P) {
  do {
    while (Items.Compare(I, P) < 0 && I < Last) ++I;
    while (Items.Compare(J, P) > 0 && J > First) --J;
    if (I <= J) {
      if (I == P)
        P = J;
      else if (J == P)
        P = I;
      Items.Exchange(I, J);
      ++I;
      --J;
    }
  } while (I <= J);
}

// Blocks of this many items are compared with the pivot item at a time.
constexpr int32_t Block = 64;

// The same partition for a range of at least 2 * Block items, block by block;
// I, J and P come out as the plain loop leaves them.
void PartitionInBlocks(const TCallbackItems Items, int32_t First, int32_t Last, int32_t& I, int32_t& J, int32_t& P) {
  uint8_t LeftAt[Block], RightAt[Block];  // offsets in the block of the items to exchange
  int32_t LeftNext = First, RightNext = Last;  // LeftNext .. RightNext: not compared yet
  int32_t LeftBase = First, RightBase = Last;
  int32_t LeftCount = 0, LeftTaken = 0, RightCount = 0, RightTaken = 0;
  for (;;) {
    if (LeftTaken == LeftCount) {
      if (RightNext - LeftNext + 1 < Block) break;
      LeftBase = LeftNext;
      LeftCount = LeftTaken = 0;
#pragma GCC unroll 8
      for (int32_t K = 0; K < Block; ++K) {
        LeftAt[LeftCount] = uint8_t(K);
        LeftCount += Items.Compare(LeftBase + K, P) >= 0;
      }
      LeftNext += Block;
    }
    if (RightTaken == RightCount) {
      if (RightNext - LeftNext + 1 < Block) break;
      RightBase = RightNext;
      RightCount = RightTaken = 0;
#pragma GCC unroll 8
      for (int32_t K = 0; K < Block; ++K) {
        RightAt[RightCount] = uint8_t(K);
        RightCount += Items.Compare(RightBase - K, P) <= 0;
      }
      RightNext -= Block;
    }
    const int32_t Pairs = std::min(LeftCount - LeftTaken, RightCount - RightTaken);
    for (int32_t K = 0; K < Pairs; ++K) {
      const int32_t L = LeftBase + LeftAt[LeftTaken + K], R = RightBase - RightAt[RightTaken + K];
      if (L == P)
        P = R;
      else if (R == P)
        P = L;
      Items.Exchange(L, R);
    }
    LeftTaken += Pairs;
    RightTaken += Pairs;
  }
  // The scans go on from the next item to exchange on each side, or else from
  // the first item not compared yet: the items passed over all sort before
  // (on the left) or after (on the right) the pivot item.
  I = LeftTaken < LeftCount ? LeftBase + LeftAt[LeftTaken] : LeftNext;
  J = RightTaken < RightCount ? RightBase - RightAt[RightTaken] : RightNext;
  PartitionFrom(Items, First, Last, I, J, P);
}

// Ranges of at least this many items are partitioned in blocks.
constexpr int32_t BlockedRange = 4 * Block;

// QuickSortItems with the blocked partition.
void IntroQuickSort(const TCallbackItems Items, int32_t First, int32_t Last, int32_t Depth) {
  while (First < Last) {
    int32_t I = First, J = Last, P = First + (Last - First) / 2;
    if (Last - First + 1 >= BlockedRange)
      PartitionInBlocks(Items, First, Last, I, J, P);
    else
      PartitionFrom(Items, First, Last, I, J, P);
    if (J - First < 16)
      SelectionSortItems(Items.M, First, J);
    else if (Depth == 0)
      HeapSortItems(Items.M, First, J);
    else
      IntroQuickSort(Items, First, J, Depth - 1);
    First = I;
  }
}

}  // namespace

void IntroSortItems(const TSortMethods& M, int32_t First, int32_t Last) {
  if (Last - First < 16)
    SelectionSortItems(M, First, Last);
  else
    IntroQuickSort(TCallbackItems{M}, First, Last, 32);
}

void QuickSortItems(const TSortMethods& M, int32_t First, int32_t Last, int32_t Depth) {
  const TCallbackItems Items{M};
  while (First < Last) {
    int32_t I = First, J = Last, P = First + (Last - First) / 2;
    PartitionFrom(Items, First, Last, I, J, P);
    if (J - First < 16)
      SelectionSortItems(M, First, J);
    else if (Depth == 0)
      HeapSortItems(M, First, J);
    else
      QuickSortItems(M, First, J, Depth - 1);
    First = I;
  }
}

void HeapSortItems(const TSortMethods& M, int32_t First, int32_t Last) {
  for (int32_t Node = First + (Last - First - 1) / 2; Node >= First; --Node)
    SiftDownItems(M, First, Node, Last);
  while (Last > First) {
    M.Exchange(First, Last);
    --Last;
    SiftDownItems(M, First, First, Last);
  }
}

void SiftDownItems(const TSortMethods& Methods, int32_t First, int32_t Node, int32_t Last) {
  const TSortMethods M = Methods;
  for (;;) {
    int64_t Child64 = 2 * int64_t(Node) - First + 1;
    if (Child64 > Last) return;
    int32_t Child = int32_t(Child64);
    if (Child < Last && M.Compare(Child, Child + 1) < 0) ++Child;
    if (M.Compare(Node, Child) >= 0) return;
    M.Exchange(Node, Child);
    Node = Child;
  }
}

void SelectionSortItems(const TSortMethods& Methods, int32_t First, int32_t Last) {
  const TSortMethods M = Methods;
  while (Last > First) {
    int32_t Max = Last;
    for (int32_t I = First; I < Last; ++I)
      if (M.Compare(Max, I) < 0) Max = I;
    if (Max != Last) M.Exchange(Max, Last);
    --Last;
  }
}

int32_t ShakerSortItems(const TSortMethods& Methods, int32_t First, int32_t Last) {
  const TSortMethods M = Methods;
  int32_t L = First + 1, R = Last, K = Last, Count = 0;
  while (R >= L) {
    for (int32_t J = R; J >= L; --J)
      if (M.Compare(J - 1, J) > 0) {
        M.Exchange(J - 1, J);
        ++Count;
        K = J;
      }
    L = K + 1;
    for (int32_t J = L; J <= R; ++J)
      if (M.Compare(J - 1, J) > 0) {
        M.Exchange(J - 1, J);
        ++Count;
        K = J;
      }
    R = K - 1;
  }
  return Count;
}

// ---- comma lists ----

namespace {

// Assertion lines of this module.
constexpr int32_t LineNotAtLineEnd = 193;
constexpr int32_t LineSepsNotGrown = 229;
constexpr int32_t LineInternNotGrown = 406;
constexpr int32_t LineIdNotAscending = 720;

constexpr uint8_t CR = 13, LF = 10;

// The packed positions counted from the low group while not zero (at most 5).
int32_t PackedCount(int32_t Seps) {
  int32_t N = 0;
  while (N < 5 && ((uint32_t(Seps) >> (6 * N)) & 63) != 0) ++N;
  return N;
}

bool IsBlank(uint8_t B) { return B <= 32; }

}  // namespace

void TCommaList::Init(const TByteString& AText, uint8_t Sep) {
  Text = AText;
  Seps = 0;
  Positions.clear();
  const uint8_t* P = Text.Data.Data();
  for (int32_t i = 0, L = Text.Length(); i < L; ++i)
    if (P[i] == Sep) AddSeparator(i);
}

void TCommaList::Init(const TByteString& AText, uint8_t Sep, int32_t Start) {
  if (Start < 0) {
    Init(AText, Sep);
    return;
  }
  Text = AText;
  Seps = 0;
  Positions.clear();
  const int32_t L = Text.Length();
  if (Start >= L) return;
  AddSeparator(Start);
  const uint8_t* P = Text.Data.Data();
  for (int32_t i = Start + 1; i < L; ++i)
    if (P[i] == Sep) AddSeparator(i);
}

void TCommaList::InitUnicode(const UnicodeString& S, uint8_t Sep) { Init(TByteString::FromUnicode(S), Sep); }

void TCommaList::Clear() {
  Text = EmptyByteString;
  Seps = 0;
  Positions.clear();
}

void TCommaList::AddSeparator(int32_t Pos) {
  if (Seps > 0) {
    if (size_t(Seps) >= Positions.size()) {
      size_t NewLength = Positions.empty() ? 8 : Positions.size() * 2;
      SYS_ASSERT(NewLength > size_t(Seps), "", "kxByteStringLists", LineSepsNotGrown);
      Positions.resize(NewLength);
    }
    Positions[size_t(Seps++)] = Pos;
    return;
  }
  const int32_t N = PackedCount(Seps);
  // A negative position cannot be packed either (its group would read as the end).
  if (N == 5 || Pos > 62 || Pos < 0) {
    Positions.assign(8, 0);
    for (int32_t k = 0; k < N; ++k) Positions[size_t(k)] = int32_t((uint32_t(Seps) >> (6 * k)) & 63) - 1;
    Positions[size_t(N)] = Pos;
    Seps = N + 1;
    return;
  }
  Seps = int32_t(uint32_t(Seps) | (uint32_t(Pos + 1) << (6 * N)) | 0x80000000u);
}

int32_t TCommaList::SeparatorCount() const { return Seps < 0 ? PackedCount(Seps) : Seps; }

int32_t TCommaList::Count() const { return Text.IsEmpty() ? 0 : SeparatorCount() + 1; }

int32_t TCommaList::SeparatorPos(int32_t I) const {
  if (Seps < 0) return I >= 0 && I < 5 ? int32_t((uint32_t(Seps) >> (6 * I)) & 63) - 1 : -1;
  if (I >= 0 && I < Seps) return Positions[size_t(I)];
  return -1;
}

bool TCommaList::GetField(int32_t Index, int32_t& Start, int32_t& Len) const {
  const int32_t L = Text.Length();
  Start = 0;
  Len = 0;
  if (L == 0) return false;
  const int32_t N = SeparatorCount();
  if (uint32_t(Index) > uint32_t(N)) {
    Start = Index < 0 ? 0 : L;
    return false;
  }
  Start = Index == 0 ? 0 : SeparatorPos(Index - 1) + 1;
  Len = (Index < N ? SeparatorPos(Index) : L) - Start;
  return Len > 0;
}

UnicodeString TCommaList::GetUnicode(int32_t Index) const { return GetUnicode(Index, UnicodeString()); }

UnicodeString TCommaList::GetUnicode(int32_t Index, const UnicodeString& Default) const {
  int32_t Start, Len;
  return GetField(Index, Start, Len) ? Text.ToUnicode(Start, Len) : Default;
}

TByteString TCommaList::GetByteString(int32_t Index) const {
  int32_t Start, Len;
  return GetField(Index, Start, Len) ? Text.Copy(Start, Len, false) : EmptyByteString;
}

int32_t TCommaList::GetIntDef(int32_t Index, int32_t Default) const {
  int32_t Start, Len;
  return GetField(Index, Start, Len) ? Text.ToIntDef(Default, Start, Len) : Default;
}

double TCommaList::GetFloatDef(int32_t Index, double Default) const {
  int32_t Start, Len;
  return GetField(Index, Start, Len) ? Text.ToFloatDef(Start, Len, Default) : Default;
}

bool TCommaList::GetBoolDef(int32_t Index, bool Default) const {
  int32_t Start, Len;
  if (!GetField(Index, Start, Len) || Len != 1) return Default;
  const uint8_t B = Text.ByteAt(Start);
  return B == '0' ? false : (B == '1' ? true : Default);
}

// ---- lines and delimited fields ----

namespace {

int32_t LineLength(const uint8_t* P, int32_t Pos, int32_t L) {
  int32_t E = Pos;
  while (E < L && P[E] != CR && P[E] != LF) ++E;
  return E - Pos;
}

}  // namespace

bool FindLineEnd(const TByteString& Text, int32_t Pos, int32_t& Len) {
  Len = 0;
  // A negative Pos is refused rather than read before the text.
  if (Pos < 0 || Pos >= Text.Length()) return false;
  Len = LineLength(Text.Data.Data(), Pos, Text.Length());
  return true;
}

bool NextLine(const TByteString& Text, int32_t& Pos, int32_t& Len) {
  const int32_t L = Text.Length();
  const uint8_t* P = Text.Data.Data();
  // A line handed in from outside the text is held to it.
  int64_t E64 = int64_t(Pos) + Len;
  int32_t E = E64 < 0 ? 0 : (E64 > L ? L : int32_t(E64));
  bool Passed = false;
  if (E < L) {
    const uint8_t B = P[E];
    if (B == CR || B == LF) {
      ++E;
      if (E < L && (P[E] == CR || P[E] == LF) && P[E] != B) ++E;
      Passed = true;
    } else {
      SYS_ASSERT(false, "", "kxByteStringLists", LineNotAtLineEnd);
    }
  }
  Pos = E;
  Len = LineLength(P, E, L);
  return Passed;
}

bool SetDelimitedField(TByteString& Text, int32_t N, const TByteString& Value, uint8_t Sep) {
  if (N < 0) return false;
  const int32_t L = Text.Length();
  const uint8_t* P = Text.Data.Data();
  int32_t Found = 0, FieldStart = 0, FieldEnd = L;
  for (int32_t i = 0; i < L; ++i) {
    if (P[i] != Sep) continue;
    if (Found == N) {
      FieldEnd = i;
      break;
    }
    ++Found;
    if (Found == N) FieldStart = i + 1;
  }
  // Fewer than N separators: the missing ones are added after the text.
  const bool Append = Found < N;
  const int64_t Missing = Append ? int64_t(N) - Found : 0;
  const int64_t NewLength =
      Append ? int64_t(L) + Missing + Value.Length() : int64_t(L) - (FieldEnd - FieldStart) + Value.Length();
  if (NewLength > 2147483647) return false;
  TByteStringBuilder B;
  B.Init(int32_t(NewLength));
  if (Append) {
    B.InsertByteString(-1, Text, 0, L);
    for (int64_t k = 0; k < Missing; ++k) B.AddByte(Sep);
    B.InsertByteString(-1, Value, 0, Value.Length());
  } else {
    B.InsertByteString(-1, Text, 0, FieldStart);
    B.InsertByteString(-1, Value, 0, Value.Length());
    B.InsertByteString(-1, Text, FieldEnd, L - FieldEnd);
  }
  TByteString Result;
  B.Finish(Result);
  Text = Result;
  return true;
}

// ---- string interning ----

namespace {

// A UTF-16 range held to the string: Index 1-based.
void ClampUnicode(const UnicodeString& S, int32_t& Index, int32_t& Count) {
  if (Index < 1) Index = 1;
  const int64_t Left = int64_t(S.size()) - (Index - 1);
  Count = Left <= 0 || Count < 0 ? 0 : int32_t(Count < Left ? Count : Left);
}

// A byte range held to Length.
void ClampBytes(int64_t Length, int32_t& Index, int32_t& Count) {
  if (Index < 0) Index = 0;
  const int64_t Left = Length - Index;
  Count = Left <= 0 || Count < 0 ? 0 : int32_t(Count < Left ? Count : Left);
}

}  // namespace

void TStringIntern::Clear() {
  TInternItemArray().swap(FItems);
  TIntegerDynArray().swap(FBuckets);
  FCount = 0;
}

void TStringIntern::Rehash(int32_t Capacity) {
  FItems.resize(size_t(Capacity));
  FBuckets.assign(size_t(Capacity), 0);
  const uint32_t Mask = uint32_t(Capacity - 1);
  for (int32_t i = 0; i < FCount; ++i) {
    TInternItem& It = FItems[size_t(i)];
    int32_t& Head = FBuckets[It.Text.Hash(0, It.Text.Length()) & Mask];
    It.Next = Head;
    Head = i + 1;
  }
}

int32_t TStringIntern::AddWithHash(const TByteString& Text, uint32_t Hash) {
  const int32_t Capacity = int32_t(FItems.size());
  if (FCount >= Capacity) {
    const int64_t NewCapacity = Capacity == 0 ? 64 : int64_t(Capacity) * 2;
    SYS_ASSERT(NewCapacity > FCount && NewCapacity <= 0x40000000, "", "kxByteStringLists", LineInternNotGrown);
    if (NewCapacity <= FCount || NewCapacity > 0x40000000) return -1;
    Rehash(int32_t(NewCapacity));
  }
  const int32_t Index = FCount++;
  TInternItem& It = FItems[size_t(Index)];
  int32_t& Head = FBuckets[Hash & uint32_t(FItems.size() - 1)];
  It.Text = Text;
  It.Next = Head;
  Head = Index + 1;
  return Index;
}

int32_t TStringIntern::ReserveBuckets(int32_t N) {
  if (Count() >= N) return int32_t(FBuckets.size());
  int32_t Capacity = 16;
  while (Capacity < N && Capacity < 0x40000000) Capacity *= 2;
  Rehash(Capacity);
  return Capacity;
}

int32_t TStringIntern::IndexOfUnicodeHash(const UnicodeString& S, int32_t Index, int32_t Count,
                                          uint32_t Hash) const {
  if (FItems.empty()) return -1;
  for (int32_t i = FBuckets[Hash & uint32_t(FItems.size() - 1)] - 1; i >= 0; i = FItems[size_t(i)].Next - 1)
    if (FItems[size_t(i)].Text.CompareUnicode(S, Index, Count) == 0) return i;
  return -1;
}

int32_t TStringIntern::IndexOfUnicode(const UnicodeString& S, int32_t Index, int32_t Count) const {
  ClampUnicode(S, Index, Count);
  return IndexOfUnicodeHash(S, Index, Count, HashUnicode(S, Index, Count));
}

TByteString TStringIntern::InternUnicode(const UnicodeString& S, int32_t Index, int32_t Count) {
  ClampUnicode(S, Index, Count);
  const uint32_t Hash = HashUnicode(S, Index, Count);
  int32_t i = IndexOfUnicodeHash(S, Index, Count, Hash);
  if (i >= 0) return FItems[size_t(i)].Text;
  TByteString T = TByteString::FromUnicode(S, Index, Count);
  AddWithHash(T, Hash);
  return T;
}

int32_t TStringIntern::AddUnicode(const UnicodeString& S, int32_t Index, int32_t Count) {
  ClampUnicode(S, Index, Count);
  return AddWithHash(TByteString::FromUnicode(S, Index, Count), HashUnicode(S, Index, Count));
}

int32_t TStringIntern::IndexOfBytesHash(std::span<const uint8_t> B, int32_t Index, int32_t Count,
                                        uint32_t Hash) const {
  if (FItems.empty()) return -1;
  for (int32_t i = FBuckets[Hash & uint32_t(FItems.size() - 1)] - 1; i >= 0; i = FItems[size_t(i)].Next - 1) {
    const TByteString& T = FItems[size_t(i)].Text;
    if (CompareUTF8(T.Bytes(), B, 0, T.Length(), Index, Index + Count) == 0) return i;
  }
  return -1;
}

int32_t TStringIntern::IndexOfBytes(std::span<const uint8_t> B, int32_t Index, int32_t Count) const {
  ClampBytes(int64_t(B.size()), Index, Count);
  return IndexOfBytesHash(B, Index, Count, HashUTF8(B, Index, Index + Count));
}

TByteString TStringIntern::InternBytes(std::span<const uint8_t> B, int32_t Index, int32_t Count) {
  ClampBytes(int64_t(B.size()), Index, Count);
  const uint32_t Hash = HashUTF8(B, Index, Index + Count);
  int32_t i = IndexOfBytesHash(B, Index, Count, Hash);
  if (i >= 0) return FItems[size_t(i)].Text;
  TByteString T = TByteString::FromBuffer(B, Index, Count);
  AddWithHash(T, Hash);
  return T;
}

int32_t TStringIntern::AddBytes(std::span<const uint8_t> B, int32_t Index, int32_t Count) {
  ClampBytes(int64_t(B.size()), Index, Count);
  return AddWithHash(TByteString::FromBuffer(B, Index, Count), HashUTF8(B, Index, Index + Count));
}

int32_t TStringIntern::IndexOfHash(const TByteString& S, int32_t Index, int32_t Count, uint32_t Hash) const {
  if (FItems.empty()) return -1;
  for (int32_t i = FBuckets[Hash & uint32_t(FItems.size() - 1)] - 1; i >= 0; i = FItems[size_t(i)].Next - 1)
    if (FItems[size_t(i)].Text.Equals(S, Index, Count)) return i;
  return -1;
}

int32_t TStringIntern::IndexOf(const TByteString& S, int32_t Index, int32_t Count) const {
  ClampBytes(S.Length(), Index, Count);
  return IndexOfHash(S, Index, Count, S.Hash(Index, Count));
}

TByteString TStringIntern::Intern(const TByteString& S, int32_t Index, int32_t Count) {
  ClampBytes(S.Length(), Index, Count);
  const uint32_t Hash = S.Hash(Index, Count);
  int32_t i = IndexOfHash(S, Index, Count, Hash);
  if (i >= 0) return FItems[size_t(i)].Text;
  TByteString T = S.Copy(Index, Count, false);
  AddWithHash(T, Hash);
  return T;
}

int32_t TStringIntern::Add(const TByteString& S, int32_t Index, int32_t Count) {
  ClampBytes(S.Length(), Index, Count);
  return AddWithHash(S.Copy(Index, Count, false), S.Hash(Index, Count));
}

// ---- byte-string lists ----

void TByteStringList::Clear() {
  TByteStringArray().swap(Items);
  FCount = 0;
}

int32_t TByteStringList::NewSlot() {
  if (Items.empty()) {
    Items.resize(16);
    FCount = 1;
    return 0;
  }
  if (size_t(FCount) >= Items.size()) Items.resize(Items.size() * 2);
  return FCount++;
}

int32_t TByteStringList::Add(const TByteString& S) {
  const int32_t Index = NewSlot();
  Items[size_t(Index)] = S;
  return Index;
}

bool TByteStringList::Insert(int32_t Index, const TByteString& S) {
  const int32_t N = Count();
  if (Index < 0 || Index > N) return false;
  NewSlot();
  std::move_backward(Items.begin() + Index, Items.begin() + N, Items.begin() + N + 1);
  Items[size_t(Index)] = S;
  return true;
}

TByteString TByteStringList::Extract(int32_t Index) {
  const int32_t N = Count();
  if (Index < 0 || Index >= N) return TByteString();
  TByteString S = std::move(Items[size_t(Index)]);
  std::move(Items.begin() + Index + 1, Items.begin() + N, Items.begin() + Index);
  Items[size_t(N - 1)] = TByteString();
  --FCount;
  return S;
}

int32_t TByteStringList::Pack() {
  const int32_t N = Count();
  int32_t W = 0;
  for (int32_t i = 0; i < N; ++i)
    if (!Items[size_t(i)].IsEmpty()) {
      if (W < i) Items[size_t(W)] = std::move(Items[size_t(i)]);
      ++W;
    }
  for (int32_t i = W; i < N; ++i) Items[size_t(i)] = TByteString();
  if (!Items.empty()) FCount = W;
  return N - W;
}

int32_t TByteStringList::IndexOf(const TByteString& S) const {
  for (int32_t i = 0, N = Count(); i < N; ++i)
    if (Items[size_t(i)].Equals(S, 0, S.Length())) return i;
  return -1;
}

int32_t TByteStringList::GetIntDef(int32_t Index, int32_t Default) const {
  if (Index < 0 || Index >= Count()) return Default;
  const TByteString& S = Items[size_t(Index)];
  return S.ToIntDef(Default, 0, S.Length());
}

double TByteStringList::GetFloatDef(int32_t Index, double Default) const {
  if (Index < 0 || Index >= Count()) return Default;
  const TByteString& S = Items[size_t(Index)];
  return S.ToFloatDef(0, S.Length(), Default);
}

void TByteStringList::SetCount(int32_t N) {
  if (N < 0) N = 0;
  const int32_t Old = Count();
  if (N < Old) {
    for (int32_t i = N; i < Old; ++i) Items[size_t(i)] = TByteString();
    FCount = N;
    return;
  }
  while (Count() < N) NewSlot();
}

void TByteStringListClass::Dispose() {
  List.Clear();
  TRefObject::Dispose();
}

void TByteStringListClass::SetList(const TByteStringList& L) {
  if (L.Count() == 0) {
    List.Clear();
    return;
  }
  List = L;
}

TByteString TByteStringListClass::Get(int32_t Index) const {
  if (Index < 0 || Index >= List.Count()) return TByteString();
  return List.Items[size_t(Index)];
}

int32_t TByteStringListClass::CompareItems(int32_t i1, int32_t i2) {
  const TByteString& B = List.Items[size_t(i2)];
  return List.Items[size_t(i1)].Compare(B, 0, B.Length());
}

void TByteStringListClass::ExchangeItems(int32_t i1, int32_t i2) {
  std::swap(List.Items[size_t(i1)], List.Items[size_t(i2)]);
}

void TByteStringListClass::Sort(TCompareItemsFunc Compare, int32_t First, int32_t Last) {
  if (First < 0) First = 0;
  if (Last > List.Count() - 1) Last = List.Count() - 1;
  TSortMethods M;
  M.Init(Compare.Assigned() ? Compare : TCompareItemsFunc::Bind<&TByteStringListClass::CompareItems>(this),
         TExchangeItemsProc::Bind<&TByteStringListClass::ExchangeItems>(this));
  IntroSortItems(M, First, Last);
}

// ---- parameter lists ----

int32_t TPListParser::LastId() const {
  const int32_t N = Names.Count();
  if (N == 0) return -1;
  return Ids.empty() ? N - 1 : Ids[size_t(N - 1)];
}

void TPListParser::AddName(const UnicodeString& Name, int32_t Id) {
  SYS_ASSERT(Id > LastId(), "", "kxByteStringLists", LineIdNotAscending);
  const int32_t J = Names.Add(TByteString::FromUnicode(Name));
  if (Id <= J) return;
  if (Ids.size() < size_t(J) + 1) {
    const bool First = Ids.empty();
    Ids.resize(Names.Items.size());
    // Until now every id was its name's index.
    if (First)
      for (int32_t k = 0; k < J; ++k) Ids[size_t(k)] = k;
  }
  Ids[size_t(J)] = Id;
}

int32_t TPListParser::Parse(TByteStringList& Values, const TByteString& Text, uint8_t Sep, uint8_t Sep2) const {
  const int32_t M = LastId() + 1;
  for (int32_t i = 0, N = Values.Count(); i < N; ++i) Values.Items[size_t(i)] = EmptyByteString;
  Values.SetCount(M);

  const int32_t L = Text.Length();
  const uint8_t* P = Text.Data.Data();
  const int32_t NameCount = Names.Count();
  int32_t Pos = 0, Count = 0, J = 0;
  while (Pos < L) {
    while (Pos < L && IsBlank(P[Pos])) ++Pos;
    const int32_t S = Pos;
    int32_t SepPos = S;
    while (SepPos < L && P[SepPos] != Sep) ++SepPos;
    if (SepPos >= L) return -(S + 1);
    int32_t NameEnd = SepPos;
    while (NameEnd > S && IsBlank(P[NameEnd - 1])) --NameEnd;
    while (J < NameCount && Names.Items[size_t(J)].CompareText(Text, S, NameEnd - S) != 0) ++J;
    if (J >= NameCount) return -(S + 1);

    Pos = SepPos + 1;
    while (Pos < L && IsBlank(P[Pos])) ++Pos;
    const int32_t ValueStart = Pos;
    while (Pos < L && P[Pos] != Sep2) ++Pos;
    int32_t ValueEnd = Pos;
    while (ValueEnd > ValueStart && IsBlank(P[ValueEnd - 1])) --ValueEnd;
    if (Pos < L) ++Pos;  // the Sep2

    const int32_t Slot = Ids.empty() ? J : Ids[size_t(J)];
    // Ids out of order (already reported by AddName) could point past the slots.
    if (ValueEnd > ValueStart && Slot >= 0 && Slot < Values.Count())
      Values.Items[size_t(Slot)] = Text.Copy(ValueStart, ValueEnd - ValueStart, false);
    ++Count;
  }
  return Count;
}
