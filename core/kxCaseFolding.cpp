/*
 * Expands packed case mappings into pages of 256 entries and folds or compares UTF-16 text through
 * them. Init fills CasePages, indexed by code point shifted right by 8, and links each new page
 * into CasePageChain, through which Final frees them. Before Init, or for a block with no mapping,
 * the slot is null and a code point folds to itself. String folding runs in passes from
 * FoldInPasses to a pointer-based step function, which joins surrogates, looks up the page and
 * stops at a character boundary. Comparison folds as it reads and builds no strings.
 */
#include "core/kxCaseFolding.h"

namespace {
#include "core/kxCaseFoldingTables.inc"
}  // namespace

TCharPage* CasePages[CasePageCount] = {};
TCharPage* CasePageChain = nullptr;

namespace {

constexpr int32_t FoldBufferSize = 1024;

inline bool IsHigh(uint32_t U) { return U >= 0xD800 && U <= 0xDBFF; }
inline bool IsLow(uint32_t U) { return U >= 0xDC00 && U <= 0xDFFF; }
// C must not exceed 0x10FFFF or the index leaves CasePages; single units and results of
// JoinSurrogate stay within that.
inline uint32_t FoldOne(uint32_t C) { return TCharPage::Fold(CasePages[C >> 8], C); }

// Writes F (above U+FFFF) as a surrogate pair; above U+10FFFF it asserts first.
inline void PutPair(char16_t* D, uint32_t F) {
  if (F > 0x10FFFF) SYS_ASSERT(false, "Illegal char range for surrogates", "kxCaseFolding", 0);
  // For U+10428, V is 0x428: the bits above the low ten give 1 and the low ten give 0x28, so the
  // pair is D801 DC28.
  const uint32_t V = F - 0x10000;
  D[0] = char16_t(0xD800 | ((V >> 10) & 0x3FF));
  D[1] = char16_t(0xDC00 | (V & 0x3FF));
}

// A 1-based range cut to S: Start >= 1, Count >= 0.
inline void ClampRange(const UnicodeString& S, int32_t& Start, int32_t& Count) {
  if (Start < 1) Start = 1;
  // With 5 units, Start 4 and Count 10, Left is 2 and Count becomes 2. A Start past the end makes
  // Left negative, which ends as Count 0.
  int64_t Left = int64_t(S.size()) - (int64_t(Start) - 1);
  if (Left < 0) Left = 0;
  if (Count < 0) Count = 0;
  if (Count > Left) Count = int32_t(Left);
}

// Creates the page on first use and puts it at the head of the chain. Returns null above U+10FFFF,
// so callers test the result.
TCharPage* PageFor(uint32_t C) {
  if (C > 0x10FFFF) {
    SYS_ASSERT(false, "", "kxCaseFolding", 0);
    return nullptr;
  }
  TCharPage*& Slot = CasePages[C >> 8];
  if (!Slot) {
    Slot = New<TCharPage>(C);
    Slot->NextPage = CasePageChain;
    CasePageChain = Slot;
  }
  return Slot;
}

void ApplyPairs(std::span<const TPackedCasePair> Pairs) {
  // C carries over from record to record, so the order of the table matters: removing or moving
  // one record shifts every later mapping.
  uint32_t C = 0;
  for (const TPackedCasePair& P : Pairs) {
    const int32_t N = P.Run < 0 ? -P.Run : P.Run;
    for (int32_t K = 0; K < N; ++K) {
      // The map keeps only the low 16 bits of the target. U+10400 plus 0x28 is stored as 0x0428,
      // and Fold adds the plane base 0x10000 back.
      C += P.Step;
      if (TCharPage* Page = PageFor(C))
        Page->Map[C & 0xFF] = uint16_t(P.Run > 0 ? C + P.Offset : C - P.Offset);
    }
  }
}

void ApplyFull() {
  for (const TFullCasePair& P : FullCasePairs) {
    if (P.Length == 0) continue;
    TCharPage* Page = PageFor(P.Code);
    if (!Page) continue;
    if (Page->FullTable.empty()) {
      Page->FullFirst = P.Code;
      // The table reaches from this code point to the end of the page: a first code of 0xDF gives
      // 33 slots. The lowest code of a page must therefore come first, since a lower one wraps
      // Slot to a huge value and is refused below.
      Page->FullTable.resize(256 - (P.Code & 0xFF));
    }
    const uint32_t Slot = P.Code - Page->FullFirst;
    if (Slot >= Page->FullTable.size()) {
      SYS_ASSERT(false, "", "kxCaseFolding", 0);
      continue;
    }
    Page->FullTable[Slot].assign(P.Text, P.Length);
    if (Slot + 1 > Page->FullCount) Page->FullCount = Slot + 1;
  }
}

using TFoldStep = int32_t (*)(const UnicodeString&, int32_t, int32_t, char16_t*, int32_t&, int32_t);

// Folds the range in passes through a local buffer, appending each pass.
UnicodeString FoldInPasses(const UnicodeString& S, int32_t Start, int32_t Count, TFoldStep Step) {
  ClampRange(S, Start, Count);
  UnicodeString R;
  if (Count == 0) return R;
  // Simple folding keeps the length in units; full folding seldom grows much.
  R.reserve(size_t(Count));
  char16_t Buffer[FoldBufferSize];
  while (Count > 0) {
    int32_t DestPos = 0;
    const int32_t Done = Step(S, Start, Count, Buffer, DestPos, FoldBufferSize);
    R.append(Buffer, size_t(DestPos));
    if (Done <= 0) break;  // nothing fits: cannot happen with an empty buffer
    // Advance by source units consumed, not by DestPos: full folding can write more units than it
    // reads.
    Start += Done;
    Count -= Done;
  }
  return R;
}

int32_t CompareUnits(const char16_t* A, const char16_t* B, int32_t N) {
  int32_t I = 0;
  while (I < N && A[I] == B[I]) ++I;
  if (I == N) return 0;
  // Compare a pair whole when the difference lies in its second half.
  if (I > 0 && IsHigh(A[I - 1])) --I;
  for (;;) {
    uint32_t CA = A[I], CB = B[I];
    const bool JoinA = IsHigh(CA) && I + 1 < N && JoinSurrogate(CA, A[I + 1]);
    const bool JoinB = IsHigh(CB) && I + 1 < N && JoinSurrogate(CB, B[I + 1]);
    // Both sides advance together, by two only when both hold a pair. Joined pairs compare as code
    // points, so U+10400 sorts above U+FF21 although its first unit, D801, is the smaller one.
    I += JoinA && JoinB ? 2 : 1;
    const uint32_t FA = FoldOne(CA), FB = FoldOne(CB);
    if (FA != FB || I >= N) return int32_t(FA) - int32_t(FB);
  }
}

}  // namespace

// ---- TCharPage ----

void TCharPage::Create(uint32_t C) {
  TRefObject::Create();
  PageIndex = C >> 8;
  PlaneBase = C & 0xFF0000;
  // For C = 0x10400, PageIndex is 0x104, Map[0] starts as 0x0400 and PlaneBase is 0x10000, so Fold
  // returns each code point itself until a mapping is written.
  for (uint32_t I = 0; I < 256; ++I) Map[I] = uint16_t((PageIndex * 256 + I) & 0xFFFF);
}

void TCharPage::Dispose() {
  Free(NextPage);
  NextPage = nullptr;
  FullTable.clear();
  TRefObject::Dispose();
}

int32_t TCharPage::FullFold(const TCharPage* Page, uint32_t C, std::span<char16_t> Dest, int32_t High,
                            int32_t DestPos, int32_t Limit) {
  int64_t End = int64_t(High) + 1;
  if (Limit < End) End = Limit;
  if (int64_t(Dest.size()) < End) End = int64_t(Dest.size());
  if (DestPos < 0) return 0;
  if (Page) {
    // Unsigned arithmetic: a code point below FullFirst wraps to a huge slot and fails the test
    // against FullCount. Unused slots in between hold empty strings and fall through to simple
    // folding.
    const uint32_t Slot = C - Page->FullFirst;
    if (Slot < Page->FullCount && !Page->FullTable[Slot].empty()) {
      const std::u16string& T = Page->FullTable[Slot];
      if (DestPos + int64_t(T.size()) > End) return 0;
      std::copy(T.begin(), T.end(), Dest.begin() + DestPos);
      return int32_t(T.size());
    }
  }
  const uint32_t F = Fold(Page, C);
  if (F > 0xFFFF) {
    if (DestPos + 2 > End) return 0;
    PutPair(Dest.data() + DestPos, F);
    return 2;
  }
  if (DestPos + 1 > End) return 0;
  Dest[size_t(DestPos)] = char16_t(F);
  return 1;
}

// ---- folding strings ----

int32_t FoldChars(const UnicodeString& S, int32_t Start, int32_t Count, char16_t* D, int32_t& DestPos,
                  int32_t DestEnd) {
  ClampRange(S, Start, Count);
  const char16_t* P = S.data();
  const int32_t First = Start - 1, End = First + Count;
  int32_t I = First;
  while (I < End && DestPos < DestEnd) {
    const int32_t CharStart = I;
    uint32_t C = P[I];
    if (IsHigh(C) && I + 1 < End && JoinSurrogate(C, P[I + 1])) ++I;
    const uint32_t F = FoldOne(C);
    if (F > 0xFFFF) {
      if (DestPos + 1 >= DestEnd) {
        I = CharStart;
        break;
      }
      PutPair(D + DestPos, F);
      DestPos += 2;
    } else {
      D[DestPos++] = char16_t(F);
    }
    ++I;
  }
  return I - First;
}

int32_t FoldChars(const UnicodeString& S, int32_t Start, int32_t Count, std::span<char16_t> D, int32_t& DestPos,
                  int32_t DestEnd) {
  if (DestPos < 0) return 0;
  if (DestEnd > int64_t(D.size())) DestEnd = int32_t(D.size());
  return FoldChars(S, Start, Count, D.data(), DestPos, DestEnd);
}

int32_t FullFoldChars(const UnicodeString& S, int32_t Start, int32_t Count, char16_t* D, int32_t& DestPos,
                      int32_t DestEnd) {
  ClampRange(S, Start, Count);
  const char16_t* P = S.data();
  const int32_t First = Start - 1, End = First + Count;
  // A negative DestEnd would turn into an enormous size_t, so it becomes an empty span.
  const std::span<char16_t> Dest(D, size_t(DestEnd > 0 ? DestEnd : 0));
  int32_t I = First;
  while (I < End && DestPos < DestEnd) {
    uint32_t C = P[I];
    int32_t Units = 1;
    if (IsHigh(C) && I + 1 < End && JoinSurrogate(C, P[I + 1])) Units = 2;
    const int32_t Written = TCharPage::FullFold(CasePages[C >> 8], C, Dest, DestEnd - 1, DestPos, DestEnd);
    if (Written == 0) break;
    DestPos += Written;
    I += Units;
  }
  return I - First;
}

int32_t FullFoldChars(const UnicodeString& S, int32_t Start, int32_t Count, std::span<char16_t> D,
                      int32_t& DestPos, int32_t DestEnd) {
  if (DestPos < 0) return 0;
  if (DestEnd > int64_t(D.size())) DestEnd = int32_t(D.size());
  return FullFoldChars(S, Start, Count, D.data(), DestPos, DestEnd);
}

UnicodeString FoldCase(const UnicodeString& S, int32_t Start, int32_t Count) {
  // The cast selects the pointer overload; the name alone also matches the span form.
  return FoldInPasses(S, Start, Count, static_cast<TFoldStep>(&FoldChars));
}

UnicodeString FullFoldCase(const UnicodeString& S, int32_t Start, int32_t Count) {
  return FoldInPasses(S, Start, Count, static_cast<TFoldStep>(&FullFoldChars));
}

// ---- comparing ----

bool SameTextFolded(const UnicodeString& S1, const UnicodeString& S2) {
  // CompareUnits reads the same number of units from both strings, so the lengths must agree
  // before the call.
  if (S1.size() != S2.size()) return false;
  return CompareUnits(S1.data(), S2.data(), int32_t(S1.size())) == 0;
}

int32_t CompareTextFolded(const UnicodeString& S1, const UnicodeString& S2, int32_t Start1, int32_t Start2,
                          int32_t Count1, int32_t Count2) {
  ClampRange(S1, Start1, Count1);
  ClampRange(S2, Start2, Count2);
  const int32_t N = Count1 < Count2 ? Count1 : Count2;
  const int32_t R = CompareUnits(S1.data() + (Start1 - 1), S2.data() + (Start2 - 1), N);
  if (R != 0) return R;
  // Reached when the common part folds equal: "abc" against "ABCD" gives 3 - 4 = -1, so the
  // shorter text sorts first.
  return Count1 - Count2;
}

// Only Next is checked; the caller must already know that High is a high surrogate. D801 with DC28
// gives 0x10000 + 0x400 + 0x28 = 0x10428. On false, High is unchanged.
bool JoinSurrogate(uint32_t& High, char16_t Next) {
  if (!IsLow(Next)) return false;
  High = 0x10000 + ((High & 0x3FF) << 10) + (uint32_t(Next) - 0xDC00);
  return true;
}

// ---- module ----

void kxCaseFolding_Init() {
  ApplyPairs(CommonCasePairs);
  ApplyPairs(SimpleCasePairs);
  ApplyFull();
}

void kxCaseFolding_Final() {
  Free(CasePageChain);  // each page frees the next
  CasePageChain = nullptr;
  // The slots point at pages owned by the chain, so they are cleared too; later lookups then find
  // no page and fold to identity.
  for (TCharPage*& P : CasePages) P = nullptr;
}
