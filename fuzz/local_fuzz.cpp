// Outside text through the localisation readers: the whole input as a number
// (StrToFloatLocal) and as a language name, and, after its first two bytes,
// as a list of replacement date names cut at line feeds (SetDateNames, kind
// and date from those two bytes, kinds outside 0 .. 3 included), then dates
// formatted with the names. The tables and the language name are put back
// after every input. Checks beyond "no crash":
// - a number read is written back (shortest form, "," as the point) and read
//   again to the same value; written with the input's count of decimals it
//   is read too;
// - the kind's table changes exactly when the count of names is the kind's
//   (12 or 7), and then only where a name is not empty, to that name;
// - the short and long names and the long month name at the start of a
//   pattern are what the date formats with;
// - the language name is the text before its "(", blanks trimmed.

#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "core/jdStringUtils.h"
#include "core/kxByteString.h"
#include "core/kxDateTimeUtils.h"
#include "fuzz/FuzzSupport.h"
#include "services/kxLocal.h"

namespace {

using kxfuzz::Check;

bool SameNumber(double A, double B) {
  return (std::isnan(A) && std::isnan(B)) || (A == B && std::signbit(A) == std::signbit(B));
}

void CheckNumber(const UnicodeString& Text, int32_t Decimals) {
  double V;
  if (!StrToFloatLocal(Text, V)) return;
  double Back;
  Check(StrToFloatLocal(FloatToStrLocal(-1, u',', V), Back) && SameNumber(Back, V));
  if (std::isfinite(V)) Check(StrToFloatLocal(FloatToStrLocal(Decimals, u',', V), Back));
}

// The tables SetDateNames fills, by kind.
std::span<UnicodeString> Table(int32_t Kind) {
  switch (Kind) {
    case 0: return ShortMonthNames;
    case 1: return LongMonthNames;
    case 2: return ShortDayNames;
    default: return LongDayNames;
  }
}

void CheckDateNames(int32_t Kind, const TByteStringArray& Names, uint8_t Pick) {
  UnicodeString Saved[4][12];
  for (int32_t K = 0; K < 4; ++K)
    for (size_t I = 0; I < Table(K).size(); ++I) Saved[K][I] = Table(K)[I];

  SetDateNames(Kind, Names);
  for (int32_t K = 0; K < 4; ++K) {
    const std::span<UnicodeString> T = Table(K);
    const bool Replaced = K == Kind && Names.size() == T.size();
    for (size_t I = 0; I < T.size(); ++I)
      Check(T[I] == (Replaced && Names[I].Length() > 0 ? Names[I].ToUnicode() : Saved[K][I]));
  }

  const TDateComponents Date{uint16_t(1990 + Pick), uint16_t(1 + Pick % 12), 0, uint16_t(1 + Pick % 28)};
  const int32_t Month = Date.Month - 1, Day = DateToDayOfWeek(Date);
  Check(FormatDate(Date, u"MMM") == ShortMonthNames[Month]);
  Check(FormatDate(Date, u"MMMM") == LongMonthNames[Month]);
  Check(FormatDate(Date, u"DDD") == ShortDayNames[Day]);
  Check(FormatDate(Date, u"dddd") == LongDayNames[Day]);
  FormatDate(Date, u"D. MMMM YYYY");  // the genitive form of the long name
  FormatDateLocal(Date, (Pick & 1) != 0);

  for (int32_t K = 0; K < 4; ++K)
    for (size_t I = 0; I < Table(K).size(); ++I) Table(K)[I] = Saved[K][I];
}

void CheckLanguageName(const UnicodeString& Text) {
  const UnicodeString Saved = LanguageName;
  LanguageName = Text;
  const UnicodeString Name = GetLanguageName(), Sub = GetLanguageSubName();
  const size_t Open = Text.find(u'(');
  if (Open == UnicodeString::npos) {
    Check(Name == Text && Sub.empty());
  } else {
    Check(Name.size() <= Open && Text.compare(0, Name.size(), Name) == 0);
    Check(Name.empty() || Name.back() > 32);
    for (size_t I = Name.size(); I < Open; ++I) Check(Text[I] <= 32);
    const bool Closed = Text.size() > Open + 1 && Text.back() == u')';
    Check(Sub == Text.substr(Open + 1, Text.size() - Open - 1 - (Closed ? 1 : 0)));
  }
  LanguageName = Saved;
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  static const bool Started = [] {
    AssertErrorProc = kxfuzz::QuietAssert;  // a kind outside 0 .. 3 asserts by design
    InitModules({&CoreModules, &ServicesModules});
    return true;
  }();
  (void)Started;
  if (Size > 4096) return 0;
  const UnicodeString Text = AnsiToUnicode(std::string(reinterpret_cast<const char*>(Data), Size));
  CheckNumber(Text, Size > 0 ? Data[0] % 24 : 0);
  CheckLanguageName(Text);

  const int32_t Kind = Size > 0 ? int32_t(Data[0] % 6) - 1 : 0;
  const uint8_t Pick = Size > 1 ? Data[1] : 0;
  TByteStringArray Names;
  if (Size > 2) {
    size_t From = 2;
    for (size_t I = 2; I <= Size; ++I)
      if (I == Size || Data[I] == '\n') {
        Names.push_back(TByteString::FromBuffer({Data, Size}, int32_t(From), int32_t(I - From)));
        From = I + 1;
      }
  }
  CheckDateNames(Kind, Names, Pick);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
