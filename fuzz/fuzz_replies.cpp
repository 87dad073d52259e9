// Fuzz target: the trace dialogue's reply readers.
//
// Every line of the fuzz bytes is a reply text:
//   - IRSLTS and RRSLTS convert it into 1, 3 and 10 values held between guard
//     cells; the status must be 0 or -1, nothing outside the N values may
//     change, a double read must be finite, and the same reply with every
//     blank repeated must read the same;
//   - the whole input is then standard input of the prompted readers:
//     RESULT (integers, doubles), ANSWER (yes/no and a list of choices) in
//     turn until the end of input (every other round with the trace echo
//     on), then the set-up dialogue RDTRAC on the same replies.
// Allowed outcomes: those results, ERROUT (zelk::Fatal), or zelk::InputError
// for a reply longer than platform::kMaxInputLine. Prompts go to
// standard error: fuzz/run.sh passes -close_fd_mask=3 to keep the log
// readable (findings are still reported).
//
// RDTRAC may connect a unit file unitNNNN.tmp in the working directory
// (fuzz/run.sh runs the target in build-fuzz/run/replies/); it is closed and
// removed after each input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "diag/dialogue.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "fuzz_support.hpp"
#include "include/state.hpp"
#include "platform/console.hpp"

namespace {

constexpr std::int32_t kIntGuard = 0x5A5A5A5A;
constexpr int kMax = 10;

void check_status(int status, const char* who) {
    if (status != 0 && status != -1) zelk::fuzz::finding(std::string(who) + ": status " + std::to_string(status));
}

// Blanks inside a field are ignored (BN editing) and a field ends at a
// comma, so a short reply with every blank repeated reads the same.
void convert_stretched(std::string_view text) {
    if (text.size() >= 256) return;
    std::string wide;
    for (char c : text) wide.append(c == ' ' ? 8 : 1, c);
    std::int32_t i1[kMax], i2[kMax];
    double r1[kMax], r2[kMax];
    for (int i = 0; i < kMax; ++i) {
        i1[i] = i2[i] = kIntGuard;
        r1[i] = r2[i] = 12345.0;
    }
    int s1 = 99, s2 = 99;
    zelk::IRSLTS(s1, i1, kMax, text);
    zelk::IRSLTS(s2, i2, kMax, wide);
    if (s1 != s2 || std::memcmp(i1, i2, sizeof i1) != 0) zelk::fuzz::finding("IRSLTS: more blanks read differently");
    zelk::RRSLTS(s1, r1, kMax, text);
    zelk::RRSLTS(s2, r2, kMax, wide);
    if (s1 != s2 || std::memcmp(r1, r2, sizeof r1) != 0) zelk::fuzz::finding("RRSLTS: more blanks read differently");
}

void convert(std::string_view text) {
    convert_stretched(text);
    for (int n : {1, 3, kMax}) {
        std::int32_t ints[kMax + 4];
        for (auto& v : ints) v = kIntGuard;
        int status = 99;
        zelk::IRSLTS(status, ints + 2, n, text);
        check_status(status, "IRSLTS");
        for (int i = 0; i < kMax + 4; ++i)
            if ((i < 2 || i >= n + 2) && ints[i] != kIntGuard) zelk::fuzz::finding("IRSLTS wrote past its values");

        double reals[kMax + 4];
        for (auto& v : reals) v = 12345.0;
        status = 99;
        zelk::RRSLTS(status, reals + 2, n, text);
        check_status(status, "RRSLTS");
        for (int i = 0; i < kMax + 4; ++i) {
            if ((i < 2 || i >= n + 2) && reals[i] != 12345.0) zelk::fuzz::finding("RRSLTS wrote past its values");
            if (!std::isfinite(reals[i])) zelk::fuzz::finding("RRSLTS read a value that is not finite");
        }
    }
}

void prompted() {
    const std::string_view choices[3] = {"alpha", "beta", "x"};
    for (int turn = 0;; ++turn) {
        // Every other round of four, the replies are also echoed on the
        // trace unit, as they are while tracing.
        zelk::TRACE.global = turn / 4 % 2 == 1;
        int status = 99;
        switch (turn % 4) {
            case 0: {
                std::int32_t v[3] = {7, 7, 7};
                zelk::RESULT(status, "Number of trace levels:", 0, v, 3);
                if (status != 0 && status != -1 && status != -2) zelk::fuzz::finding("RESULT (integers): bad status");
                break;
            }
            case 1: {
                double v[2] = {7.0, 7.0};
                zelk::RESULT(status, "Values:", 1, v, 2);
                if (status != 0 && status != -1 && status != -2) zelk::fuzz::finding("RESULT (reals): bad status");
                if (!std::isfinite(v[0]) || !std::isfinite(v[1]))
                    zelk::fuzz::finding("RESULT read a value that is not finite");
                break;
            }
            case 2:
                zelk::ANSWER(status, "Trace print on terminal?", nullptr, 0);
                if (status < -2 || status > 2) zelk::fuzz::finding("ANSWER (yes/no): bad choice");
                break;
            default:
                zelk::ANSWER(status, "Choice:", choices, 3);
                if (status < -2 || status > 3) zelk::fuzz::finding("ANSWER (list): bad choice");
                break;
        }
        if (status == -2) break;
    }
    zelk::TRACE.global = false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelk::fuzz::init_report();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        for (std::size_t pos = 0; pos <= bytes.size();) {
            const std::size_t nl = bytes.find('\n', pos);
            const std::size_t end = nl == std::string_view::npos ? bytes.size() : nl;
            convert(bytes.substr(pos, end - pos));
            if (nl == std::string_view::npos) break;
            pos = nl + 1;
        }

        zelk::fuzz::write_file("replies", bytes);
        zelk::test_support::reset_records(zelk::test_support::kTrace);
        if (std::freopen("replies", "rb", stdin) == nullptr) zelk::fuzz::finding("cannot read the replies as stdin");
        prompted();

        // The set-up dialogue on the same replies, from the start.
        std::freopen("replies", "rb", stdin);
        char names[10][6];
        int nnames = -1, levels = -1;
        zelk::RDTRAC(names, nnames, levels);
        if (nnames < 0 || nnames > 10) zelk::fuzz::finding("RDTRAC: name count " + std::to_string(nnames));
        const int unit = zelk::TRACE.unit;
        if (unit != 0 && unit != 5 && unit != 6) {
            zelk::platform::close_unit(unit);
            const std::string file = zelk::platform::unit_file_name(unit);
            if (!file.empty()) std::remove(file.c_str());
        }
    } catch (const zelk::Fatal&) {
        // ERROUT: a valid outcome.
    } catch (const zelk::InputError&) {
        // A reply longer than the limit of a line: a valid outcome.
    } catch (...) {
        zelk::fuzz::unexpected_exception();
    }
    std::freopen("/dev/null", "rb", stdin);
    zelk::test_support::reset_records(zelk::test_support::kTrace);
    return 0;
}
