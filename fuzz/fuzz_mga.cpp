// Fuzz target: a gravity-assist problem file.
//
// The fuzz bytes are the text of a problem file. Allowed: a problem, or
// zelk::InputError with a message of one line. A problem read must pass
// check_problem again, and at its lower bounds, its upper bounds and its
// midpoint the evaluation must be finite and positive, the detailed
// evaluation's objective the same bits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bodies/constants_file.hpp"
#include "diag/errout.hpp"
#include "fuzz_support.hpp"
#include "mga/evaluate.hpp"
#include "mga/problem_file.hpp"

namespace {

void check_vector(const zelk::mga::Problem& p, const std::vector<double>& x) {
    const double value = zelk::mga::evaluate(p, x);
    if (!std::isfinite(value) || !(value >= 0.0)) zelk::fuzz::finding("an evaluation that is not finite and >= 0");
    const zelk::mga::Trajectory t = zelk::mga::evaluate_detailed(p, x);
    if (std::memcmp(&value, &t.objective, sizeof value) != 0)
        zelk::fuzz::finding("the detailed evaluation differs from the fast one");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zelk::fuzz::init_report();
    zelk::PLCON();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const zelk::mga::Problem p = zelk::mga::parse_problem(text, "fuzz.txt");
        try {
            zelk::mga::check_problem(p);
        } catch (const zelk::InputError&) {
            zelk::fuzz::finding("a problem read that check_problem refuses");
        }
        std::vector<double> mid(p.dimension());
        for (std::size_t k = 0; k < mid.size(); ++k) mid[k] = 0.5 * (p.lower[k] + p.upper[k]);
        check_vector(p, p.lower);
        check_vector(p, p.upper);
        check_vector(p, mid);
    } catch (const zelk::InputError& e) {
        const std::string_view what = e.what();
        if (what.empty() || what.find('\n') != std::string_view::npos)
            zelk::fuzz::finding("a problem file refused without a message of one line");
    } catch (const zelk::Fatal&) {
        // A date the ephemeris cannot give stops only the evaluation, never
        // the reading; nothing of the file may end the run.
        zelk::fuzz::finding("a problem file that ends the run");
    } catch (...) {
        zelk::fuzz::unexpected_exception();
    }
    return 0;
}
