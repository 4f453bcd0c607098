#pragma once
// Reading direction of text. Captions only ask for the base level of a text
// (the first strong character decides); the module also carries a resolution
// of embedding levels after the Unicode Bidirectional Algorithm (explicit
// embeddings and overrides, the weak and the neutral state machines, implicit
// levels), run splitters and the reordering of a line into visual order.
//
// Character classes come from the module's own small table (BiDiClassTable),
// not from the Unicode data: Latin, Latin-1 and Latin Extended letters,
// Cyrillic, Hebrew, basic Arabic, European and Arabic digits, combining marks,
// the embedding controls. Positions in UTF-16 text are 1-based; positions in
// arrays of TBiDiRun are 0-based.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/KxTypes.h"
#include "core/jdExceptions.h"
#include "imaging/kxBiDiTypes.h"

// Raised by checked element access and level arithmetic: a range outside the
// text or the array, a level beyond its type.
KX_EXCEPTION(ERangeError, TCommonException)

// One class code per code point U+0000..U+FFFF. Code points above U+FFFF
// count as ON. The table is constant data built at compile time, so it is
// complete before any module starts; InitBiDiClassTable, the module's
// initialisation, has nothing left to fill.
extern const std::array<uint8_t, 65536> BiDiClassTable;
void InitBiDiClassTable();
// The class of one code point (ON above U+FFFF).
inline uint8_t BiDiClassOf(uint32_t CodePoint) {
  return CodePoint <= 0xFFFF ? BiDiClassTable[CodePoint] : uint8_t(bdON);
}

// 1 when the first character of Text[Start .. Start + Count - 1] whose class is
// L, R or AL is R or AL; 0 when it is L or there is none. A non-empty range
// outside the text raises ERangeError.
int32_t GetBaseLevel(const UnicodeString& Text, int32_t Start, int32_t Count);
inline bool IsOddLevel(int32_t Level) { return (Level & 1) != 0; }
// The next odd (even) level above L; ERangeError when it leaves the 32-bit range.
int32_t GreaterOddLevel(int32_t L);
int32_t GreaterEvenLevel(int32_t L);
// R for an odd level, L for an even one.
uint8_t EmbeddingDirection(int32_t L);

// Receives one run of a splitter: its start and length (characters, or bytes
// for UTF-8 text) and a record of level 0 whose two types are the run's class.
using TBiDiRunProc = void (*)(void* Data, int32_t Start, int32_t Length, const TBiDiRun& Info);
// Receives one run of SplitBiDiRuns.
using TBiDiTextRunProc = void (*)(void* Data, const UnicodeString& Text, const TBiDiTextRun& Run,
                                  int32_t Length);

// Reports the maximal runs of one class in Text[Index .. Index + Count - 1]: a
// character of class NSM or of the run's class continues the run; the class
// starts as L (an empty leading L run is not reported). Returns Count; 0 when
// Callback is nil. A non-empty range outside the text raises ERangeError.
int32_t SplitBiDiRunsRange(const UnicodeString& Text, int32_t Index, int32_t Count,
                           TBiDiRunProc Callback, void* Data);
// The same over UTF-8 bytes: Start, Count, run starts and lengths count bytes
// (1-based). Returns the number of bytes read, which passes Count when the last
// sequence runs past the range (never past the text).
int32_t SplitBiDiRunsUTF8(const std::string& Text, int32_t Start, int32_t Count,
                          TBiDiRunProc Callback, void* Data);
// Splits Text[Start .. Start + Count - 1] (Start below 1 counts as 1, Count is
// cut to the text) into runs of one class. A run continues with a character of
// its class, or an NSM when SplitMarks is false; a leading NSM run then takes
// the class of the character that ends it, which joins it. Returns the number
// of characters walked (0, and no call, when Callback is nil or nothing remains).
int32_t SplitBiDiRuns(const UnicodeString& Text, int32_t Start, int32_t Count,
                      TBiDiTextRunProc Callback, void* Data, bool SplitMarks);

// Resolves the levels of Runs[APos .. APos + Count - 1] in place (each entry's
// BiDiType holds its class on entry). Mode fixes the paragraph level and an
// override; rdoNone takes the level from the first strong character. Returns
// Count, or 0 when the resolution failed (an access outside the array, a level
// overflow, an explicit code left over); the entries then stay as far as they got.
int32_t ResolveBiDiRuns(std::span<TBiDiRun> Runs, int32_t APos, int32_t Count,
                        TRunDirectionOverride Mode);
// GetBaseLevel over the BiDiType of Runs[Start .. Start + Count - 1].
int32_t GetRunsBaseLevel(std::span<const TBiDiRun> Runs, int32_t Start, int32_t Count);
// Map (sized to Count) gets, for each visual position k from the left, the index
// into Runs of the character shown there. Returns Count. A non-empty range
// outside Runs raises ERangeError.
int32_t ReorderBiDiRuns(std::span<const TBiDiRun> Runs, int32_t Start, int32_t Count,
                        std::vector<int32_t>& Map);
// 3 when a right-to-left character (R, AL) was resolved to L; 4 when any other
// was resolved to R; otherwise 0.
int32_t RunDirectionChange(const TBiDiRun& Run);

void kxBiDiUtils_Init();
void kxBiDiUtils_Final();
