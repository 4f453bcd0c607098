// Any bytes through the byte-string containers: the comma list and its field
// readers, the line walk, SetDelimitedField, the string list's UTF-8 text and
// the parameter-list parser. Beyond "no crash, no hang, no sanitizer report" it
// checks that the fields joined with their separator give the text back, that
// a replaced field reads back, and that well-formed UTF-8 with CR LF line ends
// survives SetTextUTF8 then GetTextUTF8.
//
// Input: byte 0 is the separator, byte 1 steers the field number and the
// start position; the whole input is the text.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Modules.h"
#include "core/SysObj.h"
#include "core/kxByteStringLists.h"
#include "core/kxStrings.h"
#include "fuzz/FuzzSupport.h"

namespace {

void QuietAssert(std::string_view, const char*, int32_t, const void*) {}

void Check(bool Ok) {
  if (!Ok) std::abort();
}

// Standard UTF-8 without overlong forms, surrogates or 4-byte sequences (the
// framework writes characters above U+FFFF as two 3-byte sequences, so those
// cannot come back byte for byte).
bool IsPlainUTF8(const uint8_t* P, size_t N) {
  for (size_t i = 0; i < N;) {
    uint8_t B = P[i];
    if (B < 0x80) {
      ++i;
      continue;
    }
    size_t Len = B >= 0xC2 && B <= 0xDF ? 2 : (B >= 0xE0 && B <= 0xEF ? 3 : 0);
    if (Len == 0 || i + Len > N) return false;
    uint32_t C = B & (Len == 2 ? 0x1F : 0x0F);
    for (size_t k = 1; k < Len; ++k) {
      if ((P[i + k] & 0xC0) != 0x80) return false;
      C = (C << 6) | (P[i + k] & 0x3F);
    }
    if ((Len == 3 && C < 0x800) || (C >= 0xD800 && C <= 0xDFFF)) return false;
    i += Len;
  }
  return true;
}

// Every CR is followed by LF and every LF follows a CR.
bool HasCrLfLineEnds(const uint8_t* P, size_t N) {
  for (size_t i = 0; i < N; ++i) {
    if (P[i] == 13 && (i + 1 >= N || P[i + 1] != 10)) return false;
    if (P[i] == 10 && (i == 0 || P[i - 1] != 13)) return false;
  }
  return true;
}

void CommaList(const TByteString& Text, uint8_t Sep, int32_t Start) {
  TCommaList C;
  C.Init(Text, Sep);
  const int32_t N = C.Count();
  std::string Joined;
  for (int32_t i = 0; i < N; ++i) {
    int32_t S = -1, L = -1;
    C.GetField(i, S, L);
    Check(S >= 0 && L >= 0 && int64_t(S) + L <= Text.Length());
    if (i > 0) Joined += char(Sep);
    Joined += Text.ToAnsi(S, L);
    C.GetIntDef(i, 0);
    C.GetFloatDef(i, 0.0);
    C.GetBoolDef(i, false);
    C.GetUnicode(i);
    Check(C.GetByteString(i).Length() == L);
  }
  Check(Joined == Text.ToAnsi());
  int32_t S, L;
  Check(!C.GetField(N, S, L) && !C.GetField(-1, S, L));

  TCommaList D;
  D.Init(Text, Sep, Start);
  for (int32_t i = 0; i < D.Count(); ++i) {
    D.GetField(i, S, L);
    Check(S >= 0 && L >= 0 && int64_t(S) + L <= Text.Length());
  }
}

void LineWalk(const TByteString& Text) {
  int32_t Pos = 0, Len = 0, Lines = 0;
  if (!FindLineEnd(Text, 0, Len)) return;
  do {
    Check(Pos >= 0 && Len >= 0 && int64_t(Pos) + Len <= Text.Length());
    Check(++Lines <= Text.Length() + 1);
  } while (NextLine(Text, Pos, Len));
}

void DelimitedField(const TByteString& Text, uint8_t Sep, int32_t N) {
  TByteString T = Text;
  // A value without the separator reads back as field N.
  TByteString Value = TByteString::FromString("v\x01w");
  Check(SetDelimitedField(T, N, Value, Sep) || N < 0);
  if (N < 0 || Sep == 'v' || Sep == 'w' || Sep == 1) return;
  TCommaList C;
  C.Init(T, Sep);
  Check(C.GetByteString(N).ToAnsi() == "v\x01w");
}

void TextLines(const TByteString& Text, const uint8_t* P, size_t Size) {
  TStringList* L = New<TStringList>();
  L->SetTextUTF8(Text);
  TByteString Back = L->GetTextUTF8();
  if (IsPlainUTF8(P, Size) && HasCrLfLineEnds(P, Size)) Check(Back.ToAnsi() == Text.ToAnsi());
  Free(L);
}

void ParameterList(const TByteString& Text, uint8_t Sep, uint8_t Sep2) {
  static TPListParser* Parser = [] {
    auto* P = new TPListParser;
    P->AddName(u"a", 0);
    P->AddName(u"b", 1);
    P->AddName(u"c", 5);
    return P;
  }();
  TByteStringList Values;
  const int32_t R = Parser->Parse(Values, Text, Sep, Sep2);
  Check(R <= Text.Length() && R >= -(Text.Length() + 1));
  Check(Values.Count() == 6);
}

int FuzzInput(const uint8_t* Data, size_t Size) {
  static const bool Started = [] {
    AssertErrorProc = QuietAssert;
    InitModules({&CoreModules});
    return true;
  }();
  (void)Started;
  if (Size > 4096) return 0;
  const uint8_t Sep = Size > 0 ? Data[0] : ',';
  const uint8_t Steer = Size > 1 ? Data[1] : 0;
  const TByteString Text = TByteString::FromBuffer(Data, int32_t(Size));

  CommaList(Text, Sep, int32_t(Steer) - 2);
  LineWalk(Text);
  DelimitedField(Text, Sep, int32_t(Steer % 12) - 1);
  TextLines(Text, Data, Size);
  ParameterList(Text, Size > 2 ? Data[2] : '=', Size > 3 ? Data[3] : ';');
  ParameterList(Text, '=', ';');
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return kxfuzz::RunChecked(FuzzInput, Data, Size);
}
