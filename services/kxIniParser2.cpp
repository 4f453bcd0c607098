/*
 * Splits configuration text into classified lines without copying, and loads such text from a
 * stream or file. A 256-entry table built at compile time gives each byte one class, and small
 * scanners over raw bytes use it to skip blanks, find line breaks and match keywords. ParseIniLine
 * combines them: it clamps the range, tests the first non-blank byte, then the keywords, then
 * looks for "=", and finally consumes the line break. Its only state is the caller's
 * TIniParserParams, so each call continues where the previous one left Pos.
 */
#include "services/kxIniParser2.h"

#include <array>

#include "core/SysObj.h"
#include "services/kxText.h"

namespace {

// Byte classes, one table lookup each.
enum : uint8_t { bcBlank = 1, bcBreak = 2, bcIdent = 4 };

// Order matters: 10 and 13 lie within 0 to 32, so they must be reclassed after the blank loop.
// Bytes not assigned here, such as punctuation and those from 128 up, keep class 0.
constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> C{};
  for (int B = 0; B <= 32; ++B) C[size_t(B)] = bcBlank;
  C[10] = bcBreak;
  C[13] = bcBreak;
  for (int B = '0'; B <= '9'; ++B) C[size_t(B)] = bcIdent;
  for (int B = 'A'; B <= 'Z'; ++B) C[size_t(B)] = bcIdent;
  for (int B = 'a'; B <= 'z'; ++B) C[size_t(B)] = bcIdent;
  C['_'] = bcIdent;
  return C;
}
constexpr std::array<uint8_t, 256> ByteClass = MakeClasses();

inline bool IsBlank(uint8_t B) { return ByteClass[B] == bcBlank; }

int32_t SkipBlanks(const uint8_t* T, int32_t P, int32_t End) {
  while (P < End && IsBlank(T[P])) ++P;
  return P;
}

// The first line-break byte at or after P, or End.
int32_t FindLineEnd(const uint8_t* T, int32_t P, int32_t End) {
  while (P < End && ByteClass[T[P]] != bcBreak) ++P;
  return P;
}

// From..Stop with the blanks at its end dropped.
TStringRef Trimmed(const uint8_t* T, int32_t From, int32_t Stop) {
  while (Stop > From && IsBlank(T[Stop - 1])) --Stop;
  return {From, Stop - From};
}

// P changes only on success, so a caller can go on to try another reading from the same place.
// "End" matches "end", but "ending" and "end = 5" do not; the latter stays available as a key
// line.
bool MatchKeyword(const uint8_t* T, int32_t& P, int32_t End, std::string_view Keyword) {
  const int32_t N = int32_t(Keyword.size());
  // Widened to 64 bits so that the sum cannot overflow.
  if (int64_t(P) + N > End) return false;
  for (int32_t I = 0; I < N; ++I) {
    uint8_t B = T[P + I];
    if (B >= 'A' && B <= 'Z') B = uint8_t(B + 32);
    if (B != uint8_t(Keyword[size_t(I)])) return false;
  }
  int32_t Q = P + N;
  if (Q < End) {
    if (ByteClass[T[Q]] == bcIdent) return false;
    Q = SkipBlanks(T, Q, End);
    if (Q < End && T[Q] == '=') return false;
  }
  P = Q;
  return true;
}

}  // namespace

bool MatchIniKeyword(const TByteString& Text, int32_t& P, int32_t End, std::string_view Keyword) {
  if (End > Text.Length()) End = Text.Length();
  // MatchKeyword indexes the bytes without checking P, so it must be in range here.
  if (P < 0 || P >= End) return false;
  return MatchKeyword(Text.Data.Data(), P, End, Keyword);
}

TIniLineType ParseIniLine(TIniParserParams& Params) {
  const int32_t Len = Params.Text.Length();
  if (Params.End > Len) Params.End = Len;
  if (Params.End < 0) Params.End = 0;
  if (Params.Pos < 0) Params.Pos = 0;
  const int32_t End = Params.End;
  const int32_t Start = Params.Pos;
  Params.LineStart = Start;
  // Defaults come before the early return, so results of the previous line never linger.
  Params.Key = {Start, 0};
  Params.Value = {Start, 0};
  Params.Indent = 0;
  Params.LineTerm = lt_Eof;
  if (Start >= End) return ilt_Text;

  const uint8_t* T = Params.Text.Data.Data();
  int32_t P = SkipBlanks(T, Start, End);
  Params.Indent = P - Start;
  const int32_t LineEnd = FindLineEnd(T, P, End);
  TIniLineType Result = ilt_Text;
  Params.Value = {P, 0};

  if (P < LineEnd) {
    const uint8_t B = T[P];
    // Taking a leading "=" as text here means the key branch below always finds a non-empty key.
    if (B == ';' || B == '=') {
      Params.Value = Trimmed(T, P, LineEnd);
    } else if (B == '[') {
      // The first "]" closes the name, and whatever follows it on the line is ignored.
      const int32_t Q = SkipBlanks(T, P + 1, LineEnd);
      int32_t R = Q;
      while (R < LineEnd && T[R] != ']') ++R;
      if (R < LineEnd) {
        Params.Key = Trimmed(T, Q, R);
        Result = ilt_Section;
      } else {
        // No "]" on the line: an ordinary text line, kept whole.
        Params.Value = Trimmed(T, P, LineEnd);
      }
    } else if (int32_t N = P; MatchKeyword(T, N, LineEnd, "object")) {
      int32_t Colon = LineEnd;
      // Searched backwards so that the name may itself contain colons: "object a:b: TFoo" gives N
      // = 7 and Colon = 10, hence Key {7, 3} and Value {12, 4}.
      for (int32_t I = LineEnd - 1; I >= N; --I)
        if (T[I] == ':') {
          Colon = I;
          break;
        }
      Params.Key = Trimmed(T, N, Colon);
      if (Colon < LineEnd) {
        const int32_t C = SkipBlanks(T, Colon + 1, LineEnd);
        Params.Value = Trimmed(T, C, LineEnd);
      } else {
        Params.Value = {LineEnd, 0};
      }
      Result = ilt_Object;
    } else if (int32_t M = P; MatchKeyword(T, M, LineEnd, "end")) {
      Result = ilt_ObjectEnd;
    } else {
      // The first "=" splits the line, so a value may contain more: "a = b=c" gives Key {0, 1} and
      // Value {4, 3}.
      int32_t E = P;
      while (E < LineEnd && T[E] != '=') ++E;
      if (E < LineEnd) {
        Params.Key = Trimmed(T, P, E);
        SYS_ASSERT(Params.Key.Length > 0, "", "kxIniParser2", 0);
        const int32_t V = SkipBlanks(T, E + 1, LineEnd);
        Params.Value = V < LineEnd ? Trimmed(T, V, LineEnd) : TStringRef{V, 0};
        Result = ilt_Ident;
      } else {
        Params.Value = Trimmed(T, P, LineEnd);
        SYS_ASSERT(Params.Value.Length > 0, "", "kxIniParser2", 0);
      }
    }
  }

  if (LineEnd < End) {
    const uint8_t B = T[LineEnd];
    // A break in the last byte before End has no partner, so it counts as a single CR or LF.
    const uint8_t After = LineEnd + 1 < End ? T[LineEnd + 1] : 0;
    if (B == 13) {
      Params.LineTerm = After == 10 ? lt_0D0A : lt_0D;
    } else {
      SYS_ASSERT(B == 10, "", "kxIniParser2", 0);
      Params.LineTerm = After == 13 ? lt_0A0D : lt_0A;
    }
    Params.Pos = LineEnd + (Params.LineTerm == lt_0D0A || Params.LineTerm == lt_0A0D ? 2 : 1);
  } else {
    // Start was below End, so Pos advances on this path too and a loop on Pos < End terminates.
    Params.Pos = End;
  }
  return Result;
}

bool LoadTextFromStream(TStream* Stream, bool OwnStream, TByteString& Text) {
  TByteDynArray Bytes;
  const TReadTextResult R = LoadTextBytes(Bytes, Stream, 0);
  if (OwnStream) Free(Stream);
  if (R == rtr_ReadError) {
    Text = EmptyByteString;
    return false;
  }
  Text = TByteString::FromBytes(Bytes);
  return true;
}

bool LoadTextFromFile(const UnicodeString& FileName, TByteString& Text) {
  return LoadTextFromStream(ReadFile ? ReadFile(FileName) : nullptr, true, Text);
}
