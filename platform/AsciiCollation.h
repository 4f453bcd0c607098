#pragma once
// A shortcut for the localized comparison of ASCII text, exact for the
// collators it accepts.
//
// Method: the collation of a string is its sequence of collation elements,
// compared level by level (primary weights, then secondary, then tertiary,
// each level skipping zero weights, a shorter sequence first). An ASCII
// character gives the same single element wherever it stands as long as the
// text around it is ASCII, when the collator adds no rules of its own to the
// root collation (whose contractions and context rules all pair an ASCII
// character with a non-ASCII one) and keeps the default settings (variable
// characters not ignored, no numeric ordering, no case level or case-first
// order, no backwards accents). Each character's weights are read from the
// collator's own sort key of that character, so script order and the masking
// of case bits come from the collator itself. The shortcut walks both texts
// only while every code unit it has seen, and the one after it, is ASCII: the
// first primary difference found so decides, whatever follows it; a text that
// leaves ASCII earlier goes back to the collator.
//
// Invariant: Build accepts a collator only when its table reproduces the
// collator's order of all single ASCII characters; the result of Compare is
// then the collator's, which the seeded differential test checks over many
// texts and locales.

#include <cstdint>

namespace platform {

class AsciiCollation {
 public:
  // Reads the weights from Collator (an ICU UCollator, kept opaque here);
  // leaves the table unusable when the collator is not one it can follow.
  void Build(void* Collator);
  bool Usable() const { return FUsable; }

  // -1, 0 or 1 as the collator orders A and B, or Undecided when the texts
  // leave ASCII before the shortcut can decide.
  static constexpr int32_t Undecided = 2;
  int32_t Compare(const char16_t* A, int64_t LenA, const char16_t* B, int64_t LenB) const;

 private:
  bool FUsable = false;
  bool FTertiary = false;           // the collator's strength reaches the tertiary level
  uint32_t FPrimary[128] = {};      // left-aligned primary weight bytes; 0 = ignorable
  uint8_t FTertiaryWeight[128] = {};
};

}  // namespace platform
