// Calendar and Julian-date conversion: nine date forms in, eight out, through
// one internal instant, the day/seconds pair.
//
// The pair
//   day      double  Julian date of the midnight that begins the civil day
//                    (always ends in .5; 2000 January 1, 0h is 2451544.5)
//   seconds  double  seconds since that midnight, 0 <= seconds < 86400 once
//                    CALNDR has normalised it
// The Julian date of the instant is day + seconds / 86400. Keeping the day
// and the seconds apart holds the time of day to full resolution.
//
// Date forms (keyword: layout of the date array, passed by address)
//   "cal"     std::int32_t[6]  year, month, day, hour, minute, second
//   "cal19"   float[1]         packed YYMMDD plus the fraction of the day
//                              (900704.25 is 1990 July 4, 6h)
//   "caltim"  float[2]         (1) packed YYMMDD, a fraction counting as a
//                              fraction of the day; (2) packed HHMMSS, a
//                              fraction counting as fractional seconds
//   "modjd"   float[1]         days since the reference instant (CALREF)
//   "jds"     float[2]         Julian date split in two, (1) + (2)
//   "jd"      double[1]        Julian date
//   "viges"   std::int32_t[2]  (1) year*1000000 + month*10000 + day;
//                              (2) hour*100000000 + minute*1000000 +
//                              second*10000 (seconds to four decimals)
//   "calday"  std::int32_t[5]  year, day of the year (1 = January 1), hour,
//                              minute, second
//   "wall"    none             the local date and time of the system clock
//                              (input only; the date pointer is not read and
//                              may be null)
//
// Keywords are compared on their first six characters after A-Z are
// lowered, against the keyword padded with blanks: "CAL" and "Cal" select
// "cal", "caltime" selects "caltim", "calendar" (cut to "calend") selects
// nothing.
//
// Year convention (every calendar input): a year below 50 means 2000 + year,
// 50 to 99 means 1900 + year, 100 or more is taken in full (90 and 1990 are
// both 1990; 5 is 2005). Output years are always full years.
//
// Calendar: proleptic Gregorian throughout, no time zones, no leap seconds.
// Out-of-range fields carry over: month 13 is January of the next year,
// January 32 is February 1, hour 25 is 1h of the next day.
//
// Notes
//   1) The reference instant is per thread and lives in this module only;
//      the pair and the lowered keywords are working values of each call.
//      The reference instant starts at Julian date 2451545.0 (day
//      2451544.5, 43200 s) and keeps the last value CALREF gives it.
//   2) "cal", "calday" and "jd" are exact to the second: the pair is held
//      in double precision and the six-field calendar between the pair and
//      the calendar forms, single precision, holds whole numbers exactly up
//      to 2**24 (field values beyond that, such as more than 194 days given
//      as seconds, lose their last units). The single
//      precision forms ("cal19", "caltim", "modjd", "jds") carry about seven
//      significant digits (the fraction of "cal19" resolves about 1/16 day).
//   3) Robustness: no field value, finite or not (NaN, infinities, 1e30,
//      a year of 3e9), makes CALNDR or CALREF crash, loop or hit undefined
//      behaviour. A value that cannot be held where the conversion takes a
//      32-bit integer part ends the run through ERROUT with
//      " Calndr: date out of range" (" Calref: date out of range" inside
//      CALREF). ERROUT is the only failure.
//   4) Years below zero (after the year convention, e.g. an input year of
//      -2100 is the year -100) and dates before the year 100 follow the
//      proleptic Gregorian calendar with astronomical numbering (year 0 is
//      1 BC); output years below 100 do not read back as the same year, by
//      the year convention.
//   5) "viges" element 2 needs more than 31 bits after 21:47:48.3647. It is
//      then written modulo 2**32: read as an unsigned 32-bit integer it is
//      the exact HHMMSSssss code, while its signed value is negative (and
//      reads back, through "viges" input, as a negative time of day). A
//      seconds value that rounds to 60.0000 is written as 600000 in the
//      seconds digits, without carrying into the minute. Element 1 needs
//      more than 31 bits from the year 2148 on: such a date ends the run
//      with the out-of-range message.
//   6) Tracing: with the global trace flag on, CALNDR writes its name and
//      the two lowered keywords (output keyword first), CALREF its name and
//      its keyword, and each per-form routine its input array (JUL1 to
//      JUL9) or its output array (CAL1 to CAL8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelk {

// Converts a date from one form to another.
//   Given:    in       const void*       the input date, laid out as the
//                                        input form (see above)
//             inform   std::string_view  input keyword (any of the nine)
//   Returned: out      void*             the output date, laid out as the
//                                        output form
//             outform  std::string_view  output keyword ("wall" excluded)
// Notes: an unknown input keyword ends the run with " Calndr: bad input
// flag", an unknown output keyword (after the input has been converted) with
// " Calndr: bad output flag"; nothing is written then. in and out may be the
// same array.
void CALNDR(void* out, std::string_view outform, const void* in, std::string_view inform);

// Makes a date the reference instant of the "modjd" form.
//   Given:    date  const void*       the date, laid out as the form
//             form  std::string_view  any input keyword, "wall" included
// Notes: an unknown keyword ends the run with " Calref: bad input flag".
// A "modjd" date is taken relative to the reference instant in force.
void CALREF(const void* date, std::string_view form);

// Typed conveniences over CALNDR.
//   cal_to_jd: "cal" (year, month, day, hour, minute, second) to "jd".
//   jd_to_cal: "jd" to "cal", the time rounded to the nearest second (the
//              rounding carries into the next day: 2451545.49999999 is
//              2000 January 2, 0h 0m 0s).
double cal_to_jd(const std::int32_t cal[6]);
void jd_to_cal(std::int32_t cal[6], double jd);

// Gregorian leap years (every fourth year, not the centuries but every
// fourth century); years before 1 count astronomically (0 is 1 BC, a leap
// year).
constexpr bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days in month 1 to 12 of a common year, or of a leap year when leap is set
// (the month must be 1 to 12).
constexpr int month_length(int month, bool leap) {
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Days in month 1 to 12 of the Gregorian year; 0 for any other month.
constexpr int days_in_month(std::int64_t year, int month) {
    if (month < 1 || month > 12) return 0;
    return month_length(month, is_leap_year(year));
}

// A Julian date as ISO 8601 "YYYY-MM-DDTHH:MM:SS" (UT, no zone letter),
// rounded to the nearest second as jd_to_cal rounds. Years from 0 to 9999
// take four digits. A date the calendar cannot convert throws zelk::Fatal
// (" Calndr: date out of range") without a message.
std::string iso_datetime(double jd);

// Six-field calendar (year, month, day, hour, minute, second; single reals,
// fractions and out-of-range values allowed) to a day/seconds pair. The
// seconds come out in (-86400, 86400); the caller normalises.
void JUL0(double& day, double& seconds, const float fields[6]);

// Input converters: one per form, date to day/seconds pair (not normalised).
void JUL1(double& day, double& seconds, const std::int32_t cal[6]);  // "cal"
void JUL2(double& day, double& seconds, const float* cal19);         // "cal19"
void JUL3(double& day, double& seconds, const float caltim[2]);      // "caltim"
void JUL4(double& day, double& seconds, const float* modjd, double ref_day,
          double ref_seconds);                                          // "modjd"
void JUL5(double& day, double& seconds, const float jds[2]);            // "jds"
void JUL6(double& day, double& seconds, const double* jd);              // "jd"
void JUL7(double& day, double& seconds, const std::int32_t viges[2]);   // "viges"
void JUL8(double& day, double& seconds, const std::int32_t calday[5]);  // "calday"
void JUL9(double& day, double& seconds);                                // "wall"

// Day/seconds pair to the six-field calendar: year, month (1 to 12), day,
// hour and minute whole, second with its fraction. The seconds are taken in
// single precision. The pair is changed (day less 1721060.5).
void CAL0(float fields[6], double& day, double& seconds);

// Output converters: one per form, pair to date. They may change the pair
// (rounding, rebasing).
void CAL1(std::int32_t cal[6], double& day, double& seconds);  // "cal", nearest second
void CAL2(float* cal19, double& day, double& seconds);         // "cal19"
void CAL3(float caltim[2], double& day, double& seconds);      // "caltim"
void CAL4(float* modjd, double& day, double& seconds, double ref_day,
          double ref_seconds);                                    // "modjd"
void CAL5(float jds[2], double& day, double& seconds);            // "jds"
void CAL6(double* jd, double& day, double& seconds);              // "jd"
void CAL7(std::int32_t viges[2], double& day, double& seconds);   // "viges"
void CAL8(std::int32_t calday[5], double& day, double& seconds);  // "calday", nearest second

// Sets the February entry of a twelve-month length table to 29 when leap
// is set, else 28, and adds 1 to count when leap is set.
void CALFEB(std::int32_t month_days[12], std::int32_t& count, bool leap);

// -(1 + leap) plus the lengths of the months before month (February 29
// days when leap is set); months below 1 have none before them.
std::int32_t CALSUM(std::int32_t month, bool leap);

// Month and day of the month from the day count that the cycle arithmetic
// of CAL0 leaves (days since January 1, less 1 in a leap year). days is
// replaced by the day of the month.
void CMONTH(std::int32_t& month, std::int32_t& days, bool leap);

// The system clock's local date and time: two-digit year, month, day, hour,
// minute, second, and a seventh element that is always 0.
void GETNOW(std::int32_t now[7]);

// The text cut or blank-padded to length characters with A-Z lowered;
// every other character is left alone.
std::string TOLOWR(std::string_view text, std::size_t length);
// The same into a caller's buffer of length characters (no allocation).
void TOLOWR(char* result, std::size_t length, std::string_view text);

namespace detail {
// The calendar's reference instant of the calling thread back to its
// start-of-run value (2451544.5 / 43200 s). Reached through
// test_support::reset_records (include/state.hpp).
void reset_calendar();
}  // namespace detail

}  // namespace zelk
