#pragma once
// The types of bidirectional text: character classes (one byte, with the names
// of the Unicode Bidirectional Algorithm), the per-character resolution record,
// the run record the splitters report and the direction override of a run.

#include <cstdint>

// Class codes. The order is part of the data: the weak and neutral state tables
// of kxBiDiUtils are indexed by them, and every code below bdRLO is an ordinary
// (non-explicit) class.
enum TBiDiType : uint8_t {
  bdON,   // other neutral
  bdL,    // left to right
  bdR,    // right to left
  bdAN,   // Arabic number
  bdEN,   // European number
  bdAL,   // Arabic letter
  bdNSM,  // non-spacing mark
  bdCS,   // common number separator
  bdES,   // European number separator
  bdET,   // European number terminator
  bdBN,   // boundary neutral
  bdS,    // segment separator
  bdWS,   // white space
  bdB,    // paragraph separator
  bdRLO,  // right-to-left override
  bdRLE,  // right-to-left embedding
  bdLRO,  // left-to-right override
  bdLRE,  // left-to-right embedding
  bdPDF   // pop directional format
};

// One character of a resolution: its embedding level, its current class and
// its class before resolution (set by whoever fills the array; the resolution
// leaves it alone).
struct TBiDiRun {
  uint16_t Level;
  uint8_t BiDiType;
  uint8_t OrigType;
};
static_assert(sizeof(TBiDiRun) == 4);

// A run reported by SplitBiDiRuns: level 0, both types the run's class, and the
// run's 1-based start in the text.
struct TBiDiTextRun {
  TBiDiRun Run;
  int32_t Start;
};
static_assert(sizeof(TBiDiTextRun) == 8);

enum TRunDirectionOverride : uint8_t { rdoNone, rdeL2R, rdeR2L, rdoL2R, rdoR2L };
