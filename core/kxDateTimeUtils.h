#pragma once
// One calendar for the framework: the proleptic Gregorian calendar with day 1 =
// 0001-01-01 (a Monday, so day number mod 7 is the weekday with 0 = Sunday),
// a floating-point day count whose 0 is 1899-12-30 (day 693594), arithmetic on
// (day, millisecond) pairs, comparison, and date and time text.
//
// Every carry uses floor division, so remainders always land in their range;
// millisecond sums are taken in 64 bits, so hours up to 65535 never wrap.
// The record types TDateComponents, TTimeComponents and TDateTime live in
// jdTypes; the four name tables here start English and are replaced by the
// localisation module.

#include <cstdint>
#include <span>

#include "core/EnumSet.h"
#include "core/jdTypes.h"

enum TDayOfWeek : uint8_t { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

enum TTimeFormatComponents : uint8_t { tfc_Hour, tfc_Minute, tfc_Second, tfc_Millisecond };
using TTimeFormat = TSet<TTimeFormatComponents, uint8_t>;
// Hours and minutes (3), hours to seconds (7), all four parts (15, the log's).
inline constexpr TTimeFormat TimeFormatHM{tfc_Hour, tfc_Minute};
inline constexpr TTimeFormat TimeFormatHMS{tfc_Hour, tfc_Minute, tfc_Second};
inline constexpr TTimeFormat TimeFormatAll{tfc_Hour, tfc_Minute, tfc_Second, tfc_Millisecond};

// Which parts of a date and time a caller wants shown.
enum TDateTimeShowFlag : uint8_t { dtsf_Date, dtsf_ShortYear, dtsf_Time, dtsf_Seconds, dtfs_Milliseconds };
using TDateTimeShowFlags = TSet<TDateTimeShowFlag, uint8_t>;

// A day number and the milliseconds within that day; normalised, Ms lies in
// 0 .. 86399999.
struct TDayMs {
  int32_t Day = 0;
  int32_t Ms = 0;
};

inline constexpr int32_t MsPerDay = 86400000;
// The day number of the floating-point day count 0 (1899-12-30).
inline constexpr int32_t DateTimeDayOffset = 693594;

// The name tables: January and Sunday first. English from the module's start
// until the localisation replaces entries; released at the module's end.
extern UnicodeString ShortMonthNames[12];
extern UnicodeString LongMonthNames[12];
extern UnicodeString ShortDayNames[7];
extern UnicodeString LongDayNames[7];

// Divisible by 4 and not by 100, or divisible by 400.
bool IsLeapYear(uint16_t Year);
// Days in Month (1 .. 12) of Year; 0 for a month outside.
int32_t DaysInMonth(uint16_t Year, uint16_t Month);

// The day number of a date; a Month above 12 counts all twelve months before it.
int32_t EncodeDayNumber(uint16_t Year, uint16_t Month, uint16_t Day);
int32_t DateToDayNumber(const TDateComponents& Date);
// The calendar date of day number N. Day numbers below 1 lie outside the
// calendar; they give a date of a year before 1 wrapped to 16 bits.
void DayNumberToDate(int32_t N, uint16_t& Year, uint16_t& Month, uint16_t& Day);
// Fills Year, Month and Day; DayOfWeek is left as it was.
void DayNumberToDateRec(int32_t N, TDateComponents& Date);
// 0 (Sunday) .. 6, from the date itself (never from its DayOfWeek field).
int32_t DateToDayOfWeek(const TDateComponents& Date);

// ((Hour * 3600 + Minute * 60 + Second) * 1000 + Millisecond), in 64 bits so
// that every hour up to 65535 fits.
int64_t TimeToMilliseconds(uint16_t Hour, uint16_t Minute, uint16_t Second, uint16_t Millisecond);
int64_t TimeRecToMilliseconds(const TTimeComponents& Time);
// The time after NormalizeTime of the four parts (00:00:00.000 when out of range).
TTimeComponents MakeTime(int32_t Hour, int32_t Minute, int32_t Second, int32_t Millisecond);
// Parts are, from the last backwards, milliseconds, seconds, minutes and hours
// (missing leading parts are 0; parts before the last four are ignored). Carries
// by floor division; hours are not reduced. False and 00:00:00.000 when the
// hours end outside 0 .. 65535.
bool NormalizeTime(TTimeComponents& Time, std::span<const int32_t> Parts);

// The floating-point day count: (day number - 693594) + milliseconds / 86400000.
double DateTimeRecToDateTime(const TDateComponents& Date, const TTimeComponents& Time);
// The date of the whole part (toward zero) and the time of the fraction,
// rounded to milliseconds half to even; DayOfWeek 0. A fraction that rounds
// to a whole day gives 24:00:00.000 of the same date. Meaningful for counts
// of 0 and above; NaN and infinities give day 0.
TDateTime DateTimeToDateTimeRec(double X);

// Day = the date's day number, Ms = the time in milliseconds, normalised (time
// fields out of range carry into the day).
TDayMs DateTimeRecToDayMs(const TDateComponents& Date, const TTimeComponents& Time);
// The normalised day and milliseconds of a span.
TDayMs MillisecondsToDayMs(int64_t S);
// Brings Ms into 0 .. 86399999, moving whole days into Day.
void NormalizeDayMs(TDayMs& D);
// Adds both fields and normalises.
void AddDayMs(TDayMs& D, const TDayMs& Delta);
// Fills the time half of Rec from D.Ms (D normalised).
void MsToTimeRec(const TDayMs& D, TDateTime& Rec);
// Normalises, then fills the date from Day and the time from Ms (DayOfWeek kept).
void DayMsToDateTimeRec(TDayMs D, TDateTime& Rec);
// Moves Rec by S milliseconds (negative spans go back).
void IncDateTimeRec(TDateTime& Rec, int64_t S);
void DecDateTimeRec(TDateTime& Rec, int64_t S);

// -1, 0 or 1 by Year, Month, Day.
int32_t CompareDate(const TDateTime& A, const TDateTime& B);
// -1, 0 or 1 by Year, Month, Day, Hour, Minute, Second, Millisecond; DayOfWeek ignored.
int32_t CompareDateTime(const TDateTime& A, const TDateTime& B);

// The date by a letter pattern (empty = "DD.MM.YYYY"): runs of D, M and Y
// (either case) are replaced; text in double or single quotes is literal and
// two quotes in a row give one. See the module source for the run rules.
UnicodeString FormatDate(const TDateComponents& Date, const UnicodeString& Pattern);
// The chosen parts in the order hour, minute, second, millisecond, two digits
// each (three for milliseconds), ":" before minutes and seconds and "." before
// milliseconds unless the text is still empty.
UnicodeString FormatTime(const TTimeComponents& Time, TTimeFormat Parts);
// FormatDate + " " + FormatTime.
UnicodeString FormatDateTime(const TDateComponents& Date, const TTimeComponents& Time,
                             const UnicodeString& Pattern, TTimeFormat Parts);
// The genitive a Russian month name takes after a day number ("Май" -> "мая");
// other names come back unchanged.
UnicodeString MonthNameGenitive(const UnicodeString& Name);

void kxDateTimeUtils_Init();
void kxDateTimeUtils_Final();
