// The ephemeris choice: ERFA states against the Python ERFA binding, kernel
// states as the report's frame conversion turns them, coverage and missing
// planets, the provenance, and the change of selection reaching every
// cached state.
#include "bodies/ephemeris_choice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bodies/ephemeris.hpp"
#include "bodies/erfa_states.hpp"
#include "bodies/spk.hpp"
#include "diag/errout.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/frames.hpp"
#include "platform/text.hpp"
#include "support/erfa_kernel.hpp"
#include "support/fatal.hpp"
#include "support/python.hpp"
#include "support/run.hpp"
#include "time/time_scales.hpp"

using zelk::EphemerisKind;
using zelk::PLSTT;
using zelk::select_ephemeris;
using zelk::test::fatal_of;
using zelk::test::ScratchDir;

namespace {

// Every test leaves the built-in model selected, as the other tests expect.
class EphemerisChoice : public ::testing::Test {
protected:
    void TearDown() override { select_ephemeris("mean"); }
};

double distance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}
double length(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// The TDB instant of a UTC date, as a second part of days and in TDB
// seconds from J2000 (as the kernels take it).
double tdb_part(double jd) { return zelk::tdb_minus_utc(jd) / 86400.0; }
double tdb_seconds(double jd) { return zelk::spk_seconds(jd) + zelk::tdb_minus_utc(jd); }

// The coverage message's date, both ways.
std::string both_ways(double jd) {
    return "date JD " + zelk::shortest(jd) + " (UTC; TDB JD " + zelk::shortest(jd + tdb_part(jd)) + ")";
}

std::string input_error(const std::string& choice) {
    try {
        select_ephemeris(choice);
    } catch (const zelk::InputError& e) {
        return e.what();
    }
    return "(accepted)";
}

}  // namespace

#if ZELK_HAVE_ERFA

// The dates span the theories' millennium either side of J2000; the
// reference turns ERFA's J2000 equator into the ecliptic by itself. The
// states are read at the TDB instant of each UTC date (the conversion is
// checked against ERFA's in tests/time).
TEST_F(EphemerisChoice, ErfaStatesMatchThePythonBinding) {
    const double dates[] = {2086400.5, 2415020.5, 2433282.5, 2450405.125, 2451545.0,
                            2459060.5, 2469807.5, 2488069.5, 2634166.5,   2816700.25};
    std::string input;
    for (double jd : dates)
        for (int p = 1; p <= 8; ++p)
            input += std::to_string(p) + " " + zelk::shortest(jd) + " " + zelk::shortest(tdb_part(jd)) + "\n";
    const auto rows =
        zelk::test::number_rows(zelk::test::run_python(zelk::test::reference_script("erfa_states.py"), {}, input));
    ASSERT_EQ(rows.size(), std::size(dates) * 8);
    select_ephemeris("erfa");
    std::size_t i = 0;
    for (double jd : dates)
        for (int p = 1; p <= 8; ++p, ++i) {
            double s[6];
            PLSTT(s, jd, p);
            SCOPED_TRACE("planet " + std::to_string(p) + " at JD " + zelk::shortest(jd));
            EXPECT_LT(distance(s, rows[i].data()) / length(rows[i].data()), 1e-12);
            EXPECT_LT(distance(s + 3, rows[i].data() + 3) / length(rows[i].data() + 3), 1e-12);
        }
}

TEST_F(EphemerisChoice, ErfaStopsOutsideItsPlanetsAndDates) {
    select_ephemeris("erfa");
    double s[6];
    EXPECT_EQ(fatal_of([&] { PLSTT(s, 2451545.0, 9); }),
              " ASTROD: planet 9 (Pluto) is not in the ephemeris erfa (it gives planets 1-8)");
    // The span is the theories' own, in TDB: its last UTC day ends 69 s early.
    const double last = zelk::kErfaLastJd;
    EXPECT_EQ(fatal_of([&] { PLSTT(s, last, 4); }),
              " ASTROD: " + both_ways(last) +
                  " is outside the coverage of the ephemeris erfa for planet 4 (Mars): "
                  "0999-12-24 to 3000-01-08 TDB (JD 2086295 to 2816795)");
    EXPECT_EQ(fatal_of([&] { PLSTT(s, last - 70.0 / 86400, 4); }), "(no error)");
    EXPECT_EQ(fatal_of([&] { PLSTT(s, 2451545.0, 0); }), "(no error)");  // the Sun, at the origin
    EXPECT_EQ(length(s), 0.0);
    try {
        zelk::require_ephemeris_planet(9, "pluto.dat", "IP(2)");
        ADD_FAILURE() << "Pluto accepted";
    } catch (const zelk::InputError& e) {
        EXPECT_STREQ(e.what(), "pluto.dat: IP(2) = 9 (Pluto) is not in the ephemeris erfa, which gives planets 1-8");
    }
    const zelk::EphemerisProvenance p = zelk::ephemeris_provenance();
    EXPECT_EQ(p.kind, EphemerisKind::Erfa);
    EXPECT_EQ(p.name, "erfa");
    EXPECT_EQ(p.time_scale, "UTC");
    EXPECT_NE(p.time_argument.find("TDB = UTC + (TAI-UTC) + 32.184 s + (TDB-TT)"), std::string::npos);
    EXPECT_EQ(p.first_jd, 2451545.0 - 365250.0);
    EXPECT_EQ(zelk::ephemeris_line(),
              "Ephemeris: " + zelk::erfa_version() + " (eraPlan94, eraEpv00), dates UTC, read at TDB");
    select_ephemeris("mean");
    EXPECT_EQ(zelk::ephemeris_provenance().time_scale, "UTC");
    EXPECT_EQ(zelk::ephemeris_provenance().time_argument, "the date as given");
}

// The built-in model's error against ERFA over 1950 to 2050, the figures
// docs/ephemerides.md gives (scripts/plot_ephemeris_error finds them every
// ten days): the largest angle between the heliocentric positions, degrees, both at
// the same UTC date (ERFA read at its TDB instant).
TEST_F(EphemerisChoice, MeanElementsStayWithinTheirStatedErrorOfErfa) {
    const double bound[9] = {0, 0.012, 0.009, 0.010, 0.032, 0.28, 0.58, 0.095, 0.021};
    double worst[9] = {};
    for (double jd = 2433282.5; jd <= 2469807.5; jd += 97.0)
        for (int p = 1; p <= 8; ++p) {
            double mean[6], accurate[6];
            select_ephemeris("mean");
            PLSTT(mean, jd, p);
            select_ephemeris("erfa");
            PLSTT(accurate, jd, p);
            worst[p] = std::max(worst[p], zelk::ANGV(mean, accurate, "degree"));
        }
    for (int p = 1; p <= 8; ++p) {
        EXPECT_LT(worst[p], bound[p]) << "planet " << p;
        EXPECT_GT(worst[p], bound[p] / 20) << "planet " << p << ": suspiciously close";
    }
}

// The kernel's heliocentric states at the TDB instant of the UTC date,
// rotated as the report rotates a vector of the J2000 equator (code 15)
// into standard coordinates (code 10).
TEST_F(EphemerisChoice, KernelStatesAreTheChainsInStandardCoordinates) {
    ScratchDir dir;
    const double first = 2458849.5;
    const std::string path =
        dir.write("planets.bsp", zelk::test::spk_bytes(zelk::test::erfa_kernel({3, 4}, first, 64)));
    select_ephemeris(path);
    const auto kernel = zelk::selected_kernel();
    ASSERT_NE(kernel, nullptr);
    for (double jd : {first, first + 10.3, first + 40.0, first + 63.999})
        for (int p : {3, 4}) {
            double s[6], raw[6], want[6];
            PLSTT(s, jd, p);
            ASSERT_EQ(kernel->state(raw, p == 3 ? 399 : 4, zelk::kNaifSun, tdb_seconds(jd)), zelk::SpkStatus::Ok);
            zelk::CTRANS(want, 10, raw, 15);
            zelk::CTRANS(want + 3, 10, raw + 3, 15);
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(s[k], want[k]) << "planet " << p << " at " << jd << " component " << k;
            // The chains add up to the ERFA states the kernel was fitted to.
            double e[6];
            ASSERT_TRUE(zelk::erfa_heliocentric(e, jd, tdb_part(jd), p));
            EXPECT_LT(distance(raw, e), 0.01) << "km";
            EXPECT_LT(distance(raw + 3, e + 3), 1e-7) << "km/s";
        }
}

TEST_F(EphemerisChoice, KernelCoverageAndMissingPlanets) {
    ScratchDir dir;
    const double first = 2458849.5;
    const std::string path = dir.write("earth.bsp", zelk::test::spk_bytes(zelk::test::erfa_kernel({3}, first, 32)));
    select_ephemeris(path);
    const zelk::EphemerisProvenance p = zelk::ephemeris_provenance();
    EXPECT_EQ(p.kind, EphemerisKind::Kernel);
    EXPECT_EQ(p.name, "earth.bsp");
    EXPECT_EQ(p.file, path);
    EXPECT_EQ(p.first_jd, first);
    EXPECT_EQ(p.last_jd, first + 32);
    EXPECT_EQ(p.planets, "3");
    EXPECT_EQ(p.time_scale, "UTC");
    EXPECT_EQ(zelk::ephemeris_line(),
              "Ephemeris: earth.bsp (JPL SPK, 2020-01-01 to 2020-02-02 TDB), dates UTC, read at TDB");
    EXPECT_TRUE(zelk::ephemeris_has_planet(3));
    EXPECT_TRUE(zelk::ephemeris_has_planet(0));
    EXPECT_FALSE(zelk::ephemeris_has_planet(4));
    double s[6];
    EXPECT_EQ(fatal_of([&] { PLSTT(s, first + 1, 4); }),
              " ASTROD: planet 4 (Mars) is not in the ephemeris earth.bsp (it gives planets 3)");
    // The coverage is the kernel's, in TDB, 69.18 s ahead of UTC in 2020: a
    // UTC date a minute before its start is inside, its last day's final
    // minute outside.
    for (double jd : {first - 0.5, first + 32})
        EXPECT_EQ(fatal_of([&] { PLSTT(s, jd, 3); }),
                  " ASTROD: " + both_ways(jd) +
                      " is outside the coverage of the ephemeris earth.bsp for planet 3 (Earth): "
                      "2020-01-01 to 2020-02-02 TDB (JD 2458849.5 to 2458881.5)");
    for (double jd : {first - 60.0 / 86400, first + 32 - 70.0 / 86400})
        EXPECT_EQ(fatal_of([&] { PLSTT(s, jd, 3); }), "(no error)") << zelk::shortest(jd);

    // Kernels that give no planet, or are not kernels at all.
    zelk::test::SpkLayout moon;
    moon.segments.push_back(zelk::test::fitted_segment(301, 3, 2, 0.0, 86400.0, 2, 3, zelk::test::earth_wobble));
    const std::string moon_path = dir.write("moon.bsp", zelk::test::spk_bytes(moon));
    EXPECT_EQ(input_error(moon_path),
              moon_path + ": the kernel gives no planet relative to the Sun (NAIF 10); its segments are 301 from 3");
    EXPECT_EQ(input_error(""), "--ephemeris needs mean, erfa or the path of an SPK kernel (.bsp)");
    EXPECT_EQ(input_error(dir.path().string()), dir.path().string() + ": is a directory, not an SPK kernel");
    // A refused choice leaves the one before it.
    EXPECT_EQ(zelk::selected_ephemeris(), EphemerisKind::Kernel);
}

// A kernel without the Earth (399) gives the Earth-Moon barycentre (3) as
// the Earth, the monthly wobble away from the Earth of the full kernel, and
// says so: in the provenance, in the ephemeris line and in the warning the
// front doors print. A kernel with 399, or with no Earth at all, says
// nothing.
TEST_F(EphemerisChoice, AKernelWithoutTheEarthGivesTheBarycentreAndSaysSo) {
    ScratchDir dir;
    const double first = 2458849.5;
    const zelk::test::SpkLayout full = zelk::test::erfa_kernel({3, 4}, first, 32);
    const std::string with_path = dir.write("full.bsp", zelk::test::spk_bytes(full));
    const std::string bary_path = dir.write("bary.bsp", zelk::test::spk_bytes(zelk::test::without_target(full, 399)));
    const std::string mars_path = dir.write("mars.bsp", zelk::test::spk_bytes(zelk::test::erfa_kernel({4}, first, 32)));

    const double jd = first + 10.25;
    double earth[6], bary[6], mars_full[6], mars_bary[6];
    select_ephemeris(with_path);
    EXPECT_FALSE(zelk::ephemeris_provenance().earth_from_barycentre);
    EXPECT_EQ(zelk::ephemeris_warning(), "");
    PLSTT(earth, jd, 3);
    PLSTT(mars_full, jd, 4);

    select_ephemeris(bary_path);
    const zelk::EphemerisProvenance p = zelk::ephemeris_provenance();
    EXPECT_TRUE(p.earth_from_barycentre);
    EXPECT_EQ(p.planets, "3, 4");
    EXPECT_EQ(zelk::ephemeris_line(),
              "Ephemeris: bary.bsp (JPL SPK, 2020-01-01 to 2020-02-02 TDB), dates UTC, read at TDB; "
              "Earth: the Earth-Moon barycentre (NAIF 3); the kernel has no 399");
    EXPECT_EQ(zelk::ephemeris_warning(), bary_path +
                                             ": the kernel has no Earth (NAIF 399), so the Earth is the Earth-Moon "
                                             "barycentre (NAIF 3), some 4,700 km from the Earth's centre");
    PLSTT(bary, jd, 3);
    PLSTT(mars_bary, jd, 4);
    // The made-up wobble of the test kernel is 4671 km in its plane, a tenth
    // of that across it; Mars is untouched.
    const double apart = distance(earth, bary);
    EXPECT_GT(apart, 4671.0 - 1.0);
    EXPECT_LT(apart, 4671.0 * std::sqrt(1.01) + 1.0);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(mars_bary[k], mars_full[k]);

    select_ephemeris(mars_path);
    EXPECT_FALSE(zelk::ephemeris_provenance().earth_from_barycentre);
    EXPECT_EQ(zelk::ephemeris_warning(), "");
    select_ephemeris("erfa");
    EXPECT_EQ(zelk::ephemeris_warning(), "");
}

// A new selection reaches the states the thread has kept: the same date and
// planet after a change give the new ephemeris's state, and the old one's
// again, to the bit, after changing back.
TEST_F(EphemerisChoice, ChangingTheSelectionReachesKeptStates) {
    const double jd = 2459060.5;
    double mean[6], erfa[6], again[6];
    PLSTT(mean, jd, 4);
    select_ephemeris("erfa");
    PLSTT(erfa, jd, 4);
    select_ephemeris("mean");
    PLSTT(again, jd, 4);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(again[k], mean[k]);
    EXPECT_GT(distance(mean, erfa), 1000.0);
    double e[6];
    ASSERT_TRUE(zelk::erfa_heliocentric(e, jd, tdb_part(jd), 4));
    EXPECT_NEAR(length(erfa), length(e), 1e-6);
}

#else

// Kernels too: their TDB is reached from the UTC dates through ERFA's leap
// seconds.
TEST_F(EphemerisChoice, ErfaAndKernelsAreRefusedWithoutTheLibrary) {
    EXPECT_EQ(input_error("erfa"),
              "--ephemeris erfa: this zelk was built without ERFA; install liberfa-dev and build again");
    ScratchDir dir;
    zelk::test::SpkLayout earth;
    earth.segments.push_back(zelk::test::fitted_segment(399, 10, 2, 0.0, 86400.0, 2, 3, zelk::test::earth_wobble));
    const std::string path = dir.write("earth.bsp", zelk::test::spk_bytes(earth));
    EXPECT_EQ(input_error(path), "--ephemeris " + path +
                                     ": this zelk was built without ERFA, whose leap-second table turns the UTC "
                                     "dates into the kernel's TDB; install liberfa-dev and build again");
    EXPECT_EQ(zelk::selected_ephemeris(), EphemerisKind::Mean);
}

#endif
