// String utilities. The substring searches keep a rolling sum of the code
// units under a window the length of the searched-for text and compare unit by
// unit only where the sums agree, so a long search costs about one addition
// and one subtraction per position. Sums wrap in 32-bit unsigned arithmetic;
// equal texts always have equal sums, which is all the filter needs.

#include "core/kxStringUtils.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/jdStringUtils.h"
#include "core/jdTypes.h"
#include "core/kxCaseFolding.h"
#include "core/kxHashUtils.h"

// ParseFloatList, ParseIntList and SplitList read these three variables, in that order, while they
// scan, so a change affects every later call. NextListField and the ListTo conversions split at a
// fixed comma and ignore them.
char16_t FloatListSeparator = u',';
char16_t IntListSeparator = u',';
char16_t SplitListSeparator = u',';

namespace {

constexpr char16_t Blank = u' ';
constexpr char16_t Tab = u'\t';

bool IsBlankOrTab(char16_t C) { return C == Blank || C == Tab; }
bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

// Positions in this unit are 1-based int32_t values with 0 often meaning "not found", so lengths
// are brought to the same signed type before they are compared with positions.
int32_t Length(const UnicodeString& S) { return int32_t(S.size()); }

uint32_t SumOf(const char16_t* P, size_t N) {
  uint32_t Sum = 0;
  for (size_t i = 0; i < N; ++i) Sum += P[i];
  return Sum;
}

// Clamps First to 1 and Last to Len.
void ClampRange(int32_t Len, int32_t& First, int32_t& Last) {
  // Only the outer ends are clamped, so First may end up above Last. That is an empty range: the
  // scans then run no iteration, and SearchRange rejects it by its length.
  if (First < 1) First = 1;
  if (Last > Len) Last = Len;
}

// "\"S\" is not a valid integer value", the message of every failed strict conversion.
[[noreturn]] void RaiseConvertError(const UnicodeString& S) {
  // FormatArgs does not rescan inserted arguments, so a percent sign inside S appears in the
  // message unchanged.
  throw EConvertError(UnicodeToAnsi(FormatArgs(u"\"%1\" is not a valid integer value", {S})));
}

// The strict integer syntax over any code unit type. Magnitude limits: Max for
// a positive value, Max + 1 for a negative one, in every base.
template <class CharT>
bool ParseStrictInt(const CharT* P, size_t Len, uint64_t Max, int64_t& Value) {
  // The order is fixed: leading blanks and tabs, one optional sign, one optional base prefix, then
  // digits to the very end. "-$1F" gives -31, "&17" gives 15 and "%101" gives 5. A blank after the
  // digits makes the text invalid, and Value is written only on success.
  size_t i = 0;
  while (i < Len && (P[i] == CharT(' ') || P[i] == CharT('\t'))) ++i;
  bool Negative = false;
  if (i < Len && (P[i] == CharT('+') || P[i] == CharT('-'))) Negative = P[i++] == CharT('-');
  uint32_t Base = 10;
  if (i < Len) {
    if (P[i] == CharT('$') || P[i] == CharT('x') || P[i] == CharT('X')) {
      // The letters a to f count as digits only in base 16; in the smaller bases the Digit >= Base
      // test below rejects them, and it also rejects 8 and 9 in base 8.
      Base = 16;
      ++i;
    } else if (P[i] == CharT('0') && i + 1 < Len && (P[i + 1] == CharT('x') || P[i + 1] == CharT('X'))) {
      Base = 16;
      i += 2;
    } else if (P[i] == CharT('&')) {
      Base = 8;
      ++i;
    } else if (P[i] == CharT('%')) {
      Base = 2;
      ++i;
    }
  }
  if (i >= Len) return false;  // no digit at all
  // A negative number may reach one more than a positive one, since two's complement has one extra
  // value below zero: 2147483648 is accepted only with a minus sign when Max is 2147483647.
  const uint64_t Limit = Negative ? Max + 1 : Max;
  uint64_t Magnitude = 0;
  for (; i < Len; ++i) {
    uint32_t C = uint32_t(P[i]), Digit;
    if (C >= '0' && C <= '9') Digit = C - '0';
    else if (C >= 'a' && C <= 'f') Digit = C - 'a' + 10;
    else if (C >= 'A' && C <= 'F') Digit = C - 'A' + 10;
    else return false;
    if (Digit >= Base) return false;
    // Tests before multiplying, so Magnitude cannot overflow. With Limit 2147483647, Magnitude
    // 214748364 and Digit 8 the bound is 2147483639 / 10 = 214748363, so the digit is refused;
    // with Digit 7 the bound is 214748364 and it is accepted.
    if (Magnitude > (Limit - Digit) / Base) return false;
    Magnitude = Magnitude * Base + Digit;
  }
  // The negation is done in unsigned arithmetic, because the magnitude of the lowest int64_t value
  // does not fit in a positive int64_t.
  Value = Negative ? int64_t(0 - Magnitude) : int64_t(Magnitude);
  return true;
}

// The longest UTF-16 text the strict integer conversions accept.
constexpr size_t MaxIntTextLength = 255;

bool TryStrictInt(const UnicodeString& S, uint64_t Max, int64_t& Value) {
  return S.size() <= MaxIntTextLength && ParseStrictInt(S.data(), S.size(), Max, Value);
}

bool TryStrictIntAnsi(const std::string& S, uint64_t Max, int64_t& Value) {
  return ParseStrictInt(S.data(), S.size(), Max, Value);
}

// Both limits are unsigned 64-bit values so that ParseStrictInt can add 1 for negative numbers
// without overflow, even to the larger one.
constexpr uint64_t MaxInt32 = uint64_t(std::numeric_limits<int32_t>::max());
constexpr uint64_t MaxInt64 = uint64_t(std::numeric_limits<int64_t>::max());

// from_chars over the whole text; the code units must all be ASCII.
template <class CharT>
int32_t FloatCode(const CharT* P, size_t Len, double& Value) {
  // from_chars needs char input and ignores the locale, so the text is narrowed first. The result
  // is 0 on success, otherwise the 1-based position of the first unit that could not be used.
  // Value changes only on success.
  std::string Narrow(Len, '\0');
  for (size_t i = 0; i < Len; ++i) {
    if (uint32_t(P[i]) >= 0x80) {
      Narrow.resize(i);  // the conversion fails here at the latest
      break;
    }
    Narrow[i] = char(P[i]);
  }
  double V = 0;
  auto [End, Error] = std::from_chars(Narrow.data(), Narrow.data() + Narrow.size(), V);
  // Empty text and text that does not start with a number both end here, with position 1.
  if (Error == std::errc::invalid_argument) return 1;
  if (Error == std::errc::result_out_of_range) return 1;
  // Part of the text was left over: "1.5x" stops after three units and gives 4, the position of
  // the x. A text cut at a non-ASCII unit also ends here when the part before it converts, because
  // Len is still the full length.
  if (size_t(End - Narrow.data()) != Len) return int32_t(End - Narrow.data()) + 1;
  Value = V;
  return 0;
}

bool IsHexDigit(char16_t C, uint32_t& Digit) {
  if (C >= u'0' && C <= u'9') Digit = C - u'0';
  else if (C >= u'a' && C <= u'f') Digit = C - u'a' + 10;
  else if (C >= u'A' && C <= u'F') Digit = C - u'A' + 10;
  else return false;
  return true;
}

}  // namespace

// ---- searching ----

int32_t CompareAtPos(const UnicodeString& S, const UnicodeString& Sub, int32_t Index) {
  // Index is 1-based, and Index + Sub.size() - 1 must not pass the end of S, as there is no bounds
  // check. The searches here ensure this through their ranges. The result is the difference of the
  // first unequal code units, so its sign gives their order.
  const char16_t* P = S.data() + (Index - 1);
  for (size_t k = 0; k < Sub.size(); ++k)
    if (P[k] != Sub[k]) return int32_t(P[k]) - int32_t(Sub[k]);
  return 0;
}

bool MatchAt(const UnicodeString& Sub, const UnicodeString& S, int32_t Index) {
  return CompareAtPos(S, Sub, Index) == 0;
}

namespace {

// Clamps First .. Last to S; false when Sub is empty or does not fit in the range.
bool SearchRange(const UnicodeString& Sub, const UnicodeString& S, int32_t& First, int32_t& Last) {
  ClampRange(Length(S), First, Last);
  // The length is computed in 64 bits because Last may come in far below zero, where Last - First
  // would overflow an int32_t. Passing this test guarantees at least one full window, which the
  // searches rely on when they sum the first one.
  return !Sub.empty() && int64_t(Last) - First + 1 >= int64_t(Sub.size());
}

}  // namespace

int32_t PosEx(const UnicodeString& Sub, const UnicodeString& S, int32_t First, int32_t Last) {
  if (!SearchRange(Sub, S, First, Last)) return 0;
  const int32_t N = Length(Sub);
  // For one unit the sum is the unit itself, so a plain scan does the same work without the
  // window.
  if (N == 1) {
    for (int32_t P = First; P <= Last; ++P)
      if (S[size_t(P - 1)] == Sub[0]) return P;
    return 0;
  }
  const char16_t* D = S.data();
  const uint32_t Target = SumOf(Sub.data(), size_t(N));
  uint32_t Window = SumOf(D + (First - 1), size_t(N));
  for (int32_t P = First;; ++P) {
    // Equal sums do not prove equal texts: "ad" and "bc" have the same sum. The comparison
    // decides, and it runs only at such candidates.
    if (Window == Target && MatchAt(Sub, S, P)) return P;
    // The window covers P .. P + N - 1, and the next one would need the unit at P + N. Testing
    // before the slide keeps the read below inside the range.
    if (P + N > Last) return 0;
    // Moves the window one to the right: the unit at 1-based position P + N enters and the one at
    // P leaves. An intermediate wrap below zero does no harm, since the sums are compared modulo
    // 2^32.
    Window += uint32_t(D[P - 1 + N]) - uint32_t(D[P - 1]);
  }
}

int32_t PosBackEx(const UnicodeString& Sub, const UnicodeString& S, int32_t First, int32_t Last) {
  if (!SearchRange(Sub, S, First, Last)) return 0;
  const int32_t N = Length(Sub);
  if (N == 1) {
    for (int32_t P = Last; P >= First; --P)
      if (S[size_t(P - 1)] == Sub[0]) return P;
    return 0;
  }
  const char16_t* D = S.data();
  const uint32_t Target = SumOf(Sub.data(), size_t(N));
  // The last start at which all of Sub still fits. With Last 10 and three units in Sub it is 8,
  // covering 8 .. 10.
  int32_t P = Last - N + 1;
  uint32_t Window = SumOf(D + (P - 1), size_t(N));
  for (;; --P) {
    if (Window == Target && MatchAt(Sub, S, P)) return P;
    if (P <= First) return 0;
    // Moves the window one to the left: the unit at position P - 1 enters and the one at P + N - 1
    // leaves.
    Window += uint32_t(D[P - 2]) - uint32_t(D[P - 2 + N]);
  }
}

int32_t CharPos(const UnicodeString& S, char16_t C) {
  size_t I = S.find(C);
  return I == UnicodeString::npos ? 0 : int32_t(I) + 1;
}

int32_t LastCharPos(const UnicodeString& S, char16_t C) {
  size_t I = S.rfind(C);
  return I == UnicodeString::npos ? 0 : int32_t(I) + 1;
}

bool IsDelimiter(const UnicodeString& Delimiters, const UnicodeString& S, int32_t Index) {
  // An index outside S is simply not a delimiter, so callers may probe one position before the
  // first or after the last unit.
  if (Index < 1 || Index > Length(S)) return false;
  return Delimiters.find(S[size_t(Index - 1)]) != UnicodeString::npos;
}

int32_t LastDelimiter(const UnicodeString& Delimiters, const UnicodeString& S) {
  // Delimiters is a set of single units, not a text to find as a whole. The result is the 1-based
  // position of the last unit of S found in it, or 0.
  size_t I = S.find_last_of(Delimiters);
  return I == UnicodeString::npos ? 0 : int32_t(I) + 1;
}

int32_t LastDelimiterAnsi(const std::string& Delimiters, const std::string& S) {
  size_t I = S.find_last_of(Delimiters);
  return I == std::string::npos ? 0 : int32_t(I) + 1;
}

int32_t SkipCharsInSet(const UnicodeString& S, const TCodeSet& Chars, int32_t Start) {
  // When every unit from Start on is in Chars the result is Length(S) + 1, not 0, so a caller
  // tests for the end of the text by comparing with the length.
  return SkipCharsInSetEx(S, Chars, Start, Length(S), false);
}

int32_t FindCharInSet(const UnicodeString& S, const TCodeSet& Chars, int32_t Start) {
  return FindCharInSetEx(S, Chars, Start, Length(S), false);
}

namespace {

// The scan behind the four set operations: the first (last) index in First ..
// Last whose membership equals Wanted; Last + 1 (First - 1) when none.
int32_t ScanSet(const UnicodeString& S, const TCodeSet& Chars, int32_t First, int32_t Last,
                bool Backwards, bool Wanted) {
  // The "none" results below are built from the clamped limits: scanning the five units of a text
  // with Last 100 gives 6, not 101.
  ClampRange(Length(S), First, Last);
  if (Backwards) {
    for (int32_t P = Last; P >= First; --P)
      if (CharInSet(S[size_t(P - 1)], Chars) == Wanted) return P;
    return First - 1;
  }
  for (int32_t P = First; P <= Last; ++P)
    if (CharInSet(S[size_t(P - 1)], Chars) == Wanted) return P;
  return Last + 1;
}

}  // namespace

int32_t SkipCharsInSetEx(const UnicodeString& S, const TCodeSet& Chars, int32_t First, int32_t Last,
                         bool Backwards) {
  return ScanSet(S, Chars, First, Last, Backwards, false);
}

int32_t FindCharInSetEx(const UnicodeString& S, const TCodeSet& Chars, int32_t First, int32_t Last,
                        bool Backwards) {
  return ScanSet(S, Chars, First, Last, Backwards, true);
}

// ---- replacing, trimming, quoting ----

namespace {

// Replaces in S the occurrences of Find found in Match (S itself, or its case
// folding of the same length).
UnicodeString ReplaceOccurrences(const UnicodeString& S, const UnicodeString& Match,
                                 const UnicodeString& Find, const UnicodeString& Replace) {
  // An empty Find, or one longer than the text, returns S unchanged. The size test also makes sure
  // that the first N - 1 units summed below exist.
  const int32_t N = Length(Find);
  if (N == 0 || Length(Match) < N) return S;
  UnicodeString Result = S;
  const char16_t* D = Match.data();
  const uint32_t Target = SumOf(Find.data(), size_t(N));
  // The sum starts one unit short; each pass adds the unit that completes the window, tests it,
  // then removes the window's first unit so that the next pass starts short again.
  uint32_t Window = SumOf(D, size_t(N - 1));
  int64_t Growth = 0;
  int32_t FreeFrom = 1;  // an occurrence must start here or later: none overlaps a replaced one
  for (int32_t i = N; i <= Length(Match); ++i) {
    Window += D[i - 1];
    int32_t Start = i - N + 1;
    if (Window == Target && Start >= FreeFrom && CompareAtPos(Match, Find, Start) == 0) {
      // Start counts in the unchanged Match, while Result shifts with each replacement, and Growth
      // carries the difference. Replacing "X" by "yy" in "aXbX" first gives "ayybX" with Growth 1,
      // so the second match at position 4 goes to 0-based index 3 + 1 = 4.
      Result.replace(size_t(Start - 1 + Growth), size_t(N), Replace);
      Growth += int64_t(Length(Replace)) - N;
      // In "aaa" a search for "aa" matches at 1 and sets FreeFrom to 3, so the match at 2 is
      // skipped.
      FreeFrom = i + 1;
    }
    Window -= D[Start - 1];
  }
  return Result;
}

}  // namespace

UnicodeString StringReplaceAll(const UnicodeString& S, const UnicodeString& Find,
                               const UnicodeString& Replace, bool IgnoreCase) {
  // Only the matching uses folded text. The edits go into a copy of S, so everything outside the
  // matches keeps its case and Replace is inserted exactly as given.
  if (!IgnoreCase) return ReplaceOccurrences(S, S, Find, Replace);
  // Simple folding keeps the length, so positions in the folded text are
  // positions in S.
  return ReplaceOccurrences(S, FoldCase(S), FoldCase(Find), Replace);
}

UnicodeString TrimBlanks(const UnicodeString& S) {
  // Removes spaces only; tabs and other control characters at the ends stay, unlike in TrimLeft
  // and TrimRight, which drop every code unit up to 32.
  size_t First = S.find_first_not_of(Blank);
  // Without this exit an all-space text would reach the subtraction below with npos as First.
  if (First == UnicodeString::npos) return UnicodeString();
  size_t Last = S.find_last_not_of(Blank);
  return S.substr(First, Last - First + 1);
}

UnicodeString TrimLeft(const UnicodeString& S) {
  size_t I = 0;
  while (I < S.size() && S[I] <= 32) ++I;
  return S.substr(I);
}

UnicodeString TrimRight(const UnicodeString& S) {
  size_t N = S.size();
  while (N > 0 && S[N - 1] <= 32) --N;
  return S.substr(0, N);
}

int32_t RightTrimmedLength(const UnicodeString& S) {
  // Only units below 32 are dropped and a trailing space still counts, so TryIntPos reports
  // position 3 for "12 ".
  int32_t N = Length(S);
  while (N > 0 && S[size_t(N - 1)] < 32) --N;
  return N;
}

UnicodeString QuoteAnsi(const std::string& S, char Q) {
  // The size test keeps a lone quote character from counting as an already quoted text: it is both
  // front and back, but it still gets its own pair of quotes.
  if (S.size() > 1 && S.front() == Q && S.back() == Q) return AnsiToUnicode(S);
  return AnsiToUnicode(Q + S + Q);
}

UnicodeString UnquoteAnsi(const std::string& S, char Q) {
  if (S.size() > 1 && S.front() == Q && S.back() == Q) return AnsiToUnicode(S.substr(1, S.size() - 2));
  return AnsiToUnicode(S);
}

UnicodeString QuoteString(const UnicodeString& S, char16_t Q) {
  // Quoting a quoted text again changes nothing. Quote characters inside S are neither doubled nor
  // escaped, so UnquoteString only has to strip the outer pair.
  if (S.size() > 1 && S.front() == Q && S.back() == Q) return S;
  UnicodeString R;
  R.reserve(S.size() + 2);
  R += Q;
  R += S;
  R += Q;
  return R;
}

UnicodeString UnquoteString(const UnicodeString& S, char16_t Q) {
  if (S.size() > 1 && S.front() == Q && S.back() == Q) return S.substr(1, S.size() - 2);
  return S;
}

// ---- formatting and numbers ----

UnicodeString FormatArgs(const UnicodeString& Template, const std::vector<UnicodeString>& Args) {
  // Each placeholder is replaced in place, and P always moves past what was handled. "%2-%1" with
  // the arguments a and b gives "b-a".
  UnicodeString R = Template;
  size_t P = 0;  // 0-based
  while (P < R.size()) {
    if (R[P] != u'%') {
      ++P;
      continue;
    }
    size_t End = P + 1;
    uint64_t N = 0;
    // Takes as many digits as follow, so "%10" means argument 10 and never argument 1 followed by
    // a 0.
    while (End < R.size() && IsDigit(R[End])) {
      // Saturate: any number past the argument count is as good as another.
      if (N <= Args.size()) N = N * 10 + (R[End] - u'0');
      ++End;
    }
    size_t Removed = End - P;
    R.erase(P, Removed);
    if (N >= 1 && N <= Args.size()) {
      const UnicodeString& Arg = Args[size_t(N - 1)];
      R.insert(P, Arg);
      // Steps over the inserted text, so placeholders inside an argument are not expanded.
      P += Arg.size();
    } else {
      // That many of the following characters stay unexamined: "%%" keeps one "%".
      P += Removed;
    }
  }
  return R;
}

UnicodeString FormatArgsAnsi(const std::string& Template, const std::vector<std::string>& Args) {
  std::vector<UnicodeString> Wide;
  Wide.reserve(Args.size());
  for (const std::string& A : Args) Wide.push_back(AnsiToUnicode(A));
  return FormatArgs(AnsiToUnicode(Template), Wide);
}

int32_t StrToIntStrict(const UnicodeString& S) {
  int64_t V;
  // V has no value until the conversion succeeds. RaiseConvertError does not return, so the line
  // below sees only a set V that already fits the 32-bit limits.
  if (!TryStrictInt(S, MaxInt32, V)) RaiseConvertError(S);
  return int32_t(V);
}

int64_t StrToInt64Strict(const UnicodeString& S) {
  int64_t V;
  if (!TryStrictInt(S, MaxInt64, V)) RaiseConvertError(S);
  return V;
}

double StrToFloatStrict(const UnicodeString& S) {
  double V = 0;
  if (FloatCode(S.data(), S.size(), V) != 0) RaiseConvertError(S);
  return V;
}

int32_t StrToIntStrictAnsi(const std::string& S) {
  int64_t V;
  if (!TryStrictIntAnsi(S, MaxInt32, V)) RaiseConvertError(AnsiToUnicode(S));
  return int32_t(V);
}

int64_t StrToInt64StrictAnsi(const std::string& S) {
  int64_t V;
  if (!TryStrictIntAnsi(S, MaxInt64, V)) RaiseConvertError(AnsiToUnicode(S));
  return V;
}

double StrToFloatStrictAnsi(const std::string& S) {
  double V = 0;
  if (FloatCode(S.data(), S.size(), V) != 0) RaiseConvertError(AnsiToUnicode(S));
  return V;
}

int32_t StrToIntDefault(const UnicodeString& S, int32_t Default) {
  int64_t V;
  // Default stands for every kind of failure, including empty text and a number outside the 32-bit
  // range.
  return TryStrictInt(S, MaxInt32, V) ? int32_t(V) : Default;
}

int32_t StrToIntDefaultAnsi(const std::string& S, int32_t Default) {
  int64_t V;
  return TryStrictIntAnsi(S, MaxInt32, V) ? int32_t(V) : Default;
}

int64_t ParseIntAt(const UnicodeString& S, int32_t& Pos) {
  if (Pos < 1) Pos = 1;
  const int32_t Len = Length(S);
  int32_t P = Pos;
  bool Negative = false;
  // The minus sign is taken only with a digit right behind it: S[P] is the unit after 1-based
  // position P, hence P < Len. For a lone "-" the result is 0 and Pos stays on the sign, which is
  // how a caller sees that nothing was read.
  if (P < Len && S[size_t(P - 1)] == u'-' && IsDigit(S[size_t(P)])) {
    Negative = true;
    ++P;
  }
  uint64_t V = 0;
  while (P <= Len && IsDigit(S[size_t(P - 1)])) {
    V = V * 10 + (S[size_t(P - 1)] - u'0');
    ++P;
  }
  Pos = P;
  // Negating before the cast keeps the arithmetic unsigned, where wrapping is well defined.
  return int64_t(Negative ? 0 - V : V);
}

namespace {

// TryStrToIntPos and TryStrToInt64Pos: reads S up to RightTrimmedLength.
int32_t TryIntPos(const UnicodeString& S, int64_t& Value, bool Check32) {
  // Set first, so every failure exit leaves 0 in Value.
  Value = 0;
  const int32_t Len = RightTrimmedLength(S);
  if (Len == 0) return 1;
  int32_t Pos = 1;
  int64_t V = ParseIntAt(S, Pos);
  // Parsing stopped before the trimmed end, so Pos is the offending unit: "12a4" gives 3, and a
  // lone "-" gives 1.
  if (Pos <= Len) return Pos;
  if (Check32) {
    // ParseIntAt wraps beyond 64 bits, so the digits are counted too: more than
    // 10 of them after the leading zeros never fit in 32 bits.
    int32_t First = S[0] == u'-' ? 2 : 1;
    while (First < Pos - 1 && S[size_t(First - 1)] == u'0') ++First;
    // The digit count must come with the range test, because a long number may wrap back into the
    // 32-bit range. At this point Pos is one past the last digit, so "2147483648" gives 11.
    // Leading zeros are not counted: nine zeros and "12" count as 2 digits.
    if (Pos - First > 10 || V < std::numeric_limits<int32_t>::min() || V > std::numeric_limits<int32_t>::max())
      return Pos;
  }
  Value = V;
  return 0;
}

}  // namespace

int32_t TryStrToIntPos(const UnicodeString& S, int32_t& Value) {
  int64_t V;
  // TryIntPos sets V on every path, so Value becomes 0 whenever the returned code is not 0.
  int32_t Code = TryIntPos(S, V, true);
  Value = int32_t(V);
  return Code;
}

int32_t TryStrToInt64Pos(const UnicodeString& S, int64_t& Value) { return TryIntPos(S, Value, false); }

int32_t TryStrToFloatCode(const UnicodeString& S, double& Value) {
  return FloatCode(S.data(), S.size(), Value);
}

// ---- lists ----

bool NextListField(const UnicodeString& S, int32_t& Pos, int32_t& Start, int32_t& Len, bool Trim) {
  if (Pos < 1) Pos = 1;
  const int32_t N = Length(S);
  // The end is tested before a field is looked for, so empty text has no fields and a comma at the
  // very end opens no further one: "a," has one field, while ",a" has two. Start and Len stay
  // unchanged on false.
  if (Pos > N) return false;
  Start = Pos;
  while (Pos <= N && S[size_t(Pos - 1)] != u',') ++Pos;
  int32_t Last = Pos - 1;
  if (Trim) {
    // Never the field's last remaining character: an all-blank field keeps one.
    while (Start < Last && IsBlankOrTab(S[size_t(Start - 1)])) ++Start;
    while (Last > Start && IsBlankOrTab(S[size_t(Last - 1)])) --Last;
  }
  // Two commas in a row give Len 0, with Start on the second comma.
  Len = Last - Start + 1;
  // Steps over the comma so that the next call starts at the following field; after the last field
  // it moves Pos beyond the end, which ends the loop of calls.
  ++Pos;
  return true;
}

int32_t CountListFields(const UnicodeString& S, bool Trim) {
  int32_t Pos = 1, Start = 0, Len = 0, Count = 0;
  while (NextListField(S, Pos, Start, Len, Trim)) ++Count;
  return Count;
}

namespace {

template <class T, class Convert>
std::vector<T> ListTo(const UnicodeString& S, Convert Conv) {
  // The first pass sizes the result and the second fills it. Both must use the same Trim setting
  // and start at 1, because the calls in the loop do not check whether a field was found.
  std::vector<T> Result(size_t(CountListFields(S, true)));
  int32_t Pos = 1, Start = 0, Len = 0;
  for (T& Item : Result) {
    NextListField(S, Pos, Start, Len, true);
    // An empty or all-blank field reaches Conv as "" or a single blank, which the strict
    // conversions refuse by raising, so no partial list is returned.
    Item = Conv(S.substr(size_t(Start - 1), size_t(Len)));
  }
  return Result;
}

}  // namespace

std::vector<uint8_t> ListToBytes(const UnicodeString& S) {
  // The cast keeps the low eight bits: 256 becomes 0 and -1 becomes 255. Only values outside the
  // 32-bit range raise.
  return ListTo<uint8_t>(S, [](const UnicodeString& F) { return uint8_t(StrToIntStrict(F)); });
}

std::vector<int32_t> ListToIntegers(const UnicodeString& S) {
  return ListTo<int32_t>(S, [](const UnicodeString& F) { return StrToIntStrict(F); });
}

std::vector<float> ListToSingles(const UnicodeString& S) {
  return ListTo<float>(S, [](const UnicodeString& F) {
    double D = StrToFloatStrict(F);
    // Beyond the float range the value is an infinity, as IEEE rounding gives it.
    if (D > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
    if (D < -double(std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
    return float(D);
  });
}

int32_t ParseFloatList(const UnicodeString& S, std::span<double> Values, double Default) {
  const int32_t N = Length(S);
  int32_t Count = 0;
  int32_t P = 1;
  while (P <= N) {
    while (P <= N && IsBlankOrTab(S[size_t(P - 1)])) ++P;
    // Blanks after the last separator do not make another field, and neither does a separator at
    // the very end.
    if (P > N) break;
    int32_t End = P;
    while (End <= N && S[size_t(End - 1)] != FloatListSeparator) ++End;
    // An empty field takes Default: "1,,3" stores 1, Default and 3.
    double V = Default;
    if (End > P) {
      int32_t Code = FloatCode(S.data() + (P - 1), size_t(End - P), V);
      // Turns the position within the field into one in S, negated to tell it from a count. In
      // "1,2x" the second field starts at 3 and FloatCode gives 2, so the result is -4. Values of
      // earlier fields are already stored by then.
      if (Code != 0) return -(P + Code - 1);
    }
    // Fields beyond the end of Values are still checked and counted, so a result above
    // Values.size() tells the caller how much room the list needs.
    if (size_t(Count) < Values.size()) Values[size_t(Count)] = V;
    ++Count;
    P = End + 1;
  }
  return Count;
}

int32_t ParseIntList(const UnicodeString& S, std::span<int32_t> Values) {
  const int32_t N = Length(S);
  int32_t Count = 0;
  int32_t P = 1;
  while (P <= N) {
    while (P <= N && IsBlankOrTab(S[size_t(P - 1)])) ++P;
    uint32_t V = 0;
    while (P <= N && S[size_t(P - 1)] != IntListSeparator) {
      char16_t C = S[size_t(P - 1)];
      // Only unsigned decimal digits are accepted, so a sign, or a blank after the digits, fails
      // with its negated position. An empty field never gets here and gives 0.
      if (!IsDigit(C)) return -P;
      V = V * 10 + (C - u'0');
      ++P;
    }
    if (size_t(Count) < Values.size()) Values[size_t(Count)] = int32_t(V);
    ++Count;
    ++P;
  }
  return Count;
}

int32_t SplitList(const UnicodeString& S, std::span<UnicodeString> Items) {
  const size_t N = S.size();
  int32_t Count = 0;
  size_t P = 0;
  // The text ends with one more separator: every field, the last too, ends at one.
  for (;;) {
    while (P < N && IsBlankOrTab(S[P])) ++P;
    size_t End = P;
    while (End < N && S[End] != SplitListSeparator) ++End;
    // Leading blanks are skipped but trailing ones stay in the item. As in the number lists, items
    // that do not fit are only counted.
    if (size_t(Count) < Items.size()) Items[size_t(Count)] = S.substr(P, End - P);
    ++Count;
    // The test comes after counting, so the result is at least 1: empty text gives one empty item,
    // and "a," gives "a" and an empty one.
    if (End >= N) break;
    P = End + 1;
  }
  return Count;
}

// ---- hash, hexadecimal, GUID ----

uint32_t ElfHash(const UnicodeString& S) { return WideLowByteHash(S); }

bool HexToInt(const UnicodeString& S, int32_t Index, int32_t Count, uint32_t& Value) {
  Value = 0;
  // The digits must lie inside S: nothing is read before or after it.
  if (Index < 1 || Count < 0 || int64_t(Index) + Count - 1 > int64_t(S.size())) return false;
  // A Count of 0 succeeds with Value 0. With more than eight digits the earlier ones are shifted
  // out and the last eight remain. When a bad digit stops the loop, Value holds what was read
  // before it.
  for (int32_t k = 0; k < Count; ++k) {
    uint32_t Digit;
    if (!IsHexDigit(S[size_t(Index - 1 + k)], Digit)) return false;
    Value = (Value << 4) | Digit;
  }
  return true;
}

bool HexToWord(const UnicodeString& S, int32_t Index, int32_t Count, uint16_t& Value) {
  uint32_t V;
  // Reads into a local, so Value stays untouched on failure. On success the low 16 bits are kept.
  if (!HexToInt(S, Index, Count, V)) return false;
  Value = uint16_t(V);
  return true;
}

bool HexToByte(const UnicodeString& S, int32_t Index, int32_t Count, uint8_t& Value) {
  uint32_t V;
  if (!HexToInt(S, Index, Count, V)) return false;
  Value = uint8_t(V);
  return true;
}

bool StringToGuid(const UnicodeString& S, TGUID& GUID) {
  // The text has the form {8-4-4-4-12} in hexadecimal digits, 38 units with the braces. Checking
  // the length first makes all the fixed positions below valid.
  if (S.size() != 38 || S[0] != u'{' || S[37] != u'}') return false;
  for (int32_t Hyphen : {10, 15, 20, 25})
    if (S[size_t(Hyphen - 1)] != u'-') return false;
  // These calls write straight into GUID, so a bad digit later in the text returns false with the
  // earlier fields already changed.
  if (!HexToInt(S, 2, 8, GUID.D1) || !HexToWord(S, 11, 4, GUID.D2) || !HexToWord(S, 16, 4, GUID.D3))
    return false;
  // 1-based starts of the digit pairs for D4. The step from 23 to 26 jumps over the hyphen at 25;
  // the first two pairs form the fourth group and the other six the last one.
  static constexpr int32_t BytePos[8] = {21, 23, 26, 28, 30, 32, 34, 36};
  for (int k = 0; k < 8; ++k)
    if (!HexToByte(S, BytePos[k], 2, GUID.D4[k])) return false;
  return true;
}
