// Porkchop scans over ERFA and a kernel on many threads: every cell as one
// evaluation on the calling thread gives it, the cells beyond the kernel's
// coverage empty. (Under ThreadSanitizer this also shows that the choice
// and the kernel are read by the workers without a race.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bodies/ephemeris_choice.hpp"
#include "search/porkchop.hpp"
#include "support/erfa_kernel.hpp"
#include "support/run.hpp"

#if ZELK_HAVE_ERFA

TEST(PorkchopEphemeris, ScansOnManyThreadsMatchSingleEvaluations) {
    zelk::test::ScratchDir dir;
    const double first = 2453491.5;  // 2005-05-01, 320 days
    const std::string kernel =
        dir.write("em.bsp", zelk::test::spk_bytes(zelk::test::erfa_kernel({3, 4}, first, 320))).string();
    for (const std::string& choice : {std::string("erfa"), kernel}) {
        SCOPED_TRACE(choice);
        zelk::select_ephemeris(choice);
        zelk::PorkchopGrid g;
        g.IP[0] = 3;
        g.IP[1] = 4;
        g.launch = {2453530.5, 9.0, 12};    // 2005-06-09 on
        g.arrival = {2453710.5, 11.0, 16};  // 2005-12-06 to 2006-05-21
        zelk::PorkchopOptions opt;
        opt.threads = 8;
        opt.tile = 3;
        zelk::porkchop_scan(g, opt);
        int empty = 0;
        for (int i = 0; i < g.launch.count; ++i)
            for (int j = 0; j < g.arrival.count; ++j) {
                zelk::PorkchopCell one;
                const bool ok = zelk::porkchop_cell(one, g.launch.at(i), g.arrival.at(j), g.IP, 0);
                const zelk::PorkchopCell& c = g.at(i, j);
                EXPECT_EQ(c.type, one.type) << i << " " << j;
                if (!ok) {
                    ++empty;
                    EXPECT_TRUE(std::isnan(c.launch_vinf));
                    continue;
                }
                EXPECT_EQ(std::memcmp(c.vinf, one.vinf, sizeof c.vinf), 0) << i << " " << j;
            }
        // Arrivals 10 to 15 are after the kernel's last day, 2006-03-17.
        EXPECT_EQ(empty, choice == "erfa" ? 0 : 12 * 6);
    }
    zelk::select_ephemeris("mean");
}

#endif
