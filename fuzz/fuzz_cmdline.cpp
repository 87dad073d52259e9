// Fuzz target: the command line of zelk and of zelk porkchop.
//
// The fuzz bytes are the words of a command line, separated by NUL bytes.
//   - parse_command_line takes them (with standard input a terminal and
//     not); allowed: a result or zelk::UsageError.
//   - each word is read as a porkchop date and as a porkchop range; allowed:
//     a result or zelk::InputError. A date read must lie in the years 0100
//     to 9999, and one written YYYY-MM-DDTHH:MM:SS must be written back the
//     same by porkchop_iso_date; a range must have a start no later than its
//     end, a positive finite step and from 1 to PORKCHOP_MAX_CELLS dates.
//   - parse_porkchop_args takes them; allowed: a request or
//     zelk::InputError. An accepted request's atlas values are in range:
//     constraints that validate_constraints takes, --revs 0 to ATLAS_MAX_REVS,
//     a ridge of 0 to 90 degrees, a layer 0:0 or K:1, K:2.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag/errout.hpp"
#include "driver/cli.hpp"
#include "driver/porkchop_args.hpp"
#include "driver/porkchop_cli.hpp"
#include "fuzz_support.hpp"
#include "grid/porkchop.hpp"
#include "time/calendar.hpp"

namespace {

// Julian dates of 0100-01-01T00:00:00 and of 9999-12-31T23:59:59.
constexpr double kFirst = 1757582.5;
constexpr double kLast = 5373484.499988426;

void check_date(std::string_view word) {
    double jd = 0.0;
    try {
        jd = zelk::parse_porkchop_date(word);
    } catch (const zelk::InputError&) {
        return;
    }
    if (!(jd >= kFirst && jd <= kLast)) zelk::fuzz::finding("porkchop date outside the years 0100 to 9999");
    std::string_view iso = word;
    if (!iso.empty() && iso.back() == 'Z') iso.remove_suffix(1);
    if (iso.size() == 19 && iso[10] == 'T' && zelk::iso_datetime(jd) != iso)
        zelk::fuzz::finding("porkchop date written back differently: " + std::string(word) + " -> " +
                            zelk::iso_datetime(jd));
}

void check_range(std::string_view word) {
    zelk::PorkchopRange r;
    try {
        r = zelk::parse_porkchop_range(word);
    } catch (const zelk::InputError&) {
        return;
    }
    if (!(r.start <= r.end) || !(r.step > 0.0) || !std::isfinite(r.step) || r.count < 1 ||
        r.count > zelk::PORKCHOP_MAX_CELLS)
        zelk::fuzz::finding("porkchop range accepted with a bad shape: " + std::string(word));
}

void check_porkchop_args(const std::vector<std::string>& words) {
    zelk::PorkchopRequest r;
    try {
        r = zelk::parse_porkchop_args(words);
    } catch (const zelk::InputError&) {
        return;
    }
    try {
        zelk::validate_constraints(r.constraints);
    } catch (const zelk::InputError&) {
        zelk::fuzz::finding("porkchop constraints accepted that validate_constraints refuses");
    }
    if (r.revs < 0 || r.revs > zelk::ATLAS_MAX_REVS) zelk::fuzz::finding("--revs accepted out of range");
    if (r.ridge && !(*r.ridge >= 0.0 && *r.ridge <= 90.0)) zelk::fuzz::finding("--ridge accepted out of range");
    if (r.layer && (r.layer->revs < 0 ||
                    (r.layer->revs == 0 ? r.layer->branch != 0 : r.layer->branch != 1 && r.layer->branch != 2)))
        zelk::fuzz::finding("--layer accepted that names no layer");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelk::fuzz::init_report();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> words;
    for (std::size_t pos = 0;;) {
        const std::size_t nul = bytes.find('\0', pos);
        words.emplace_back(bytes.substr(pos, nul == std::string_view::npos ? std::string_view::npos : nul - pos));
        if (nul == std::string_view::npos) break;
        pos = nul + 1;
    }
    try {
        for (bool terminal : {false, true}) {
            try {
                const zelk::CommandLine cl = zelk::parse_command_line(words, terminal);
                if (cl.json && !cl.file) zelk::fuzz::finding("--json accepted without a data file");
            } catch (const zelk::UsageError&) {}
        }
        zelk::QuietErrors quiet;
        check_porkchop_args(words);
        for (const std::string& w : words) {
            check_date(w);
            check_range(w);
        }
    } catch (...) {
        zelk::fuzz::unexpected_exception();
    }
    return 0;
}
