// The porkchop layer: the scan asked for as a value, its rules in each front's
// words, and the run of a whole scan against the grid engine it drives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "diag/errout.hpp"
#include "grid/atlas.hpp"
#include "grid/porkchop.hpp"
#include "porkchop/scan_run.hpp"
#include "porkchop/scan_spec.hpp"
#include "porkchop/writers.hpp"

namespace {

using namespace zelk;

// Earth to Mars, 2005: 11 launch dates by 15 arrival dates.
ScanSpec earth_mars() {
    ScanSpec s;
    s.source = "em.dat";
    s.IP[0] = 3;
    s.IP[1] = 4;
    s.launch = {2453520.5, 3.0, 11};
    s.arrival = {2453700.5, 5.0, 15};
    s.threads = 3;
    return s;
}

std::string cli_words(ScanField f) {
    switch (f) {
        case ScanField::MaxC3:
            return "--max-c3";
        case ScanField::Revs:
            return "--revs";
        case ScanField::Layer:
            return "--layer";
        case ScanField::Optimise:
            return "--optimise";
        default:
            return "--" + std::string(field_name(f));
    }
}

// The message validate() gives, in the command line's words and in the
// form's (the field's plain name).
struct Said {
    ScanField field = ScanField::None;
    std::string cli, form;
};
Said refusal(const ScanSpec& s) {
    try {
        validate(s);
    } catch (const ScanSpecError& e) {
        return {e.field(), e.message(cli_words), e.what()};
    }
    return {};
}

TEST(ScanSpec, EachRuleNamesItsFieldInEachFrontsWords) {
    struct Case {
        const char* what;
        std::function<void(ScanSpec&)> change;
        ScanField field;
        std::string cli, form;
    } cases[] = {
        {"a negative C3 cap", [](ScanSpec& s) { s.constraints.max_c3 = -1.0; }, ScanField::MaxC3,
         "--max-c3 '-1': a launch C3 cap (km^2/s^2) must be a finite number, 0 or more",
         "max_c3 '-1': a launch C3 cap (km^2/s^2) must be a finite number, 0 or more"},
        {"a ridge beyond 90 degrees", [](ScanSpec& s) { s.ridge = 91.0; }, ScanField::Ridge,
         "--ridge '91': the ridge is 0 to 90 degrees wide", "ridge '91': the ridge is 0 to 90 degrees wide"},
        {"too many revolutions", [](ScanSpec& s) { s.revs = ATLAS_MAX_REVS + 1; }, ScanField::Revs,
         "--revs '21' is not a number of revolutions from 0 to 20",
         "revs '21' is not a number of revolutions from 0 to 20"},
        // The message names another field in its own place, in the same words.
        {"a layer not computed",
         [](ScanSpec& s) {
             s.layer = AtlasLayer{2, 1};
         },
         ScanField::Layer,
         "--layer 2:1 is not computed: the layers of this scan are 0:0 (the data file's NREV = 0; --revs N "
         "computes 0:0 to N:2)",
         "layer 2:1 is not computed: the layers of this scan are 0:0 (the data file's NREV = 0; revs N computes "
         "0:0 to N:2)"},
        {"optimise without an objective",
         [](ScanSpec& s) {
             s.optimise = true;
             s.iopt = 4;
         },
         ScanField::Optimise, "em.dat: --optimise needs IOPT 1, 2 or 3 in the data file (IOPT = 4)",
         "em.dat: optimise needs IOPT 1, 2 or 3 in the data file (IOPT = 4)"},
        {"dates past the year 9999", [](ScanSpec& s) { s.arrival.first = PORKCHOP_JD_LAST; }, ScanField::Arrival,
         "the arrival dates (5373484.499988426 to 5373554.499988426) must lie in the years 0100 to 9999",
         "the arrival dates (5373484.499988426 to 5373554.499988426) must lie in the years 0100 to 9999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanSpec s = earth_mars();
        c.change(s);
        const Said said = refusal(s);
        EXPECT_EQ(said.field, c.field);
        EXPECT_EQ(said.cli, c.cli);
        EXPECT_EQ(said.form, c.form);
    }
    EXPECT_NO_THROW(validate(earth_mars()));
}

TEST(ScanSpec, TheRowLimitCountsLayersOnlyWhenReduced) {
    ScanSpec s = earth_mars();
    s.launch.count = 5000;
    s.arrival.count = 2500;  // 12.5 million cells: a plain scan may stream them
    s.revs = 1;              // an atlas of 3 layers may not hold them
    const Said said = refusal(s);
    EXPECT_EQ(said.field, ScanField::None);
    EXPECT_EQ(said.cli,
              "12500000 cells x 3 layers is more than the limit of 25000000 (use larger steps, shorter "
              "ranges or fewer --revs)");
    s.revs = 0;
    EXPECT_NO_THROW(validate(s));
    s.reduce = true;
    EXPECT_NO_THROW(validate(s));  // one layer
}

bool same_cells(const std::vector<PorkchopCell>& a, const std::vector<PorkchopCell>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].type != b[k].type || std::memcmp(a[k].vinf, b[k].vinf, sizeof a[k].vinf) != 0 ||
            std::memcmp(&a[k].launch_vinf, &b[k].launch_vinf, 6 * sizeof(double)) != 0)
            return false;
    return true;
}

// The run of a plain scan is the grid engine's scan of one layer, and its
// table is the same bytes whether the cells are kept or streamed.
TEST(ScanRun, APlainScanIsTheEnginesOneLayerInEitherMode) {
    const ScanSpec plan = earth_mars();
    PorkchopGrid grid;
    grid.IP[0] = 3;
    grid.IP[1] = 4;
    grid.launch = plan.launch;
    grid.arrival = plan.arrival;
    porkchop_scan(grid);

    std::string kept, streamed;
    ScanStreams streams;
    streams.csv = [&kept](std::string_view b) {
        kept.append(b);
        return true;
    };
    const PorkchopResult r = scan_porkchop(plan, streams);
    EXPECT_FALSE(r.atlas);
    EXPECT_TRUE(r.failure.empty());
    EXPECT_EQ(r.title, "Earth to Mars");
    ASSERT_EQ(r.scan.cells.size(), 1u);
    EXPECT_TRUE(same_cells(r.scan.cells[0], grid.cells));
    EXPECT_EQ(r.scan.solved, grid.solved);
    EXPECT_EQ(r.scan.best_i, grid.best_i);
    EXPECT_EQ(r.scan.best_j, grid.best_j);

    streams.keep_cells = false;
    streams.csv = [&streamed](std::string_view b) {
        streamed.append(b);
        return true;
    };
    const PorkchopResult s = scan_porkchop(plan, streams);
    EXPECT_TRUE(s.scan.cells.empty());
    EXPECT_EQ(s.scan.best_i, grid.best_i);
    EXPECT_EQ(streamed, kept);
    // The writer of the finished record gives the same table again.
    std::string written;
    write_table(
        [&written](std::string_view b) {
            written.append(b);
            return true;
        },
        r, 2);
    EXPECT_EQ(written, kept);
}

TEST(ScanRun, TheBodiesAreCheckedOnceTheTablesAreComplete) {
    ScanSpec s = earth_mars();
    s.IP[1] = 11;  // a slot without a body
    try {
        scan_porkchop(s);
        ADD_FAILURE() << "a scan to no body ran";
    } catch (const ScanSpecError& e) {
        EXPECT_EQ(e.field(), ScanField::Destination);
        EXPECT_EQ(e.message([](ScanField) { return std::string("IP(2)"); }),
                  "em.dat: IP(2) = 11 is not a planet (1 Mercury to 9 Pluto)");
    }
}

// An atlas's reductions are the grid's, and its revolutions' failure reason
// is taken with NREV 0 (the data file's NREV is not a layer of it).
TEST(ScanRun, AnAtlasIsReducedAndWithoutTransfersSaysWhy) {
    ScanSpec s = earth_mars();
    s.revs = 1;
    s.constraints.max_c3 = 20.0;
    const PorkchopResult r = scan_porkchop(s);
    EXPECT_TRUE(r.atlas);
    EXPECT_EQ(r.scan.layers.size(), 3u);
    const AtlasSummary again = atlas_summary(r.scan, s.objective);
    EXPECT_EQ(r.summary.feasible, again.feasible);
    EXPECT_EQ(r.summary.least_c3.i, again.least_c3.i);
    EXPECT_EQ(r.summary.least_c3.j, again.least_c3.j);
    EXPECT_EQ(r.period.first, launch_period(r.scan, s.objective).first);

    // Every arrival before its launch: no transfer, and no failure either.
    s.arrival.first = s.launch.first - 100.0;
    s.arrival.count = 5;
    const PorkchopResult none = scan_porkchop(s);
    EXPECT_EQ(none.scan.solved, 0);
    EXPECT_TRUE(none.failure.empty());
}

}  // namespace
