#include "time/calendar.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "platform/text.hpp"

namespace zelk {
namespace {

// Day count base: the Julian date that the cycle arithmetic counts from.
constexpr double kBase = 1721060.5;

// The calendar's state for the run: the reference instant, and which entry
// routine is converting (it names itself in the out-of-range message).
struct CalendarState {
    double ref_day;  // the reference instant of "modjd"
    double ref_seconds;
    std::string_view range_message;
};

constexpr std::string_view kCalndrRange = " Calndr: date out of range";
constexpr std::string_view kCalrefRange = " Calref: date out of range";

constexpr CalendarState kStart{2451544.5, 43200.0, kCalndrRange};

constinit thread_local CalendarState t_calendar = kStart;

// Truncation toward zero to a 32-bit integer. A value that has no such
// integer part (NaN, infinite, beyond 32 bits) ends the run.
std::int32_t int_part(double x) {
    if (!(x > -2147483649.0 && x < 2147483648.0)) ERROUT(t_calendar.range_message);
    return static_cast<std::int32_t>(x);
}

// Rounding to single precision; values beyond the single range become
// infinities instead of leaving the conversion undefined.
float single(double x) {
    if (std::fabs(x) > static_cast<double>(FLT_MAX) && std::isfinite(x))
        return x > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

// Floor division and its remainder (0 <= r < d for d > 0).
std::int64_t floor_div(std::int64_t a, std::int64_t d) {
    std::int64_t q = a / d;
    if ((a % d != 0) && ((a < 0) != (d < 0))) --q;
    return q;
}
std::int64_t floor_mod(std::int64_t a, std::int64_t d) { return a - d * floor_div(a, d); }

void trace_ints(std::string_view name, const std::int32_t* v, int n) {
    fmt::Record r;
    r.text(name);
    for (int i = 0; i < n; ++i) r.integer(v[i]);
    trace_record(r.str());
}

void trace_singles(std::string_view name, const float* v, int n) {
    fmt::Record r;
    r.text(name);
    for (int i = 0; i < n; ++i) r.real(static_cast<double>(v[i]));
    trace_record(r.str());
}

// Form numbers 1 to 9 in table order; 0 when the keyword names no form.
// Output forms are 1 to 8 ("wall" is input only).
constexpr const char* kForms[9] = {"cal   ", "cal19 ", "caltim", "modjd ", "jds   ",
                                   "jd    ", "viges ", "calday", "wall  "};

int form_number(const char key[6], int nforms) {
    for (int i = 0; i < nforms; ++i)
        if (std::memcmp(key, kForms[i], 6) == 0) return i + 1;
    return 0;
}

void convert_in(int form, double& day, double& seconds, const void* in) {
    switch (form) {
        case 1:
            JUL1(day, seconds, static_cast<const std::int32_t*>(in));
            break;
        case 2:
            JUL2(day, seconds, static_cast<const float*>(in));
            break;
        case 3:
            JUL3(day, seconds, static_cast<const float*>(in));
            break;
        case 4:
            JUL4(day, seconds, static_cast<const float*>(in), t_calendar.ref_day, t_calendar.ref_seconds);
            break;
        case 5:
            JUL5(day, seconds, static_cast<const float*>(in));
            break;
        case 6:
            JUL6(day, seconds, static_cast<const double*>(in));
            break;
        case 7:
            JUL7(day, seconds, static_cast<const std::int32_t*>(in));
            break;
        case 8:
            JUL8(day, seconds, static_cast<const std::int32_t*>(in));
            break;
        default:
            JUL9(day, seconds);
            break;
    }
}

// Brings the seconds into 0 <= seconds < 86400. Every input converter leaves
// them within a day or two of that range, so each loop runs at most a few
// times (and not at all for NaN).
void normalise(double& day, double& seconds) {
    while (seconds < 0.0) {
        day -= 1.0;
        seconds += 86400.0;
    }
    while (seconds >= 86400.0) {
        day += 1.0;
        seconds -= 86400.0;
    }
}

// Rounds the pair to the nearest whole second, carrying into the next day.
void round_to_second(double& day, double& seconds) {
    seconds = std::trunc(seconds + 0.5);
    if (seconds >= 86400.0) {
        day += 1.0;
        seconds -= 86400.0;
    }
}

// Years 1950-1999 and 2000-2049 written with two digits.
float two_digit_year(float year) {
    if (year >= 1950.0f && year <= 1999.0f) return year - 1900.0f;
    if (year >= 2000.0f && year <= 2049.0f) return year - 2000.0f;
    return year;
}

}  // namespace

void TOLOWR(char* result, std::size_t length, std::string_view text) { lower_keyword(result, length, text); }

std::string TOLOWR(std::string_view text, std::size_t length) {
    std::string s(length, ' ');
    TOLOWR(s.data(), length, text);
    return s;
}

void CALFEB(std::int32_t month_days[12], std::int32_t& count, bool leap) {
    month_days[1] = leap ? 29 : 28;
    if (leap) count += 1;
}

std::int32_t CALSUM(std::int32_t month, bool leap) {
    std::int32_t days = -(1 + (leap ? 1 : 0));
    for (std::int32_t m = 1; m < month && m <= 12; ++m) days += month_length(m, leap);
    return days;
}

void CMONTH(std::int32_t& month, std::int32_t& days, bool leap) {
    if (leap) days += 1;
    days += 1;
    month = 1;
    while (month_length(month, leap) < days && month < 12) {
        days -= month_length(month, leap);
        month += 1;
    }
}

void JUL0(double& day, double& seconds, const float fields[6]) {
    const double Y = fields[0], M = fields[1], D = fields[2];
    const double h = fields[3], m = fields[4], s = fields[5];

    // Time of day in seconds, with the day's fraction; whole days carry.
    seconds = ((std::fmod(D, 1.0) * 24.0 + h) * 60.0 + m) * 60.0 + s;
    day = static_cast<double>(int_part(seconds / 86400.0)) + static_cast<double>(int_part(D));
    seconds = std::fmod(seconds, 86400.0);

    // Month wrap: 13 is January of the next year, 0 December of the one
    // before. Floor arithmetic keeps months below -11 on the right year too
    // (for M >= -11 it is the same as truncation).
    const std::int64_t k = int_part(std::floor(M + 11.0));
    const auto month = static_cast<std::int32_t>(floor_mod(k, 12) + 1);
    const std::int32_t year = int_part(static_cast<double>(floor_div(k, 12)) + Y - 1.0);

    // Two-digit years: below 50 in this century, 50 to 99 in the last.
    const std::int64_t base = year < 50 ? 20 : (year < 100 ? 19 : 0);

    // Year = 400*q400 + 100*c4 + 4*c + r. Floor arithmetic (the same as
    // truncation for years >= 0) keeps negative years proleptic.
    const std::int64_t r = floor_mod(year, 4);
    const std::int64_t q = floor_div(year, 4);
    const std::int64_t c = floor_mod(q, 25);
    const std::int64_t centuries = floor_div(q, 25) + base;
    const std::int64_t c4 = floor_mod(centuries, 4);
    const std::int64_t q400 = floor_div(centuries, 4);
    const bool leap = r == 0 && (c != 0 || c4 == 0);
    const std::int32_t before = CALSUM(month, leap);

    day = day + (static_cast<double>(q400) * 146097.0 + kBase + static_cast<double>(c4) * 36524.0 +
                 static_cast<double>(c) * 1461.0 + static_cast<double>(r) * 365.0 + static_cast<double>(before));
}

void CAL0(float fields[6], double& day, double& seconds) {
    day = day - kBase;
    std::int64_t n = int_part(day);
    float secs = single(seconds);

    // Floor in the 400-year step keeps days before the base proleptic; for
    // n >= -1 it is the truncation of the cycle arithmetic.
    const std::int64_t q400 = floor_div(n + 1, 146097);
    n -= 146097 * q400;
    const std::int64_t c = n / 36524;
    n -= 36524 * c;
    const std::int64_t q4 = (n + 1) / 1461;
    n -= 1461 * q4;
    const std::int64_t r = n / 365;
    n -= 365 * r;
    const std::int64_t year = 400 * q400 + 100 * c + 4 * q4 + r;
    const bool leap = r == 0 && (q4 != 0 || c == 0);

    auto days = static_cast<std::int32_t>(n);
    std::int32_t month = 1;
    CMONTH(month, days, leap);

    const float hour = std::trunc(secs / 3600.0f);
    secs = secs - 3600.0f * hour;
    const float minute = std::trunc(secs / 60.0f);
    const float second = secs - 60.0f * minute;

    fields[0] = static_cast<float>(year);
    fields[1] = static_cast<float>(month);
    fields[2] = static_cast<float>(days);
    fields[3] = hour;
    fields[4] = minute;
    fields[5] = second;
}

void JUL1(double& day, double& seconds, const std::int32_t cal[6]) {
    if (TRACE.global) [[unlikely]]
        trace_ints("jul1", cal, 6);
    float f[6];
    for (int i = 0; i < 6; ++i) f[i] = static_cast<float>(cal[i]);
    JUL0(day, seconds, f);
}

namespace {
// Packed YYMMDD (a fraction is a fraction of the day) into the first three
// fields.
void unpack_date(float f[3], float p) {
    f[0] = std::trunc(p / 10000.0f);
    f[1] = std::trunc(std::fmod(p / 100.0f, 100.0f));
    f[2] = std::fmod(p, 100.0f);
}
}  // namespace

void JUL2(double& day, double& seconds, const float* cal19) {
    if (TRACE.global) [[unlikely]]
        trace_singles("jul2", cal19, 1);
    float f[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    unpack_date(f, cal19[0]);
    JUL0(day, seconds, f);
}

void JUL3(double& day, double& seconds, const float caltim[2]) {
    if (TRACE.global) [[unlikely]]
        trace_singles("jul3", caltim, 2);
    float f[6];
    unpack_date(f, caltim[0]);
    const float t = caltim[1];
    f[3] = std::trunc(t / 10000.0f);
    f[4] = std::trunc(std::fmod(t / 100.0f, 100.0f));
    f[5] = std::fmod(t, 100.0f);
    JUL0(day, seconds, f);
}

void JUL4(double& day, double& seconds, const float* modjd, double ref_day, double ref_seconds) {
    if (TRACE.global) [[unlikely]]
        trace_singles("jul4", modjd, 1);
    const double x = modjd[0];
    day = static_cast<double>(int_part(x)) + ref_day;
    seconds = std::fmod(x, 1.0) * 86400.0 + ref_seconds;
}

namespace {
// A Julian date to the pair: the midnight is the Julian date's integer part
// plus one half (one day late for the morning half; the caller's
// normalisation brings the negative seconds back).
void jd_to_pair(double& day, double& seconds, double j) {
    day = static_cast<double>(int_part(j)) + 0.5;
    seconds = (j - day) * 86400.0;
}
}  // namespace

void JUL5(double& day, double& seconds, const float jds[2]) {
    if (TRACE.global) [[unlikely]]
        trace_singles("jul5", jds, 2);
    // The two halves are summed in double: that is what the split is for.
    jd_to_pair(day, seconds, static_cast<double>(jds[0]) + static_cast<double>(jds[1]));
}

void JUL6(double& day, double& seconds, const double* jd) {
    if (TRACE.global) [[unlikely]]
        trace_values("jul6", jd[0]);
    jd_to_pair(day, seconds, jd[0]);
}

void JUL7(double& day, double& seconds, const std::int32_t viges[2]) {
    if (TRACE.global) [[unlikely]]
        trace_ints("jul7", viges, 2);
    const std::int32_t a = viges[0], b = viges[1];
    float f[6];
    f[0] = static_cast<float>(a / 1000000);
    f[1] = static_cast<float>((a / 10000) % 100);
    f[2] = static_cast<float>(a % 10000);
    f[3] = static_cast<float>(b / 100000000);
    f[4] = static_cast<float>((b / 1000000) % 100);
    f[5] = static_cast<float>(b % 1000000) / 10000.0f;
    JUL0(day, seconds, f);
}

void JUL8(double& day, double& seconds, const std::int32_t calday[5]) {
    if (TRACE.global) [[unlikely]]
        trace_ints("jul8", calday, 5);
    const float f[6] = {static_cast<float>(calday[0]), 1.0f,
                        static_cast<float>(calday[1]), static_cast<float>(calday[2]),
                        static_cast<float>(calday[3]), static_cast<float>(calday[4])};
    JUL0(day, seconds, f);
}

void JUL9(double& day, double& seconds) {
    std::int32_t now[7];
    GETNOW(now);
    if (TRACE.global) [[unlikely]]
        trace_ints("jul9", now, 6);
    float f[6];
    for (int i = 0; i < 6; ++i) f[i] = static_cast<float>(now[i]);
    JUL0(day, seconds, f);
}

void CAL1(std::int32_t cal[6], double& day, double& seconds) {
    round_to_second(day, seconds);
    float f[6];
    CAL0(f, day, seconds);
    for (int i = 0; i < 6; ++i) cal[i] = int_part(f[i]);
    if (TRACE.global) [[unlikely]]
        trace_ints("cal1", cal, 6);
}

void CAL2(float* cal19, double& day, double& seconds) {
    float f[6];
    CAL0(f, day, seconds);
    const float year = two_digit_year(f[0]);
    cal19[0] = (year * 100.0f + f[1]) * 100.0f + f[2] + ((f[5] / 60.0f + f[4]) / 60.0f + f[3]) / 24.0f;
    if (TRACE.global) [[unlikely]]
        trace_singles("cal2", cal19, 1);
}

void CAL3(float caltim[2], double& day, double& seconds) {
    float f[6];
    CAL0(f, day, seconds);
    const float year = two_digit_year(f[0]);
    caltim[0] = (year * 100.0f + f[1]) * 100.0f + f[2];
    caltim[1] = (f[3] * 100.0f + f[4]) * 100.0f + f[5];
    if (TRACE.global) [[unlikely]]
        trace_singles("cal3", caltim, 2);
}

void CAL4(float* modjd, double& day, double& seconds, double ref_day, double ref_seconds) {
    modjd[0] = single((day - ref_day) + (seconds - ref_seconds) / 86400.0);
    if (TRACE.global) [[unlikely]]
        trace_singles("cal4", modjd, 1);
}

void CAL5(float jds[2], double& day, double& seconds) {
    jds[0] = single(day);
    jds[1] = single(seconds / 86400.0);
    if (TRACE.global) [[unlikely]]
        trace_singles("cal5", jds, 2);
}

void CAL6(double* jd, double& day, double& seconds) {
    jd[0] = day + seconds / 86400.0;
    if (TRACE.global) [[unlikely]]
        trace_values("cal6", jd[0]);
}

void CAL7(std::int32_t viges[2], double& day, double& seconds) {
    float f[6];
    CAL0(f, day, seconds);
    const std::int64_t date =
        (static_cast<std::int64_t>(int_part(f[0])) * 100 + int_part(f[1])) * 10000 + int_part(f[2]);
    if (date < -2147483648LL || date > 2147483647LL) ERROUT(t_calendar.range_message);
    // After 21:47:48.3647 the code needs 32 bits: written modulo 2**32, so
    // its unsigned reading is still the exact HHMMSSssss code.
    const std::int64_t time = (static_cast<std::int64_t>(int_part(f[3])) * 100 + int_part(f[4])) * 1000000 +
                              int_part(std::trunc(static_cast<double>(f[5]) * 10000.0 + 0.5));
    viges[0] = static_cast<std::int32_t>(date);
    viges[1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(time));
    if (TRACE.global) [[unlikely]]
        trace_ints("cal7", viges, 2);
}

void CAL8(std::int32_t calday[5], double& day, double& seconds) {
    round_to_second(day, seconds);
    float f[6];
    CAL0(f, day, seconds);
    const std::int32_t year = int_part(f[0]);
    const bool leap = is_leap_year(year);
    calday[0] = year;
    calday[1] = CALSUM(int_part(f[1]), leap) + 1 + (leap ? 1 : 0) + int_part(f[2]);
    calday[2] = int_part(f[3]);
    calday[3] = int_part(f[4]);
    calday[4] = int_part(f[5]);
    if (TRACE.global) [[unlikely]]
        trace_ints("cal8", calday, 5);
}

void CALNDR(void* out, std::string_view outform, const void* in, std::string_view inform) {
    CalendarState& st = t_calendar;
    st.range_message = kCalndrRange;
    char out_key[6], in_key[6];
    TOLOWR(out_key, 6, outform);
    TOLOWR(in_key, 6, inform);
    if (TRACE.global) [[unlikely]]
        trace_values("calndr ", std::string_view(out_key, 6), " ", std::string_view(in_key, 6));

    const int in_form = form_number(in_key, 9);
    if (in_form == 0) ERROUT(" Calndr: bad input flag");
    double day = 0.0, seconds = 0.0;
    convert_in(in_form, day, seconds, in);
    normalise(day, seconds);

    switch (form_number(out_key, 8)) {
        case 1:
            CAL1(static_cast<std::int32_t*>(out), day, seconds);
            break;
        case 2:
            CAL2(static_cast<float*>(out), day, seconds);
            break;
        case 3:
            CAL3(static_cast<float*>(out), day, seconds);
            break;
        case 4:
            CAL4(static_cast<float*>(out), day, seconds, st.ref_day, st.ref_seconds);
            break;
        case 5:
            CAL5(static_cast<float*>(out), day, seconds);
            break;
        case 6:
            CAL6(static_cast<double*>(out), day, seconds);
            break;
        case 7:
            CAL7(static_cast<std::int32_t*>(out), day, seconds);
            break;
        case 8:
            CAL8(static_cast<std::int32_t*>(out), day, seconds);
            break;
        default:
            ERROUT(" Calndr: bad output flag");
    }
}

void CALREF(const void* date, std::string_view form) {
    CalendarState& st = t_calendar;
    st.range_message = kCalrefRange;
    char key[6];
    TOLOWR(key, 6, form);
    if (TRACE.global) [[unlikely]]
        trace_values("calref ", std::string_view(key, 6));

    const int in_form = form_number(key, 9);
    if (in_form == 0) ERROUT(" Calref: bad input flag");
    double day = 0.0, seconds = 0.0;
    convert_in(in_form, day, seconds, date);
    normalise(day, seconds);
    st.ref_day = day;
    st.ref_seconds = seconds;
    st.range_message = kCalndrRange;
}

double cal_to_jd(const std::int32_t cal[6]) {
    double jd = 0.0;
    CALNDR(&jd, "jd", cal, "cal");
    return jd;
}

void jd_to_cal(std::int32_t cal[6], double jd) { CALNDR(cal, "cal", &jd, "jd"); }

std::string iso_datetime(double jd) {
    std::int32_t cal[6];
    {
        QuietErrors quiet;
        jd_to_cal(cal, jd);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", cal[0], cal[1], cal[2], cal[3], cal[4], cal[5]);
    return buf;
}

void detail::reset_calendar() { t_calendar = kStart; }

}  // namespace zelk
