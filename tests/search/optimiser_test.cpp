// The date optimiser: tolerances from the planets' periods, the transfer
// type fixed once from the first guess, the objectives, and the V-infinity
// record belonging to the returned dates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "bodies/constants.hpp"
#include "diag/errout.hpp"
#include "include/constants.hpp"
#include "include/orbit.hpp"
#include "mechanics/vector/vector.hpp"
#include "search/optimiser.hpp"
#include "search/transfer.hpp"
#include "support/trace_capture.hpp"

namespace zelk {
namespace {

// Earth to Mars, first guess 1996-11-06 0h and 1997-09-12 0h (the example
// file).
constexpr double X_EM[2] = {2450393.5, 2450703.5};
constexpr std::int32_t IP_EM[2] = {3, 4};

double objective(int iopt, const double* V) {
    const double l = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    const double a = std::sqrt(V[3] * V[3] + V[4] * V[4] + V[5] * V[5]);
    return iopt == 1 ? l : iopt == 2 ? a : l + a;
}

// The type the search chooses from the first guess: type 0 geometry, then
// SPCTYP.
std::int32_t type_at(const double X[2]) {
    double V[6];
    SPARC(V, X, IP_EM, 0, 0);
    std::int32_t type;
    SPCTYP(type);
    return type;
}

}  // namespace

// The search starts from the first guess with steps of five tolerances, a
// planet's tolerance being the time its mean anomaly takes to advance by
// 0.01 rad. From the sidereal periods of the Earth (365.256 days) and Mars
// (686.980 days): 0.581323 and 1.093363 days. SIMPLX's trace shows the steps
// and tolerances it is given.
TEST(Optimiser, StepsAreFiveTolerancesOfOneHundredthOfARadian) {
    std::vector<std::string> lines;
    {
        test::TraceCapture capture("simplx", 1);
        double V[6], XF[2];
        C3MIN(V, XF, IP_EM, X_EM, 0, 1);
        lines = capture.lines();
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], " Enter subroutine simplx");
    std::string record = lines[1];
    for (char& c : record)
        if (c == 'D') c = 'E';
    std::istringstream in(record);
    double step[2], tol[2];
    in >> step[0] >> step[1] >> tol[0] >> tol[1];
    ASSERT_TRUE(in) << lines[1];
    const double want[2] = {365.256 / (100.0 * TWOPI), 686.980 / (100.0 * TWOPI)};
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(tol[i], want[i], 1e-4 * want[i]) << i;
        EXPECT_NEAR(step[i], 5.0 * tol[i], 1e-14 * step[i]) << i;
    }
}

TEST(Optimiser, EachOptionLowersItsObjectiveAndReturnsTheRecordOfItsDates) {
    const std::int32_t type = type_at(X_EM);
    ASSERT_EQ(type, 2);  // Mars about 220 degrees ahead: the long way
    for (int iopt : {1, 2, 3, 0}) {
        double first[6];
        SPARC(first, X_EM, IP_EM, 0, type);
        double V[6], XF[2];
        C3MIN(V, XF, IP_EM, X_EM, 0, iopt);
        const OptimiserSummary s = last_optimisation();
        EXPECT_EQ(s.type, type);
        EXPECT_GT(s.evaluations, 3);
        EXPECT_LT(s.evaluations, 3 + 3 * 999 + 2);
        EXPECT_LT(objective(iopt, V), objective(iopt, first)) << iopt;
        EXPECT_NEAR(s.fmin, objective(iopt, V), 1e-12) << iopt;

        // The record and the current orbit belong to XF: a fresh evaluation
        // there gives the same numbers to the last bit.
        const Orbit kept = CURORB;
        double again[6];
        SPARC(again, XF, IP_EM, 0, type);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(V[i], again[i]) << iopt << " " << i;
        EXPECT_EQ(kept.a, CURORB.a);
        EXPECT_EQ(kept.e, CURORB.e);
    }
}

TEST(Optimiser, SearchStaysNearTheMinimumOfASmoothValley) {
    // Launch energy is smooth near its minimum: nudging the optimum by a
    // tolerance in either date does not lower it by more than the noise of
    // the stopping rule.
    double V[6], XF[2];
    C3MIN(V, XF, IP_EM, X_EM, 0, 1);
    const double best = objective(1, V);
    const std::int32_t type = last_optimisation().type;
    double period;
    PSCONS(period, "period", 0, 3);
    const double tol = period / 100.0 / TWOPI / SECDAY;
    for (double dl : {-tol, tol}) {
        for (double da : {-tol, 0.0, tol}) {
            const double X[2] = {XF[0] + dl, XF[1] + da};
            double W[6];
            SPARC(W, X, IP_EM, 0, type);
            EXPECT_GT(objective(1, W), best - 1e-3 * best);
        }
    }
}

TEST(Optimiser, OptionWithoutObjectiveIsFatal) {
    double V[6], XF[2];
    for (int iopt : {4, -1, 7}) {
        try {
            C3MIN(V, XF, IP_EM, X_EM, 0, iopt);
            ADD_FAILURE() << "no error for " << iopt;
        } catch (const Fatal& e) {
            EXPECT_STREQ(e.what(), "0c3min: bad value for option");
        }
    }
}

}  // namespace zelk
