#include "platform/AsciiCollation.h"

#include "platform/IcuLibrary.h"


#include <algorithm>
#include <cstring>

namespace platform {

namespace {

// One level of a sort key: the bytes up to the level separator 01 (or the
// terminating 00). Advances P past the separator.
struct TLevel {
  const uint8_t* Bytes;
  int32_t Count;
};

TLevel NextLevel(const uint8_t*& P, const uint8_t* End) {
  TLevel L{P, 0};
  while (P < End && *P > 1) {
    ++P;
    ++L.Count;
  }
  if (P < End) ++P;
  return L;
}

}  // namespace

void AsciiCollation::Build(void* Collator) {
  FUsable = false;
  auto* C = static_cast<UCollator*>(Collator);
  if (!C) return;
  const TIcu& Lib = Icu();
  // Rules of its own on top of the root collation: contractions or context
  // rules may join ASCII characters.
  int32_t RulesLength = 0;
  Lib.ucol_getRules(C, &RulesLength);
  if (RulesLength != 0) return;
  UErrorCode Err = U_ZERO_ERROR;
  const bool Defaults = Lib.ucol_getAttribute(C, UCOL_ALTERNATE_HANDLING, &Err) == UCOL_NON_IGNORABLE &&
                        Lib.ucol_getAttribute(C, UCOL_NUMERIC_COLLATION, &Err) == UCOL_OFF &&
                        Lib.ucol_getAttribute(C, UCOL_CASE_LEVEL, &Err) == UCOL_OFF &&
                        Lib.ucol_getAttribute(C, UCOL_CASE_FIRST, &Err) == UCOL_OFF &&
                        Lib.ucol_getAttribute(C, UCOL_FRENCH_COLLATION, &Err) == UCOL_OFF;
  const UCollationStrength Strength = Lib.ucol_getStrength(C);
  if (U_FAILURE(Err) || !Defaults || (Strength != UCOL_SECONDARY && Strength != UCOL_TERTIARY)) return;
  FTertiary = Strength == UCOL_TERTIARY;

  // Every character that is not ignorable must give one element: one to four
  // primary bytes, one secondary byte (the same for all, so the secondary
  // level never decides between ASCII texts) and one tertiary byte.
  int32_t CommonSecondary = -1;
  for (char16_t Ch = 0; Ch < 128; ++Ch) {
    uint8_t Key[32];
    const int32_t N = Lib.ucol_getSortKey(C, &Ch, 1, Key, int32_t(sizeof Key));
    if (N <= 0 || N > int32_t(sizeof Key)) return;
    const uint8_t *P = Key, *End = Key + N;
    const TLevel L1 = NextLevel(P, End), L2 = NextLevel(P, End);
    const TLevel L3 = FTertiary ? NextLevel(P, End) : TLevel{nullptr, 0};
    if (L1.Count == 0 && L2.Count == 0 && L3.Count == 0) {
      FPrimary[Ch] = 0;
      FTertiaryWeight[Ch] = 0;
      continue;
    }
    if (L1.Count < 1 || L1.Count > 4 || L2.Count != 1 || (FTertiary && L3.Count != 1)) return;
    if (CommonSecondary >= 0 && L2.Bytes[0] != CommonSecondary) return;
    CommonSecondary = L2.Bytes[0];
    uint32_t W = 0;
    for (int32_t i = 0; i < 4; ++i) W = (W << 8) | (i < L1.Count ? L1.Bytes[i] : 0);
    FPrimary[Ch] = W;
    FTertiaryWeight[Ch] = FTertiary ? L3.Bytes[0] : 0;
  }

  // The table must order the single characters as the collator does: sorted
  // by the table, each neighbour pair compares the same way in the collator,
  // and every ignorable character equals the empty text.
  char16_t Order[128];
  int32_t Count = 0;
  for (char16_t Ch = 0; Ch < 128; ++Ch) {
    if (FPrimary[Ch] != 0) {
      Order[Count++] = Ch;
    } else if (Lib.ucol_strcoll(C, &Ch, 1, u"", 0) != UCOL_EQUAL) {
      return;
    }
  }
  std::stable_sort(Order, Order + Count, [this](char16_t X, char16_t Y) {
    return FPrimary[X] != FPrimary[Y] ? FPrimary[X] < FPrimary[Y] : FTertiaryWeight[X] < FTertiaryWeight[Y];
  });
  for (int32_t i = 1; i < Count; ++i) {
    const char16_t X = Order[i - 1], Y = Order[i];
    const int32_t Ours = Compare(&X, 1, &Y, 1);
    if (Ours != Lib.ucol_strcoll(C, &X, 1, &Y, 1)) return;
  }
  FUsable = true;
}

int32_t AsciiCollation::Compare(const char16_t* A, int64_t LenA, const char16_t* B, int64_t LenB) const {
  // The next weighted ASCII character of a text at or after I (0 at its
  // end), or Undecided when the text leaves ASCII at or just after it.
  auto Next = [this](const char16_t* S, int64_t Len, int64_t& I) -> int64_t {
    for (; I < Len; ++I) {
      const char16_t U = S[I];
      if (U >= 128 || (I + 1 < Len && S[I + 1] >= 128)) return -1;
      if (FPrimary[U] != 0) return FPrimary[U];
    }
    return 0;
  };
  int64_t I = 0, J = 0;
  for (;;) {
    const int64_t PA = Next(A, LenA, I), PB = Next(B, LenB, J);
    if (PA < 0 || PB < 0) return Undecided;
    if (PA != PB) return PA < PB ? -1 : 1;
    if (PA == 0) break;
    ++I;
    ++J;
  }
  // Both texts are ASCII to the end and their primaries agree; the
  // secondaries are all the same, and as many.
  if (!FTertiary) return 0;
  I = J = 0;
  for (;;) {
    while (I < LenA && FPrimary[A[I]] == 0) ++I;
    while (J < LenB && FPrimary[B[J]] == 0) ++J;
    if (I == LenA || J == LenB) return 0;  // both end together: the primaries agreed
    const uint8_t TA = FTertiaryWeight[A[I]], TB = FTertiaryWeight[B[J]];
    if (TA != TB) return TA < TB ? -1 : 1;
    ++I;
    ++J;
  }
}

}  // namespace platform
