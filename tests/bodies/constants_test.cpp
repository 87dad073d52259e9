// Body constants: decoding of the body numbers and quantity names, the
// derived quantities, existence codes, names and the J2 switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bodies/constants.hpp"
#include "bodies/tables.hpp"
#include "support/fatal.hpp"

using zelk::PSCONS;
using zelk::PSNAME;
using zelk::PSNMBR;
using zelk::SETJ2;
using zelk::test::fatal_of;

namespace {

double cons(const char* quantity, int sat, int planet) {
    double v = -12345.0;
    PSCONS(v, quantity, sat, planet);
    return v;
}

std::string name_of(int sat, int planet) {
    char name[12];
    PSNAME(name, sat, planet);
    return std::string(name, 12);
}

}  // namespace

TEST(BodyConstants, GravitationalParameterFromEitherNumbering) {
    EXPECT_EQ(cons("GM", 0, 3), 398600.48504295887);
    EXPECT_EQ(cons("gm", 3, 0), 398600.48504295887);  // the Earth as the Sun's satellite 3
    EXPECT_EQ(cons("gm", 0, 0), 132712441933.00783);
    EXPECT_EQ(cons("gm", 1, 3), 4902.792780910359);  // the Moon
    EXPECT_EQ(cons("radius", 6, 6), 2916.0);         // Titan
    EXPECT_EQ(cons("period", 1, 9), 551810.88);      // Charon
    EXPECT_EQ(cons("radius", 0, 5), 71398.0);
    EXPECT_EQ(cons("flat", 0, 5), 0.0651158);
    EXPECT_EQ(cons("j2", 0, 4), 0.0019628);
    EXPECT_EQ(cons("j2", 1, 3), 0.0);
    EXPECT_EQ(cons("flat", 1, 3), 0.0);
}

TEST(BodyConstants, QuantityNameIsItsFirstSixCharactersLowered) {
    EXPECT_EQ(cons("Radius", 0, 3), 6378.14);
    EXPECT_EQ(cons("radiusxyz", 0, 3), 6378.14);
    EXPECT_EQ(fatal_of([] { cons("rad", 0, 3); }), " PSCONS: bad quantity name");
    EXPECT_EQ(fatal_of([] { cons("", 0, 3); }), " PSCONS: bad quantity name");
}

TEST(BodyConstants, ExistenceCodes) {
    struct Case {
        int sat, planet;
        double exist;
    } cases[] = {
        {0, 0, 1.0},                 // the Sun
        {0, 9, 1.0},                 // Pluto
        {0, 10, 0.0},                // empty slot
        {0, 13, 0.0},                // out of range: no error for "exist"
        {13, 0, 0.0},                // planet 13 as the Sun's satellite
        {17, 5, 0.0},                // satellite 17
        {0, -1, 0.0}, {1, 8, -1.0},  // Triton, retrograde
        {8, 5, -1.0},                // Pasiphae
        {9, 6, -1.0},                // Phoebe
        {10, 6, 0.0},                // Janus 1 carries data but does not exist
        {16, 5, 1.0},                // Metis, the highest digit of Jupiter's code
        {2, 3, 0.0},                 // no second moon
        {1, 1, 0.0},                 // Mercury has none
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cons("exist", c.sat, c.planet), c.exist) << c.sat << " " << c.planet;
        EXPECT_EQ(zelk::body_exists(c.sat, c.planet), c.exist != 0.0) << c.sat << " " << c.planet;
    }
    // The built-in codes give the existence column of the satellite table.
    const double expected[38] = {1, 1, 1, 1, 1, 1, 1, 1, 1,  1, -1, -1, 1, -1, -1, 1, 1,  1, 1,
                                 1, 1, 1, 1, 1, 1, 1, 1, -1, 0, 0,  1,  1, 1,  1,  1, -1, 1, 1};
    int k = 0;
    const int count[10] = {0, 0, 0, 1, 2, 16, 11, 5, 2, 1};
    for (int p = 3; p <= 9; ++p)
        for (int s = 1; s <= count[p]; ++s, ++k) EXPECT_EQ(cons("exist", s, p), expected[k]) << "entry " << k + 1;
}

TEST(BodyConstants, Errors) {
    EXPECT_EQ(fatal_of([] { cons("gm", 0, 13); }), " PSCONS: bad planet or satellite number");
    EXPECT_EQ(fatal_of([] { cons("gm", 17, 5); }), " PSCONS: bad planet or satellite number");
    EXPECT_EQ(fatal_of([] { cons("nonsense", 0, 13); }), " PSCONS: bad planet or satellite number");
    EXPECT_EQ(fatal_of([] { cons("gm", 0, 10); }), " PSCONS: planet doesn't exist");
    EXPECT_EQ(fatal_of([] { cons("gm", 10, 6); }), " PSCONS: satellite doesn't exist");
    EXPECT_EQ(fatal_of([] { cons("radius", 2, 3); }), " PSCONS: satellite doesn't exist");
    EXPECT_EQ(fatal_of([] { cons("period", 0, 0); }), " PSCONS: period for Sun is undefined");
}

TEST(BodyConstants, RotationRates) {
    EXPECT_EQ(cons("rotate", 0, 3), 360.985636 / 360.0);
    EXPECT_DOUBLE_EQ(cons("rotate", 0, 3), 1.0027378777777778);
    EXPECT_EQ(cons("rotate", 1, 3), 86400.0 / 2360591.0);  // the Moon turns once per orbit
}

TEST(BodyConstants, PeriodOfAPlanetFromItsMeanMotion) {
    // 2 pi / 0.01720196977 rad/day, in seconds: 365.2596 days.
    EXPECT_DOUBLE_EQ(cons("period", 0, 3), 31558433.00498465);
    EXPECT_NEAR(cons("period", 0, 3) / 86400.0, 365.2596, 5e-5);
}

TEST(BodyConstants, SphereOfInfluence) {
    EXPECT_EQ(cons("inflnc", 0, 0), 9999999827968.0);
    // 149597927 km (398600.48504295887 / 132712441933.00783)^0.4 with the
    // exponent 0.4 held in single precision.
    EXPECT_DOUBLE_EQ(cons("inflnc", 0, 3), 924647.1077956326);
    // Laplace's radius a (m / M)^(2/5) from the IAU values 1 au =
    // 149597870.7 km and M_sun / M_earth = 332946.0487: 924646.79 km.
    EXPECT_NEAR(cons("inflnc", 0, 3), 924646.79, 1e-6 * 924646.79);
    // The Moon, its distance taken from its period: from the sidereal month
    // 27.321661 days and the GM of the Earth 398600.4418 and of the Moon
    // 4902.800 km^3/s^2, a = 383183.3 km and a Laplace radius of 65973.44 km
    // (the classical figure is near 66,000 km).
    EXPECT_NEAR(cons("inflnc", 1, 3), 65973.44, 1e-5 * 65973.44);
}

TEST(BodyConstants, J2Switch) {
    SETJ2("off");
    EXPECT_EQ(cons("j2", 0, 3), 0.0);
    EXPECT_EQ(cons("j2", 0, 5), 0.0);
    SETJ2("ON");
    EXPECT_EQ(cons("j2", 0, 3), 0.00108263);
    SETJ2("Off ");
    EXPECT_EQ(cons("j2", 0, 3), 0.0);
    SETJ2("on");
    EXPECT_EQ(fatal_of([] { SETJ2("yes"); }), " SETJ2: bad value for flag");
    EXPECT_EQ(fatal_of([] { SETJ2("o"); }), " SETJ2: bad value for flag");
    EXPECT_EQ(fatal_of([] { SETJ2("offset"); }), " SETJ2: bad value for flag");
    EXPECT_EQ(cons("j2", 0, 3), 0.00108263);
}

TEST(BodyNames, NamesAreTwelveCharactersWithALeadingBlank) {
    EXPECT_EQ(name_of(0, 0), " Sun        ");
    EXPECT_EQ(name_of(0, 3), " Earth      ");
    EXPECT_EQ(name_of(3, 0), " Earth      ");
    EXPECT_EQ(name_of(2, 7), " Ariel      ");
    EXPECT_EQ(name_of(2, 5), " Europa     ");
    EXPECT_EQ(name_of(1, 9), " Charon     ");
    EXPECT_EQ(fatal_of([] { name_of(0, 13); }), " PSNAME: bad body number");
    EXPECT_EQ(fatal_of([] { name_of(17, 4); }), " PSNAME: bad body number");
    EXPECT_EQ(fatal_of([] { name_of(0, 11); }), " PSCONS: planet doesn't exist");
    EXPECT_EQ(fatal_of([] { name_of(11, 6); }), " PSCONS: satellite doesn't exist");
}

// The label is the name without its blanks, and empty (never an error)
// wherever PSNAME stops.
TEST(BodyNames, LabelsAnswerWherePsnameWouldStop) {
    const struct {
        int sat, planet;
        const char* label;
    } cases[] = {
        {0, 0, "Sun"}, {0, 3, "Earth"}, {3, 0, "Earth"}, {1, 9, "Charon"}, {8, 5, "Pasiphae"},
        {0, 13, ""},   {17, 4, ""},     {0, 11, ""},     {11, 6, ""},      {0, -1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(zelk::body_label(c.sat, c.planet), c.label) << c.sat << " " << c.planet;
}

TEST(BodyNames, SatelliteThatDoesNotExistIsNamedNotFound) {
    char name[12];
    double v = 7.0;
    zelk::SAQUAN(name, v, "exist", 6, 10, 6);
    EXPECT_EQ(std::string(name, 12), " not found  ");
    EXPECT_EQ(v, 0.0);
    zelk::PLQUAN(name, v, "name", 9, 4);
    EXPECT_EQ(std::string(name, 12), " Mars       ");
    EXPECT_EQ(v, 0.0);  // the name alone leaves the value alone
}

TEST(BodyNames, NumberFromName) {
    struct Case {
        const char* name;
        int sat, planet;
    } cases[] = {
        {"titan", 6, 6},  {"Sun", 0, 0},    {"Jupiter", 0, 5}, {"EARTH", 0, 3},  {"earth", 0, 3},    {"Moon", 1, 3},
        {"Metis", 16, 5}, {"mimas", 1, 6},  {"charon", 1, 9},  {"nereid", 2, 8}, {"Vulcan", -1, -1}, {"Janus 2", 11, 6},
        {"pluto", 0, 9},  {"oberon", 5, 7}, {"", -1, -1},      {"   ", -1, -1},  // not the blank-named empty slot 10
    };
    for (const Case& c : cases) {
        int sat = 99, planet = 99;
        PSNMBR(sat, planet, c.name);
        EXPECT_EQ(sat, c.sat) << c.name;
        EXPECT_EQ(planet, c.planet) << c.name;
    }
    // The key is cut to 12 characters with its leading blank: eleven letters.
    int sat = 0, planet = 0;
    PSNMBR(sat, planet, "enceladusxyz");
    EXPECT_EQ(sat, -1);
    PSNMBR(sat, planet, "Enceladus  ");
    EXPECT_EQ(sat, 2);
    EXPECT_EQ(planet, 6);
}

TEST(BodyTables, SatelliteBlocksFollowTheFirstEntryTable) {
    // Each planet's satellites are one block of the table, starting where the
    // next planet's block ends: s3cons .. s9cons address them in turn.
    const zelk::BodyTables& t = zelk::builtin_body_tables();
    EXPECT_EQ(std::string(t.satnam[zelk::SATELLITE_FIRST[4] - 1], 12), " Io         ");
    EXPECT_EQ(std::string(t.satnam[zelk::SATELLITE_FIRST[5] - 1], 12), " Mimas      ");
    EXPECT_EQ(std::string(t.satnam[zelk::SATELLITE_FIRST[6] - 1], 12), " Miranda    ");
    EXPECT_EQ(std::string(t.satnam[zelk::SATELLITE_FIRST[7] - 1], 12), " Triton     ");
    EXPECT_EQ(t.satcon[zelk::SATELLITE_FIRST[8] - 1][1], 551810.88);
    EXPECT_EQ(t.ring[4], 137050.0);
    EXPECT_EQ(t.ipmax, 9);
}
