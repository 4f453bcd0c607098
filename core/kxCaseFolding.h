#pragma once
// Locale-independent case-insensitive text: simple and full case folding of
// strings and code points, and case-insensitive equality and order of UTF-16
// strings, by the case folding of Unicode 6.1: status C and S for simple
// folding, C and F for full folding, T (Turkic) unused.
//
// The mappings come packed in constant tables (kxCaseFoldingTables.inc,
// generated) and are expanded by the module's init into pages of 256 code
// points, one per block that has a mapping. A fold is then one table index and
// one array index, with no search and no allocation; the pages never change
// after the init, so any thread may fold.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/KxTypes.h"
#include "core/SysObj.h"

#pragma pack(push, 1)
// A run of |Run| code points, each Step after the one before (the running code
// point carries over from the record before), mapping to itself plus Offset
// (Run > 0) or minus Offset (Run < 0), modulo 2^16 within the plane.
struct TPackedCasePair {
  uint16_t Step;
  uint16_t Offset;
  int8_t Run;
};
#pragma pack(pop)
static_assert(sizeof(TPackedCasePair) == 5);

// A full folding of a BMP code point to 2 or 3 code units.
struct TFullCasePair {
  uint16_t Code;
  uint8_t Length;
  char16_t Text[3];
};

// One page of 256 code points that has at least one mapping.
class TCharPage : public TRefObject {
  KX_CLASS(TCharPage, TRefObject)
 public:
  // The page of code point C: identity map, plane base of C.
  void Create(uint32_t C);
  // Frees the rest of the chain, then the page.
  void Dispose() override;

  // The simple folding of C through Page (the page of C, or nullptr: C itself).
  static uint32_t Fold(const TCharPage* Page, uint32_t C) {
    return Page ? uint32_t(Page->Map[C & 0xFF]) + Page->PlaneBase : C;
  }
  // Writes the full folding of C at Dest[DestPos] before min(High + 1, Limit)
  // (and Dest's end); the units written, 0 when they do not fit.
  static int32_t FullFold(const TCharPage* Page, uint32_t C, std::span<char16_t> Dest, int32_t High,
                          int32_t DestPos, int32_t Limit);

  uint16_t Map[256] = {};         // low 16 bits of each code point's simple folding
  TCharPage* NextPage = nullptr;  // the chain of all pages, newest first
  uint32_t PageIndex = 0;         // code point shr 8
  uint32_t PlaneBase = 0;         // code point and 0xFF0000
  uint32_t FullFirst = 0;         // first code point of the page with a full mapping
  uint32_t FullCount = 0;         // one more than the highest full slot in use
  std::vector<std::u16string> FullTable;  // replacements by code point - FullFirst
};

inline constexpr int32_t CasePageCount = 0x1100;
// The page of each 256-code-point block, nullptr where none has a mapping.
extern TCharPage* CasePages[CasePageCount];
extern TCharPage* CasePageChain;

// The simple (full) folding of the range Start (1-based, below 1 counts as 1),
// Count (cut to the end). Strings are folded in passes of at most 1024 units of
// output; a character is never split between passes.
UnicodeString FoldCase(const UnicodeString& S, int32_t Start, int32_t Count);
inline UnicodeString FoldCase(const UnicodeString& S) { return FoldCase(S, 1, int32_t(S.size())); }
UnicodeString FullFoldCase(const UnicodeString& S, int32_t Start, int32_t Count);
inline UnicodeString FullFoldCase(const UnicodeString& S) { return FullFoldCase(S, 1, int32_t(S.size())); }

// Folds S from Start (1-based) for Count units into D[DestPos .. DestEnd - 1];
// advances DestPos and returns the source units consumed, never splitting a
// character. The caller keeps the range inside S and DestEnd inside D; the span
// form clamps Start, Count and DestEnd to the string and the array.
int32_t FoldChars(const UnicodeString& S, int32_t Start, int32_t Count, char16_t* D, int32_t& DestPos,
                  int32_t DestEnd);
int32_t FoldChars(const UnicodeString& S, int32_t Start, int32_t Count, std::span<char16_t> D, int32_t& DestPos,
                  int32_t DestEnd);
int32_t FullFoldChars(const UnicodeString& S, int32_t Start, int32_t Count, char16_t* D, int32_t& DestPos,
                      int32_t DestEnd);
int32_t FullFoldChars(const UnicodeString& S, int32_t Start, int32_t Count, std::span<char16_t> D,
                      int32_t& DestPos, int32_t DestEnd);

// Same length and equal by simple folding.
bool SameTextFolded(const UnicodeString& S1, const UnicodeString& S2);
// Negative, 0 or positive: the folded difference at the first differing
// character, else Count1 - Count2. Starts below 1 count as 1; counts are cut.
int32_t CompareTextFolded(const UnicodeString& S1, const UnicodeString& S2, int32_t Start1, int32_t Start2,
                          int32_t Count1, int32_t Count2);
// When Next is a low surrogate, High becomes the code point of the pair: true.
bool JoinSurrogate(uint32_t& High, char16_t Next);

void kxCaseFolding_Init();
void kxCaseFolding_Final();
