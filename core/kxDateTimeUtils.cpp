/*
 * Converts between calendar dates, day numbers, day and millisecond pairs and floating-point day
 * counts, and formats dates and times as text. Date arithmetic goes through one path: a record
 * becomes a TDayMs, MakeDayMs carries surplus milliseconds into the day, and the pair is turned
 * back into a record. EncodeDayNumber and DayNumberToDate are the two ends of that path, and
 * weekdays are derived from the day number. FormatDate reads the shared name tables, which are
 * empty until Init fills them and again after Final.
 */
#include "core/kxDateTimeUtils.h"

#include <cmath>
#include <limits>

#include "core/Rounding.h"

UnicodeString ShortMonthNames[12];
UnicodeString LongMonthNames[12];
UnicodeString ShortDayNames[7];
UnicodeString LongDayNames[7];

namespace {

constexpr uint8_t MonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// C++ division truncates toward zero; this rounds down instead. For -1 ms, FloorDiv by MsPerDay
// gives -1 and FloorMod gives 86399999, the last millisecond of the day before.
constexpr int64_t FloorDiv(int64_t A, int64_t B) {
  int64_t Q = A / B;
  if ((A % B != 0) && ((A < 0) != (B < 0))) --Q;
  return Q;
}
constexpr int64_t FloorMod(int64_t A, int64_t B) { return A - FloorDiv(A, B) * B; }

// Values beyond 32 bits stop at the nearest limit instead of wrapping to a day of the opposite
// sign.
int32_t Sat32(int64_t V) {
  if (V < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (V > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return int32_t(V);
}

// The normalised pair of Day days plus Ms milliseconds, both 64-bit.
TDayMs MakeDayMs(int64_t Day, int64_t Ms) {
  // Day 5 with Ms -1 becomes day 4 with 86399999. Only the day can saturate; the milliseconds
  // always land within one day.
  Day += FloorDiv(Ms, MsPerDay);
  return {Sat32(Day), int32_t(FloorMod(Ms, MsPerDay))};
}

// Expects Ms of 0 or more. Hours are the plain quotient, so 86400000 gives 24:00:00.000 rather
// than a wrap to 0.
void FillTime(int64_t Ms, TTimeComponents& T) {
  T.Hour = uint16_t(Ms / 3600000);
  T.Minute = uint16_t((Ms / 60000) % 60);
  T.Second = uint16_t((Ms / 1000) % 60);
  T.Millisecond = uint16_t(Ms % 1000);
}

int32_t Sign(int32_t D) { return D < 0 ? -1 : (D > 0 ? 1 : 0); }

// Appends Value in decimal, padded with zeros to Width digits; with TakeLast
// only the last Width digits of a longer number are kept.
void AppendNumber(UnicodeString& Out, uint32_t Value, size_t Width, bool TakeLast) {
  // Ten digits hold the largest 32-bit value. They are stored lowest first, so cutting N to Width
  // drops the leading digits: 123 with Width 2 and TakeLast gives "23". The loop body runs at
  // least once, so 0 yields "0".
  char16_t Buf[10];
  size_t N = 0;
  do {
    Buf[N++] = char16_t(u'0' + Value % 10);
    Value /= 10;
  } while (Value != 0);
  if (N < Width) Out.append(Width - N, u'0');
  if (TakeLast && N > Width) N = Width;
  while (N > 0) Out.push_back(Buf[--N]);
}

bool IsLetter(char16_t C, char16_t Upper) { return C == Upper || C == char16_t(Upper + 32); }

// Writes as many entries as there are names, with no check of the table's size; the caller must
// match the two.
void SetNames(UnicodeString* Table, std::initializer_list<const char16_t*> Names) {
  for (const char16_t* N : Names) *Table++ = N;
}

}  // namespace

// ---- calendar ----

bool IsLeapYear(uint16_t Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

int32_t DaysInMonth(uint16_t Year, uint16_t Month) {
  if (Month < 1 || Month > 12) return 0;
  return MonthDays[IsLeapYear(Year)][Month - 1];
}

// Adds the days of the full years before Year, the full months before Month, and Day. For
// 1899-12-30 that is 693230 + 334 + 30 = 693594, the value of DateTimeDayOffset. Day is not
// checked, so a value past the month's end simply counts on into the next month.
int32_t EncodeDayNumber(uint16_t Year, uint16_t Month, uint16_t Day) {
  int32_t Y = int32_t(Year) - 1;
  int32_t N = Y * 365 + Y / 4 - Y / 100 + Y / 400;
  const uint8_t* Lengths = MonthDays[IsLeapYear(Year)];
  for (int32_t M = 1; M < Month && M <= 12; ++M) N += Lengths[M - 1];
  return N + Day;
}

int32_t DateToDayNumber(const TDateComponents& Date) {
  return EncodeDayNumber(Date.Year, Date.Month, Date.Day);
}

// Peels off cycles of 400, 100, 4 and 1 years, then walks the months. Day 693594 starts as 693593
// and leaves 4 cycles, 2 centuries, 24 leap cycles and 2 years, which is 1899, with remainder 363;
// the 334 days before December leave 29, so the result is December 30.
void DayNumberToDate(int32_t N, uint16_t& Year, uint16_t& Month, uint16_t& Day) {
  // Floor division for the 400-year cycles keeps every later remainder
  // non-negative, so a day number below 1 still gives a valid month and day.
  int64_t D = int64_t(N) - 1;
  int64_t C = FloorDiv(D, 146097);
  D -= C * 146097;
  int64_t Y = C * 400 + 1;
  int64_t H = D / 36524;
  // 400 years have 146097 days, one more than four centuries of 36524, so the last day would
  // otherwise count as a fifth century.
  if (H == 4) H = 3;  // the last day of a 400-year cycle
  D -= H * 36524;
  Y += H * 100;
  int64_t Q = D / 1461;
  D -= Q * 1461;
  Y += Q * 4;
  int64_t R = D / 365;
  // Likewise, 1461 days are one more than four years of 365, so December 31 of the leap year
  // divides to 4.
  if (R == 4) R = 3;  // the last day of a leap cycle
  D -= R * 365;
  Y += R;
  Year = uint16_t(Y);
  // The leap rule of the true year: outside the calendar the 16-bit year can differ from it.
  bool Leap = (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
  const uint8_t* Lengths = MonthDays[Leap];
  uint16_t M = 1;
  while (M < 13 && D >= Lengths[M - 1]) {
    D -= Lengths[M - 1];
    ++M;
  }
  Month = M;
  Day = uint16_t(D + 1);
}

void DayNumberToDateRec(int32_t N, TDateComponents& Date) {
  DayNumberToDate(N, Date.Year, Date.Month, Date.Day);
}

int32_t DateToDayOfWeek(const TDateComponents& Date) {
  // Floor modulo keeps the result in 0 .. 6 even for a negative day number, so FormatDate can use
  // it as a table index. Day 693594 gives 6, a Saturday.
  return int32_t(FloorMod(DateToDayNumber(Date), 7));
}

// ---- times ----

int64_t TimeToMilliseconds(uint16_t Hour, uint16_t Minute, uint16_t Second, uint16_t Millisecond) {
  // Fields beyond their usual range are counted, not rejected: minute 90 adds an hour and a half.
  return (int64_t(Hour) * 3600 + int64_t(Minute) * 60 + Second) * 1000 + Millisecond;
}

int64_t TimeRecToMilliseconds(const TTimeComponents& Time) {
  return TimeToMilliseconds(Time.Hour, Time.Minute, Time.Second, Time.Millisecond);
}

TTimeComponents MakeTime(int32_t Hour, int32_t Minute, int32_t Second, int32_t Millisecond) {
  const int32_t Parts[4] = {Hour, Minute, Second, Millisecond};
  TTimeComponents T;
  NormalizeTime(T, Parts);
  return T;
}

bool NormalizeTime(TTimeComponents& Time, std::span<const int32_t> Parts) {
  int64_t V[4] = {0, 0, 0, 0};  // hours, minutes, seconds, milliseconds
  size_t N = Parts.size() < 4 ? Parts.size() : 4;
  // Parts are aligned at the end: {90, 0} means 90 seconds and 0 milliseconds, which becomes
  // 00:01:30.000.
  for (size_t i = 0; i < N; ++i) V[3 - i] = Parts[Parts.size() - 1 - i];
  // Carries go from the smallest unit up, so each unit has received its carry before it is
  // divided. One hour and -1 minutes gives a carry of -1 and 59 minutes: 00:59.
  V[2] += FloorDiv(V[3], 1000);
  V[3] = FloorMod(V[3], 1000);
  V[1] += FloorDiv(V[2], 60);
  V[2] = FloorMod(V[2], 60);
  V[0] += FloorDiv(V[1], 60);
  V[1] = FloorMod(V[1], 60);
  if (V[0] < 0 || V[0] > 65535) {
    Time = {0, 0, 0, 0};
    return false;
  }
  Time = {uint16_t(V[0]), uint16_t(V[1]), uint16_t(V[2]), uint16_t(V[3])};
  return true;
}

// ---- floating-point day counts ----

double DateTimeRecToDateTime(const TDateComponents& Date, const TTimeComponents& Time) {
  return double(DateToDayNumber(Date) - DateTimeDayOffset) +
         double(TimeRecToMilliseconds(Time)) / double(MsPerDay);
}

TDateTime DateTimeToDateTimeRec(double X) {
  TDateTime R{};
  // For 1.5 the whole part leads to day 693595 and the fraction to 43200000 ms: 1899-12-31 12:00.
  // NaN and infinities are replaced by 0 first, which gives 1899-12-30 00:00.
  double Whole = std::isfinite(X) ? std::trunc(X) : 0.0;
  double Fraction = std::isfinite(X) ? X - Whole : 0.0;
  DayNumberToDateRec(Sat32(Trunc64(Whole + double(DateTimeDayOffset))), R.Date);
  R.Date.DayOfWeek = 0;
  // Hours are not reduced: a fraction that rounds up to a whole day is 24:00.
  FillTime(RoundHalfEven64(Fraction * double(MsPerDay)), R.Time);
  return R;
}

// ---- day and millisecond pairs ----

TDayMs DateTimeRecToDayMs(const TDateComponents& Date, const TTimeComponents& Time) {
  return MakeDayMs(DateToDayNumber(Date), TimeRecToMilliseconds(Time));
}

TDayMs MillisecondsToDayMs(int64_t S) { return MakeDayMs(0, S); }

void NormalizeDayMs(TDayMs& D) { D = MakeDayMs(D.Day, D.Ms); }

void AddDayMs(TDayMs& D, const TDayMs& Delta) {
  // Both sums are widened before adding, so two large 32-bit fields cannot overflow on the way to
  // MakeDayMs.
  D = MakeDayMs(int64_t(D.Day) + Delta.Day, int64_t(D.Ms) + Delta.Ms);
}

void MsToTimeRec(const TDayMs& D, TDateTime& Rec) { FillTime(D.Ms, Rec.Time); }

void DayMsToDateTimeRec(TDayMs D, TDateTime& Rec) {
  // D is a copy, so the caller's pair stays as it was. Normalising first matters because
  // MsToTimeRec does not carry whole days into the date.
  NormalizeDayMs(D);
  DayNumberToDateRec(D.Day, Rec.Date);
  MsToTimeRec(D, Rec);
}

// One millisecond after 2023-12-31 23:59:59.999 makes Ms 86400000, which carries into the day:
// 2024-01-01 00:00:00.000.
void IncDateTimeRec(TDateTime& Rec, int64_t S) {
  TDayMs D = DateTimeRecToDayMs(Rec.Date, Rec.Time);
  AddDayMs(D, MillisecondsToDayMs(S));
  DayMsToDateTimeRec(D, Rec);
}

void DecDateTimeRec(TDateTime& Rec, int64_t S) {
  if (S == std::numeric_limits<int64_t>::min()) {  // its negation does not fit: two steps
    IncDateTimeRec(Rec, std::numeric_limits<int64_t>::max());
    IncDateTimeRec(Rec, 1);
    return;
  }
  IncDateTimeRec(Rec, -S);
}

// ---- comparisons ----

int32_t CompareDate(const TDateTime& A, const TDateTime& B) {
  int32_t D = int32_t(A.Date.Year) - B.Date.Year;
  if (D == 0) D = int32_t(A.Date.Month) - B.Date.Month;
  if (D == 0) D = int32_t(A.Date.Day) - B.Date.Day;
  return Sign(D);
}

// Fields are compared as they stand, without normalising: 24:00 on one date sorts before 00:00 on
// the next, though both name the same moment.
int32_t CompareDateTime(const TDateTime& A, const TDateTime& B) {
  int32_t D = CompareDate(A, B);
  if (D == 0) D = int32_t(A.Time.Hour) - B.Time.Hour;
  if (D == 0) D = int32_t(A.Time.Minute) - B.Time.Minute;
  if (D == 0) D = int32_t(A.Time.Second) - B.Time.Second;
  if (D == 0) D = int32_t(A.Time.Millisecond) - B.Time.Millisecond;
  return Sign(D);
}

// ---- text ----

// The pattern is read left to right and the result written as it goes; this is
// the same as replacing runs in a copy of the pattern and continuing after each
// inserted text, since nothing inserted is read again. A month run counts as
// "not at the first position" when something already stands in the result.
UnicodeString FormatDate(const TDateComponents& Date, const UnicodeString& Pattern) {
  static const UnicodeString DefaultPattern = u"DD.MM.YYYY";
  const UnicodeString& P = Pattern.empty() ? DefaultPattern : Pattern;
  UnicodeString Out;
  Out.reserve(P.size() + 16);
  const size_t Len = P.size();
  size_t i = 0;
  while (i < Len) {
    char16_t C = P[i];
    if (C == u'"' || C == u'\'') {
      ++i;
      if (i < Len && P[i] == C) {  // doubled quote: one literal quote
        Out.push_back(C);
        ++i;
        continue;
      }
      // Literal text runs to the next quote of the same kind, so the other kind may appear inside
      // it.
      size_t Close = P.find(C, i);
      if (Close == UnicodeString::npos) Close = Len;  // unterminated: the rest is literal
      Out.append(P, i, Close - i);
      i = Close < Len ? Close + 1 : Len;
      continue;
    }
    char16_t Upper = (C >= u'a' && C <= u'z') ? char16_t(C - 32) : C;
    if (Upper != u'D' && Upper != u'M' && Upper != u'Y') {
      Out.push_back(C);
      ++i;
      continue;
    }
    size_t Start = i;
    while (i < Len && IsLetter(P[i], Upper)) ++i;
    size_t N = i - Start;
    if (Upper == u'Y') {
      // Only YY shortens the year; any other run writes it in full without padding, so year 987
      // under YYYY gives "987".
      if (N == 2)
        AppendNumber(Out, Date.Year % 100u, 2, false);
      else
        AppendNumber(Out, Date.Year, 0, false);
    } else if (Upper == u'D') {
      // D is unpadded, DDD and DDDD are weekday names, and other lengths are padded with zeros:
      // day 5 under DD gives "05".
      int32_t Dow = DateToDayOfWeek(Date);
      if (N == 3)
        Out += ShortDayNames[Dow];
      else if (N == 4)
        Out += LongDayNames[Dow];
      else
        AppendNumber(Out, Date.Day, N == 1 ? 0 : N, N != 1);
    } else {
      // A month outside 1 .. 12 is written as a number even for MMM and MMMM, which keeps the
      // table index in range. MMMM takes the plain name only while the result is empty: "MMMM
      // YYYY" gives "Май 2024", but "D MMMM" gives "5 мая" once the tables hold Russian names.
      bool Named = Date.Month >= 1 && Date.Month <= 12 && (N == 3 || N == 4);
      if (Named && N == 3)
        Out += ShortMonthNames[Date.Month - 1];
      else if (Named && Out.empty())
        Out += LongMonthNames[Date.Month - 1];
      else if (Named)
        Out += MonthNameGenitive(LongMonthNames[Date.Month - 1]);
      else
        AppendNumber(Out, Date.Month, N == 1 ? 0 : N, N != 1);
    }
  }
  return Out;
}

UnicodeString FormatTime(const TTimeComponents& Time, TTimeFormat Parts) {
  UnicodeString Out;
  Out.reserve(12);
  // The width is a minimum: hour 7 gives "07" and hour 100 stays "100".
  if (Parts.Contains(tfc_Hour)) AppendNumber(Out, Time.Hour, 2, false);
  if (Parts.Contains(tfc_Minute)) {
    if (!Out.empty()) Out.push_back(u':');
    AppendNumber(Out, Time.Minute, 2, false);
  }
  if (Parts.Contains(tfc_Second)) {
    if (!Out.empty()) Out.push_back(u':');
    AppendNumber(Out, Time.Second, 2, false);
  }
  if (Parts.Contains(tfc_Millisecond)) {
    if (!Out.empty()) Out.push_back(u'.');
    AppendNumber(Out, Time.Millisecond, 3, false);
  }
  return Out;
}

UnicodeString FormatDateTime(const TDateComponents& Date, const TTimeComponents& Time,
                             const UnicodeString& Pattern, TTimeFormat Parts) {
  UnicodeString S = FormatDate(Date, Pattern);
  // The space is added even when Parts selects nothing.
  S.push_back(u' ');
  S += FormatTime(Time, Parts);
  return S;
}

UnicodeString MonthNameGenitive(const UnicodeString& Name) {
  UnicodeString S = Name;
  if (S.empty()) return S;
  // Last refers into S, and push_back may move the text, so Last must not be used after that.
  // "Январь" becomes "января" and "Март" becomes "марта".
  char16_t& Last = S.back();
  if (Last == u'\u0439' || Last == u'\u044C')  // й, ь -> я
    Last = u'\u044F';
  else if (Last == u'\u0442')  // т: + а
    S.push_back(u'\u0430');
  // The first letter is lowered on its own test, whatever the ending was; Latin names lie outside
  // the range А .. Я and keep their capital.
  if (S[0] >= u'\u0410' && S[0] <= u'\u042F') S[0] = char16_t(S[0] + 0x20);
  return S;
}

// ---- module ----

void kxDateTimeUtils_Init() {
  SetNames(ShortMonthNames, {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep",
                             u"Oct", u"Nov", u"Dec"});
  SetNames(LongMonthNames, {u"January", u"February", u"March", u"April", u"May", u"June", u"July",
                            u"August", u"September", u"October", u"November", u"December"});
  SetNames(ShortDayNames, {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"});
  SetNames(LongDayNames,
           {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"});
}

void kxDateTimeUtils_Final() {
  // Swapping with an empty temporary hands the old storage to that temporary, which releases it at
  // once; clear() could keep the capacity.
  for (UnicodeString* Table : {ShortMonthNames, LongMonthNames})
    for (int i = 0; i < 12; ++i) UnicodeString().swap(Table[i]);
  for (UnicodeString* Table : {ShortDayNames, LongDayNames})
    for (int i = 0; i < 7; ++i) UnicodeString().swap(Table[i]);
}
