#include "platform/LeadCollation.h"

#include "platform/IcuLibrary.h"

namespace platform {

void LeadCollation::Build(void* Collator) {
  FUsable = false;
  FCollator = Collator;
  auto* C = static_cast<UCollator*>(Collator);
  if (!C) return;
  const TIcu& Lib = Icu();
  UErrorCode Err = U_ZERO_ERROR;
  if (Lib.ucol_getAttribute(C, UCOL_NUMERIC_COLLATION, &Err) != UCOL_OFF || U_FAILURE(Err)) return;
  // Contractions, with the context rules written as context + unit: every
  // unit that opens one may take its weights from the units after it.
  USet* Set = Lib.uset_openEmpty();
  Lib.ucol_getContractionsAndExpansions(C, Set, nullptr, true, &Err);
  FStarters.assign(65536 / 64, 0);
  const int32_t Items = U_SUCCESS(Err) ? Lib.uset_getItemCount(Set) : 0;
  for (int32_t I = 0; I < Items && U_SUCCESS(Err); ++I) {
    UChar First[64];
    UChar32 Start = 0, End = 0;
    UErrorCode ItemErr = U_ZERO_ERROR;
    const int32_t Len = Lib.uset_getItem(Set, I, &Start, &End, First, 64, &ItemErr);
    if (U_FAILURE(ItemErr)) {
      Err = ItemErr;
      break;
    }
    if (Len > 0) Start = End = First[0];  // a string: its first unit
    for (UChar32 U = Start; U <= End && U < 65536; ++U) FStarters[size_t(U) >> 6] |= uint64_t(1) << (U & 63);
    if (End >= 65536) FStarters.assign(65536 / 64, ~uint64_t(0));  // a supplementary code point: leave it all
  }
  Lib.uset_close(Set);
  // A Hangul syllable is collated as its conjoining jamo: when any jamo opens
  // a contraction, so may every syllable.
  bool JamoStarts = false;
  for (uint32_t U = 0x1100; U < 0x1200; ++U) JamoStarts |= (FStarters[U >> 6] >> (U & 63) & 1) != 0;
  if (JamoStarts)
    for (uint32_t U = 0xAC00; U <= 0xD7A3; ++U) FStarters[U >> 6] |= uint64_t(1) << (U & 63);
  FUsable = U_SUCCESS(Err);
}

uint32_t LeadCollation::Fill(char16_t U) {
  uint32_t E = FilledBit;
  const TIcu& Lib = Icu();
  const bool Surrogate = U >= 0xD800 && U <= 0xDFFF;
  // A unit whose decomposition opens with a combining mark is no starter:
  // normalization may move a later mark of a lower class in front of it.
  // Only a table Build completed gives weights.
  const bool Starter = FUsable && Lib.u_getIntPropertyValue(U, UCHAR_LEAD_CANONICAL_COMBINING_CLASS) == 0;
  if (!Surrogate && Starter && !(FStarters[U >> 6] >> (U & 63) & 1)) {
    uint8_t Key[64];
    const int32_t N = Lib.ucol_getSortKey(static_cast<UCollator*>(FCollator), &U, 1, Key, int32_t(sizeof Key));
    // The primary bytes run up to the level separator 01 (or the final 00).
    int32_t Primary = 0;
    if (N > 0 && N <= int32_t(sizeof Key))
      while (Primary < N && Key[Primary] > 1) ++Primary;
    if (Primary > 0) {
      const uint32_t Held = Primary < 3 ? uint32_t(Primary) : 3;
      E |= UsableBit | Held << 2;
      for (uint32_t I = 0; I < Held; ++I) E |= uint32_t(Key[I]) << (24 - 8 * I);
    }
  }
  std::unique_ptr<uint32_t[]>& Page = FPages[U >> 8];
  if (!Page) Page.reset(new uint32_t[256]());
  Page[U & 255] = E;
  return E;
}

}  // namespace platform
