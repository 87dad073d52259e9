// The porkchop atlas end to end through the program: the table's
// feasibility row by row against the constraints, the launch-period table
// and summary against a direct minimum over the table, the per-layer best
// cells of the JSON summary, the 180-degree flag against the planets'
// positions, the plots, today's table and plot left as they are, and every
// refusal with status 2 before any work.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifdef ZELK_HAVE_JSON
#include <nlohmann/json.hpp>
#endif

#include "bodies/ephemeris.hpp"
#include "grid/atlas.hpp"
#include "grid/porkchop_csv.hpp"
#include "include/constants.hpp"
#include "support/csv.hpp"
#include "support/run.hpp"

using zelk::test::example;
using zelk::test::number;
using zelk::test::run_zelk;
using zelk::test::ScratchDir;
using zelk::test::slurp;

namespace {

using Row = std::vector<std::string>;

std::vector<Row> rows_of(const std::string& text) { return zelk::test::csv_rows(text); }

// Columns of the atlas table.
enum Col {
    // The values are field indexes into a row split at its commas, so they must move with the
    // table's header. Numbers left out are columns that no test here reads by name. The
    // launch-period table has the same columns up to BRANCH.
    LAUNCH_JD = 0,
    LAUNCH_UTC = 1,
    ARRIVAL_JD = 2,
    TOF = 4,
    LAUNCH_VINF = 5,
    C3 = 6,
    DLA_J2000 = 9,
    ARRIVAL_VINF = 11,
    TOTAL_VINF = 13,
    TYPE = 14,
    REVS = 15,
    BRANCH = 16,
    FEASIBLE = 17,
    NEAR_180 = 18,
};

const std::string EV2005 = example("earth_venus_2005.dat");
const std::string EM2005 = example("earth_mars_2005.dat");

// The launch period as the table says it: per launch date (in order) the
// first feasible row with the least objective column, or none.
struct Period {
    // Dates are kept and compared as the table prints them, so no rounding can split or join two
    // of them. A date with no feasible row is in launch but has no entry in best.
    std::vector<std::string> launch;  // launch_jd of every launch date
    std::map<std::string, Row> best;  // launch_jd -> its row
};

// Expects the rows of one launch date to stand together: a date is compared only with the last one
// stored, so a date that came back later would be listed twice.
Period period_from_table(const std::vector<Row>& table, int objective) {
    Period p;
    for (std::size_t k = 1; k < table.size(); ++k) {
        const Row& r = table[k];
        // Done before the feasibility test, so that a date whose rows all fail still gets its
        // place in the period.
        if (p.launch.empty() || p.launch.back() != r[LAUNCH_JD]) p.launch.push_back(r[LAUNCH_JD]);
        if (r[FEASIBLE] != "1") continue;
        auto it = p.best.find(r[LAUNCH_JD]);
        // The strict comparison keeps the earlier row when two have the same objective, which
        // fixes the arrival date and layer expected for a tie.
        if (it == p.best.end() || number(r[objective]) < number(it->second[objective])) p.best[r[LAUNCH_JD]] = r;
    }
    return p;
}

// The period table against the direct minimum: the same rows, the atlas
// row's fields but feasible.
void expect_period_table(const std::string& text, const Period& want) {
    const auto rows = rows_of(text);
    // One line per launch date, feasible or not, plus the header. The assertion also guards the
    // indexing below; when it fails it leaves this helper, not the calling test.
    ASSERT_EQ(rows.size(), 1 + want.launch.size());
    EXPECT_EQ(zelk::test::RunResult::split(text)[0], zelk::launch_period_csv_header());
    for (std::size_t i = 0; i < want.launch.size(); ++i) {
        SCOPED_TRACE("launch date " + want.launch[i]);
        const Row& got = rows[i + 1];
        ASSERT_EQ(got.size(), 18u);
        EXPECT_EQ(got[LAUNCH_JD], want.launch[i]);
        const auto it = want.best.find(want.launch[i]);
        if (it == want.best.end()) {
            // The launch date itself stays filled in, so the blanks start at column 2. Column 1,
            // its UTC form, is not compared here because Period keeps only the Julian date of such
            // a launch.
            for (std::size_t n = 2; n < got.size(); ++n) EXPECT_EQ(got[n], "") << n;
            continue;
        }
        const Row& w = it->second;
        // Compared as text, so the period table must print the same digits as the atlas table, not
        // just a close number.
        for (std::size_t n = 0; n <= BRANCH; ++n) EXPECT_EQ(got[n], w[n]) << n;
        // With feasible dropped, the near-180 flag moves from column 18 of the atlas table to
        // column 17 here.
        EXPECT_EQ(got[17], w[NEAR_180]);
    }
}

// The summary's launch-period lines from the table: first and last
// feasible launch dates, the longest run, its days and largest C3.
std::vector<std::string> period_lines(const Period& p, double step) {
    // Indexes into p.launch, with -1 for none yet. With feasible dates at 1, 2, 5, 6 and 7, the
    // runs are 1 to 2 and 5 to 7: first is 1, last is 7 and the longest run is 5 to 7.
    int first = -1, last = -1, run_first = -1, run_last = -1;
    const int n = static_cast<int>(p.launch.size());
    for (int i = 0; i < n; ++i) {
        if (!p.best.count(p.launch[i])) continue;
        if (first < 0) first = i;
        int e = i;
        while (e + 1 < n && p.best.count(p.launch[e + 1])) ++e;
        // Runs are met in date order, so the end of the latest one is the last feasible date so
        // far.
        last = e;
        // A later run must be strictly longer to replace the one held, so the earliest of equally
        // long runs is reported.
        if (run_first < 0 || e - i > run_last - run_first) {
            run_first = i;
            run_last = e;
        }
        // Jumps to the end of the run just measured; the loop's own increment then moves past it,
        // and no run is counted again from its middle.
        i = e;
    }
    // With no feasible launch date there are no lines to expect, and run_first would be no valid
    // index below.
    if (first < 0) return {};
    // The largest C3 among the best rows of the run, one per date, not among all its feasible
    // cells. Zero is a sound start because C3 is a squared speed.
    double c3 = 0.0;
    for (int i = run_first; i <= run_last; ++i) c3 = std::max(c3, number(p.best.at(p.launch[i])[C3]));
    auto utc = [&](int i) { return p.best.at(p.launch[i])[LAUNCH_UTC]; };
    char c3_text[32];
    std::snprintf(c3_text, sizeof c3_text, "%.3f", c3);
    char days[32];
    // Each launch date stands for a whole step: 3 dates at 5 days count as 15 days, not the 10
    // between the first and the last. %g prints this without trailing zeros.
    std::snprintf(days, sizeof days, "%g", (run_last - run_first + 1) * step);
    // The heading in front of the first line names the objective, so the caller adds it.
    return {"first feasible launch " + utc(first) + ", last " + utc(last),
            "Longest run of feasible launch dates: " + utc(run_first) + " to " + utc(run_last) + ", " +
                std::to_string(run_last - run_first + 1) + " launch dates, " + days + " days, largest launch C3 " +
                c3_text + " km^2/s^2"};
}

TEST(PorkchopAtlasCommand, EarthToVenusWithTwoRevolutionsACapAndADeclinationBand) {
    ScratchDir dir;
    const auto csv = dir.path() / "a.csv", period = dir.path() / "p.csv", png = dir.path() / "a.png",
               json = dir.path() / "s.json";
    // The table, period, plot and JSON all go to files, which leaves standard output to the
    // summary read further down.
    const auto r = run_zelk("", {"porkchop",  EV2005,
                                 "--revs",    "2",
                                 "--max-c3",  "30",
                                 "--dla",     "-28.5:28.5",
                                 "--launch",  "2005-09-01:2006-01-31:5",
                                 "--arrival", "2006-01-01:2008-06-30:10",
                                 "--csv",     csv.string(),
                                 "--period",  period.string(),
                                 "--plot",    png.string(),
                                 "--json",    json.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The command says only that the grid cuts the launch period.
    for (const auto& line : zelk::test::RunResult::split(r.err))
        if (line.rfind("zelk porkchop:", 0) == 0) {
            EXPECT_EQ(line.rfind("zelk porkchop: warning: the launch period runs ", 0), 0u) << r.err;
        }
    const auto table = rows_of(slurp(csv));
    ASSERT_GT(table.size(), 1u);
    EXPECT_EQ(zelk::test::RunResult::split(slurp(csv))[0], zelk::porkchop_atlas_csv_header());
    // Feasibility row by row, from the row's own columns.
    std::map<std::string, int> rows_per_layer, feasible_per_layer;
    std::map<std::string, Row> least_per_layer;
    for (std::size_t k = 1; k < table.size(); ++k) {
        const Row& f = table[k];
        ASSERT_EQ(f.size(), 19u);
        // An empty revs field marks a cell without a transfer: it has no C3 or declination to
        // judge and belongs to no layer.
        if (f[REVS].empty()) continue;
        const double c3 = number(f[C3]), dla = number(f[DLA_J2000]);
        // Both ends of the band and the cap itself are feasible. The declination is the J2000 one.
        const bool want = c3 <= 30.0 && dla >= -28.5 && dla <= 28.5;
        EXPECT_EQ(f[FEASIBLE], want ? "1" : "0") << "row " << k;
        const std::string layer = f[REVS] + ":" + f[BRANCH];
        // Counted before the feasibility test, because the summary gives cells with a transfer and
        // feasible cells separately.
        ++rows_per_layer[layer];
        if (!want) continue;
        ++feasible_per_layer[layer];
        auto it = least_per_layer.find(layer);
        if (it == least_per_layer.end() || c3 < number(it->second[C3])) least_per_layer[layer] = f;
    }
    // Must come before the lookups below, since operator[] adds an entry for a missing layer. A
    // layer gets here only through a row with a transfer, so five entries also mean that none of
    // the layers is empty.
    ASSERT_EQ(rows_per_layer.size(), 5u);  // 0:0, 1:1, 1:2, 2:1, 2:2
    EXPECT_GT(feasible_per_layer["0:0"], 0);
    EXPECT_GT(feasible_per_layer["1:1"], 0);
    EXPECT_GT(feasible_per_layer["2:1"], 0);
    // For a given number of revolutions the two branches are the two solutions for the same flight
    // time, so a cell has both or neither.
    EXPECT_EQ(rows_per_layer["1:1"], rows_per_layer["1:2"]);

    // The summary speaks of least C3, but C3 is the square of the launch V-infinity, so both have
    // their minimum in the same row.
    const Period want = period_from_table(table, LAUNCH_VINF);
    expect_period_table(slurp(period), want);
    // The 5.0 is the launch step of the command above and must change with it.
    const auto lines = period_lines(want, 5.0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(r.out.find(" Launch period (least launch C3): " + lines[0] + "\n"), std::string::npos) << lines[0] << "\n"
                                                                                                     << r.out;
    EXPECT_NE(r.out.find(" " + lines[1] + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" Layer 2:1 (2 revolutions, branch 1): " + std::to_string(rows_per_layer["2:1"]) +
                         " cells with a transfer, " + std::to_string(feasible_per_layer["2:1"]) + " feasible"),
              std::string::npos)
        << r.out;

    const std::string picture = slurp(png);
    ASSERT_GT(picture.size(), 10000u);
    // A PNG file starts with one non-text byte, so the letters are at positions 1 to 3.
    EXPECT_EQ(picture.substr(1, 3), "PNG");

#ifdef ZELK_HAVE_JSON
    const auto doc = nlohmann::json::parse(slurp(json));
    EXPECT_EQ(doc["command"], "porkchop");
    EXPECT_EQ(doc["ephemeris"]["name"], "mean");
    EXPECT_EQ(doc["time_scale"], doc["ephemeris"]["time_scale"]);
    EXPECT_EQ(doc["constraints"]["max_c3_km2s2"], 30.0);
    EXPECT_EQ(doc["constraints"]["dla_j2000_deg"]["min"], -28.5);
    // A constraint that was not given is null in the JSON, not an open or very wide range.
    EXPECT_TRUE(doc["constraints"]["tof_days"].is_null());
    ASSERT_EQ(doc["layers"].size(), 5u);
    double overall = INFINITY;
    for (const auto& l : doc["layers"]) {
        const std::string layer = std::to_string(l["revs"].get<int>()) + ":" + std::to_string(l["branch"].get<int>());
        SCOPED_TRACE(layer);
        EXPECT_EQ(l["cells_with_transfer"], rows_per_layer[layer]);
        EXPECT_EQ(l["feasible_cells"], feasible_per_layer[layer]);
        // Asked with count because operator[] would create an empty row, and reading its columns
        // would run past its end.
        if (!least_per_layer.count(layer)) {
            EXPECT_TRUE(l["least_c3"].is_null());
            continue;
        }
        const Row& w = least_per_layer[layer];
        // Exact equality is meant: the table and the JSON must both print enough digits to read
        // back as the same double.
        EXPECT_EQ(l["least_c3"]["launch"]["jd"].get<double>(), number(w[LAUNCH_JD]));
        EXPECT_EQ(l["least_c3"]["arrival"]["jd"].get<double>(), number(w[ARRIVAL_JD]));
        EXPECT_EQ(l["least_c3"]["launch_c3_km2s2"].get<double>(), number(w[C3]));
        // The best cell of the whole scan must be the least of the layers' best cells; this
        // gathers it for the check after the loop.
        overall = std::min(overall, number(w[C3]));
    }
    EXPECT_EQ(doc["least_c3"]["launch_c3_km2s2"].get<double>(), overall);
    const auto& run = doc["launch_period"]["longest_run"];
    // The same rule as in period_lines: days are launch dates times the step of 5.
    EXPECT_EQ(run["days"].get<double>() / 5.0, run["launch_dates"].get<double>());
    // The list covers every launch date of the scan, those without a feasible cell too.
    EXPECT_EQ(doc["launch_period"]["launch_dates"].size(), want.launch.size());
#endif
}

TEST(PorkchopAtlasCommand, TheLaunchPeriodOfEachObjectiveIsTheDirectMinimumOverTheTable) {
    // Earth to Mars with a cap on the arrival speed and a range of flight
    // times; the period table on standard output, the summary then left out.
    struct Case {
        const char* objective;
        // The table column in which the direct minimum is sought; it must match the objective's
        // word beside it.
        int column;
    } cases[] = {{"launch", LAUNCH_VINF}, {"arrival", ARRIVAL_VINF}, {"total", TOTAL_VINF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objective);
        ScratchDir dir;
        const auto csv = dir.path() / "a.csv";
        const auto r =
            run_zelk("", {"porkchop", EM2005, "--launch", "2005-05-01:2005-10-07:3", "--arrival",
                          "2005-12-01:2006-12-21:4", "--max-arrival-vinf", "3.5", "--tof", "150:420", "--max-c3", "25",
                          "--objective", c.objective, "--csv", csv.string(), "--period", "-"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto table = rows_of(slurp(csv));
        for (std::size_t k = 1; k < table.size(); ++k) {
            const Row& f = table[k];
            if (f[REVS].empty()) continue;
            // All three constraints must hold together, and a value equal to a limit passes.
            const bool want = number(f[ARRIVAL_VINF]) <= 3.5 && number(f[TOF]) >= 150.0 && number(f[TOF]) <= 420.0 &&
                              number(f[C3]) <= 25.0;
            EXPECT_EQ(f[FEASIBLE], want ? "1" : "0") << "row " << k;
        }
        const Period want = period_from_table(table, c.column);
        // Guards against an empty comparison: enough dates with a best row, and at least one
        // without, so that expect_period_table goes through both of its branches.
        EXPECT_GT(want.best.size(), 5u);
        EXPECT_LT(want.best.size(), want.launch.size());  // some launch dates have none
        expect_period_table(r.out, want);
    }
}

TEST(PorkchopAtlasCommand, TheNear180FlagIsTheAngleBetweenThePlanets) {
    ScratchDir dir;
    // A ridge of 5 degrees puts the edge of the flag at 180 - 5 = 175 degrees, the number used
    // below. The grid has 41 launch dates and 101 arrival dates, 4141 cells.
    const auto r = run_zelk("", {"porkchop", EM2005, "--launch", "2005-04-30:2005-10-07:4", "--arrival",
                                 "2005-11-16:2006-12-21:4", "--ridge", "5", "--csv", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto table = rows_of(r.out);
    int flagged = 0, checked = 0;
    for (std::size_t k = 1; k < table.size(); ++k) {
        // Rows without a transfer are not skipped here: the angle depends on the two dates alone,
        // so the flag must be right for them too.
        const Row& f = table[k];
        double r1[3], r2[3];
        // The positions are taken at the dates printed in the row, with body 3 at launch and body
        // 4 at arrival, as in the data file's Earth to Mars case.
        zelk::PLPOS(r1, number(f[LAUNCH_JD]), 3);
        zelk::PLPOS(r2, number(f[ARRIVAL_JD]), 4);
        const double c = (r1[0] * r2[0] + r1[1] * r2[1] + r1[2] * r2[2]) /
                         std::sqrt((r1[0] * r1[0] + r1[1] * r1[1] + r1[2] * r1[2]) *
                                   (r2[0] * r2[0] + r2[1] * r2[1] + r2[2] * r2[2]));
        // Rounding can carry the cosine of nearly opposite directions just past -1, where acos
        // gives NaN; the clamp prevents that.
        const double theta = std::acos(std::clamp(c, -1.0, 1.0)) * zelk::RADDEG;
        // This close to the edge, rounding in either computation could decide the flag, so such a
        // row proves nothing and is left out of both counts.
        if (std::fabs(theta - 175.0) < 1e-6) continue;
        EXPECT_EQ(f[NEAR_180], theta >= 175.0 ? "1" : "0") << "row " << k << ", angle " << theta;
        flagged += f[NEAR_180] == "1";
        ++checked;
    }
    // Both floors keep the test from passing on a grid that never comes near the ridge or a table
    // that is nearly empty.
    EXPECT_GT(flagged, 20);
    EXPECT_GT(checked, 1000);
}

TEST(PorkchopAtlasCommand, PlotsOfTheEnvelopeAndOfOneLayer) {
    ScratchDir dir;
    for (const std::string name : {"envelope.svg", "layer.png", "layer.svg"}) {
        SCOPED_TRACE(name);
        const auto out = dir.path() / name;
        std::vector<std::string> args = {"porkchop",  EV2005,
                                         "--revs",    "1",
                                         "--launch",  "2005-09-01:2006-01-31:10",
                                         "--arrival", "2006-01-01:2007-06-30:10",
                                         "--max-c3",  "30",
                                         "--plot",    out.string()};
        // Layer 1:2 exists only because the command asks for one revolution. Without --layer the
        // plot is the envelope over the layers.
        if (name.rfind("layer", 0) == 0) args.insert(args.end(), {"--layer", "1:2"});
        const auto r = run_zelk("", args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string picture = slurp(out);
        if (name.ends_with(".png")) {
            EXPECT_EQ(picture.substr(1, 3), "PNG");
        } else {
            EXPECT_NE(picture.find("<svg"), std::string::npos);
            // The closing tag shows that the drawing was written to its end.
            EXPECT_NE(picture.find("</svg>"), std::string::npos);
        }
    }
}

TEST(PorkchopAtlasCommand, WithoutLayersOrConstraintsTodaysTableAndPlotStayAsTheyAre) {
    ScratchDir dir;
    // Steps of 3 days from 1 July reach 29 September after 90 days; the next would pass the end of
    // the range. That is why the period checked at the end stops a day before 30 September.
    const std::vector<std::string> range = {"--launch", "2005-07-01:2005-09-30:3", "--arrival",
                                            "2006-01-01:2006-10-31:5"};
    // Each tag has its own pair of files, so the runs can be compared afterwards. A lambda that
    // returns a value cannot use ASSERT, hence EXPECT for the status.
    auto run = [&](const std::string& tag, std::vector<std::string> extra) {
        std::vector<std::string> args = {"porkchop", EM2005,
                                         "--csv",    (dir.path() / (tag + ".csv")).string(),
                                         "--plot",   (dir.path() / (tag + ".png")).string()};
        args.insert(args.end(), range.begin(), range.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = run_zelk("", args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    };
    run("today", {});
    // Zero revolutions leaves layer 0:0 alone, which is the plain scan, so asking for it must not
    // switch to the atlas table.
    run("revs0", {"--revs", "0"});
    // The period and its objective add a file and a line of summary; they must not reach the table
    // or the plot.
    const auto with_period = run("period", {"--period", (dir.path() / "p.csv").string(), "--objective", "total"});
    const std::string today = slurp(dir.path() / "today.csv");
    EXPECT_EQ(zelk::test::RunResult::split(today)[0], zelk::porkchop_csv_header());
    for (const char* tag : {"revs0", "period"}) {
        SCOPED_TRACE(tag);
        // Byte for byte. Testing the result of == keeps a failure from printing two whole files,
        // and the PNG in the next line could not be printed usefully at all.
        EXPECT_TRUE(slurp(dir.path() / (std::string(tag) + ".csv")) == today);
        EXPECT_TRUE(slurp(dir.path() / (std::string(tag) + ".png")) == slurp(dir.path() / "today.png"));
    }
    // The period of a plain scan: every transfer is feasible.
    EXPECT_NE(with_period.out.find(" Launch period (least total V-infinity): first feasible launch "
                                   "2005-07-01T00:00:00, last 2005-09-29T00:00:00\n"),
              std::string::npos)
        << with_period.out;
}

#ifdef ZELK_HAVE_JSON
TEST(PorkchopAtlasCommand, JsonOnStandardOutputIsTheWholeOutput) {
    const auto r = run_zelk("", {"porkchop", EM2005, "--launch", "2005-07-01:2005-09-30:10", "--arrival",
                                 "2006-01-01:2006-10-31:10", "--revs", "1", "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);  // throws if anything else is there
    // One revolution gives 0:0, 1:1 and 1:2.
    EXPECT_EQ(doc["layers"].size(), 3u);
    EXPECT_EQ(doc["revs"], 1);
    // No --ridge was given, so the JSON must name the default that was used.
    EXPECT_EQ(doc["ridge_deg"], zelk::ATLAS_DEFAULT_RIDGE_DEG);
}
#endif

TEST(PorkchopAtlasCommand, BadValuesAreRefusedBeforeAnyWork) {
    // The counts in the two size messages can be worked out. For --html, 365 launch dates times
    // 731 half-day arrivals is 266815 cells, and 5 layers make 1334075. For the last case, 3651
    // times 366 is 1336266 cells, and 20 revolutions give 1 + 2 x 20 = 41 layers, about 54.8
    // million.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--max-c3", "-1"}, "--max-c3 '-1': a launch C3 cap (km^2/s^2) must be a finite number, 0 or more"},
        {{"--max-arrival-vinf", "-0.5"}, "--max-arrival-vinf '-0.5'"},
        {{"--dla", "10:-10"}, "--dla '10:-10': MIN is above MAX"},
        {{"--dla", "-95:0"}, "--dla '-95:0': a declination lies between -90 and 90 degrees"},
        {{"--dla", "5"}, "--dla '5': expected MIN:MAX"},
        {{"--tof", "300:100"}, "--tof '300:100': MIN is above MAX"},
        {{"--tof", "-5:10"}, "--tof '-5:10': a time of flight is 0 days or more"},
        {{"--revs", "21"}, "--revs '21' is not a number of revolutions from 0 to 20"},
        {{"--revs", "two"}, "--revs 'two' is not a number of revolutions from 0 to 20"},
        {{"--revs", "2", "--layer", "3:1"},
         "--layer 3:1 is not computed: the layers of this scan are 0:0, 1:1, 1:2, "
         "2:1, 2:2"},
        {{"--layer", "1:1"}, "--layer 1:1 is not computed"},
        {{"--layer", "0:2"}, "--layer '0:2': the layers are 0:0 and K:1, K:2 for K >= 1"},
        {{"--ridge", "91"}, "--ridge '91': the ridge is 0 to 90 degrees wide"},
        {{"--objective", "cheapest"}, "--objective 'cheapest': expected launch, arrival or total"},
        {{"--revs", "2", "--launch", "2005-01-01:2005-12-31:1", "--arrival", "2005-06-01:2006-06-01:0.5", "--html",
          "page.html"},
         "--html: 266815 cells x 5 layers is more than an HTML porkchop holds (1000000; use larger steps, shorter "
         "ranges or fewer --revs)"},
        {{"--json", "-", "--period", "-"}, "only one of the CSV table, --period and --json can go to standard output"},
        {{"--revs", "20", "--launch", "2005-01-01:2006-01-01:0.1", "--arrival", "2006-01-01:2007-01-01:1"},
         "1336266 cells x 41 layers is more than the limit of 25000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ScratchDir dir;
        // Both output files are named in the scratch directory so that work begun too early would
        // leave a trace there. The first four words are the command, the data file and --csv with
        // its path; they are what remains when a case brings its own --period.
        std::vector<std::string> args = {
            "porkchop", EV2005, "--csv", (dir.path() / "a.csv").string(), "--period", (dir.path() / "p.csv").string()};
        // The refused standard output case has its own --period.
        if (std::find(c.args.begin(), c.args.end(), "--period") != c.args.end()) args.resize(4);
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run_zelk("", args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err_lines().size(), 1u) << r.err;
        // Searched for, not compared whole, because some of the cases give only the start of the
        // message.
        EXPECT_NE(r.err.find("zelk porkchop: " + c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // Not even an empty output file may be left by a refused command.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

}  // namespace
