#pragma once
// A shortcut for the localized comparison of texts whose first code units
// differ, exact for every collator it accepts.
//
// Method: a collator orders two texts as it orders their sort keys, and a
// sort key opens with the text's primary weights. When the first code unit
// starts no contraction (nor a context rule) of the collator, its collation
// elements do not depend on what follows it, so the text's primary weights
// open with that unit's own, exactly as in the unit's sort key by itself
// (nothing is written before the first weight). So when the primary bytes of
// the two first units' own sort keys differ within the shorter of them, the
// texts' sort keys differ at that byte too, and that byte decides. Units that
// start a contraction, units whose decomposition opens with a combining mark
// (normalization may move a later mark of a lower class in front of them),
// surrogates, and units without primary weight (ignorable or, under shifted
// variable handling, variable) are never used; numeric
// ordering (which weighs whole digit runs) turns the shortcut off.
//
// The table is filled lazily, one unit at a time, from the collator's own
// sort keys; the contraction starters are read once, in Build.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class LeadCollation {
 public:
  // Reads the settings and the first units of the contractions of Collator
  // (an ICU UCollator, kept opaque here, which must outlive the table).
  void Build(void* Collator);
  bool Usable() const { return FUsable; }

  // -1 or 1 as the collator orders texts starting with A0 and B0, or
  // Undecided when those first units cannot decide. Both texts are non-empty.
  static constexpr int32_t Undecided = 2;
  int32_t Compare(char16_t A0, char16_t B0) {
    const uint32_t EA = Entry(A0), EB = Entry(B0);
    if (!(EA & EB & UsableBit)) return Undecided;
    const uint32_t Bytes = std::min((EA >> 2) & 3, (EB >> 2) & 3);
    const uint32_t Mask = ~0u << (32 - 8 * Bytes);
    const uint32_t KA = EA & Mask, KB = EB & Mask;
    if (KA == KB) return Undecided;
    return KA < KB ? -1 : 1;
  }

 private:
  // An entry: bit 0 set once filled, bit 1 when usable, bits 2-3 the number
  // of primary bytes held (1 to 3), bits 8-31 those bytes, first byte highest.
  static constexpr uint32_t FilledBit = 1, UsableBit = 2;

  uint32_t Entry(char16_t U) {
    const uint32_t* Page = FPages[U >> 8].get();
    const uint32_t E = Page ? Page[U & 255] : 0;
    return E ? E : Fill(U);
  }
  uint32_t Fill(char16_t U);

  void* FCollator = nullptr;
  bool FUsable = false;
  std::vector<uint64_t> FStarters;  // one bit per BMP unit that starts a contraction
  std::unique_ptr<uint32_t[]> FPages[256];
};

}  // namespace platform
