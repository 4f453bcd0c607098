/*
 * Checks calendar arithmetic from the bottom up: dates to day numbers and back, floating-point day
 * counts, times carried into days, then comparison and formatting. Day numbers start with 1 for
 * 0001-01-01, and a floating count is the day number less 693594, with the time as its fraction.
 * Arithmetic works on a day number and the milliseconds within that day, and is mostly checked
 * through the text Show makes of the result. The month and day names are global tables shared by
 * the tests, so a test that changes them has to restore them before it ends.
 */
#include "core/kxDateTimeUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The braces follow the order of the struct, where the weekday stands before the day, while the
// arguments end with the weekday so that it can be left out.
TDateComponents D(uint16_t Y, uint16_t M, uint16_t Dd, uint16_t Dow = 0) { return {Y, M, Dow, Dd}; }
TTimeComponents T(uint16_t H, uint16_t M, uint16_t S, uint16_t Ms) { return {H, M, S, Ms}; }
TDateTime DT(TDateComponents Date, TTimeComponents Time) { return {Date, Time}; }

// The stored weekday is printed as it is, not worked out from the date, so the expected texts also
// show whether a function touched it.
std::string Show(const TDateTime& R) {
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow%u", R.Date.Year, R.Date.Month,
                R.Date.Day, R.Time.Hour, R.Time.Minute, R.Time.Second, R.Time.Millisecond,
                R.Date.DayOfWeek);
  return Buf;
}

}  // namespace

TEST(kxDateTimeUtils, DayNumbersOfKnownDates) {
  struct Case {
    uint16_t Y, M, Dd;
    int32_t N;
    // The weekday runs from 0 for Sunday to 6 and equals the day number modulo 7: 738950 leaves 2,
    // a Tuesday.
    int32_t Dow;
  } Cases[] = {
      {1, 1, 1, 1, 1},              // day 1 is a Monday
      {1899, 12, 30, 693594, 6},    // the day count's zero, a Saturday
      {1900, 3, 1, 693655, 4},      // 1900 is no leap year
      {2000, 2, 29, 730179, 2},
      {2000, 3, 1, 730180, 3},
      {2000, 12, 31, 730485, 0},    // the 366th day of a 400-year leap year
      {2024, 3, 5, 738950, 2},
      {9999, 12, 31, 3652059, 5},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(EncodeDayNumber(C.Y, C.M, C.Dd), C.N) << C.Y << "-" << C.M << "-" << C.Dd;
    // A weekday of 6 - Dow is stored in the input, which is wrong for each case but the one with
    // 3, so a function that just returned the field would fail.
    EXPECT_EQ(DateToDayOfWeek(D(C.Y, C.M, C.Dd, 6 - C.Dow)), C.Dow) << "weekday comes from the date";
    uint16_t Y = 0, M = 0, Dd = 0;
    DayNumberToDate(C.N, Y, M, Dd);
    EXPECT_EQ(Y, C.Y);
    EXPECT_EQ(M, C.M);
    EXPECT_EQ(Dd, C.Dd);
  }
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
}

// Every day of the first 2400 years: the decoded date encodes back to its
// number and each day follows its predecessor in the calendar.
TEST(kxDateTimeUtils, DayNumbersRoundTripEveryDay) {
  // The last day of year 0 stands in as predecessor, so that day 1 passes the new-year check like
  // any other 1 January.
  TDateComponents Prev = D(0, 12, 31);
  // 2400 years are six full cycles of 146097 days, so the leap-year exceptions for centuries are
  // each met several times.
  const int32_t Last = EncodeDayNumber(2400, 12, 31);
  for (int32_t N = 1; N <= Last; ++N) {
    TDateComponents Cur = D(0, 0, 0, 5);
    DayNumberToDateRec(N, Cur);
    ASSERT_EQ(Cur.DayOfWeek, 5) << "DayOfWeek is left as it was";
    ASSERT_EQ(DateToDayNumber(Cur), N);
    // A valid step is the next day in the month, the first of the next month after a full one, or
    // 1 January after 31 December. DaysInMonth supplies the month's end, so it is tested along the
    // way.
    bool NextDay = Cur.Year == Prev.Year && Cur.Month == Prev.Month && Cur.Day == Prev.Day + 1;
    bool NextMonth = Cur.Year == Prev.Year && Cur.Month == Prev.Month + 1 && Cur.Day == 1 &&
                     Prev.Day == DaysInMonth(Prev.Year, Prev.Month);
    bool NextYear = Cur.Year == Prev.Year + 1 && Cur.Month == 1 && Cur.Day == 1 && Prev.Month == 12 &&
                    Prev.Day == 31;
    ASSERT_TRUE(NextDay || NextMonth || NextYear) << "day " << N;
    Prev = Cur;
  }
}

TEST(kxDateTimeUtils, DayNumbersOutsideTheCalendarStayInRange) {
  // 146097 days make one 400-year cycle, so these values lie at and just past a cycle border below
  // zero, and at both ends of the type.
  for (int32_t N : {0, -1, -146097, -146098, std::numeric_limits<int32_t>::min(),
                    std::numeric_limits<int32_t>::max()}) {
    uint16_t Y, M, Dd;
    DayNumberToDate(N, Y, M, Dd);
    // Only month and day are checked, since the year of the largest numbers runs into millions and
    // cannot fit in 16 bits.
    EXPECT_GE(M, 1) << N;
    EXPECT_LE(M, 12) << N;
    EXPECT_GE(Dd, 1) << N;
    EXPECT_LE(Dd, 31) << N;
  }
  uint16_t Y, M, Dd;
  DayNumberToDate(0, Y, M, Dd);  // the day before 0001-01-01 is the last of year 0
  EXPECT_EQ(Y, 0);
  EXPECT_EQ(M, 12);
  EXPECT_EQ(Dd, 31);
}

TEST(kxDateTimeUtils, FloatingPointDayCounts) {
  // 2024-03-05 is day 738950, less 693594 gives 45356, and noon adds one half. The sum is exact in
  // binary, so plain equality will do.
  EXPECT_EQ(DateTimeRecToDateTime(D(2024, 3, 5), T(12, 0, 0, 0)), 45356.5);
  EXPECT_EQ(DateTimeRecToDateTime(D(1899, 12, 30), T(0, 0, 0, 0)), 0.0);

  struct Case {
    double X;
    const char* Want;
  } Cases[] = {
      {45356.5, "2024-03-05 12:00:00.000 dow0"},
      {0.99999999999, "1899-12-30 24:00:00.000 dow0"},  // rounds up to a whole day, same date
      {0.0, "1899-12-30 00:00:00.000 dow0"},
      {1.0 / 2048, "1899-12-30 00:00:42.188 dow0"},  // 42187.5 ms: the half goes up to even
      {3.0 / 2048, "1899-12-30 00:02:06.562 dow0"},  // 126562.5 ms: the half goes down to even
      {-693593.0, "0001-01-01 00:00:00.000 dow0"},
      {std::nan(""), "1899-12-30 00:00:00.000 dow0"},
      {std::numeric_limits<double>::infinity(), "1899-12-30 00:00:00.000 dow0"},
  };
  for (const Case& C : Cases) EXPECT_EQ(Show(DateTimeToDateTimeRec(C.X)), C.Want) << C.X;
  // Counts far outside the calendar reach no undefined conversion.
  (void)DateTimeToDateTimeRec(1e300);
  (void)DateTimeToDateTimeRec(-1e300);
  (void)DateTimeToDateTimeRec(-0.5);
}

TEST(kxDateTimeUtils, NormalizeTime) {
  struct Case {
    // The parts are aligned to the right, so the last is milliseconds. Excess and shortage move to
    // the next larger part: in 1:59:59 with 1000 ms the seconds reach 60, then the minutes, and
    // the hour becomes 2. Hours have nothing above them, so a total outside 0 to 65535 hours
    // fails.
    std::vector<int32_t> Parts;
    bool Ok;
    TTimeComponents Want;
  } Cases[] = {
      {{1, 59, 59, 1000}, true, T(2, 0, 0, 0)},
      {{1, 0, 0, -1000}, true, T(0, 59, 59, 0)},
      {{0, 0, 0, -1}, false, T(0, 0, 0, 0)},
      {{0, 0, 0, -60000}, false, T(0, 0, 0, 0)},  // an exact negative multiple still borrows
      {{1, -60, 0, 0}, true, T(0, 0, 0, 0)},
      {{65535, 59, 59, 999}, true, T(65535, 59, 59, 999)},
      {{65535, 59, 59, 1000}, false, T(0, 0, 0, 0)},
      {{90061001}, true, T(25, 1, 1, 1)},          // one part: milliseconds only
      {{3, 4}, true, T(0, 0, 3, 4)},                // two parts: seconds and milliseconds
      {{}, true, T(0, 0, 0, 0)},
      {{99, 1, 2, 3, 4}, true, T(1, 2, 3, 4)},      // parts before the last four are ignored
      {{0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}, false,
       T(0, 0, 0, 0)},
  };
  for (const Case& C : Cases) {
    // The 7s show that a failed call writes zeros to its result and does not leave the old time in
    // place.
    TTimeComponents Got{7, 7, 7, 7};
    EXPECT_EQ(NormalizeTime(Got, C.Parts), C.Ok) << ::testing::PrintToString(C.Parts);
    EXPECT_EQ(FormatTime(Got, TimeFormatAll), FormatTime(C.Want, TimeFormatAll))
        << ::testing::PrintToString(C.Parts);
  }
  // MakeTime carries in the same way: 90 minutes become 1:30.
  EXPECT_EQ(FormatTime(MakeTime(0, 90, 0, 0), TimeFormatAll), u"01:30:00.000");
}

// Milliseconds of a time are 64-bit: hours up to 65535 (what NormalizeTime
// allows) no longer wrap the day arithmetic.
TEST(kxDateTimeUtils, LongTimesCarryIntoDays) {
  EXPECT_EQ(TimeToMilliseconds(65535, 59, 59, 999), 235929599999LL);
  TDayMs Dm = DateTimeRecToDayMs(D(2024, 3, 5), T(1000, 0, 0, 0));  // 41 days 16 hours
  EXPECT_EQ(Dm.Day, EncodeDayNumber(2024, 3, 5) + 41);
  EXPECT_EQ(Dm.Ms, 16 * 3600000);
  TDateTime R = DT(D(2024, 1, 1), T(65535, 0, 0, 0));  // 2730 days 15 hours
  // Adding 0 still carries a time of 24 hours or more into the date, so this is a way to normalise
  // a record.
  IncDateTimeRec(R, 0);
  EXPECT_EQ(Show(R), "2031-06-23 15:00:00.000 dow0");
}

TEST(kxDateTimeUtils, DayMsArithmetic) {
  struct Case {
    int64_t S;
    int32_t Day, Ms;
  } Cases[] = {
      {0, 0, 0},
      {-1, -1, 86399999},
      {-86400000, -1, 0},
      {86400000, 1, 0},
      {86400001, 1, 1},
      {-86400001, -2, 86399999},
  };
  for (const Case& C : Cases) {
    TDayMs Got = MillisecondsToDayMs(C.S);
    EXPECT_EQ(Got.Day, C.Day) << C.S;
    EXPECT_EQ(Got.Ms, C.Ms) << C.S;
  }
  TDayMs A{10, -1};
  NormalizeDayMs(A);
  EXPECT_EQ(A.Day, 9);
  EXPECT_EQ(A.Ms, 86399999);
  // 9 + 1 days and 86399999 + 2 ms give 86400001 ms, which is one more day and 1 ms.
  AddDayMs(A, {1, 2});
  EXPECT_EQ(A.Day, 11);
  EXPECT_EQ(A.Ms, 1);
  TDayMs Huge{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
  AddDayMs(Huge, Huge);  // saturates instead of overflowing
  EXPECT_EQ(Huge.Day, std::numeric_limits<int32_t>::max());
}

TEST(kxDateTimeUtils, IncAndDecDateTimeRec) {
  struct Case {
    TDateTime From;
    int64_t S;
    const char* Want;
  } Cases[] = {
      {DT(D(2024, 3, 5, 2), T(0, 0, 0, 0)), -1, "2024-03-04 23:59:59.999 dow2"},
      {DT(D(2024, 3, 5, 2), T(0, 0, 0, 0)), -86400000, "2024-03-04 00:00:00.000 dow2"},
      {DT(D(2023, 12, 31), T(23, 59, 59, 999)), 1, "2024-01-01 00:00:00.000 dow0"},
      {DT(D(2024, 2, 28), T(12, 0, 0, 0)), 86400000, "2024-02-29 12:00:00.000 dow0"},
      {DT(D(2023, 2, 28), T(12, 0, 0, 0)), 86400000, "2023-03-01 12:00:00.000 dow0"},
      {DT(D(2024, 3, 5), T(24, 0, 0, 0)), 0, "2024-03-06 00:00:00.000 dow0"},  // 24:00 carries
      {DT(D(2000, 1, 1), T(0, 0, 0, 0)), 365LL * 86400000 * 400 + 97LL * 86400000,
       "2400-01-01 00:00:00.000 dow0"},
  };
  for (const Case& C : Cases) {
    TDateTime R = C.From;
    IncDateTimeRec(R, C.S);
    EXPECT_EQ(Show(R), C.Want) << Show(C.From) << " + " << C.S;
    DecDateTimeRec(R, C.S);
    // Taking S off again leads to the normalised start, not always to the original: 24:00 on 5
    // March comes back as 00:00 on 6 March.
    TDateTime Back = C.From;
    IncDateTimeRec(Back, 0);  // the normalised start
    EXPECT_EQ(Show(R), Show(Back));
  }
  TDateTime R = DT(D(2024, 3, 5), T(0, 0, 0, 0));
  DecDateTimeRec(R, std::numeric_limits<int64_t>::min());  // no overflow in the negation
  IncDateTimeRec(R, std::numeric_limits<int64_t>::max());
}

TEST(kxDateTimeUtils, Comparisons) {
  TDateTime A = DT(D(2024, 3, 5, 2), T(10, 0, 0, 0));
  TDateTime B = DT(D(2024, 3, 5, 6), T(10, 0, 0, 0));
  EXPECT_EQ(CompareDateTime(A, B), 0) << "DayOfWeek is ignored";
  B.Time.Millisecond = 1;
  EXPECT_EQ(CompareDateTime(A, B), -1);
  EXPECT_EQ(CompareDateTime(B, A), 1);
  EXPECT_EQ(CompareDate(A, B), 0);
  // Month, day and hour are all larger than in A, but the earlier year decides first.
  B = DT(D(2023, 12, 31), T(23, 0, 0, 0));
  EXPECT_EQ(CompareDate(A, B), 1);
  EXPECT_EQ(CompareDateTime(B, A), -1);
  // The later month outweighs the smaller day.
  B = DT(D(2024, 4, 1), T(0, 0, 0, 0));
  EXPECT_EQ(CompareDate(A, B), -1);
}

TEST(kxDateTimeUtils, FormatDate) {
  const TDateComponents Date = D(2024, 3, 5, 0);  // DayOfWeek 0 is not used: it is a Tuesday
  struct Case {
    const char16_t* Pattern;
    const char16_t* Want;
  } Cases[] = {
      {u"", u"05.03.2024"},
      {u"D.M.YY", u"5.3.24"},
      {u"DDDD, D MMMM YYYY", u"Tuesday, 5 March 2024"},
      {u"YYY-mm-dd", u"2024-03-05"},
      {u"ddd d mmm yyyy", u"Tue 5 Mar 2024"},
      {u"\"Day\" D", u"Day 5"},
      {u"'Day' D", u"Day 5"},
      {u"\"\"", u"\""},
      {u"''D''", u"'5'"},
      {u"\"D", u"D"},                 // an unclosed quote keeps the rest literal
      {u"DDDDD", u"00005"},
      {u"Y", u"2024"},
      {u"YYYYY", u"2024"},
      {u"MMMM", u"March"},
      {u"xDdM", u"x053"},              // a run mixes upper and lower case
      {u"Dx\"MM\"M", u"5xMM3"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(FormatDate(Date, C.Pattern), C.Want) << std::u16string(C.Pattern).size();

  // More digits than the run keeps only the last ones; months outside 1..12 as numbers.
  EXPECT_EQ(FormatDate(D(7, 13, 123), u"D DD MMM MMMM YY"), u"123 23 013 0013 07");
  // Month 0 has no entry in the name tables, so it must be written as digits in the width of the
  // run.
  EXPECT_EQ(FormatDate(D(7, 0, 1), u"MMMM"), u"0000");
}

TEST(kxDateTimeUtils, FormatDateWithLocalisedMonths) {
  const char16_t* Ru[12] = {u"Январь", u"Февраль", u"Март",     u"Апрель",  u"Май",    u"Июнь",
                            u"Июль",   u"Август",  u"Сентябрь", u"Октябрь", u"Ноябрь", u"Декабрь"};
  const char16_t* RuGen[12] = {u"января",  u"февраля",  u"марта",   u"апреля",
                               u"мая",     u"июня",     u"июля",    u"августа",
                               u"сентября", u"октября", u"ноября",  u"декабря"};
  // The names are swapped in the global table itself. The checks in this test go on after a
  // failure, so the loop that restores the names is still reached; a fatal one could return early
  // and leave Russian names behind.
  UnicodeString Saved[12];
  for (int i = 0; i < 12; ++i) {
    Saved[i] = LongMonthNames[i];
    LongMonthNames[i] = Ru[i];
    // The genitive lowers the first letter and changes the ending: a final ь or й becomes я, and т
    // gets an а added.
    EXPECT_EQ(MonthNameGenitive(Ru[i]), RuGen[i]);
  }
  EXPECT_EQ(FormatDate(D(2024, 3, 5), u"D MMMM"), u"5 марта");
  EXPECT_EQ(FormatDate(D(2024, 3, 5), u"MMMM"), u"Март");
  // The case is chosen for each month run by what stands before it: the first MMMM has no day
  // number ahead of it and stays nominative, the second follows D.
  EXPECT_EQ(FormatDate(D(2024, 5, 5), u"MMMM YYYY, D MMMM"), u"Май 2024, 5 мая");
  for (int i = 0; i < 12; ++i) LongMonthNames[i] = Saved[i];

  // Names without one of these endings come back as they are, capital letter included, so English
  // names are not altered.
  for (const char16_t* Unchanged : {u"March", u"", u"Z", u"я"})
    EXPECT_EQ(MonthNameGenitive(Unchanged), Unchanged);
  EXPECT_EQ(MonthNameGenitive(u"т"), u"та");
  EXPECT_EQ(MonthNameGenitive(u"Т"), u"т");
}

TEST(kxDateTimeUtils, FormatTime) {
  const TTimeComponents Time = T(9, 5, 3, 7);
  struct Case {
    TTimeFormat Parts;
    const char16_t* Want;
  } Cases[] = {
      {TimeFormatAll, u"09:05:03.007"},
      {TimeFormatHMS, u"09:05:03"},
      {TimeFormatHM, u"09:05"},
      {{tfc_Minute, tfc_Millisecond}, u"05.007"},
      {{tfc_Second}, u"03"},
      {{tfc_Millisecond}, u"007"},
      {{}, u""},
  };
  for (const Case& C : Cases) EXPECT_EQ(FormatTime(Time, C.Parts), C.Want) << int(C.Parts.Bits());
  // The numbers pin the order of the bits: hours and minutes hold the lowest two, then come
  // seconds with 4 and milliseconds with 8.
  EXPECT_EQ(TimeFormatHM.Bits(), 3);
  EXPECT_EQ(TimeFormatHMS.Bits(), 7);
  EXPECT_EQ(TimeFormatAll.Bits(), 15);
  // Two digits are the minimum width of the hours, not a limit.
  EXPECT_EQ(FormatTime(T(123, 0, 0, 0), TimeFormatHM), u"123:00");
  EXPECT_EQ(FormatDateTime(D(2023, 12, 24), T(18, 5, 9, 0), u"DD.MM.YYYY", TimeFormatHMS),
            u"24.12.2023 18:05:09");
}

TEST(kxDateTimeUtils, NameTablesLiveWithTheModule) {
  EXPECT_EQ(ShortMonthNames[0], u"Jan");
  EXPECT_EQ(LongMonthNames[11], u"December");
  EXPECT_EQ(ShortDayNames[0], u"Sun");
  EXPECT_EQ(LongDayNames[6], u"Saturday");
  // This empties the name tables for the whole program, so Init has to run again before the test
  // ends or later tests would format dates without names.
  kxDateTimeUtils_Final();
  EXPECT_TRUE(LongMonthNames[0].empty());
  EXPECT_EQ(FormatDate(D(2024, 3, 5), u"DDD MMM"), u" ") << "no names: nothing to write, no fault";
  kxDateTimeUtils_Init();
  EXPECT_EQ(LongMonthNames[0], u"January");
}
