// Problem files: a user's own sequence read into the model, and the
// one-line refusals naming the field and its value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "diag/errout.hpp"
#include "mga/evaluate.hpp"
#include "mga/presets.hpp"
#include "mga/problem_file.hpp"
#include "support/run.hpp"

namespace zelk::mga {
namespace {

// Cassini1 written as a file gives the preset's value at the best vector.
const char* const kCassini1File = R"(# Cassini1 written out
name = cassini1 from a file
sequence = earth, venus, venus, earth, jupiter, saturn
legs = mga
ephemeris = gtop
mu_sun = 1.32712428e11
t0 = -1000 : 0
tof = 30:400, 100:470, 30:400, 400:2000, 1000:6000
arrival = capture
capture_rp = 108950
capture_e = 0.98
min_altitude = 299.8, 299.8, 400.1, 528508   # Venus 6351.8, Earth 6778.1, Jupiter 600000 km
penalty = 0.01, 0.01, 0.01, 0.001
)";

// The file's text is parsed under a label, "c1.txt", which need not exist on disk. The bounds must
// match the preset's exactly, but the objective only after the body constants below are made
// equal.
TEST(ProblemFile, Cassini1AsAFileMatchesThePreset) {
    Problem p = parse_problem(kCassini1File, "c1.txt");
    EXPECT_EQ(p.name, "cassini1 from a file");
    ASSERT_EQ(p.sequence.size(), 6u);
    // The index counts from 0, so entry 4 is the fifth body, jupiter, planet number 5.
    EXPECT_EQ(p.sequence[4].number, 5);
    EXPECT_EQ(p.lower, cassini1().lower);
    EXPECT_EQ(p.upper, cassini1().upper);
    // The body table's mu differ from the benchmark's; with the benchmark's
    // the value is the preset's.
    const Problem c1 = cassini1();
    // The periapsis limit has to be copied along with the radius, because the parser had already
    // built it from the body table's radius plus min_altitude. Copying only mu and radius would
    // leave limits that belong to the other radii.
    for (std::size_t k = 0; k < p.sequence.size(); ++k) {
        p.sequence[k].mu = c1.sequence[k].mu;
        p.sequence[k].radius = c1.sequence[k].radius;
        p.sequence[k].min_periapsis = c1.sequence[k].min_periapsis;
    }
    // The capture orbit and the ephemeris still come from the file's text, so a misread of either
    // shows up here as a changed value.
    EXPECT_NEAR(evaluate(p, cassini1_best()), evaluate(c1, cassini1_best()), 1e-12);
}

// Keys left out of this text are as much the subject as those given: rp, gamma and ephemeris are
// missing, and their defaults are checked below.
TEST(ProblemFile, DsmLegsRevolutionsAndDefaults) {
    const Problem p = parse_problem(R"(
sequence = Earth, Venus, Mercury
legs = 1dsm
t0 = 2030-01-01 : 2031-01-01
vinf = 1:4
tof = 100:400
eta = 0.1:0.9
revs = 0, search:2
departure = parking
parking_radius = 6578
max_c3 = 16
dla = -28.5:28.5
objective = tof
dv_cap = 9
)", "m.txt");
    EXPECT_EQ(p.legs, LegKind::Dsm);
    EXPECT_EQ(p.flybys, FlybyKind::Unpowered);
    // With n = 3 bodies the vector has 4n - 2 = 10 entries: t0, three for the launch, T1 and T2,
    // eta1 and eta2, then rp1 and gamma1 for the single flyby.
    EXPECT_EQ(p.dimension(), 10u);
    // 2030-01-01 0h is JD 2462502.5, MJD2000 10958.
    EXPECT_EQ(p.lower[0], 10958.0);
    // 2030 is not a leap year, so the window closes at 10958 + 365 = 11323.
    EXPECT_EQ(p.upper[0], 10958.0 + 365.0);
    EXPECT_EQ(p.lower[6], 0.1);   // eta1
    EXPECT_EQ(p.lower[8], 1.1);   // rp1 by default
    EXPECT_NEAR(p.upper[9], 3.14159265358979, 1e-12);  // gamma1
    ASSERT_EQ(p.revolutions.size(), 2u);
    // The list has one entry for each of the two legs. In "search:2" the number is kept in revs,
    // whereas in a plain entry such as "2:3" the part after the colon is a branch.
    EXPECT_TRUE(p.revolutions[1].search);
    EXPECT_EQ(p.revolutions[1].revs, 2);
    EXPECT_EQ(p.departure.kind, Departure::Kind::ParkingOrbit);
    EXPECT_EQ(p.departure.dla_min, -28.5);
    EXPECT_EQ(p.objective, Objective::TimeOfFlight);
    // No ephemeris key was given, so this is the default; the Cassini1 file has to ask for gtop.
    EXPECT_EQ(p.ephemeris.kind, Ephemeris::Kind::Selected);
}

// The user guide's example: Earth-Venus-Earth-Jupiter with launch constraints.
TEST(ProblemFile, TheGuidesExample) {
    const Problem p = parse_problem(R"(# Earth - Venus - Earth - Jupiter, Lambert legs
name = EVEJ 2030
sequence = earth, venus, earth, jupiter
legs = mga
t0 = 2030-01-01 : 2032-01-01
tof = 80:400, 200:700, 500:1500
max_c3 = 25
dla = -28.5 : 28.5
arrival = flyby
min_altitude = 300, 300
objective = dv
)", "evej.txt");
    // Lambert legs need only t0 and one time of flight for each of the three legs: 1 + 3 = 4.
    EXPECT_EQ(p.dimension(), 4u);
    EXPECT_EQ(p.arrival.kind, Arrival::Kind::Flyby);
    EXPECT_EQ(p.departure.max_c3, 25.0);
    // The file gives an altitude above the surface, while the model keeps a radius from the body's
    // centre.
    EXPECT_NEAR(p.sequence[1].min_periapsis, p.sequence[1].radius + 300.0, 1e-9);
    // The vector lies within the file's bounds: 11400 is between 10958 and 11688, and 150, 400 and
    // 900 days fit the three tof ranges. Only a completed evaluation is asked for below, not a
    // feasible one.
    const Trajectory t = evaluate_detailed(p, std::vector<double>{11400.0, 150.0, 400.0, 900.0});
    EXPECT_TRUE(t.failure.empty());
    EXPECT_EQ(t.arrival_dv, 0.0);
    EXPECT_TRUE(std::isfinite(t.objective));
}

// Each refusal is one line that names the file, the line, the key and its value.
TEST(ProblemFile, BadFilesAreRefusedWithOneLine) {
    const std::string base = "sequence = earth, mars\nt0 = 0:100\ntof = 100:300\n";
    const struct {
        std::string text, message;
    } cases[] = {
        {"sequence = earth, vulcan\nt0 = 0\ntof = 100\n",
         "f.txt:1: sequence = earth, vulcan: \"vulcan\" is not a planet of the body table"},
        {"sequence = earth\nt0 = 0\ntof = 100\n", "f.txt:1: sequence = earth: a sequence has 2 to 16 bodies"},
        {base + "colour = red\n", "f.txt:4: colour = red: not a key of a problem file"},
        {base + "legs = 2dsm\n", "f.txt:4: legs = 2dsm: is mga or 1dsm"},
        {base + "objective = fast\n", "f.txt:4: objective = fast: is dv, dv_no_launch, arrival_vinf or tof"},
        {"sequence = earth, mars\nt0 = 0:100\ntof = 100:3x0\n", "f.txt:3: tof = 100:3x0: \"3x0\" is not a number"},
        {"sequence = earth, mars\nt0 = 0:100\ntof = 300:100\n",
         "f.txt: T1 = 300:100: the lower bound is above the upper bound"},
        {"sequence = earth, mars\nt0 = 0:100\ntof = 0:100\n", "f.txt: T1 = 0:100: a time of flight must be positive"},
        {"sequence = earth, venus, mars\nt0 = 0:100\ntof = 100:300, 100:300, 5:6\n",
         "f.txt:3: tof = 100:300, 100:300, 5:6: give one range for all or 2, one each"},
        {base + "arrival = capture\n", "f.txt:4: arrival = capture: capture needs capture_rp (km) and capture_e"},
        {base + "arrival = capture\ncapture_rp = 4000\ncapture_e = 1.2\n",
         "f.txt: capture_e = 1.2: must be 0 or more and below 1"},
        {base + "dla = 30:10\n", "f.txt: dla = 30:10: needs -90 <= MIN <= MAX <= 90 degrees"},
        {base + "vinf = 1:5\n", "f.txt:4: vinf = 1:5: belongs to legs = 1dsm"},
        {base + "revs = 2:3\n", "f.txt: revs = 2:3: the branch is 1 or 2"},
        {base + "tof = 100\n", "f.txt:4: tof = 100: given twice (first on line 3)"},
        {"sequence = earth, mars\ntof = 100:300\n", "f.txt: t0: missing: the launch window, e.g. t0 = 2030-01-01:2031-01-01 (or MJD2000 days)"},
        {"sequence = earth, pluto\nephemeris = gtop\nt0 = 0\ntof = 100\n",
         "f.txt: sequence[2] = Pluto: the GTOP ephemeris gives planets 1 (Mercury) to 8 (Neptune) only"},
        {"just words\n", "f.txt:1: just words: a line is KEY = VALUE"},
    };
    for (const auto& c : cases) {
        try {
            parse_problem(c.text, "f.txt");
            // This records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
        }
    }
}

// A body that the constants file (j2000data) adds is named in a sequence.
// In a fresh process of its own, so that no other test sees the file's tables.
TEST(ProblemFile, ABodyOfTheConstantsFile) {
    // In this style the test program is started again for the child, instead of going on from a
    // fork of a process that may already have loaded its tables.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the result out of the child. The inner block matters because std::exit
    // does not destroy local objects: dir must go out of scope first, and the working directory is
    // moved out of it before that.
    EXPECT_EXIT(
        {
            bool ok = false;
            {
                test::ScratchDir dir;
                std::filesystem::copy_file(std::string(ZELK_SOURCE_DIR) + "/examples/new_body/j2000data",
                                           dir.path() / "j2000data");
                std::filesystem::current_path(dir.path());
                const Problem p = parse_problem("sequence = earth, asteroid\nt0 = 0:100\ntof = 300:900\n", "a.txt");
                ok = p.sequence[1].number == 10 && p.sequence[1].mu == 62.6 && p.sequence[1].radius == 470.0;
                std::filesystem::current_path("/");
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProblemFile, ReadFromDisk) {
    test::ScratchDir dir;
    const auto path = dir.write("c1.txt", kCassini1File);
    EXPECT_EQ(read_problem_file(path.string()).dimension(), 6u);
    try {
        read_problem_file((dir.path() / "missing.txt").string());
        FAIL();
    } catch (const InputError& e) {
        // Only the end of the message is fixed, since the scratch directory's path stands before
        // it.
        EXPECT_NE(std::string(e.what()).find("missing.txt: cannot read the problem file"), std::string::npos);
    }
}

}  // namespace
}  // namespace zelk::mga
