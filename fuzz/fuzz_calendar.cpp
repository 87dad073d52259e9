// Fuzz target: the calendar's input converters over arbitrary field values.
//
// The fuzz bytes are the date array itself (zero-padded to 24 bytes): six
// int32 for "cal", floats for "cal19", "caltim", "modjd" and "jds", a double
// for "jd", int32 for "viges" and "calday". Every input form ("wall", the
// clock, too) is converted to every output form, into a guarded buffer; the
// same array also becomes the reference instant (CALREF) and goes through
// "modjd" both ways.
//
// Allowed outcomes: a result, or ERROUT with the out-of-range message.
// Also checked: nothing is written outside the output form's array, the
// calendar forms come out with fields in their ranges, the input array is
// never touched, and a real date of the years 100 to 9999 given as "cal"
// comes back unchanged through "jd" and through "calday".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "diag/errout.hpp"
#include "fuzz_support.hpp"
#include "include/state.hpp"
#include "time/calendar.hpp"

namespace {

constexpr const char* kForms[9] = {"cal", "cal19", "caltim", "modjd", "jds", "jd", "viges", "calday", "wall"};
// Bytes of each output form's array, in table order.
constexpr std::size_t kOutBytes[8] = {24, 4, 8, 4, 8, 8, 8, 20};
constexpr unsigned char kGuard = 0xA5;
constexpr std::size_t kPad = 16;

[[noreturn]] void finding(const char* what, const char* in, const char* out) {
    zelk::fuzz::finding(std::string("calendar ") + in + " -> " + out + ": " + what);
}

void check_fatal(const zelk::Fatal& e, const char* in, const char* out) {
    const std::string_view m = e.what();
    if (m != " Calndr: date out of range" && m != " Calref: date out of range") finding(e.what(), in, out);
}

// Field ranges of the calendar forms that round to the whole second.
void check_ranges(int out, const unsigned char* p, const char* in) {
    std::int32_t v[6];
    std::memcpy(v, p, sizeof v);
    if (out == 0) {
        if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] < 0 || v[3] > 23 || v[4] < 0 || v[4] > 59 ||
            v[5] < 0 || v[5] > 59)
            finding("a \"cal\" field out of its range", in, kForms[out]);
    } else if (out == 7) {
        if (v[1] < 1 || v[1] > 366 || v[2] < 0 || v[2] > 23 || v[3] < 0 || v[3] > 59 || v[4] < 0 || v[4] > 59)
            finding("a \"calday\" field out of its range", in, kForms[out]);
    }
}

bool gregorian_leap(std::int32_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// A "cal" array that is a real date and time of the years 100 to 9999 comes
// back unchanged through "jd" and through "calday".
void check_round_trips(const unsigned char* date) {
    std::int32_t c[6];
    std::memcpy(c, date, sizeof c);
    static constexpr std::int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (c[0] < 100 || c[0] > 9999 || c[1] < 1 || c[1] > 12 || c[3] < 0 || c[3] > 23 || c[4] < 0 || c[4] > 59 ||
        c[5] < 0 || c[5] > 59)
        return;
    const std::int32_t month_days = kDays[c[1] - 1] + (c[1] == 2 && gregorian_leap(c[0]) ? 1 : 0);
    if (c[2] < 1 || c[2] > month_days) return;
    zelk::test_support::reset_records(zelk::test_support::kCalendar);
    double jd = 0.0;
    std::int32_t back[6] = {};
    std::int32_t calday[5] = {};
    try {
        zelk::CALNDR(&jd, "jd", c, "cal");
        zelk::CALNDR(back, "cal", &jd, "jd");
        if (std::memcmp(back, c, sizeof c) != 0) finding("valid date changed on the way back", "cal", "jd");
        zelk::CALNDR(calday, "calday", c, "cal");
        std::memset(back, 0, sizeof back);
        zelk::CALNDR(back, "cal", calday, "calday");
        if (std::memcmp(back, c, sizeof c) != 0) finding("valid date changed on the way back", "cal", "calday");
    } catch (const zelk::Fatal& e) {
        finding(e.what(), "cal (valid date)", "jd");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelk::fuzz::init_report();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    alignas(8) unsigned char date[24] = {};
    std::memcpy(date, data, size < sizeof date ? size : sizeof date);
    alignas(8) unsigned char keep[24];
    std::memcpy(keep, date, sizeof date);

    zelk::QuietErrors quiet;
    for (int in = 0; in < 9; ++in) {
        for (int out = 0; out < 8; ++out) {
            zelk::test_support::reset_records(zelk::test_support::kCalendar);
            alignas(8) unsigned char buf[kPad + 24 + kPad];
            std::memset(buf, kGuard, sizeof buf);
            unsigned char* result = buf + kPad;
            try {
                zelk::CALNDR(result, kForms[out], date, kForms[in]);
                check_ranges(out, result, kForms[in]);
            } catch (const zelk::Fatal& e) {
                check_fatal(e, kForms[in], kForms[out]);
            } catch (...) {
                zelk::fuzz::unexpected_exception();
            }
            for (std::size_t i = 0; i < sizeof buf; ++i)
                if ((i < kPad || i >= kPad + kOutBytes[out]) && buf[i] != kGuard)
                    finding("written outside the output array", kForms[in], kForms[out]);
            if (std::memcmp(keep, date, sizeof date) != 0) finding("input array changed", kForms[in], kForms[out]);

            // In place: the array is both input and output.
            alignas(8) unsigned char same[24];
            std::memcpy(same, date, sizeof same);
            try {
                zelk::CALNDR(same, kForms[out], same, kForms[in]);
            } catch (const zelk::Fatal& e) {
                check_fatal(e, kForms[in], kForms[out]);
            }
        }

        // The array as the reference instant, then "modjd" both ways.
        zelk::test_support::reset_records(zelk::test_support::kCalendar);
        try {
            zelk::CALREF(date, kForms[in]);
            alignas(8) unsigned char m[24];
            zelk::CALNDR(m, "modjd", date, kForms[in]);
            zelk::CALNDR(m, "jd", m, "modjd");
            zelk::CALNDR(m, "cal", date, "modjd");
        } catch (const zelk::Fatal& e) {
            check_fatal(e, kForms[in], "modjd");
        }
    }
    check_round_trips(date);
    zelk::test_support::reset_records(zelk::test_support::kCalendar);
    return 0;
}
