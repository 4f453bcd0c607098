#include "app/kxInputTypes.h"

#include <array>
#include <memory>
#include <string>

#include "core/jdTypes.h"
#include "core/kxByteStringUtils.h"
#include "core/kxCaseFolding.h"
#include "core/kxUTF8.h"
#include "platform/StdOut.h"

// ---- wheel ----

void TWheelParams::Init(int32_t AVerticalSteps, int32_t AHorizontalSteps, TObject* AOwner) {
  Owner = AOwner;
  VerticalSteps = AVerticalSteps;
  HorizontalSteps = AHorizontalSteps;
  Precise = false;
  Delta = {float(AHorizontalSteps), float(AVerticalSteps)};
}

bool TWheelParams::Capture(TObject* Asker) {
  if (!Owner) Owner = Asker;
  return Asker == Owner || !Asker;
}

TFloatPoint TWheelParams::GetScroll(TObject* Asker) {
  if (Capture(Asker)) return Delta;
  return {0.0f, 0.0f};
}

// ---- shortcuts ----

TShortCut MakeShortCut(uint16_t Key, TShiftState Shift, TShiftState Mask) {
  return {Key, TShiftState::FromBits(uint8_t(Shift.Bits() & 15)), TShiftState::FromBits(uint8_t(Mask.Bits() & 15))};
}

bool ShortCutMatches(TShortCut ShortCut, uint16_t Key, TShiftState Shift) {
  return ShortCut.Key != 0 && ShortCut.Key == Key && (Shift * ShortCut.Mask) == ShortCut.Shift;
}

// ---- key names ----

namespace {

constexpr int32_t BucketCount = 127;

// Each chain is a singly linked list of codes through NextByName or
// NextByShortName, 0 ending it (code 0 is never registered). A code that is
// registered again is first taken off the chains it is on, so a chain never
// runs into another bucket's chain or into itself.
struct TKeyTable {
  std::array<TKeyInfo, 256> Keys{};
  std::array<uint8_t, BucketCount> NameHeads{};
  std::array<uint8_t, BucketCount> ShortHeads{};
};

std::unique_ptr<TKeyTable> KeyTable;  // main thread only

int32_t BucketOf(const UnicodeString& S) {
  return int32_t(HashUnicodeIgnoreCase(S, 1, int32_t(S.size())) % uint32_t(BucketCount));
}

// Removes Code from the chain starting at Head, following the Next member.
void Unlink(TKeyTable& T, uint8_t& Head, uint8_t TKeyInfo::*Next, uint8_t Code) {
  uint8_t* Link = &Head;
  for (int32_t Guard = 0; *Link != 0 && Guard < 256; ++Guard) {
    if (*Link == Code) {
      *Link = T.Keys[Code].*Next;
      T.Keys[Code].*Next = 0;
      return;
    }
    Link = &(T.Keys[*Link].*Next);
  }
}

// "PAGE_UP" -> "PageUp": the first character kept, the word up to the first
// underscore lowered, the underscore dropped, the character after it kept and
// the rest lowered.
UnicodeString DisplayName(const UnicodeString& Name) {
  if (Name.empty()) return Name;
  const size_t Bar = Name.find(u'_', 1);
  UnicodeString R(1, Name[0]);
  if (Bar == UnicodeString::npos) return R + FoldCase(Name.substr(1));
  R += FoldCase(Name.substr(1, Bar - 1));
  if (Bar + 1 < Name.size()) {
    R += Name[Bar + 1];
    R += FoldCase(Name.substr(Bar + 2));
  }
  return R;
}

void RegisterKeyName(TKeyTable& T, int32_t Code, const UnicodeString& Name, const UnicodeString& ShortName) {
  SYS_ASSERT(Code >= 1 && Code < 256 && !Name.empty(), "", "kxInputTypes", 368);
  if (Code < 1 || Code >= 256 || Name.empty()) return;
  const auto C = uint8_t(Code);
  TKeyInfo& K = T.Keys[C];
  if (!K.ShortName.empty()) Unlink(T, T.ShortHeads[size_t(BucketOf(K.ShortName))], &TKeyInfo::NextByShortName, C);
  if (!K.Name.empty()) Unlink(T, T.NameHeads[size_t(BucketOf(K.Name))], &TKeyInfo::NextByName, C);
  K.ShortName = ShortName;
  if (!ShortName.empty()) {
    uint8_t& Head = T.ShortHeads[size_t(BucketOf(ShortName))];
    K.NextByShortName = Head;
    Head = C;
  }
  K.Name = DisplayName(Name);
  uint8_t& Head = T.NameHeads[size_t(BucketOf(K.Name))];
  K.NextByName = Head;
  Head = C;
}

struct TKeyRow {
  uint8_t Code;
  const char* Name;
  const char* ShortName;
};

constexpr TKeyRow KeyRows[] = {
    {3, "BREAK", ""},          {8, "BACK_SPACE", "BkSpc"},   {9, "TAB", ""},
    {12, "CLEAR", ""},         {13, "ENTER", ""},            {16, "SHIFT", ""},
    {17, "CONTROL", "Ctrl"},   {18, "MENU", "Alt"},          {19, "PAUSE", ""},
    {20, "CAPS_LOCK", "Caps"}, {21, "KANA", ""},             {21, "HANGUL", ""},
    {23, "JUNJA", ""},         {24, "FINAL", ""},            {25, "HANJA", ""},
    {25, "KANJI", ""},         {28, "CONVERT", ""},          {29, "NONCONVERT", ""},
    {30, "ACCEPT", ""},        {31, "MODECHANGE", ""},       {27, "ESCAPE", "Esc"},
    {32, "SPACE", ""},         {33, "PAGE_UP", "PgUp"},      {34, "PAGE_DOWN", "PgDn"},
    {35, "END", ""},           {36, "HOME", ""},             {37, "LEFT", ""},
    {38, "UP", ""},            {39, "RIGHT", ""},            {40, "DOWN", ""},
    {41, "SELECT", ""},        {42, "PRINT", ""},            {43, "EXECUTE", ""},
    {44, "SNAPSHOT", "PrnScr"}, {45, "INSERT", "Ins"},       {46, "DELETE", "Del"},
    {47, "HELP", ""},
};

constexpr TKeyRow KeyRowsAfterNumpad[] = {
    {106, "MULTIPLY", "Mul"},      {107, "ADD", ""},          {108, "SEPARATOR", ""},
    {109, "SUBTRACT", "Sub"},      {110, "DECIMAL", ""},      {111, "DIVIDE", "Div"},
    {144, "NUM_LOCK", "Num"},      {145, "SCROLL_LOCK", "Scroll"}, {91, "L_WIN", ""},
    {92, "R_WIN", ""},             {93, "APPS", "Mnu"},       {186, "SEMICOLON", ""},
    {187, "PLUS", ""},             {188, "COMMA", ""},        {189, "MINUS", ""},
    {190, "PERIOD", ""},           {191, "QUESTION_MARK", "Question"}, {192, "TILDE", ""},
    {219, "LEFT_BRACKET", ""},     {220, "BACK_SLASH", ""},   {221, "RIGHT_BRACKET", ""},
    {222, "QUOTES", ""},
};

UnicodeString Ascii(const char* S) { return UnicodeString(S, S + std::char_traits<char>::length(S)); }

void Register(TKeyTable& T, const TKeyRow& R) { RegisterKeyName(T, R.Code, Ascii(R.Name), Ascii(R.ShortName)); }

// Prefix + Text, appended rather than inserted: GCC 12 at -O3 reports a
// false overlap (-Wrestrict) for the inserting operator+(const char16_t*, string&&).
UnicodeString Prefixed(const char16_t* Prefix, const UnicodeString& Text) {
  UnicodeString R(Prefix);
  R += Text;
  return R;
}

TKeyTable& InitKeyNames() {
  if (KeyTable) return *KeyTable;
  KeyTable = std::make_unique<TKeyTable>();
  TKeyTable& T = *KeyTable;
  for (const TKeyRow& R : KeyRows) Register(T, R);
  for (int32_t I = 0; I <= 9; ++I) {
    const auto D = char16_t(u'0' + I);
    RegisterKeyName(T, 96 + I, Prefixed(u"NUMPAD", UnicodeString(1, D)), Prefixed(u"Num", UnicodeString(1, D)));
  }
  for (const TKeyRow& R : KeyRowsAfterNumpad) Register(T, R);
  for (int32_t C = 48; C <= 57; ++C) RegisterKeyName(T, C, UnicodeString(1, char16_t(C)), u"");
  for (int32_t C = 65; C <= 90; ++C) RegisterKeyName(T, C, UnicodeString(1, char16_t(C)), u"");
  for (int32_t C = 112; C <= 135; ++C) RegisterKeyName(T, C, Prefixed(u"F", IntToStr(C - 111)), u"");
  return T;
}

int32_t HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  return -1;
}

}  // namespace

UnicodeString KeyToText(uint16_t Key, bool Short) {
  const TKeyTable& T = InitKeyNames();
  if (Key != 0 && Key < 256) {
    const TKeyInfo& K = T.Keys[Key];
    if (Short && !K.ShortName.empty()) return K.ShortName;
    if (!K.Name.empty()) return K.Name;
  }
  return Prefixed(u"#", IntToHex(Key, 2));
}

uint16_t TextToKey(const UnicodeString& Text) {
  if (Text.empty()) return 0;
  if (Text[0] == u'#') {
    if (Text.size() == 1) return 0;
    // The number truncated to 16 bits: only the last four digits count, so
    // every "#" text KeyToText makes reads back as its key.
    uint32_t V = 0;
    for (size_t I = 1; I < Text.size(); ++I) {
      const int32_t D = HexDigit(Text[I]);
      if (D < 0) return 0;
      V = ((V << 4) | uint32_t(D)) & 0xFFFFu;
    }
    return uint16_t(V);
  }
  const TKeyTable& T = InitKeyNames();
  const int32_t H = BucketOf(Text);
  // The chains are acyclic by construction; the guard only bounds the walk.
  int32_t Guard = 0;
  for (uint8_t C = T.NameHeads[size_t(H)]; C != 0 && Guard < 256; C = T.Keys[C].NextByName, ++Guard)
    if (SameTextFolded(Text, T.Keys[C].Name)) return C;
  Guard = 0;
  for (uint8_t C = T.ShortHeads[size_t(H)]; C != 0 && Guard < 256; C = T.Keys[C].NextByShortName, ++Guard)
    if (SameTextFolded(Text, T.Keys[C].ShortName)) return C;
  return 0;
}

UnicodeString ShortCutToText(TShortCut ShortCut) {
  UnicodeString R;
  if (ShortCut.Key == 0) return R;
  if (ShortCut.Shift.Contains(ssCmd)) R += u"\u2303";
  if (ShortCut.Shift.Contains(ssShift)) R += u"\u21E7";
  if (ShortCut.Shift.Contains(ssAlt)) R += u"\u2325";
  if (ShortCut.Shift.Contains(ssCtrl)) R += u"\u2318";
  return R + KeyToText(ShortCut.Key, true);
}

UnicodeString ShortCutToText(TShortCut ShortCut, bool MacGlyphs) {
  if (MacGlyphs) return ShortCutToText(ShortCut);
  UnicodeString R;
  if (ShortCut.Key == 0) return R;
  if (ShortCut.Shift.Contains(ssCtrl)) R += u"Ctrl+";
  if (ShortCut.Shift.Contains(ssAlt)) R += u"Alt+";
  if (ShortCut.Shift.Contains(ssShift)) R += u"Shift+";
  if (ShortCut.Shift.Contains(ssCmd)) R += u"Cmd+";
  // The display name: TextToKey tries display names before short names, so
  // it reads back as this key whatever the short names are.
  return R + KeyToText(ShortCut.Key, false);
}

namespace {
// The shift bit of a modifier word (case-sensitive); -1 for any other word.
int32_t ModifierWordToShift(const UnicodeString& Text, size_t Start, size_t Count) {
  const std::u16string_view W(Text.data() + Start, Count);
  if (W == u"Ctrl") return 8;
  if (W == u"Alt") return 4;
  if (W == u"Shift") return 2;
  if (W == u"Cmd") return 1;
  return -1;
}
}  // namespace

bool TextToShortCut(const UnicodeString& Text, TShortCut& ShortCut) {
  ShortCut = {0, TShiftState(), TShiftState::FromBits(15)};
  if (Text.empty()) return false;
  uint8_t Shift = 0;
  size_t WordStart = 0;
  // The last character is never a separator, so "Ctrl++" ends in the key "+".
  for (size_t I = 0; I + 1 < Text.size(); ++I) {
    if (Text[I] != u'+') continue;
    const int32_t Bit = ModifierWordToShift(Text, WordStart, I - WordStart);
    if (Bit < 0) {
      ShortCut = {0, TShiftState(), TShiftState::FromBits(15)};
      return false;
    }
    Shift = uint8_t(Shift | Bit);
    WordStart = I + 1;
  }
  ShortCut.Shift = TShiftState::FromBits(Shift);
  ShortCut.Key = TextToKey(Text.substr(WordStart));
  return ShortCut.Key != 0;
}

UnicodeString NormalizeShortCutText(const UnicodeString& Text, const UnicodeString& Default) {
  TShortCut S;
  if (TextToShortCut(Text, S)) return ShortCutToText(S);
  return Default;
}

void PrintClassName(TClass AClass) { platform::WriteStdLine(AClass ? AClass->Name : "nil"); }

void PrintObjectClass(TObject* Obj) { PrintClassName(Obj ? Obj->ClassType() : nullptr); }

void kxInputTypes_Init() {}

void kxInputTypes_Final() { KeyTable.reset(); }
