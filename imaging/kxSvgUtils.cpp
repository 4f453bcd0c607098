#include "imaging/kxSvgUtils.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "core/jdTypes.h"
#include "core/kxStringUtils.h"
#include "platform/StdOut.h"

namespace {

constexpr TCodeSet MakeWhitespace() {
  TCodeSet S;
  S.IncludeRange(0, 32);
  return S;
}
constexpr TCodeSet Whitespace = MakeWhitespace();
constexpr TCodeSet NumberChars = TCodeSet::Of("+-.0123456789Ee");

// Numbers of 256 characters or more are refused without converting.
constexpr int32_t MaxNumberLength = 255;

// The trace line of a relative H or V number. Standard output directly: the
// log module's line writer is not part of this library's dependencies yet.
void WriteTraceLine(const char* Prefix, float Value) {
  const UnicodeString Text = FloatToStrTrimmed(double(Value), 8);
  std::string Line = Prefix;
  for (char16_t C : Text) Line.push_back(char(C));  // digits, sign, point: ASCII
  platform::WriteStdLine(Line);
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// Checks that Run[0 .. N) is one decimal number: [sign] digits [. digits]
// (at least one digit) [E|e [sign] digits]. Stop receives the index at which
// the number cannot go on (N when the run ends too early or the number is
// whole). Order receives the decimal order of magnitude of the first non-zero
// digit (the exponent saturated), which tells an overflow from an underflow.
bool CheckNumber(const char* Run, int32_t N, int32_t& Stop, int64_t& Order) {
  int32_t I = 0;
  if (I < N && (Run[I] == '+' || Run[I] == '-')) ++I;
  int32_t IntDigits = 0, FracDigits = 0, FirstNonZero = -1;  // index among the integer digits
  int64_t FracOrder = 0;                                      // order of the first non-zero fraction digit
  while (I < N && IsDigit(Run[I])) {
    if (FirstNonZero < 0 && Run[I] != '0') FirstNonZero = IntDigits;
    ++IntDigits, ++I;
  }
  if (I < N && Run[I] == '.') {
    ++I;
    while (I < N && IsDigit(Run[I])) {
      ++FracDigits;
      if (FirstNonZero < 0 && FracOrder == 0 && Run[I] != '0') FracOrder = -FracDigits;
      ++I;
    }
  }
  Stop = I;
  if (IntDigits + FracDigits == 0) return false;
  int64_t Exp = 0;
  if (I < N && (Run[I] == 'E' || Run[I] == 'e')) {
    ++I;
    bool Negative = false;
    if (I < N && (Run[I] == '+' || Run[I] == '-')) Negative = Run[I++] == '-';
    int32_t ExpDigits = 0;
    while (I < N && IsDigit(Run[I])) {
      if (Exp < 1000000) Exp = Exp * 10 + (Run[I] - '0');
      ++ExpDigits, ++I;
    }
    Stop = I;
    if (ExpDigits == 0) return false;
    if (Negative) Exp = -Exp;
  }
  Order = (FirstNonZero >= 0 ? int64_t(IntDigits - 1 - FirstNonZero) : FracOrder) + Exp;
  return I == N;
}

}  // namespace

int32_t SkipCharSet(const UnicodeString& Text, const TCodeSet& Set, int32_t Pos) {
  if (Pos > int32_t(Text.size())) return Pos;
  return SkipCharsInSet(Text, Set, Pos < 1 ? 1 : Pos);
}

int32_t FindCharSet(const UnicodeString& Text, const TCodeSet& Set, int32_t Pos) {
  if (Pos > int32_t(Text.size())) return Pos;
  return FindCharInSet(Text, Set, Pos < 1 ? 1 : Pos);
}

bool ParseSvgNumber(const UnicodeString& Text, int32_t& Pos, float& Value) {
  Pos = SkipCharSet(Text, Whitespace, Pos);
  const int32_t End = SkipCharSet(Text, NumberChars, Pos);
  const int32_t N = End - Pos;
  if (N <= 0) return false;
  if (N > MaxNumberLength) return false;
  char Run[MaxNumberLength];
  for (int32_t I = 0; I < N; ++I) Run[I] = char(Text[size_t(Pos - 1 + I)]);
  int32_t Stop = 0;
  int64_t Order = 0;
  if (!CheckNumber(Run, N, Stop, Order)) {
    Pos += Stop;
    return false;
  }
  const char* First = Run[0] == '+' ? Run + 1 : Run;
  float V = 0.0f;
  const std::from_chars_result R = std::from_chars(First, Run + N, V, std::chars_format::general);
  if (R.ec == std::errc::result_out_of_range) {
    if (Order >= 0) return false;  // too large for Single: the number is refused as a whole
    V = Run[0] == '-' ? -0.0f : 0.0f;
  } else if (R.ec != std::errc() || R.ptr != Run + N || !std::isfinite(V)) {
    return false;
  }
  Value = V;
  Pos = SkipCharSet(Text, Whitespace, End);
  if (Pos <= int32_t(Text.size()) && Text[size_t(Pos - 1)] == u',') ++Pos;
  return true;
}

bool ParseSvgPoint(const UnicodeString& Text, int32_t& Pos, TFloatPoint& Point) {
  return ParseSvgNumber(Text, Pos, Point.X) && ParseSvgNumber(Text, Pos, Point.Y);
}

namespace {

// Command kinds: what the items of one repetition are.
enum TSvgKind : int32_t { skMove = 0, skLine = 1, skQuad = 2, skCubic = 3, skClose = 9 };

// The kind of a command letter, or -1 for any other character.
int32_t KindOf(char16_t C) {
  switch (C | 0x20) {
    case 'm': return skMove;
    case 'l': case 'h': case 'v': return skLine;
    case 'q': case 't': return skQuad;
    case 'c': case 's': return skCubic;
    case 'z': return skClose;
    default: return -1;
  }
}

}  // namespace

int32_t ParseSvgPath(const UnicodeString& Text, TPath& Path, int32_t ChainRelative) {
  const int32_t Len = int32_t(Text.size());
  TFloatPoint Cur{0.0f, 0.0f}, LastCtrl{0.0f, 0.0f};
  char16_t Letter = 0;
  int32_t Kind = skMove;
  bool CommandRequired = true, Reflect = false;
  int32_t Pos = 1;
  for (;;) {
    Pos = SkipCharSet(Text, Whitespace, Pos);
    if (Pos > Len) return 0;
    const char16_t C = Text[size_t(Pos - 1)];
    const int32_t NewKind = KindOf(C);
    if (NewKind >= 0) {
      ++Pos;
      const int32_t Previous = Kind;
      Letter = C;
      Kind = NewKind;
      if ((C | 0x20) == 's' || (C | 0x20) == 't') {
        if (Previous < skLine || Previous > skCubic) return Pos;
        Reflect = true;
      }
    } else {
      if (CommandRequired || !(C == u'-' || C == u'.' || (C >= u'0' && C <= u'9'))) return Pos;
      if (Kind == skMove) {
        Letter = Letter == u'm' ? u'l' : u'L';
        Kind = skLine;
      } else if ((Letter | 0x20) == 's' || (Letter | 0x20) == 't') {
        Reflect = true;
      }
    }
    if (CommandRequired) {
      if (Kind != skMove) return Pos;
      CommandRequired = false;
    }
    if (Kind == skClose) {
      CommandRequired = true;
      continue;
    }
    const bool Relative = Letter >= u'a';
    const char16_t Lower = char16_t(Letter | 0x20);
    const int32_t Points = Kind == skMove ? 1 : Kind;
    TFloatPoint Base = Cur;
    for (int32_t I = 0; I < Points; ++I) {
      TFloatPoint P;
      if (Reflect) {
        P = {2.0f * Cur.X - LastCtrl.X, 2.0f * Cur.Y - LastCtrl.Y};
        Reflect = false;
      } else {
        LastCtrl = Cur;
        if (Lower == u'h' || Lower == u'v') {
          float V;
          if (!ParseSvgNumber(Text, Pos, V)) return Pos;
          P = Cur;
          if (Lower == u'h') {
            P.X = Relative ? Base.X + V : V;
            if (Relative) WriteTraceLine("p.X ", V);
          } else {
            P.Y = Relative ? Base.Y + V : V;
            if (Relative) WriteTraceLine("p.Y ", V);
          }
        } else {
          if (!ParseSvgPoint(Text, Pos, P)) return Pos;
          if (Relative) P = {Base.X + P.X, Base.Y + P.Y};
        }
        if (Relative && ChainRelative > 0) Base = P;
      }
      Cur = P;
      PathAddPoint(Path, Kind - I, P.X, P.Y);
    }
  }
}
