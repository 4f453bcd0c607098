#pragma once
// Localisation: the single door for user-visible texts and locale-dependent
// formats. Keys "Section:Key" and "Section:Key:Default" go through a
// translator the application may install (none is installed here, so a key
// resolves to its default, or to the marker "?Key@Section" when it has none).
// Also the interface language name, replacement date names, and number,
// byte-size and date formats.

#include <cstdint>

#include "core/HookSlot.h"
#include "core/KxTypes.h"
#include "core/SysObj.h"
#include "core/jdTypes.h"
#include "core/kxByteString.h"

// Hands back the text for (Section, Key, Default).
using TTranslatorHook =
    TMethod<UnicodeString(const UnicodeString& Section, const UnicodeString& Key, const UnicodeString& Default)>;

// Formats a date by a pattern; the default is FormatDate.
class TDateConverter : public TRefObject {
  KX_CLASS(TDateConverter, TRefObject)
 public:
  UnicodeString Pattern;
  void Create(const UnicodeString& APattern);
  virtual void Format(UnicodeString& Text, const TDateComponents& Date, const UnicodeString& APattern);
};

// Empty at start; set only by an application that brings translations.
extern THookSlot<TTranslatorHook> TranslatorHook;
// "English" at start; may carry a second name in parentheses: "Deutsch (German)".
extern UnicodeString LanguageName;
extern char16_t DecimalSeparator;
// nil at start; the module's finalisation frees them.
extern TDateConverter* DateConverter;
extern TDateConverter* AltDateConverter;

// Section:Key gives TranslateOrMark, Section:Key:Default TranslateText; any
// other number of ":"-fields leaves the text unchanged.
UnicodeString LocalizeText(const UnicodeString& Text);
UnicodeString TranslateText(const UnicodeString& Section, const UnicodeString& Key, const UnicodeString& Default);
// "?" + Key + "@" + Section when the translator has nothing for the key.
UnicodeString TranslateOrMark(const UnicodeString& Section, const UnicodeString& Key);
// The language name before its "(" (trailing blanks and controls removed).
UnicodeString GetLanguageName();
// The text inside the parentheses of the language name; "" without them.
UnicodeString GetLanguageSubName();
// Kind 0 short months, 1 long months (12 names), 2 short days, 3 long days
// (7 names); only with exactly that many names, and only non-empty ones replace.
void SetDateNames(int32_t Kind, const TByteStringArray& Names);
// FloatToStrTrimmed with Separator (0 = DecimalSeparator) in place of ".".
UnicodeString FloatToStrLocal(int32_t Decimals, char16_t Separator, double Value);
// Accepts "," as the decimal point; true when the whole text is a number.
bool StrToFloatLocal(const UnicodeString& Text, double& Value);
// Value with 2 decimals below 10, 1 below 100, else 0, a blank, then UnitText.
UnicodeString FormatSizeValue(const UnicodeString& UnitText, float Value);
// "500 byte", "1.5 KB", "1 MB", "1 GB".
UnicodeString FormatByteSize(int64_t Bytes);
UnicodeString FormatDateLocal(const TDateComponents& Date, bool UseAlt);

void kxLocal_Init();
void kxLocal_Final();
