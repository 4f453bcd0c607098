// Outside text through the string utilities and the bidirectional text: the
// input as UTF-16 into the base level, the splitters, the strict conversions,
// the list parsers, the argument formatting and the replacement; as UTF-8 into
// the UTF-8 splitter and the 8-bit conversions; as class and level arrays into
// the resolution and the reordering. Only the exceptions the operations raise
// by design may come out, the resolution answers Count or 0, and the reorder
// map is a permutation.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/SysObj.h"
#include "fuzz/FuzzSupport.h"
#include "core/kxStringUtils.h"
#include "imaging/kxBiDiUtils.h"

namespace {

using kxfuzz::Check;
using kxfuzz::QuietAssert;

void Prepare() {
  static bool Done = false;
  if (Done) return;
  Done = true;
  InitBiDiClassTable();
  AssertErrorProc = QuietAssert;  // assertions print and carry on; here they need not print
}

void CountRun(void* Data, int32_t Start, int32_t Length, const TBiDiRun&) {
  auto* Total = static_cast<int64_t*>(Data);
  Check(Length > 0 && Start >= 1);
  *Total += Length;
}

void CountTextRun(void* Data, const UnicodeString& Text, const TBiDiTextRun& Run, int32_t Length) {
  auto* Total = static_cast<int64_t*>(Data);
  Check(Length > 0 && Run.Start >= 1 && int64_t(Run.Start) + Length - 1 <= int64_t(Text.size()));
  *Total += Length;
}

int32_t Int(const uint8_t* P) { return int32_t(int8_t(P[0])); }  // small signed numbers around 0

void FuzzText(const uint8_t* Data, size_t Size) {
  UnicodeString S(Size / 2, u'\0');
  if (!S.empty()) std::memcpy(S.data(), Data, S.size() * 2);
  const int32_t Len = int32_t(S.size());

  Check(GetBaseLevel(S, 1, Len) <= 1);
  if (Size >= 2) {
    int32_t Start = Int(Data) + Len / 2, Count = Int(Data + 1) + Len / 2;
    try {
      GetBaseLevel(S, Start, Count);
    } catch (const ERangeError&) {
    }
    int64_t Total = 0;
    try {
      SplitBiDiRunsRange(S, Start, Count, CountRun, &Total);
      Check(Total == Count || Count <= 0);
    } catch (const ERangeError&) {
    }
    Total = 0;
    int32_t Walked = SplitBiDiRuns(S, Start, Count, CountTextRun, &Total, Data[0] & 1);
    Check(Total == Walked);
  }
  int64_t Total = 0;
  Check(SplitBiDiRunsRange(S, 1, Len, CountRun, &Total) == Len && Total == Len);
  Total = 0;
  Check(SplitBiDiRuns(S, 1, Len, CountTextRun, &Total, false) == Len && Total == Len);

  try { StrToIntStrict(S); } catch (const EConvertError&) {}
  try { StrToInt64Strict(S); } catch (const EConvertError&) {}
  try { StrToFloatStrict(S); } catch (const EConvertError&) {}
  const std::string Bytes(reinterpret_cast<const char*>(Data), Size);
  try { StrToIntStrictAnsi(Bytes); } catch (const EConvertError&) {}
  try { StrToFloatStrictAnsi(Bytes); } catch (const EConvertError&) {}
  FormatArgsAnsi(Bytes, {Bytes});
  StringReplaceAll(S, S.substr(0, 2), S.substr(0, 1), true);
  StrToIntDefault(S, 0);
  int32_t V32;
  int64_t V64;
  double D;
  Check(TryStrToIntPos(S, V32) <= Len + 1);
  Check(TryStrToInt64Pos(S, V64) <= Len + 1);
  Check(TryStrToFloatCode(S, D) <= Len + 1);
  int32_t Pos = 1;
  ParseIntAt(S, Pos);
  Check(Pos >= 1 && Pos <= Len + 1);

  Check(CountListFields(S, true) == CountListFields(S, false));
  try { ListToIntegers(S); } catch (const EConvertError&) {}
  try { ListToBytes(S); } catch (const EConvertError&) {}
  try { ListToSingles(S); } catch (const EConvertError&) {}
  int32_t Ints[4];
  double Doubles[4];
  UnicodeString Items[4];
  Check(ParseIntList(S, Ints) >= -Len);
  Check(ParseFloatList(S, Doubles, 0) >= -Len);
  Check(SplitList(S, Items) >= 1);

  // The text cut in three: a template or text, a search, a replacement.
  size_t A = Len / 3, B = 2 * size_t(Len) / 3;
  UnicodeString Head = S.substr(0, A), Mid = S.substr(A, B - A), Tail = S.substr(B);
  FormatArgs(S, {Head, Mid});
  FormatArgs(Head, {});
  StringReplaceAll(S, Mid.substr(0, 3), Tail);
  StringReplaceAll(Head, Mid.substr(0, 1), Tail);
  Check(PosEx(Mid, S) <= int32_t(A) + 1 || Mid.empty());
  PosBackEx(Head, S, Len / 4, Len);
  TGUID G;
  StringToGuid(S, G);
  uint32_t Hex;
  HexToInt(S, Len / 2, Len, Hex);
}

void FuzzUTF8(const uint8_t* Data, size_t Size) {
  const std::string S(reinterpret_cast<const char*>(Data), Size);
  const int32_t Len = int32_t(Size);
  int64_t Total = 0;
  int32_t Read = SplitBiDiRunsUTF8(S, 1, Len, CountRun, &Total);
  Check(Read == Len && Total == Len);
  if (Size >= 2) {
    int32_t Start = Int(Data) + Len / 2, Count = Int(Data + 1) + Len / 2;
    Total = 0;
    try {
      Read = SplitBiDiRunsUTF8(S, Start, Count, CountRun, &Total);
      Check(Total == Read && (Count <= 0 || (Read >= Count && int64_t(Start) + Read - 1 <= Len)));
    } catch (const ERangeError&) {
    }
  }
}

void FuzzRuns(const uint8_t* Data, size_t Size) {
  if (Size < 4) return;
  const int32_t APos = Int(Data), Count = Int(Data + 1) + int32_t(Size - 4) / 4;
  const auto Mode = TRunDirectionOverride(Data[2] % 6);
  std::vector<TBiDiRun> Runs((Size - 4) / 2);
  for (size_t i = 0; i < Runs.size(); ++i) {
    uint8_t Class = Data[4 + 2 * i] % 21;  // the codes and two past them
    Runs[i] = TBiDiRun{uint16_t(Data[5 + 2 * i] % 8 == 0 ? Data[5 + 2 * i] : 0), Class, Class};
  }
  std::vector<TBiDiRun> Copy = Runs;
  int32_t R = ResolveBiDiRuns(Copy, APos, Count, Mode);
  Check(R == Count || R == 0);
  const std::vector<TBiDiRun>& Levels = Data[3] & 1 ? Copy : Runs;
  std::vector<int32_t> Map;
  try {
    Check(ReorderBiDiRuns(Levels, APos, Count, Map) == Count);
    std::vector<bool> Seen(Levels.size());
    for (int32_t I : Map) {
      Check(I >= APos && I < APos + Count && !Seen[size_t(I)]);
      Seen[size_t(I)] = true;
    }
    Check(int32_t(Map.size()) == std::max(Count, 0));
  } catch (const ERangeError&) {
    Check(APos < 0 || int64_t(APos) + Count > int64_t(Levels.size()));
  }
  // The whole array: always within range.
  Copy = Runs;
  R = ResolveBiDiRuns(Copy, 0, int32_t(Copy.size()), Mode);
  Check(R == int32_t(Copy.size()) || R == 0);
  ReorderBiDiRuns(Copy, 0, int32_t(Copy.size()), Map);
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  Prepare();
  FuzzText(Data, Size);
  FuzzUTF8(Data, Size);
  FuzzRuns(Data, Size);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
