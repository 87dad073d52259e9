// UTC to TDB against the Python ERFA binding's own chain (dtf2d, utctai,
// taitt, dtdb): TAI - UTC, TT - TAI and TDB - TT (ERFA's full series, read
// at TT) to the nanosecond, at the steps of the leap-second table, on the
// days that end with a leap second, in the drifting years before 1972,
// before 1960 and after the table's end, and over 1000 to 3000.
#include "time/time_scales.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/python.hpp"
#include "time/calendar.hpp"

namespace {

using Cal = std::vector<std::int32_t>;  // year, month, day, hour, minute, second (UTC)

std::string words(const Cal& c) {
    char line[64];
    std::snprintf(line, sizeof line, "%d-%02d-%02dT%02d:%02d:%02d", c[0], c[1], c[2], c[3], c[4], c[5]);
    return line;
}

}  // namespace

#if ZELK_HAVE_ERFA

TEST(TimeScales, AgreeWithErfa) {
    // Around the steps of the table (the drifting offsets of 1960 to 1971,
    // whole seconds from 1972), through two days that end with a leap
    // second (1972-06-30, 2016-12-31), before 1960, after the table's end
    // (2050) and at the ends of ERFA's planetary theories.
    std::vector<Cal> dates = {
        {1950, 6, 15, 0, 0, 0}, {1959, 12, 31, 23, 59, 59}, {1960, 1, 1, 0, 0, 0},     {1961, 7, 31, 23, 59, 59},
        {1961, 8, 1, 0, 0, 0},  {1965, 6, 15, 6, 0, 0},     {1968, 2, 1, 0, 0, 0},     {1971, 12, 31, 23, 59, 59},
        {1972, 1, 1, 0, 0, 0},  {1972, 6, 30, 12, 0, 0},    {1972, 6, 30, 23, 59, 59}, {1972, 7, 1, 0, 0, 0},
        {1999, 1, 1, 0, 0, 0},  {2016, 12, 31, 0, 0, 0},    {2016, 12, 31, 12, 0, 0},  {2016, 12, 31, 23, 59, 59},
        {2017, 1, 1, 0, 0, 0},  {2050, 1, 1, 0, 0, 0},      {1000, 3, 1, 0, 0, 0},     {2999, 12, 31, 12, 0, 0},
    };
    // Every 97 days from 1960 to 2050, at changing hours, and every 1009
    // days from 1000 to 3000.
    for (double jd = 2436934.5; jd < 2469807.5; jd += 97.0 + 1.0 / 24) {
        std::int32_t c[6];
        zelk::jd_to_cal(c, jd);
        dates.push_back(Cal(c, c + 6));
    }
    for (double jd = 2086307.5; jd < 2816787.5; jd += 1009.0) {
        std::int32_t c[6];
        zelk::jd_to_cal(c, jd);
        dates.push_back(Cal(c, c + 6));
    }
    std::string input;
    for (const Cal& c : dates)
        for (std::size_t k = 0; k < 6; ++k) input += std::to_string(c[k]) + (k < 5 ? " " : "\n");
    const auto rows = zelk::test::number_rows(
        zelk::test::run_python(zelk::test::reference_script("time_scales.py", "time"), {}, input));
    ASSERT_EQ(rows.size(), dates.size());
    for (std::size_t i = 0; i < dates.size(); ++i) {
        const double jd = zelk::cal_to_jd(dates[i].data());
        SCOPED_TRACE(words(dates[i]));
        const double tai_utc = zelk::tai_minus_utc(jd);
        const double tdb_tt = zelk::tdb_minus_tt(jd, (tai_utc + zelk::kTtMinusTai) / 86400.0);
        EXPECT_NEAR(tai_utc, rows[i][0], 1e-9);
        EXPECT_NEAR(zelk::kTtMinusTai, rows[i][1], 1e-9);
        EXPECT_NEAR(tdb_tt, rows[i][2], 1e-9);
        EXPECT_EQ(zelk::tdb_minus_utc(jd), tai_utc + zelk::kTtMinusTai + tdb_tt);
    }
}

#else

TEST(TimeScales, NoLeapSecondsWithoutErfa) {
    EXPECT_FALSE(zelk::leap_seconds_available());
    EXPECT_TRUE(std::isnan(zelk::tdb_minus_utc(2451545.0)));
}

#endif
