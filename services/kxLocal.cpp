/*
 * Turns message keys, numbers, byte counts and dates into text for the user under process-wide
 * settings. Lookups by key end in TranslateText, which asks the installed hook or hands back the
 * default; FormatByteSize gets its unit names that way through LocalizeText. Numbers take the
 * shared DecimalSeparator, and dates go to a converter object when one is set. kxLocal_Init sets
 * the starting language and separator; kxLocal_Final frees the converters and empties the hook.
 */
#include "services/kxLocal.h"

#include "core/kxByteStringLists.h"
#include "core/kxDateTimeUtils.h"
#include "core/kxStringUtils.h"

THookSlot<TTranslatorHook> TranslatorHook;
UnicodeString LanguageName;
char16_t DecimalSeparator = u'.';
TDateConverter* DateConverter = nullptr;
TDateConverter* AltDateConverter = nullptr;

namespace {

// Passed as the default, so getting it back means that no translation was found; a translator must
// not return this text as a real one.
const UnicodeString NoTranslation = u"-notranslation-";

// Replaces the entries of Table whose new name is not empty.
template <size_t N>
void ReplaceNames(UnicodeString (&Table)[N], const TByteStringArray& Names) {
  // The count is all or nothing: 11 month names change nothing, while 12 with one empty entry
  // change the other eleven.
  if (Names.size() != N) return;
  for (size_t I = 0; I < N; ++I)
    if (Names[I].Length() > 0) Table[I] = Names[I].ToUnicode();
}

}  // namespace

void TDateConverter::Create(const UnicodeString& APattern) {
  TRefObject::Create();
  Pattern = APattern;
}

void TDateConverter::Format(UnicodeString& Text, const TDateComponents& Date, const UnicodeString& APattern) {
  Text = FormatDate(Date, APattern);
}

UnicodeString TranslateText(const UnicodeString& Section, const UnicodeString& Key, const UnicodeString& Default) {
  if (TranslatorHook) return TranslatorHook(Section, Key, Default);
  return Default;
}

UnicodeString TranslateOrMark(const UnicodeString& Section, const UnicodeString& Key) {
  UnicodeString R = TranslateText(Section, Key, NoTranslation);
  if (R == NoTranslation) return u"?" + Key + u"@" + Section;
  return R;
}

// A default must not hold a colon: "Common:Size_KB:KB" splits into three fields, but a fourth
// would bring the whole text back untranslated.
UnicodeString LocalizeText(const UnicodeString& Text) {
  TCommaList L;
  L.InitUnicode(Text, ':');
  switch (L.Count()) {
    case 2:
      return TranslateOrMark(L.GetUnicode(0), L.GetUnicode(1));
    case 3:
      return TranslateText(L.GetUnicode(0), L.GetUnicode(1), L.GetUnicode(2));
    default:
      return Text;
  }
}

UnicodeString GetLanguageName() {
  // In "Deutsch (German)" the bracket is at index 8 and P steps back over the blank to 7, which
  // leaves "Deutsch".
  size_t P = LanguageName.find(u'(');
  if (P == UnicodeString::npos) return LanguageName;
  while (P > 0 && LanguageName[P - 1] <= 32) --P;
  return LanguageName.substr(0, P);
}

UnicodeString GetLanguageSubName() {
  size_t P = LanguageName.find(u'(');
  if (P == UnicodeString::npos) return UnicodeString();
  UnicodeString R = LanguageName.substr(P + 1);
  if (!R.empty() && R.back() == u')') R.pop_back();
  return R;
}

void SetDateNames(int32_t Kind, const TByteStringArray& Names) {
  switch (Kind) {
    case 0: ReplaceNames(ShortMonthNames, Names); break;
    case 1: ReplaceNames(LongMonthNames, Names); break;
    case 2: ReplaceNames(ShortDayNames, Names); break;
    case 3: ReplaceNames(LongDayNames, Names); break;
    default: SYS_ASSERT(false, "", "kxLocal", __LINE__);
  }
}

UnicodeString FloatToStrLocal(int32_t Decimals, char16_t Separator, double Value) {
  UnicodeString R = FloatToStrTrimmed(Value, Decimals);
  if (Separator == 0) Separator = DecimalSeparator;
  if (Separator != u'.') {
    size_t P = R.find(u'.');
    if (P != UnicodeString::npos) R[P] = Separator;
  }
  return R;
}

bool StrToFloatLocal(const UnicodeString& Text, double& Value) {
  UnicodeString S = Text;
  // Both marks count as the decimal point: "1,5" reads as 1.5, and digit grouping as in "1,234.5"
  // is not supported.
  for (char16_t& C : S)
    if (C == u',') C = u'.';
  Value = 0;
  return TryStrToFloatCode(S, Value) == 0;
}

UnicodeString FormatSizeValue(const UnicodeString& UnitText, float Value) {
  int32_t Decimals = Value < 10.0f ? 2 : (Value < 100.0f ? 1 : 0);
  return FloatToStrLocal(Decimals, 0, Value) + u" " + UnitText;
}

// The limits are the last byte counts below 1 MB and 1 GB: 1536 gives 1.5 KB, 1048575 still counts
// in KB and 1048576 gives 1 MB.
UnicodeString FormatByteSize(int64_t Bytes) {
  const char16_t* Key;
  float Value;
  if (Bytes < 1024) {
    Key = u"Common:Size_Byte:byte";
    Value = float(Bytes);
  } else if (Bytes <= 0xFFFFF) {
    Key = u"Common:Size_KB:KB";
    Value = float(Bytes) / 1024.0f;
  } else if (Bytes > 0x3FFFFFFF) {
    Key = u"Common:Size_GB:GB";
    Value = float(Bytes) / 1073741824.0f;
  } else {
    Key = u"Common:Size_MB:MB";
    Value = float(Bytes) / 1048576.0f;
  }
  return FormatSizeValue(LocalizeText(Key), Value);
}

UnicodeString FormatDateLocal(const TDateComponents& Date, bool UseAlt) {
  TDateConverter* C = UseAlt ? AltDateConverter : DateConverter;
  // A missing alternative converter does not fall back to DateConverter but to plain FormatDate.
  if (!C) return FormatDate(Date, UnicodeString());
  UnicodeString R;
  C->Format(R, Date, C->Pattern);
  return R;
}

void kxLocal_Init() {
  LanguageName = u"English";
  DecimalSeparator = u'.';
}

void kxLocal_Final() {
  Free(DateConverter);
  DateConverter = nullptr;
  Free(AltDateConverter);
  AltDateConverter = nullptr;
  TranslatorHook = TTranslatorHook();
  LanguageName.clear();
  LanguageName.shrink_to_fit();
}
