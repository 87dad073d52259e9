// SPARC and SPCTYP: an Earth-to-Mars transfer against an independent
// computation, the transfer types and the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "bodies/ephemeris.hpp"
#include "diag/errout.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "include/orbit.hpp"
#include "mechanics/fatal_and_trace.hpp"
#include "mechanics/orbit_state.hpp"
#include "orbits/central_body.hpp"
#include "platform/format.hpp"
#include "search/transfer.hpp"

namespace zelk {
namespace {

// Earth departure 1996-11-07 0h UT, Mars arrival 1997-09-12 0h UT (the
// geometry of H. Curtis, Orbital Mechanics for Engineering Students,
// Ex. 8.8). Reference: the same transfer computed independently with the
// Standish et al. 1992 mean elements: launch V-infinity 3.16513 km/s,
// arrival 2.88518 km/s, transfer orbit a = 1.847416e8 km, e = 0.205785
// (with ERFA epv00/plan94: 3.1624, 2.8851, e = 0.20581).
constexpr double X_EM[2] = {2450394.5, 2450703.5};
constexpr std::int32_t IP_EM[2] = {3, 4};

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

std::string fatal_of(const double X[2], const std::int32_t IP[2], int nrev, int itype) {
    double V[6];
    return test::fatal_of([&] { SPARC(V, X, IP, nrev, itype); });
}

TEST(Sparc, EarthToMarsLongWayMatchesTheIndependentTransfer) {
    double V[6];
    SPARC(V, X_EM, IP_EM, 0, 2);
    EXPECT_NEAR(norm3(V), 3.16513, 0.01);
    EXPECT_NEAR(norm3(V + 3), 2.88518, 0.01);
    EXPECT_NEAR(CURORB.e, 0.205785, 0.001);
    EXPECT_NEAR(CURORB.a, 1.847416e8, 0.002e8);
    EXPECT_GT(CURORB.W[2], 0.0);  // prograde
    EXPECT_EQ(CENBOD.body, 0);
    // Mars is about 220 degrees ahead: the long way.
    std::int32_t type = 0;
    SPCTYP(type);
    EXPECT_EQ(type, 2);
}

TEST(Sparc, TypeOneOnTheSameDatesIsTheRetrogradeShortWay) {
    double V[6];
    SPARC(V, X_EM, IP_EM, 0, 1);
    EXPECT_LT(CURORB.W[2], 0.0);
    EXPECT_GT(norm3(V), 20.0);
    EXPECT_GT(norm3(V + 3), 20.0);
}

TEST(Sparc, EveryTypeReachesTheArrivalPlanetAtPlusTof) {
    // Types 2 and 3 give the fit -tof, but the velocities (and positions)
    // are read at 0 and +tof. The Sun has no J2, so the orbit meets Mars.
    const double tof = (X_EM[1] - X_EM[0]) * SECDAY;
    double rm[3], vm[3], re[3], ve[3];
    PLPOS(rm, X_EM[1], 4);
    PLVEL(vm, X_EM[1], 4);
    PLPOS(re, X_EM[0], 3);
    PLVEL(ve, X_EM[0], 3);
    for (int type = 0; type <= 3; ++type) {
        SCOPED_TRACE(type);
        double V[6], r[3], v[3];
        SPARC(V, X_EM, IP_EM, 0, type);
        ORBPOS(r, 0.0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], re[i], 1e-3);
        ORBPOS(r, tof);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], rm[i], 1e-2);
        ORBVEL(v, 0.0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(V[i], v[i] - ve[i]);
        ORBVEL(v, tof);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(V[3 + i], v[i] - vm[i]);
        // Types 0 and 3 take the plane about the pole, so they are prograde
        // and retrograde whatever the geometry.
        if (type == 0) {
            EXPECT_GT(CURORB.W[2], 0.0);
        }
        if (type == 3) {
            EXPECT_LT(CURORB.W[2], 0.0);
        }
    }
}

TEST(Sparc, ArrivalBeforeLaunchFliesTheSameTime) {
    // The fit still runs from the launch planet at X(1) to the arrival
    // planet at X(2), with tof = |X(2) - X(1)|.
    const double X[2] = {2450703.5, 2450394.5};
    const double tof = 309.0 * SECDAY;
    double V[6], r[3], rm[3];
    SPARC(V, X, IP_EM, 0, 1);
    PLPOS(rm, X[1], 4);
    ORBPOS(r, tof);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], rm[i], 1e-2);
}

TEST(Sparc, SunSelectedOnlyWhenItIsNotCentral) {
    CPLANN(2450000.0, 0);
    double V[6];
    SPARC(V, X_EM, IP_EM, 0, 2);
    EXPECT_EQ(CENBOD.epoch, 2450000.0);
    CPLANN(2450000.0, 3);
    SPARC(V, X_EM, IP_EM, 0, 2);
    EXPECT_EQ(CENBOD.body, 0);
    EXPECT_EQ(CENBOD.epoch, 2451545.0);
}

TEST(Sparc, TooManyRevolutionsEndsTheRun) {
    // One revolution about the Sun at 1 to 1.5 AU takes over a year.
    EXPECT_EQ(fatal_of(X_EM, IP_EM, 1, 2), "0orbfit error:  too many revs requested");
    EXPECT_EQ(fatal_of(X_EM, IP_EM, -1, 1), "0orbfit error:  too many revs requested");
}

TEST(Sparc, BadTypeStopsBeforeAnyFit) {
    double V[6];
    SPARC(V, X_EM, IP_EM, 0, 2);
    const Orbit before = CURORB;
    for (int type : {-1, 4}) {
        EXPECT_EQ(fatal_of(X_EM, IP_EM, 0, type), "0sparc: bad value for type");
        EXPECT_EQ(CURORB.a, before.a);
        EXPECT_EQ(CURORB.W[2], before.W[2]);
    }
}

TEST(Spctyp, ShortWayIsTypeOne) {
    // Earth to Mars in 1996-1997 but arriving after 150 days, when Mars is
    // less than 180 degrees ahead of the launch position.
    const double X[2] = {2450394.5, 2450394.5 + 150.0};
    double V[6];
    SPARC(V, X, IP_EM, 0, 0);
    double r1[3], r2[3];
    PLPOS(r1, X[0], 3);
    PLPOS(r2, X[1], 4);
    const double c = r1[0] * r2[1] - r1[1] * r2[0];
    ASSERT_GT(c, 0.0);
    std::int32_t type = 0;
    SPCTYP(type);
    EXPECT_EQ(type, 1);
}

TEST(Sparc, TracesDatesBodiesAndRevolutionsThenV) {
    std::vector<std::string> lines;
    double V[6];
    {
        test::TraceCapture capture("sparc", 1);
        SPARC(V, X_EM, IP_EM, 0, 2);
        lines = capture.lines();
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], " Enter subroutine sparc ");
    EXPECT_EQ(lines[1], fmt::free_record(X_EM[0], X_EM[1], IP_EM[0], IP_EM[1], 0));
    EXPECT_EQ(lines[2], " Exit subroutine sparc ");
    EXPECT_EQ(lines[3], fmt::free_record(std::span<const double>(V, 6)));
    // SPCTYP writes nothing.
    testing::internal::CaptureStderr();
    std::int32_t type = 0;
    SPCTYP(type);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zelk
