// Calendar and Julian-date conversion: the date forms, the carry-over of
// out-of-range fields, the keywords, the rounding to the second and the
// independent calendar vectors.
#include "time/calendar.hpp"
#include "include/state.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "platform/console.hpp"
#include "support/fatal.hpp"

namespace zelk {
namespace {

using Cal = std::array<std::int32_t, 6>;
using test::fatal_of;

// The fields are taken by value, so a test can pass a braced list and the conversion works on a
// copy that the caller never sees.
double jd_of(Cal c) { return cal_to_jd(c.data()); }

// The result starts as six zeros and is filled through its pointer, in the order year, month, day,
// hour, minute, second, so two dates compare with one ==.
Cal cal_of(double jd) {
    Cal c{};
    jd_to_cal(c.data(), jd);
    return c;
}

// Holds for zero and negative years too, since the remainder of an exact multiple is 0 whatever
// the sign: 0 and -4 are leap, 1900 is not, 2000 is.
bool leap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }
// The month must be 1 to 12, as it indexes the table unchecked. The tests use this rule as a
// yardstick that does not depend on the conversion they check.
int month_length(int y, int m) {
    static constexpr int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : len[m - 1];
}

// CALREF moves a reference instant that outlives the call. Resetting the calendar records on both
// sides of each test keeps a moved origin from leaking into the next "modjd" conversion, here or
// in another suite of the same program.
class Calendar : public ::testing::Test {
protected:
    void SetUp() override { test_support::reset_records(test_support::kCalendar); }
    void TearDown() override { test_support::reset_records(test_support::kCalendar); }
};

// ---------------------------------------------------------------------------
// Independent calendar vectors (ERFA test suite
// eraCal2jd; Meeus, Astronomical Algorithms; Vallado, Example 3-4).

struct Vector {
    Cal cal;
    double jd;
    // In days, and applied only to the calendar-to-Julian direction; the way back must give the
    // exact fields.
    double tol;  // 0: exact
};
// Midnights end in .5 because a Julian day starts at noon. The tolerances follow from the quoted
// digits: 19:26:24 is 69984 s, or 0.81 day, while 14:20 is 0.597222... day, which seven decimals
// give only to within 5e-8.
constexpr Vector kReference[] = {
    {{2003, 6, 1, 0, 0, 0}, 2452791.5, 0.0},             // ERFA
    {{1957, 10, 4, 19, 26, 24}, 2436116.31, 1e-8},       // Meeus (Oct 4.81)
    {{1987, 1, 27, 0, 0, 0}, 2446822.5, 0.0},            // Meeus
    {{1987, 6, 19, 12, 0, 0}, 2446966.0, 0.0},           // Meeus
    {{1988, 1, 27, 0, 0, 0}, 2447187.5, 0.0},            // Meeus
    {{1988, 6, 19, 12, 0, 0}, 2447332.0, 0.0},           // Meeus
    {{1900, 1, 1, 0, 0, 0}, 2415020.5, 0.0},             // Meeus
    {{1600, 1, 1, 0, 0, 0}, 2305447.5, 0.0},             // Meeus
    {{1996, 10, 26, 14, 20, 0}, 2450383.0972222, 5e-8},  // Vallado Ex. 3-4, 7 decimals
    {{2000, 2, 29, 0, 0, 0}, 2451603.5, 0.0},            // ERFA
    {{2100, 3, 1, 0, 0, 0}, 2488128.5, 0.0},             // ERFA
    {{1582, 10, 15, 0, 0, 0}, 2299160.5, 0.0},           // ERFA (proleptic Gregorian)
    {{333, 1, 28, 12, 0, 0}, 1842713.0, 0.0},            // ERFA (proleptic Gregorian)
};

TEST_F(Calendar, ReferenceVectorsBothWays) {
    for (const Vector& v : kReference) {
        // Adds the year to any failure message, since the loop runs all the vectors through the
        // same two checks.
        SCOPED_TRACE(v.cal[0]);
        if (v.tol == 0.0) EXPECT_EQ(jd_of(v.cal), v.jd);
        else EXPECT_NEAR(jd_of(v.cal), v.jd, v.tol);
        // An exact match is fair even for the rounded vectors: 5e-8 day is about 0.004 s, far less
        // than the half second that would change the rounded result.
        EXPECT_EQ(cal_of(v.jd), v.cal);
    }
}

TEST_F(Calendar, ReferenceDayOfYearAndInterval) {
    // Meeus: 1978-11-14 is day 318, 1988-04-22 is day 113.
    const Cal a{1978, 11, 14, 0, 0, 0}, b{1988, 4, 22, 0, 0, 0};
    // The "calday" form has five integers: year, day of the year from 1, hour, minute and second.
    std::int32_t d[5];
    CALNDR(d, "calday", a.data(), "cal");
    EXPECT_EQ(d[1], 318);
    CALNDR(d, "calday", b.data(), "cal");
    EXPECT_EQ(d[1], 113);
    // Meeus: 1910-04-20 to 1986-02-09 is 27689 days.
    EXPECT_EQ(jd_of({1986, 2, 9, 0, 0, 0}) - jd_of({1910, 4, 20, 0, 0, 0}), 27689.0);
}

// Every day of the years 100 to 9999, both directions, against month and
// year lengths by the Gregorian rule counted from Meeus's 1600 January 1 =
// 2305447.5.
TEST_F(Calendar, EveryDayOfTheYears100To9999) {
    // Going back from 1600 to the year 100 by whole year lengths gives a starting value that owes
    // nothing to the code under test. The values all end in .5 and are exact in a double, so the
    // comparisons need no tolerance.
    double start = 2305447.5;  // 1600-01-01
    for (int y = 1599; y >= 100; --y) start -= leap(y) ? 366 : 365;
    double jd = start;
    int mismatches = 0;
    // The limit on mismatches is looked at only between years, so a single bad year can still
    // report each of its days.
    for (int y = 100; y <= 9999 && mismatches < 5; ++y) {
        for (int m = 1; m <= 12; ++m) {
            // The Julian date advances with the day and is not reset for a new month or year, so a
            // wrong month length would shift what follows it.
            for (int d = 1; d <= month_length(y, m); ++d, jd += 1.0) {
                const Cal c{y, m, d, 0, 0, 0};
                if (jd_of(c) != jd || cal_of(jd) != c) {
                    ADD_FAILURE() << y << "-" << m << "-" << d << " expected " << jd;
                    ++mismatches;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The Julian dates the driver depends on.

TEST_F(Calendar, CalToJdEdgeCases) {
    EXPECT_EQ(jd_of({2000, 1, 1, 0, 0, 0}), 2451544.5);
    EXPECT_EQ(jd_of({2001, 1, 1, 0, 0, 0}), 2451910.5);
    // 1900-01-01 is 2415020.5, and 31 + 28 = 59 days lead to March 1; a leap day would have made
    // it 2415080.5.
    EXPECT_EQ(jd_of({1900, 3, 1, 0, 0, 0}), 2415079.5);  // 1900 is no leap year
    // The day after February 28 of a common year is accepted as February 29 and means March 1.
    EXPECT_EQ(jd_of({1999, 2, 29, 0, 0, 0}), jd_of({1999, 3, 1, 0, 0, 0}));
    EXPECT_EQ(jd_of({2000, 1, 1, 12, 0, 0}), 2451545.0);
}

// The time of day reaches the Julian date without loss: midnight plus the
// seconds over 86400, the same double arithmetic as day + seconds / 86400.
TEST_F(Calendar, TimeOfDayExactToTheSecond) {
    const double midnight = 2450393.5;  // 1996-11-06, from Vallado's 1996-10-26 + 11 days
    // The chosen seconds sit on both sides of the minute, hour, noon and midnight boundaries.
    // Noon, 43200, matters because the whole part of the Julian date steps up there.
    for (int s : {0, 1, 59, 60, 3599, 3600, 43199, 43200, 45015, 86398, 86399}) {
        const Cal c{1996, 11, 6, s / 3600, s / 60 % 60, s % 60};
        // Equality is meant to the last bit, so the expected value has to be formed by the same
        // division and addition; splitting the sum into hours and minutes could round differently.
        EXPECT_EQ(jd_of(c), midnight + s / 86400.0) << s;
        EXPECT_EQ(cal_of(jd_of(c)), c) << s;
    }
}

TEST_F(Calendar, JdToCalRoundsToTheNearestSecondWithCarry) {
    const double mid = 2451544.5;  // 2000-01-01
    struct Case {
        double jd;
        Cal cal;
    };
    // A double near 2.45 million resolves about 0.00004 s, so the tenths of a second here are well
    // clear of rounding noise. 59.6 s becomes 60 and must carry into the minute, giving 00:01:00,
    // while 0.7 s before midnight is 23:59:59.3 and stays in the old year.
    const Case cases[] = {
        {2451545.0, {2000, 1, 1, 12, 0, 0}},
        {2451545.49999999, {2000, 1, 2, 0, 0, 0}},  // carries into the next day
        {mid + 10.4 / 86400.0, {2000, 1, 1, 0, 0, 10}},
        {mid + 10.6 / 86400.0, {2000, 1, 1, 0, 0, 11}},
        {mid + 59.6 / 86400.0, {2000, 1, 1, 0, 1, 0}},
        {mid - 0.3 / 86400.0, {2000, 1, 1, 0, 0, 0}},  // 1999-12-31 23:59:59.7
        {mid - 0.7 / 86400.0, {1999, 12, 31, 23, 59, 59}},
        {2451603.5 - 0.4 / 86400.0, {2000, 2, 29, 0, 0, 0}},  // into the leap day
        {2451604.5 - 0.4 / 86400.0, {2000, 3, 1, 0, 0, 0}},
        {2451544.25, {1999, 12, 31, 18, 0, 0}},  // a morning half of the Julian day
    };
    // Seventeen digits are enough to identify the double, where the default six would print nearly
    // all these dates alike.
    for (const Case& c : cases) EXPECT_EQ(cal_of(c.jd), c.cal) << std::setprecision(17) << c.jd;
}

TEST_F(Calendar, CalJdCalRoundTrip) {
    // The fixed seed repeats the same dates on each run, so a failure can be reproduced.
    std::mt19937 rng(1996);
    for (int i = 0; i < 200000; ++i) {
        const int y = 1600 + static_cast<int>(rng() % 900);
        const int m = 1 + static_cast<int>(rng() % 12);
        // The day is drawn within the real length of the month, because an overlong day would
        // carry over and come back as a different date.
        const int d = 1 + static_cast<int>(rng() % static_cast<unsigned>(month_length(y, m)));
        // The draws inside the braces are evaluated from left to right, so the hour, minute and
        // second take their random numbers in a fixed order.
        const Cal c{y, m, d, static_cast<int>(rng() % 24), static_cast<int>(rng() % 60), static_cast<int>(rng() % 60)};
        const Cal back = cal_of(jd_of(c));
        if (back != c) {
            ADD_FAILURE() << y << "-" << m << "-" << d << " " << c[3] << ":" << c[4] << ":" << c[5];
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Year convention and carry-over.

TEST_F(Calendar, YearConvention) {
    // Years 0 to 49 mean 2000 to 2049 and 50 to 99 mean 1950 to 1999. The pair 49 and 50 pins the
    // switch between the centuries.
    EXPECT_EQ(jd_of({0, 1, 1, 0, 0, 0}), 2451544.5);   // 2000
    EXPECT_EQ(jd_of({49, 1, 1, 0, 0, 0}), 2469442.5);  // 2049
    EXPECT_EQ(jd_of({50, 1, 1, 0, 0, 0}), 2433282.5);  // 1950
    EXPECT_EQ(jd_of({90, 7, 4, 0, 0, 0}), jd_of({1990, 7, 4, 0, 0, 0}));
    EXPECT_EQ(jd_of({5, 3, 1, 0, 0, 0}), jd_of({2005, 3, 1, 0, 0, 0}));
    // The year 100 in full: ERFA's 333-01-28 less 233 years (56 leap days)
    // and 27 days.
    EXPECT_EQ(jd_of({100, 1, 1, 0, 0, 0}), 1842713.0 - 0.5 - 27 - (233 * 365 + 56));
    // 100 is the first year taken as written, and it must not be shortened or shifted on the way
    // back either.
    EXPECT_EQ(cal_of(jd_of({100, 1, 1, 0, 0, 0})), (Cal{100, 1, 1, 0, 0, 0}));
}

TEST_F(Calendar, OutOfRangeFieldsCarryOver) {
    struct Same {
        Cal a, b;
    };
    // Each left side has one field out of range, and the right side is the normal form. Month 25
    // of 1999 is 24 months past January, so January 2001; 1500 minutes are 25 hours, so 01:00 the
    // next day; day 366 of a 365-day year is the next January 1.
    const Same cases[] = {
        {{1999, 13, 1, 0, 0, 0}, {2000, 1, 1, 0, 0, 0}},
        {{1999, 0, 1, 0, 0, 0}, {1998, 12, 1, 0, 0, 0}},
        {{1999, 3, 0, 0, 0, 0}, {1999, 2, 28, 0, 0, 0}},
        {{1999, 1, 1, 25, 0, 0}, {1999, 1, 2, 1, 0, 0}},
        {{1999, 1, 32, 0, 0, 0}, {1999, 2, 1, 0, 0, 0}},
        {{1999, 1, 1, -1, 0, 0}, {1998, 12, 31, 23, 0, 0}},
        {{1999, 1, 1, 0, 0, 86400}, {1999, 1, 2, 0, 0, 0}},
        {{1999, 1, 1, 0, 0, -1}, {1998, 12, 31, 23, 59, 59}},
        {{1999, 1, 1, 0, 1500, 0}, {1999, 1, 2, 1, 0, 0}},
        {{1999, 1, 366, 0, 0, 0}, {2000, 1, 1, 0, 0, 0}},
        {{1999, 25, 1, 0, 0, 0}, {2001, 1, 1, 0, 0, 0}},
        {{1999, -1, 15, 0, 0, 0}, {1998, 11, 15, 0, 0, 0}},
        {{1999, -11, 1, 0, 0, 0}, {1998, 1, 1, 0, 0, 0}},
        // Months below -11 keep counting back (not January of the year before).
        {{1999, -12, 1, 0, 0, 0}, {1997, 12, 1, 0, 0, 0}},
        {{1999, -13, 1, 0, 0, 0}, {1997, 11, 1, 0, 0, 0}},
        {{1999, -24, 1, 0, 0, 0}, {1996, 12, 1, 0, 0, 0}},
    };
    for (const Same& c : cases) {
        EXPECT_EQ(jd_of(c.a), jd_of(c.b))
            << c.a[0] << " " << c.a[1] << " " << c.a[2] << " " << c.a[3] << " " << c.a[4] << " " << c.a[5];
        // The first check would also pass if both sides were wrong in the same way; reading the
        // date back ties the result to the normal form.
        EXPECT_EQ(cal_of(jd_of(c.a)), c.b);
    }
}

TEST_F(Calendar, FractionalSixFields) {
    double day, seconds;
    // The fractions used here are exact in single precision, so the input adds no rounding of its
    // own.
    const float quarter_day[6] = {1990, 7, 4.25f, 0, 0, 0};
    JUL0(day, seconds, quarter_day);
    // The quarter day is 21600 s. Only the sum is checked, which leaves open how the fraction is
    // divided between the two outputs.
    EXPECT_EQ(day + seconds / 86400.0, jd_of({1990, 7, 4, 6, 0, 0}));
    const float half_hour[6] = {1990, 7, 4, 1.5f, 0.5f, 0.25f};
    JUL0(day, seconds, half_hour);
    // 1.5 h is 5400 s, half a minute 30 s, and 0.25 s remains.
    EXPECT_EQ(seconds, 5430.25);
    // Whole days out of the seconds go to the day; the rest stays in range.
    const float long_time[6] = {2000, 1, 1, 49, 0, 0};
    // 49 hours are two days and one hour, so the day moves from 2451544.5 to 2451546.5 and 3600 s
    // are left.
    JUL0(day, seconds, long_time);
    EXPECT_EQ(day, 2451546.5);
    EXPECT_EQ(seconds, 3600.0);
}

// Years below zero (after the year convention) and before the year 100 run
// on the proleptic Gregorian calendar with astronomical numbering.
TEST_F(Calendar, EarlyAndNegativeYears) {
    // On input a negative year has 2000 added, while the dates read back below show their true
    // year, so the two directions differ for years below 100.
    EXPECT_EQ(jd_of({-5, 1, 1, 0, 0, 0}), jd_of({1995, 1, 1, 0, 0, 0}));  // 2000 + (-5)
    EXPECT_EQ(jd_of({-1900, 1, 1, 0, 0, 0}), jd_of({100, 1, 1, 0, 0, 0}));
    // Year 0 is leap; 0001-01-01 is 366 days later.
    EXPECT_EQ(cal_of(1721059.5), (Cal{0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(cal_of(1721059.5 + 366), (Cal{1, 1, 1, 0, 0, 0}));
    // One day before the year 0 is the last day of the year -1: the numbering has no gap at zero.
    EXPECT_EQ(cal_of(1721058.5), (Cal{-1, 12, 31, 0, 0, 0}));
    EXPECT_EQ(cal_of(1721059.5 - 365 - 365), (Cal{-2, 1, 1, 0, 0, 0}));      // -1, -2, -3 not leap
    EXPECT_EQ(cal_of(1721059.5 - 3 * 365 - 366), (Cal{-4, 1, 1, 0, 0, 0}));  // -4 leap
    // Day 59 counted from 0 is 31 + 28 days past January 1, which is February 29 in a leap year.
    EXPECT_EQ(cal_of(1721059.5 - 3 * 365 - 366 + 59), (Cal{-4, 2, 29, 0, 0, 0}));
    // Day by day from the year -1000 to 100: each date follows the one before
    // by the Gregorian rule, and reads back (year given as year - 2000).
    Cal prev = cal_of(jd_of({-3000, 1, 1, 0, 0, 0}));
    EXPECT_EQ(prev, (Cal{-1000, 1, 1, 0, 0, 0}));
    // Starts one day after the date held in prev and stops before 100-01-01, which is 1757584.5,
    // so the last day checked is December 31 of the year 99.
    for (double jd = jd_of({-3000, 1, 2, 0, 0, 0}); jd < 1757584.5; jd += 1.0) {
        const Cal c = cal_of(jd);
        // A month that ran too long would pass this test on its extra day but fail the next one
        // when the month finally changes, since the last day would not equal the month length.
        const bool next_day = c[0] == prev[0] && c[1] == prev[1] && c[2] == prev[2] + 1;
        const bool next_month =
            prev[2] == month_length(prev[0], prev[1]) && c[2] == 1 &&
            ((c[0] == prev[0] && c[1] == prev[1] + 1) || (c[0] == prev[0] + 1 && c[1] == 1 && prev[1] == 12));
        // Stops at the first break, because each day is judged against the one before and errors
        // would cascade.
        ASSERT_TRUE(next_day || next_month) << jd << ": " << c[0] << "-" << c[1] << "-" << c[2];
        Cal raw = c;
        // Undoes the year convention: the year 50 would be read as 1950, but 50 - 2000 = -1950 is
        // negative and has 2000 added again, giving 50.
        if (raw[0] < 100) raw[0] -= 2000;
        ASSERT_EQ(jd_of(raw), jd);
        prev = c;
    }
}

// ---------------------------------------------------------------------------
// The other forms.

TEST_F(Calendar, Cal19) {
    // 1990-01-01 = Meeus's 1988-01-27 + 340 + 365 days = 2447892.5; July 4
    // is 184 days later.
    const float p = 900704.25f;
    double jd;
    CALNDR(&jd, "jd", &p, "cal19");
    // The packed number reads as year 90, month 07, day 04 and a quarter of a day. Single
    // precision has steps of 1/16 at this size, so the .25 arrives exactly.
    EXPECT_EQ(jd, 2447892.5 + 184 + 0.25);

    float out;
    CALNDR(&out, "cal19", &jd, "jd");
    EXPECT_EQ(out, 900704.25f);  // two-digit year
    const Cal y2010{2010, 5, 6, 12, 0, 0}, y2060{2060, 1, 1, 0, 0, 0}, y1949{1949, 12, 31, 0, 0, 0};
    CALNDR(&out, "cal19", y2010.data(), "cal");
    EXPECT_EQ(out, 100506.5f);
    CALNDR(&out, "cal19", y2060.data(), "cal");
    // The two digits 60 would be read back as 1960, hence the full year. 20600101 is above 2**24,
    // where single precision holds only even integers, so just the year part is compared.
    EXPECT_EQ(std::trunc(out / 10000.0f), 2060.0f);  // full year
    CALNDR(&out, "cal19", y1949.data(), "cal");
    // 1949 needs all four digits because 49 means 2049. The literal is rounded to single precision
    // just as the result is.
    EXPECT_EQ(out, 19491231.0f);
}

TEST_F(Calendar, Caltim) {
    const Cal c{1990, 7, 5, 12, 30, 15};
    float t[2];
    CALNDR(t, "caltim", c.data(), "cal");
    // The date is packed as YYMMDD and the time of day as HHMMSS in a second float, which keeps
    // whole seconds that one float could not hold beside the date.
    EXPECT_EQ(t[0], 900705.0f);
    EXPECT_EQ(t[1], 123015.0f);
    double jd;
    CALNDR(&jd, "jd", t, "caltim");
    EXPECT_EQ(jd, jd_of(c));
    const float frac[2] = {900705.0f, 123015.5f};  // fractional seconds
    CALNDR(&jd, "jd", frac, "caltim");
    EXPECT_EQ(jd, 2447892.5 + 185 + 45015.5 / 86400.0);
}

TEST_F(Calendar, ModjdAgainstTheInitialReference) {
    const float zero = 0.0f;
    double jd;
    CALNDR(&jd, "jd", &zero, "modjd");
    // Zero days from the reference gives the reference itself, which starts out as noon on
    // 2000-01-01.
    EXPECT_EQ(jd, 2451545.0);
    Cal c{};
    CALNDR(c.data(), "cal", &zero, "modjd");
    EXPECT_EQ(c, (Cal{2000, 1, 1, 12, 0, 0}));
    const float later = 1.5f, earlier = -0.25f;
    CALNDR(&jd, "jd", &later, "modjd");
    EXPECT_EQ(jd, 2451546.5);
    CALNDR(&jd, "jd", &earlier, "modjd");
    EXPECT_EQ(jd, 2451544.75);
    float x;
    jd = 2451546.0;
    CALNDR(&x, "modjd", &jd, "jd");
    // The origin is subtracted on output: 2451546.0 - 2451545.0 = 1.
    EXPECT_EQ(x, 1.0f);
}

TEST_F(Calendar, CalrefMovesTheOrigin) {
    const double ref = 2451544.5;
    // The reference is state that later calls use, so the steps of this test depend on their
    // order.
    CALREF(&ref, "JD");
    const float zero = 0.0f, d125 = 1.25f, ten = 10.0f;
    double jd;
    CALNDR(&jd, "jd", &zero, "modjd");
    EXPECT_EQ(jd, 2451544.5);
    CALNDR(&jd, "jd", &d125, "modjd");
    EXPECT_EQ(jd, 2451545.75);
    // A "modjd" reference counts from the reference in force.
    CALREF(&ten, "modjd");
    CALNDR(&jd, "jd", &zero, "modjd");
    // The ten days are added to the moved origin: 2451544.5 + 10 = 2451554.5. From the initial
    // reference it would have been 2451555.0.
    EXPECT_EQ(jd, 2451554.5);
    const Cal c{1990, 1, 1, 6, 0, 0};
    CALREF(c.data(), "cal");
    Cal back{};
    CALNDR(back.data(), "cal", &zero, "modjd");
    EXPECT_EQ(back, c);
    // Resetting the records brings the initial reference back, which is what the fixture relies
    // on.
    test_support::reset_records(test_support::kCalendar);
    CALNDR(&jd, "jd", &zero, "modjd");
    EXPECT_EQ(jd, 2451545.0);
}

TEST_F(Calendar, Jds) {
    const float in[2] = {2451544.5f, 0.25f};
    double jd;
    CALNDR(&jd, "jd", in, "jds");
    // Near 2.45 million a float has steps of a quarter day, so the time of day travels in the
    // second element and the sum is formed in double precision.
    EXPECT_EQ(jd, 2451544.75);
    float out[2];
    jd = 2451545.25;
    CALNDR(out, "jds", &jd, "jd");
    EXPECT_EQ(out[0], 2451544.5f);  // the midnight, exact in single precision
    // 2451545.25 is 18:00, three quarters of a day after the midnight at 2451544.5.
    EXPECT_EQ(out[1], 0.75f);
}

TEST_F(Calendar, Viges) {
    // 2000-01-01 12:30:15.5
    double day = 2451544.5, seconds = 45015.5;
    std::int32_t v[2];
    CAL7(v, day, seconds);
    // Element 1 is year * 1000000 + month * 10000 + day, so the day takes four digits.
    EXPECT_EQ(v[0], 2000010001);
    // Element 2 is hours, minutes and seconds with four decimals of the second: 12, 30 and 15.5000
    // run together.
    EXPECT_EQ(v[1], 1230155000);
    double jd;
    CALNDR(&jd, "jd", v, "viges");
    EXPECT_EQ(jd, 2451544.5 + 45015.5 / 86400.0);

    // 21:47:48 still fits; later times are written modulo 2**32, so the
    // unsigned reading is the code.
    const Cal fits{2000, 1, 1, 21, 47, 48}, late{2000, 1, 1, 23, 59, 59};
    CALNDR(v, "viges", fits.data(), "cal");
    // The largest signed 32-bit integer is 2147483647, so this time is just below the limit.
    EXPECT_EQ(v[1], 2147480000);
    CALNDR(v, "viges", late.data(), "cal");
    EXPECT_LT(v[1], 0);
    // 23:59:59.0000 is 2359590000, which as a signed number reads -1935377296; converting to
    // unsigned recovers the digits.
    EXPECT_EQ(static_cast<std::uint32_t>(v[1]), 2359590000u);

    // A seconds value that rounds to 60.0000 stays in the seconds digits.
    day = 2451544.5;
    seconds = 59.99996;
    CAL7(v, day, seconds);
    // 59.99996 s is 599999.6 units of 0.0001 s and rounds to 600000. Carrying into the minute
    // would have given 1000000.
    EXPECT_EQ(v[1], 600000);

    // Element 1 holds years up to 2147.
    const Cal last{2147, 12, 31, 0, 0, 0}, beyond{2148, 1, 1, 0, 0, 0};
    CALNDR(v, "viges", last.data(), "cal");
    EXPECT_EQ(v[0], 2147120031);
    // 2148 * 1000000 already exceeds the largest signed 32-bit integer, and unlike the time
    // element the date is refused, not wrapped.
    EXPECT_EQ(fatal_of([&] { CALNDR(v, "viges", beyond.data(), "cal"); }), " Calndr: date out of range");
}

TEST_F(Calendar, Calday) {
    const std::int32_t leap_day[5] = {2000, 60, 0, 0, 0}, march[5] = {1999, 60, 0, 0, 0};
    Cal c{};
    CALNDR(c.data(), "cal", leap_day, "calday");
    // Day 60 is 31 + 29 in a leap year, so February 29; in 1999 the same number is March 1.
    EXPECT_EQ(c, (Cal{2000, 2, 29, 0, 0, 0}));
    CALNDR(c.data(), "cal", march, "calday");
    EXPECT_EQ(c, (Cal{1999, 3, 1, 0, 0, 0}));
    std::int32_t d[5];
    const Cal dec31{2000, 12, 31, 23, 59, 59}, dec31b{1999, 12, 31, 0, 0, 0};
    CALNDR(d, "calday", dec31.data(), "cal");
    EXPECT_EQ(d[0], 2000);
    EXPECT_EQ(d[1], 366);
    EXPECT_EQ(d[2], 23);
    EXPECT_EQ(d[3], 59);
    EXPECT_EQ(d[4], 59);
    CALNDR(d, "calday", dec31b.data(), "cal");
    EXPECT_EQ(d[1], 365);
    // Rounded to the second like "cal", with the carry into the next year.
    const double jd = 2451544.5 - 0.2 / 86400.0;
    CALNDR(d, "calday", &jd, "jd");
    // 0.2 s before midnight rounds up to it, so the year and the day number must both roll over,
    // not give day 366 of 1999.
    EXPECT_EQ((std::array<std::int32_t, 5>{d[0], d[1], d[2], d[3], d[4]}),
              (std::array<std::int32_t, 5>{2000, 1, 0, 0, 0}));
}

TEST_F(Calendar, WallClock) {
    std::int32_t now[7];
    // The clock is read before and after the calls, so the time they report must lie between the
    // two readings however slowly the test runs.
    const std::time_t t0 = std::time(nullptr);
    GETNOW(now);
    Cal c{};
    // "WALL" takes its date from the clock, so there is no source array to pass.
    CALNDR(c.data(), "cal", nullptr, "WALL");
    const std::time_t t1 = std::time(nullptr);
    EXPECT_EQ(now[6], 0);
    EXPECT_GE(now[0], 0);
    EXPECT_LE(now[0], 99);
    // Builds the bound through the same conversion as the result. The C library counts years from
    // 1900 and months from 0, hence the two additions.
    auto local_jd = [](std::time_t t) {
        std::tm lt{};
        localtime_r(&t, &lt);
        return jd_of({lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec});
    };
    const double jd = jd_of(c);
    EXPECT_GE(jd, local_jd(t0));
    EXPECT_LE(jd, local_jd(t1));
}

// ---------------------------------------------------------------------------
// Keywords and errors.

TEST_F(Calendar, Tolowr) {
    // The result has exactly the requested length: short words are padded with blanks and long
    // ones are cut.
    EXPECT_EQ(TOLOWR("CAL", 6), "cal   ");
    EXPECT_EQ(TOLOWR("CalTimE", 6), "caltim");
    EXPECT_EQ(TOLOWR("Ab1!Z", 3), "ab1");
    EXPECT_EQ(TOLOWR("", 4), "    ");
    // "@" and "[" are the neighbours of A and Z in ASCII, so they catch a range that is one too
    // wide, and the two bytes above 127 must pass through unchanged.
    EXPECT_EQ(TOLOWR("[@\xC3\x89]", 5), "[@\xC3\x89]");  // only A-Z change
}

TEST_F(Calendar, KeywordsMatchOnSixLoweredCharacters) {
    const Cal c{1996, 11, 6, 0, 0, 0};
    // Text after the sixth character is ignored, which is why a word following "cal" and enough
    // blanks still matches.
    for (const char* key : {"cal", "CAL", "Cal", "cal   ", "cal      trailing"}) {
        double jd = 0;
        CALNDR(&jd, "jd", c.data(), key);
        EXPECT_EQ(jd, 2450393.5) << key;
    }
    for (const char* key : {"jd", "Jd", "JD", "jd    x"}) {
        double jd = 0;
        CALNDR(&jd, key, c.data(), "cal");
        EXPECT_EQ(jd, 2450393.5) << key;
    }
    float t[2];
    // "caltime" is cut to "caltim" before the comparison, so longer spellings of that keyword are
    // accepted.
    CALNDR(t, "caltime", c.data(), "cal");
    EXPECT_EQ(t[0], 961106.0f);
    CALNDR(t, "CALTIMESTAMP", c.data(), "cal");
    EXPECT_EQ(t[0], 961106.0f);
}

TEST_F(Calendar, BadKeywordsEndTheRun) {
    const Cal c{1996, 11, 6, 0, 0, 0};
    // "calendar" is cut to "calend", which is no keyword, and a proper beginning such as "ca" does
    // not match either.
    for (const char* key : {"calendar", "", "      ", "ca", "cal1", "j d", "julian"}) {
        // The marker value shows that a refused call has left the output alone.
        double jd = -1.0;
        EXPECT_EQ(fatal_of([&] { CALNDR(&jd, "jd", c.data(), key); }), " Calndr: bad input flag") << key;
        EXPECT_EQ(jd, -1.0);
        EXPECT_EQ(fatal_of([&] { CALREF(c.data(), key); }), " Calref: bad input flag") << key;
    }
    // "wall" is good only as an input form. "cal19x" fails because its sixth character still
    // counts.
    for (const char* key : {"wall", "WALL", "calendar", "", "cal19x"}) {
        double jd = -1.0;
        EXPECT_EQ(fatal_of([&] { CALNDR(&jd, key, c.data(), "cal"); }), " Calndr: bad output flag") << key;
        EXPECT_EQ(jd, -1.0);
    }
    // A failed CALREF leaves the reference instant as it was.
    const float zero = 0.0f;
    double jd;
    CALNDR(&jd, "jd", &zero, "modjd");
    EXPECT_EQ(jd, 2451545.0);
}

TEST_F(Calendar, UnrepresentableValuesEndTheRun) {
    const std::string range = " Calndr: date out of range";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Cal c{};
    double jd = 0;
    // NaN is in the list because it fails ordinary comparisons, so a range check written the wrong
    // way round would let it through.
    for (double bad : {1e30, -1e30, nan, inf, -inf, 3e9}) {
        EXPECT_EQ(fatal_of([&] { CALNDR(c.data(), "cal", &bad, "jd"); }), range) << bad;
        // Even with the same form on both sides the value is checked, not just copied.
        EXPECT_EQ(fatal_of([&] { CALNDR(&jd, "jd", &bad, "jd"); }), range) << bad;
        const float f = static_cast<float>(bad), pair[2] = {f, 0.0f};
        EXPECT_EQ(fatal_of([&] { CALNDR(&jd, "jd", &f, "modjd"); }), range) << bad;
        EXPECT_EQ(fatal_of([&] { CALNDR(&jd, "jd", pair, "jds"); }), range) << bad;
        if (std::fabs(bad) != 3e9) {  // 3e9 as YYMMDD is the year 300000
            EXPECT_EQ(fatal_of([&] { CALNDR(&jd, "jd", &f, "cal19"); }), range) << bad;
        }
        EXPECT_EQ(fatal_of([&] { CALREF(&bad, "jd"); }), " Calref: date out of range") << bad;
    }
    // A year of 3e9 through the packed form; the largest 32-bit year and
    // second; a 32-bit day count beyond the calendar's.
    const float huge_year = 3e13f;
    // 3e13 / 10000 leaves a year of 3e9, more than a 32-bit integer holds.
    EXPECT_EQ(fatal_of([&] { CALNDR(&jd, "jd", &huge_year, "cal19"); }), range);
    const Cal big_year{2147483647, 1, 1, 0, 0, 0};
    EXPECT_EQ(fatal_of([&] { CALNDR(&jd, "jd", big_year.data(), "cal"); }), range);
    const Cal far{2000000000, 1, 1, 0, 0, 0};
    CALNDR(&jd, "jd", far.data(), "cal");  // a Julian date can hold it ...
    // Two billion years of about 365.24 days are some 7.3e11 days, which a double holds easily but
    // a 32-bit day count does not.
    EXPECT_GT(jd, 7e11);
    EXPECT_EQ(fatal_of([&] { CALNDR(c.data(), "cal", far.data(), "cal"); }), range);  // ... the calendar not
    const Cal big_seconds{2000, 1, 1, 0, 0, 2147483647};
    CALNDR(&jd, "jd", big_seconds.data(), "cal");
    // Single precision rounds 2147483647 to 2147483648. That one second is about 0.00001 day, well
    // inside the tolerance.
    EXPECT_NEAR(jd, 2451544.5 + 2147483647.0 / 86400.0, 1e-3);  // single-precision fields
}

// Arbitrary field values, finite or not, through every pair of forms: the
// only failure allowed is the out-of-range message.
TEST_F(Calendar, ArbitraryValuesNeverMisbehave) {
    constexpr const char* kIn[8] = {"cal", "cal19", "caltim", "modjd", "jds", "jd", "viges", "calday"};
    constexpr const char* kOut[8] = {"cal", "cal19", "caltim", "modjd", "jds", "jd", "viges", "calday"};
    const float fspecial[] = {0.0f,
                              -0.0f,
                              1.0f,
                              -1.0f,
                              0.5f,
                              1e7f,
                              -1e7f,
                              3e38f,
                              -3e38f,
                              1e-40f,
                              std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              2147483520.0f,
                              2147483648.0f,
                              -2147483648.0f,
                              900704.25f,
                              123015.5f};
    const std::int32_t ispecial[] = {
        0,          1,          -1,          12,   13, -13, 31, 60, 86400, 2147483647, -2147483647 - 1,
        2000010001, 1230155000, -1935377296, 1999, 49, 50,  100};
    std::mt19937_64 rng(20250101);
    // Mixes raw 32-bit patterns, values at known boundaries and numbers from -10000 to 10000, so
    // that both refusals and ordinary conversions occur often.
    auto pick_int = [&]() -> std::int32_t {
        switch (rng() % 3) {
            case 0:
                return static_cast<std::int32_t>(static_cast<std::uint32_t>(rng()));
            case 1:
                return ispecial[rng() % std::size(ispecial)];
            default:
                return static_cast<std::int32_t>(rng() % 20001) - 10000;
        }
    };
    auto pick_float = [&]() -> float {
        switch (rng() % 3) {
            case 0:
                // Raw bits also yield NaNs, infinities and denormal numbers.
                return std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
            case 1:
                return fspecial[rng() % std::size(fspecial)];
            default:
                return static_cast<float>(static_cast<double>(rng() % 2000000) - 1000000.0) / 7.0f;
        }
    };
    int converted = 0, refused = 0;
    QuietErrors quiet;
    for (int i = 0; i < 40000; ++i) {
        const int in = static_cast<int>(rng() % 8), out = static_cast<int>(rng() % 8);
        std::int32_t ints[6];
        float floats[2];
        double d;
        for (auto& x : ints) x = pick_int();
        for (auto& x : floats) x = pick_float();
        switch (rng() % 3) {
            case 0:
                // A random bit pattern is mostly far outside the calendar; the default case below,
                // within a million days of 2000, supplies dates that convert.
                d = std::bit_cast<double>(rng());
                break;
            case 1:
                d = static_cast<double>(pick_float());
                break;
            default:
                // The cast to a signed type has to come before the subtraction, which would
                // otherwise wrap for values under a million.
                d = 2451545.0 + static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000);
        }
        // The indices follow the order of kIn: "cal", "viges" and "calday" read integers, "jd" a
        // double and the rest floats. Reordering the keywords without this choice would pass the
        // wrong type.
        const void* src = in == 0 || in == 6 || in == 7 ? static_cast<const void*>(ints)
                          : in == 5                     ? static_cast<const void*>(&d)
                                                        : static_cast<const void*>(floats);
        // Room for six 32-bit integers, the longest form, and aligned for the double that "jd"
        // writes.
        alignas(double) unsigned char result[6 * sizeof(std::int32_t)];
        try {
            // Now and then the value becomes the new reference instead, so later "modjd"
            // conversions start from arbitrary origins.
            if (i % 97 == 0) CALREF(src, kIn[in]);
            else CALNDR(result, kOut[out], src, kIn[in]);
            ++converted;
        } catch (const Fatal& e) {
            ASSERT_TRUE(std::string(e.what()) == " Calndr: date out of range" ||
                        std::string(e.what()) == " Calref: date out of range")
                << e.what();
            ++refused;
        }
    }
    // Both counts must be substantial, or the loop could pass by refusing everything or by never
    // meeting a bad value.
    EXPECT_GT(converted, 10000);
    EXPECT_GT(refused, 1000);
}

// ---------------------------------------------------------------------------
// Month arithmetic helpers.

TEST_F(Calendar, MonthHelpers) {
    std::int32_t table[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::int32_t count = 5;
    CALFEB(table, count, true);
    EXPECT_EQ(table[1], 29);
    // Setting the leap February also adds the extra day to the count; setting the common one
    // restores 28 but leaves the count alone.
    EXPECT_EQ(count, 6);
    CALFEB(table, count, false);
    EXPECT_EQ(table[1], 28);
    EXPECT_EQ(count, 6);

    // The sum is the days before the month less 1, or less 2 in a leap year. Adding the day of the
    // month gives the count that CMONTH takes: for March 1 of a leap year, -2 + 60 + 1 = 59.
    EXPECT_EQ(CALSUM(1, false), -1);
    EXPECT_EQ(CALSUM(1, true), -2);
    EXPECT_EQ(CALSUM(3, false), -1 + 59);
    EXPECT_EQ(CALSUM(3, true), -2 + 60);
    EXPECT_EQ(CALSUM(12, true), -2 + 335);
    // Months below 1 add no days, so they give the same as January.
    EXPECT_EQ(CALSUM(0, false), -1);
    EXPECT_EQ(CALSUM(-10, false), -1);

    struct Case {
        std::int32_t days;
        bool leap;
        std::int32_t month, day;
    };
    // The count for January 1 is 0 in a common year and -1 in a leap year, so December 31 is 364
    // in both. A count past the year is not carried over: 400 - 334 + 1 = 67 stays a day of
    // December.
    const Case cases[] = {{0, false, 1, 1},     {58, false, 2, 28},  {59, false, 3, 1},
                          {364, false, 12, 31}, {-1, true, 1, 1},    {58, true, 2, 29},
                          {59, true, 3, 1},     {364, true, 12, 31}, {400, false, 12, 67}};
    for (const Case& c : cases) {
        // CMONTH takes the day count and returns the day of the month in the same variable, so it
        // gets a copy.
        std::int32_t month = 0, days = c.days;
        CMONTH(month, days, c.leap);
        EXPECT_EQ(month, c.month) << c.days << c.leap;
        EXPECT_EQ(days, c.day) << c.days << c.leap;
    }
}

// ---------------------------------------------------------------------------
// Trace lines.

TEST_F(Calendar, TraceWritesKeywordsAndArrays) {
    const int unit = 9061;
    const std::string file = platform::unit_file_name(unit);
    // Removes what an earlier run may have left, which would otherwise add to the lines compared.
    std::filesystem::remove(file);
    TRACE.global = true;
    TRACE.unit = unit;
    const Cal c{2000, 1, 1, 0, 0, 0};
    double jd;
    CALNDR(&jd, "Jd", c.data(), "CAL");
    const double ref = 2451545.0;
    CALREF(&ref, "jd");
    // Tracing is switched off again before any check, so later tests do not write to this unit.
    TRACE.global = false;
    TRACE.unit = 0;
    // The lines may still sit in a buffer; without the flush the file read below could be short or
    // empty.
    platform::flush(unit);

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The keywords appear lowered and padded to six characters, although the calls gave "Jd" and
    // "CAL". The order shows the path of a conversion: the call, the fields read, then the result.
    const std::vector<std::string> expected = {
        " calndr jd     cal   ",
        " jul1        2000           1           1           0           0           0",
        " cal6    2451544.50000000     ",
        " calref jd    ",
        " jul6    2451545.00000000     ",
    };
    EXPECT_EQ(lines, expected);
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace zelk
