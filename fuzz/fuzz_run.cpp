// Fuzz target: the whole program on an arbitrary data file.
//
// The fuzz bytes are the data file. The run is that of "zelk --batch FILE"
// (no prompt page, no pauses; the report goes to /dev/null); for option 4
// each transfer-type choice is run in turn. So every value the INPUTS group
// can hold (body numbers, dates, revolution counts, options) reaches the
// calendar, the ephemeris, the Lambert fit, the date search and the report.
//
// Allowed outcomes: a complete run, zelk::InputError (bad input) or
// zelk::Fatal (ERROUT). A run that completes must give finite dates,
// V-infinity values, elements and transfer angle.
//
// The target writes the scratch file run.dat in the working directory
// (fuzz/run.sh runs it in build-fuzz/run/run/).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "report/run.hpp"
#include "fuzz_support.hpp"
#include "include/state.hpp"
#include "platform/console.hpp"
#include "time/calendar.hpp"

namespace {

void check_finite(const double* v, int n, const char* what) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            zelk::fuzz::finding(std::string("a complete run gave a value that is not finite: ") + what);
}

void check(const zelk::RunResult& r) {
    check_finite(r.jd_guess, 2, "first-guess dates");
    check_finite(r.jd_final, 2, "final dates");
    for (const zelk::EndResult* e : {&r.launch, &r.arrival}) {
        check_finite(e->vinf, 3, "V-infinity");
        check_finite(e->vinf_b1950, 3, "V-infinity, B1950");
        check_finite(e->vinf_j2000, 3, "V-infinity, J2000");
        const double v[6] = {e->magnitude, e->c3, e->ra_b1950, e->dec_b1950, e->ra_j2000, e->dec_j2000};
        check_finite(v, 6, "asymptote");
    }
    check_finite(&r.total_energy, 1, "total energy");
    for (const zelk::ElementPage& p : r.pages) {
        check_finite(p.classical, 6, "classical elements");
        check_finite(p.cartesian, 6, "position and velocity");
    }
    check_finite(&r.transfer_angle, 1, "transfer angle");
}

void run_once(zelk::TransferTypeChoice type) {
    zelk::test_support::reset_records(zelk::test_support::kTrace | zelk::test_support::kCalendar);
    zelk::RunOptions options;
    options.file = "run.dat";
    options.type = type;
    zelk::RunResult result;
    try {
        zelk::run_zelk(options, &result);
        check(result);
    } catch (const zelk::InputError&) {
    } catch (const zelk::Fatal&) {
    } catch (...) {
        zelk::fuzz::unexpected_exception();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelk::fuzz::init_report();
    // The report goes to unit 6; nobody reads it here.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) zelk::fuzz::finding("cannot discard standard output");
    std::freopen("/dev/null", "rb", stdin);
    zelk::platform::set_batch(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zelk::fuzz::write_file("run.dat", text);
    zelk::QuietErrors quiet;
    run_once(zelk::TransferTypeChoice::One);
    // Option 4 also with the other transfer types (the others ignore it).
    if (text.find('4') != std::string_view::npos) {
        run_once(zelk::TransferTypeChoice::Two);
        run_once(zelk::TransferTypeChoice::Auto);
    }
    return 0;
}
