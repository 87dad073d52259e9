// The transfer-orbit store: whole copies of the current orbit and the
// central-body record, slot 0 behind 111111, and the indexes that name no slot.
#include <gtest/gtest.h>

#include <cstring>

#include "diag/errout.hpp"
#include "include/cenbod.hpp"
#include "include/orbit.hpp"
#include "search/orbit_store.hpp"

using zelk::CENBOD;
using zelk::CURORB;
using zelk::ORBSAV;

namespace {

// Offsets from base differ from field to field within CURORB, so a restore that drops or swaps one
// of them shows up in a comparison. With base 1.0, tau is 7 and n is 12.
void fill(double base, int body, const char* name) {
    for (int i = 0; i < 3; ++i) {
        CURORB.P[i] = base + i;
        CURORB.W[i] = base + 3 + i;
    }
    CURORB.tau = base + 6;
    CURORB.e = base + 7;
    CURORB.h = base + 8;
    CURORB.p = base + 9;
    CURORB.a = base + 10;
    CURORB.n = base + 11;
    CENBOD.gm = base * 2;
    CENBOD.radius = base * 3;
    CENBOD.j2 = base * 4;
    for (int i = 0; i < 3; ++i) {
        CENBOD.pole[i] = base + 20 + i;
        CENBOD.vern[i] = base + 30 + i;
        CENBOD.prim[i] = base + 40 + i;
        CENBOD.opol[i] = base + 50 + i;
    }
    CENBOD.rotate = base + 60;
    CENBOD.inflnc = base + 61;
    CENBOD.sitlat = base + 62;
    CENBOD.epoch = base + 63;
    CENBOD.body = body;
    // The name is padded with blanks to 12 characters and carries no terminator, so a caller's
    // name may have at most 12.
    std::memset(CENBOD.name, ' ', 12);
    std::memcpy(CENBOD.name, name, std::strlen(name));
}

// The call really runs: an accepted index saves or restores the globals and gives an empty string.
std::string message_of(int index) {
    try {
        ORBSAV(index);
    } catch (const zelk::Fatal& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(OrbitStore, SaveChangeRestoreBringsEveryFieldBack) {
    fill(1.0, 3, " Earth");
    zelk::Orbit orbit = CURORB;
    zelk::Cenbod cenbod = CENBOD;
    ORBSAV(1);
    fill(100.0, 4, " Mars");
    ORBSAV(-1);
    EXPECT_EQ(std::memcmp(&CURORB, &orbit, sizeof orbit), 0);
    // Comparing stops where the name begins, so padding after its 12 characters cannot fail the
    // test.
    EXPECT_EQ(std::memcmp(&CENBOD, &cenbod, offsetof(zelk::Cenbod, name)), 0);
    EXPECT_EQ(std::memcmp(CENBOD.name, cenbod.name, 12), 0);
    // A restore leaves the slot: the driver restores slot 1 twice.
    fill(200.0, 5, " Jupiter");
    ORBSAV(-1);
    EXPECT_EQ(CENBOD.body, 3);
    // 12 is base 1.0 + 11 from the first fill; 211 would mean the third was still in place.
    EXPECT_EQ(CURORB.n, 12.0);
}

TEST(OrbitStore, Slot0Behind111111AndUnusedSlotsAreZero) {
    fill(7.0, 2, " Venus");
    ORBSAV(111111);
    fill(8.0, 6, " Saturn");
    ORBSAV(-111111);
    EXPECT_EQ(CENBOD.body, 2);
    EXPECT_EQ(CURORB.P[0], 7.0);

    // Saturn's values were replaced by Venus's just above, so zeros here can only come from the
    // slot. No other test in this process may save to slot 20.
    ORBSAV(-20);  // never saved
    EXPECT_EQ(CENBOD.body, 0);
    EXPECT_EQ(CENBOD.gm, 0.0);
    EXPECT_EQ(CURORB.a, 0.0);
    for (char c : CENBOD.name) EXPECT_EQ(c, '\0');
}

TEST(OrbitStore, IndexesThatNameNoSlotAreFatal) {
    EXPECT_EQ(message_of(0), "0ORBSAV: zero index specified");
    // 21 is one past the highest slot, and 111110 and 111112 are the neighbours of slot 0's index.
    for (int index : {21, -21, 111110, 111112, -2147483647, 2147483647})
        EXPECT_EQ(message_of(index), "0ORBSAV: index names no slot") << index;
}
