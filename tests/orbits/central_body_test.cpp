// Central-body selection: the fields of CENBOD, their order of sources and
// what a second selection changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "bodies/constants.hpp"
#include "include/cenbod.hpp"
#include "orbits/central_body.hpp"
#include "orbits/orientation.hpp"
#include "support/fatal.hpp"

using zelk::CENBOD;
using zelk::CPLANN;
using zelk::test::fatal_of;

namespace {

// Reads a constant directly from PSCONS, bypassing CENBOD, to give the tests a second source to
// compare the selected fields with.
double cons(const char* q, int planet) {
    double v;
    zelk::PSCONS(v, q, 0, planet);
    return v;
}

}  // namespace

TEST(CentralBody, NoneBeforeTheFirstSelection) {
    // CENBOD is per thread: a new thread starts with no central body.
    int body = 0;
    // Both variables start with values other than the expected ones, so the checks cannot pass
    // unless the thread really stored its own. The join makes them safe to read afterwards.
    double gm = 1.0;
    std::thread([&] {
        body = CENBOD.body;
        gm = CENBOD.gm;
    }).join();
    EXPECT_EQ(body, -1);
    EXPECT_EQ(gm, 0.0);
}

TEST(CentralBody, EarthFields) {
    const double date = 2450394.5;
    CPLANN(date, 3);
    const zelk::Cenbod& c = CENBOD;
    EXPECT_EQ(c.body, 3);
    EXPECT_EQ(c.epoch, date);
    EXPECT_EQ(c.gm, 398600.48504295887);
    EXPECT_EQ(c.radius, 6378.14);
    EXPECT_EQ(c.j2, 0.00108263);
    // The name is blank-padded to 12 characters, so the string is built by length and not up to a
    // null.
    EXPECT_EQ(std::string(c.name, 12), " Earth      ");
    EXPECT_EQ(c.rotate, cons("rotate", 3));
    EXPECT_EQ(c.inflnc, cons("inflnc", 3));
    // This is 28.3 rounded to single precision; a plain 28.3 would fail the exact comparison.
    EXPECT_EQ(c.sitlat, 28.299999237060547);
    double pole[3], vern[3], prim[3], opol[3];
    zelk::PLCORD(pole, vern, prim, date, 3);
    zelk::PLOPOL(opol, date, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.pole[i], pole[i]);
        EXPECT_EQ(c.vern[i], vern[i]);
        EXPECT_EQ(c.prim[i], prim[i]);
        EXPECT_EQ(c.opol[i], opol[i]);
    }
}

TEST(CentralBody, SunHasNoLaunchSite) {
    CPLANN(2451545.0, 0);
    EXPECT_EQ(CENBOD.body, 0);
    EXPECT_EQ(CENBOD.gm, 132712441933.00783);
    // Likewise 1e13 rounded to single precision.
    EXPECT_EQ(CENBOD.inflnc, 9999999827968.0);
    EXPECT_EQ(CENBOD.sitlat, 0.0);
    EXPECT_EQ(std::string(CENBOD.name, 12), " Sun        ");
    CPLANN(2451545.0, 4);
    EXPECT_EQ(CENBOD.sitlat, 0.0);
    EXPECT_EQ(CENBOD.j2, 0.0019628);
}

TEST(CentralBody, SecondDateChangesOnlyEpochAndOrientation) {
    CPLANN(2450394.5, 4);
    // This must be a copy, because the next CPLANN overwrites CENBOD in place; a reference would
    // compare the record with itself.
    const zelk::Cenbod a = CENBOD;
    CPLANN(2459060.5, 4);
    const zelk::Cenbod& b = CENBOD;
    EXPECT_EQ(b.epoch, 2459060.5);
    EXPECT_EQ(b.gm, a.gm);
    EXPECT_EQ(b.radius, a.radius);
    EXPECT_EQ(b.j2, a.j2);
    EXPECT_EQ(b.rotate, a.rotate);
    EXPECT_EQ(b.inflnc, a.inflnc);
    EXPECT_EQ(b.sitlat, a.sitlat);
    EXPECT_EQ(std::memcmp(b.name, a.name, 12), 0);
    EXPECT_NE(b.prim[0], a.prim[0]);  // Mars has turned
    EXPECT_NE(b.pole[0], a.pole[0]);  // and its pole has moved a little
}

TEST(CentralBody, FailedSelectionKeepsThePreviousOne) {
    CPLANN(2451545.0, 5);
    const zelk::Cenbod before = CENBOD;
    EXPECT_EQ(fatal_of([] { CPLANN(2451600.0, 10); }), " PSCONS: planet doesn't exist");
    EXPECT_EQ(fatal_of([] { CPLANN(2451600.0, -1); }), " PSCONS: bad planet or satellite number");
    // 400000 days are about 1095 years, just past the limit. The planet is valid here, so this
    // case shows that Earth's constants are not left in CENBOD when only the date is refused.
    EXPECT_EQ(fatal_of([] { CPLANN(2451545.0 + 400000.0, 3); }),
              "0plcord usage: date more than 10 centuries from 2000.");
    EXPECT_EQ(std::memcmp(&CENBOD, &before, sizeof before), 0);
}
