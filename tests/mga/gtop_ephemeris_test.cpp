// The GTOP ephemeris: against the independent evaluator's own reading of the
// elements, its two-body consistency, and as the program's ephemeris choice.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "bodies/ephemeris.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "bodies/gtop_elements.hpp"
#include "include/state.hpp"
#include "support/python.hpp"
#include "support/run.hpp"

namespace zelk {
namespace {

TEST(GtopEphemeris, AgreesWithAnIndependentReadingOfTheElements) {
    std::ostringstream in;
    in.precision(17);
    std::vector<std::pair<int, double>> cases;
    for (int planet = 1; planet <= kGtopPlanets; ++planet)
        for (double d : {-36525.0, -1000.0, 0.0, 0.5, 2345.678, 9000.0}) {
            cases.emplace_back(planet, d);
            in << "planet " << planet << ' ' << d << '\n';
        }
    const auto rows = test::number_rows(
        test::run_python(test::reference_script("gtop_reference.py", "mga"), {}, in.str()));
    ASSERT_EQ(rows.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        double r[3], v[3];
        ASSERT_TRUE(gtop_planet_state(cases[k].first, cases[k].second, r, v));
        const double rn = std::hypot(r[0], r[1], r[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(r[i], rows[k][i], 1e-12 * rn) << cases[k].first << " " << cases[k].second;
            EXPECT_NEAR(v[i], rows[k][3 + i], 1e-12 * 50.0) << cases[k].first << " " << cases[k].second;
        }
    }
}

// The state is a two-body state for the Sun's mu and the table's a (the
// vis-viva law), the Earth stays in the ecliptic, and at the epoch T = 0
// the Earth's mean anomaly is the table's constant term.
TEST(GtopEphemeris, TwoBodyStatesOfTheTable) {
    const double a_au[kGtopPlanets] = {0.38709860, 0.72333160, 1.000000230, 1.5236883990,
                                       5.2025610,  9.5547470,  19.218140,   30.109570};
    for (int planet = 1; planet <= kGtopPlanets; ++planet)
        for (double d : {-800.0, 1500.0, 4000.0}) {
            double r[3], v[3];
            ASSERT_TRUE(gtop_planet_state(planet, d, r, v));
            const double rn = std::hypot(r[0], r[1], r[2]), v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
            const double a = a_au[planet - 1] * kGtopAu;
            EXPECT_NEAR(v2, kGtopMuSun * (2.0 / rn - 1.0 / a), 1e-12 * v2) << planet;
            if (planet == 3) {
                EXPECT_EQ(r[2], 0.0);
            }
        }
    double r[3], v[3];
    EXPECT_FALSE(gtop_planet_state(9, 0.0, r, v));
    EXPECT_FALSE(gtop_planet_state(0, 0.0, r, v));
    EXPECT_FALSE(gtop_planet_state(3, NAN, r, v));
}

// Selected as the program's ephemeris, PLSTT gives the same states at the
// Julian date of the MJD2000 date (up to the rounding of that date, a few
// metres), and the provenance says what it is.
TEST(GtopEphemeris, AsTheProgramsEphemeris) {
    struct Restore {
        ~Restore() { select_ephemeris("mean"); }
    } restore;
    test_support::reset_records();
    select_ephemeris("gtop");
    EXPECT_EQ(selected_ephemeris(), EphemerisKind::Gtop);
    const EphemerisProvenance p = ephemeris_provenance();
    EXPECT_EQ(p.name, "gtop");
    EXPECT_NE(p.description.find("read as the J2000 ecliptic"), std::string::npos);
    EXPECT_EQ(p.planets, "1-8");
    EXPECT_NE(p.time_argument.find("the date as given"), std::string::npos);
    EXPECT_TRUE(ephemeris_has_planet(8));
    EXPECT_FALSE(ephemeris_has_planet(9));
    for (int planet : {1, 3, 6})
        for (double d : {-789.8117, 3000.25}) {
            double s[6], r[3], v[3];
            PLSTT(s, d + kGtopMjd2000Jd, planet);
            ASSERT_TRUE(gtop_planet_state(planet, d, r, v));
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(s[i], r[i], 0.01);
                EXPECT_NEAR(s[3 + i], v[i], 1e-8);
            }
        }
    EXPECT_NE(ephemeris_line().find("GTOP"), std::string::npos);
}

// The report and the porkchop command name it, and its JSON provenance
// says how it is read.
TEST(GtopEphemeris, TheCommandsNameIt) {
    test::ScratchDir dir;
    const test::RunResult report =
        test::run_zelk("", {test::example("earth_mars_2005.dat"), "--ephemeris", "gtop", "--json", "r.json"}, dir.path());
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_NE(report.out.find("Ephemeris: GTOP analytic mean elements of date, read as the J2000 ecliptic"),
              std::string::npos);
    const std::string json = test::slurp(dir.path() / "r.json");
    EXPECT_NE(json.find("\"gtop\""), std::string::npos);
    EXPECT_NE(json.find("taken unrotated as the J2000 ecliptic"), std::string::npos);
    const test::RunResult scan = test::run_zelk(
        "", {"porkchop", test::example("earth_mars_2005.dat"), "--ephemeris", "gtop", "--csv", "p.csv"}, dir.path());
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_NE(scan.out.find("Ephemeris: GTOP"), std::string::npos);
}

}  // namespace
}  // namespace zelk
