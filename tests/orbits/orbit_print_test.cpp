// The element printout: block layout, titles, coordinate phrases, names and
// units, and its one error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "elements_support.hpp"
#include "include/cenbod.hpp"
#include "orbits/orbit_print.hpp"
#include "platform/console.hpp"

namespace zelk {
namespace {

using test::fatal_of;
using test::stdout_of;

// Runs ORBPRT with stdout captured and returns the text one string per line, so a test can index
// straight into the block: 0 is the blank line, 1 the title, 2 the centre and coordinate line, 3
// to 8 the six elements.
std::vector<std::string> printout(const double orb[6], std::int32_t itype) {
    return stdout_of([&] { ORBPRT(orb, itype); });
}

// Code 200061 is read by decimal digits: units 1 selects the classical set, tens 6 the B1950
// ecliptic phrase, and hundred-thousands 2 makes the sixth element True Anomaly. The zeros between
// leave the first five elements at their default variants. Trailing blanks belong to the expected
// strings, since every field has a fixed width.
TEST(OrbitPrint, ClassicalBlockLineByLine) {
    // The centre line takes its name from the central body, so one has to be set before printing;
    // this one prints as Sun.
    test::sun_like();
    const double orb[6] = {1.5e8, 0.0167, 1.5, -11.26, 102.94, 100.5};
    const std::vector<std::string> expected = {
        " ",
        "    Classical Orbital Elements          ",
        "    Sun         centered, Earth ecliptic and equinox of B1950        ",
        " Semi-major Axis    150000000.000000     km    ",
        " Eccentricity      0.167000000000000E-01       ",
        " Inclination        1.50000000000000     deg   ",
        " Node Angle        -11.2600000000000     deg   ",
        " Arg of Periapsis   102.940000000000     deg   ",
        " True Anomaly       100.500000000000     deg   ",
    };
    EXPECT_EQ(printout(orb, 200061), expected);
}

// In code 162 the hundreds digit 1 turns the position and velocity set into X, Y, Z components;
// with 0 there the same set is radius, latitude, longitude and so on. The Z values cover two edge
// cases: a small negative number drops the zero before the point to make room for the sign, and an
// exact zero stays in fixed form.
TEST(OrbitPrint, CartesianBlockLineByLine) {
    test::sun_like();
    const double orb[6] = {-2.7e7, 1.447e8, -0.00151496061741129, -29.8, -5.5, 0.0};
    const std::vector<std::string> expected = {
        " ",
        "    Position & Velocity Elements        ",
        "    Sun         centered, Earth ecliptic and equinox of B1950        ",
        " X Distance        -27000000.0000000     km    ",
        " Y Distance         144700000.000000     km    ",
        " Z Distance        -.151496061741129E-02 km    ",
        " X Velocity        -29.8000000000000     km/s  ",
        " Y Velocity        -5.50000000000000     km/s  ",
        " Z Velocity         0.00000000000000     km/s  ",
    };
    EXPECT_EQ(printout(orb, 162), expected);
}

TEST(OrbitPrint, FixedAndExponentForms) {
    test::sun_like();
    // 1.5e8 km in fixed notation, 1e-5 in exponent notation, 1e15 and
    // beyond in exponent notation, an exponent beyond 99 without its letter.
    const double orb[6] = {1.5e8, 1.0e-5, 1.0e15, 999999999999999.4, 1.0e100, -0.5};
    const auto lines = printout(orb, 2);
    ASSERT_EQ(lines.size(), 9u);
    // The value field is 21 characters starting at index 19, after one blank and the 18-character
    // name. Fixed notation fills the first 17 and leaves four blanks where an exponent would
    // stand, so both forms line up.
    EXPECT_EQ(lines[3].substr(19, 21), " 150000000.000000    ");
    // The mantissa is scaled to lie between 0.1 and 1, so the printed exponent is one more than in
    // the usual notation: 1e-5 becomes 0.1E-04.
    EXPECT_EQ(lines[4].substr(19, 21), "0.100000000000000E-04");
    EXPECT_EQ(lines[5].substr(19, 21), "0.100000000000000E+16");
    // Just below the switch to exponent form: at 15 significant digits 999999999999999.4 rounds to
    // 999999999999999, which still fits, whereas 1e15 needs a sixteenth digit.
    EXPECT_EQ(lines[6].substr(19, 21), " 999999999999999.    ");
    // 1e100 is 0.1 times ten to the 101; three exponent digits take the place of the E, which
    // keeps the field at 21 characters.
    EXPECT_EQ(lines[7].substr(19, 21), "0.100000000000000+101");
    EXPECT_EQ(lines[8].substr(19, 21), "-.500000000000000    ");
}

// The 18-character names and 6-character units of a code's six lines.
struct NamesCase {
    // Decimal digits choose the content: units the element set, tens the coordinate frame, higher
    // digits the variant of single elements.
    std::int32_t itype;
    std::string title;
    std::vector<std::string> names;
    std::vector<std::string> units;
};

TEST(OrbitPrint, NamesAndUnitsOfEverySetAndVariant) {
    test::sun_like();
    // For the classical set the hundreds digit picks element 1, thousands element 2, ten-thousands
    // element 5 and hundred-thousands element 6. So 111101 gives Period, Periapsis Altitude, Long
    // of Periapsis and Time wrt Periapsis. In the hyperbolic set ten-thousands picks element 1,
    // thousands element 2, millions element 3, hundreds elements 4 to 6, and hundred-thousands
    // incoming or outgoing: 3143003 is outgoing, with Radius, Azm (B dot R < 0) and Radius
    // Incoming.
    const NamesCase cases[] = {
        {1,
         "Classical Orbital Elements",
         {"Semi-major Axis", "Eccentricity", "Inclination", "Node Angle", "Arg of Periapsis", "Mean Anomaly"},
         {"km", "", "deg", "deg", "deg", "deg"}},
        {111101,
         "Classical Orbital Elements",
         {"Period", "Periapsis Altitude", "Inclination", "Node Angle", "Long of Periapsis", "Time wrt Periapsis"},
         {"sec", "km", "deg", "deg", "deg", "sec"}},
        {202201,
         "Classical Orbital Elements",
         {"C3 (energy)", "Periapsis radius", "Inclination", "Node Angle", "Arg of Periapsis", "True Anomaly"},
         {"km2/s2", "km", "deg", "deg", "deg", "deg"}},
        {301,
         "Classical Orbital Elements",
         {"Apoapsis Altitude", "Eccentricity", "Inclination", "Node Angle", "Arg of Periapsis", "Mean Anomaly"},
         {"km", "", "deg", "deg", "deg", "deg"}},
        {401,
         "Classical Orbital Elements",
         {"Apoapsis Radius", "Eccentricity", "Inclination", "Node Angle", "Arg of Periapsis", "Mean Anomaly"},
         {"km", "", "deg", "deg", "deg", "deg"}},
        // Variant values outside the name table.
        {353501,
         "Classical Orbital Elements",
         {"undefined", "undefined", "Inclination", "Node Angle", "undefined", "undefined"},
         {"", "", "deg", "deg", "", ""}},
        {902,
         "Position & Velocity Elements",
         {"undefined", "undefined", "undefined", "undefined", "undefined", "undefined"},
         {"", "", "", "", "", ""}},
        {2,
         "Position & Velocity Elements",
         {"Radius", "Latitude", "Longitude", "Velocity", "Flight Path Angle", "Flight Path Azm"},
         {"km", "deg", "deg", "km/s", "deg", "deg"}},
        {3,
         "Hyperbolic Elements     incoming",
         {"Periapsis Altitude", "B Plane Angle", "Time wrt Periapsis", "V-infinity", "Decl V-infinity",
          "Rt Asc V-infinity"},
         {"km", "deg", "sec", "km/s", "deg", "deg"}},
        {1111103,
         "Hyperbolic Elements     outgoing",
         {"Periapsis radius", "Inc (B dot R < 0)", "Flight Path Angle", "X V-infinity", "Y V-infinity", "Z V-infinity"},
         {"km", "deg", "deg", "km/s", "km/s", "km/s"}},
        {2022203,
         "Hyperbolic Elements     incoming",
         {"B Plane Radius", "Inc (B dot R > 0)", "True Anomaly", "C3 (energy)", "Decl V-infinity", "Rt Asc V-infinity"},
         {"km", "deg", "deg", "km2/s2", "deg", "deg"}},
        {3143003,
         "Hyperbolic Elements     outgoing",
         {"Radius", "Azm (B dot R < 0)", "Radius Incoming", "V-infinity", "Decl V-infinity", "Rt Asc V-infinity"},
         {"km", "deg", "km", "km/s", "deg", "deg"}},
        {4044003,
         "Hyperbolic Elements     incoming",
         {"Radius", "Azm (B dot R > 0)", "Radius Outgoing", "V-infinity", "Decl V-infinity", "Rt Asc V-infinity"},
         {"km", "deg", "km", "km/s", "deg", "deg"}},
        // B.T as E1 names E2 B.R whatever the thousands digit.
        {32203,
         "Hyperbolic Elements     incoming",
         {"B dot T", "B dot R", "Time wrt Periapsis", "C3 (energy)", "Decl V-infinity", "Rt Asc V-infinity"},
         {"km", "km", "sec", "km2/s2", "deg", "deg"}},
        {5000303,
         "Hyperbolic Elements     incoming",
         {"Periapsis Altitude", "B Plane Angle", "undefined", "undefined", "undefined", "undefined"},
         {"km", "deg", "", "", "", ""}},
        {204,
         "Launch Planet, Date, and V-infinity",
         {"Planet Number", "Date (CAL19)", "Time (HHMMSS)", "C3 (energy)", "Decl V-infinity", "Rt Asc V-infinity"},
         {"", "", "", "km2/s2", "deg", "deg"}},
        {1114,
         "Launch Planet, Date, and V-infinity",
         {"Planet Number", "Julian Date", "+ Part of Day", "X V-infinity", "Y V-infinity", "Z V-infinity"},
         {"", "", "", "km/s", "km/s", "km/s"}},
        {2004,
         "Launch Planet, Date, and V-infinity",
         {"Planet Number", "Days since 50", "+ Part of Day", "V-infinity", "Decl V-infinity", "Rt Asc V-infinity"},
         {"", "", "", "km/s", "deg", "deg"}},
        // No such element set.
        {5,
         "undefined",
         {"undefined", "undefined", "undefined", "undefined", "undefined", "undefined"},
         {"", "", "", "", "", ""}},
    };
    const double orb[6] = {1, 2, 3, 4, 5, 6};
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(c.itype);
        const auto lines = printout(orb, c.itype);
        // Must stop the test on failure, because the loop below indexes up to lines[8].
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[1], "    " + test::pad(c.title, 36));
        for (int i = 0; i < 6; ++i) {
            const std::string& line = lines[3 + i];
            // 47 is 1 blank + 18 name + 21 value + 1 blank + 6 unit. The check is fatal because
            // substr(40) throws on a line shorter than 40 characters.
            ASSERT_EQ(line.size(), 47u);
            EXPECT_EQ(line.substr(0, 19), " " + test::pad(c.names[i], 18));
            EXPECT_EQ(line.substr(40), " " + test::pad(c.units[i], 6));
        }
    }
}

TEST(OrbitPrint, CoordinatePhrasesAndTag) {
    // The leading blank in the name shows in the output: Jupiter starts at index 4 of the centre
    // line.
    test::set_central(126686534.0, 71492.0, 0.0, 5, " Jupiter");
    const char* phrases[9] = {
        " centered, Vector standard coordinates",         " centered, Earth equator and equinox of B1950",
        " centered, equator and equinox of epoch",        " centered, equator and prime meridian of epoch",
        " centered, equator and prime meridian of date",  " centered, Earth equator and equinox of J2000",
        " centered, Earth ecliptic and equinox of B1950", " centered, orbit and equinox of epoch",
        " centered, Earth ecliptic and equinox of J2000",
    };
    const double orb[6] = {1, 2, 3, 4, 5, 6};
    for (int frame = 0; frame <= 8; ++frame) {
        SCOPED_TRACE(frame);
        // The frame is the tens digit, so frame 5 gives code 52.
        const auto pos = printout(orb, 10 * frame + 2);
        EXPECT_EQ(pos[2], "    Jupiter    " + test::pad(phrases[frame], 48) + "      ");
        // A negative code selects the same set and frame by its magnitude. The sign only alters
        // the centre line: frames 2, 3, 4 and 7 gain the (IAU) tag, and frame 7 also changes its
        // phrase.
        const auto neg = printout(orb, -(10 * frame + 2));
        const bool iau = frame == 2 || frame == 3 || frame == 4 || frame == 7;
        const std::string phrase = frame == 7 ? " centered, equator and equator crossing of epoch" : phrases[frame];
        EXPECT_EQ(neg[2], "    Jupiter    " + test::pad(phrase, 48) + (iau ? " (IAU)" : "      "));
    }
}

TEST(OrbitPrint, UserUnitsExceptC3) {
    test::sun_like();
    // The order is fixed: angle, length, time, speed.
    const std::string_view units[4] = {"radians", "AU", "days", "AU/d"};
    const double orb[6] = {1, 2, 3, 4, 5, 6};
    const auto c3 = stdout_of([&] { URBPRT(orb, 202201, units); });
    ASSERT_EQ(c3.size(), 9u);
    // C3 keeps km2/s2 because none of the four supplied names describes an energy.
    EXPECT_EQ(c3[3].substr(40), " km2/s2");
    EXPECT_EQ(c3[4].substr(40), " AU    ");
    EXPECT_EQ(c3[5].substr(40), " radian");  // cut to 6 characters
    const auto cart = stdout_of([&] { URBPRT(orb, 112, units); });
    EXPECT_EQ(cart[3].substr(40), " AU    ");
    EXPECT_EQ(cart[6].substr(40), " AU/d  ");
    const auto hyp = stdout_of([&] { URBPRT(orb, 3, units); });
    EXPECT_EQ(hyp[5].substr(40), " days  ");
    // ORBPRT puts the default names back.
    const auto back = printout(orb, 112);
    EXPECT_EQ(back[3].substr(40), " km    ");
    EXPECT_EQ(back[6].substr(40), " km/s  ");
}

TEST(OrbitPrint, PlanetBeforeAnyCentralBody) {
    // CENBOD is per thread: a new thread has no central body yet.
    std::vector<std::string> lines;
    std::thread([&] {
        const double orb[6] = {1, 2, 3, 4, 5, 6};
        // The thread is joined at once, so writing to the captured vector is finished before the
        // assertions read it.
        lines = printout(orb, 12);
    }).join();
    ASSERT_EQ(lines.size(), 9u);
    // The fallback name starts at index 3, one column left of Jupiter above, yet the phrase still
    // begins at index 15.
    EXPECT_EQ(lines[2], "   planet       centered, Earth equator and equinox of B1950         ");
}

TEST(OrbitPrint, FrameNineIsRefused) {
    test::sun_like();
    const double orb[6] = {1, 2, 3, 4, 5, 6};
    std::vector<std::string> lines;
    std::string message;
    // The error is caught inside the capture, so the capture completes and shows that the frame is
    // checked before even the blank line is written.
    lines = stdout_of([&] { message = fatal_of([&] { ORBPRT(orb, 192); }); });
    EXPECT_EQ(message, "0orbprt: illegal coordinate system specified");
    EXPECT_TRUE(lines.empty());
    // The magnitude of -91 has tens digit 9, so a negative code in another element set is refused
    // too.
    EXPECT_EQ(fatal_of([&] { ORBPRT(orb, -91); }), "0orbprt: illegal coordinate system specified");
}

TEST(OrbitPrint, OutputUnitChosenByOrbunt) {
    test::sun_like();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zelk-orbunt-test";
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    // Unit 77 is written as unit0077.tmp in the current directory, hence the move to a scratch
    // directory before the unit is first used.
    std::filesystem::current_path(dir);
    const double orb[6] = {1, 2, 3, 4, 5, 6};
    ORBUNT(77);
    const auto console = printout(orb, 162);
    // The chosen unit persists across calls; without going back to 6, later printouts would miss
    // stdout.
    ORBUNT(6);
    // Buffered output must reach the file before it is read back.
    platform::flush_all();
    std::ifstream f(dir / "unit0077.tmp");
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    // Restored ahead of the assertions, since a failing ASSERT_EQ returns at once and would leave
    // later tests in the scratch directory.
    std::filesystem::current_path(old);
    EXPECT_TRUE(console.empty());
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], "    Position & Velocity Elements        ");
    EXPECT_EQ(printout(orb, 162).size(), 9u);
}

}  // namespace
}  // namespace zelk
