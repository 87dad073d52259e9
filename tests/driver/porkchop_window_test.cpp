// A window study from the command line: porkchops named by their bodies
// (no data file), the date search held to the constraints, and launch
// periods that say where the grid cuts them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#ifdef ZELK_HAVE_JSON
#include <nlohmann/json.hpp>
#endif

#include "support/run.hpp"

using zelk::test::example;
using zelk::test::run_zelk;
using zelk::test::ScratchDir;
using zelk::test::slurp;

namespace {

// Runs the built zelk program and checks its porkchop command by exit status, messages and output
// files. One group scans the same grid twice, once from a data file and once from bodies named on
// the command line, and compares the results; another feeds it bad or missing options. The
// remaining tests need ZELK_HAVE_JSON: they go through summary_of, which runs the command in a
// scratch directory and returns the parsed JSON summary. From that summary they check the date
// search against the constraints and the grid's best cell, and the launch period against the
// grid's edges.
const std::string kMars2028 = "&INPUTS IP=3,4, LDATE=12,1,2028,0,0,0, ADATE=8,15,2029,0,0,0, NREV=0, IOPT=1 &END\n";

// The JSON summary without its data_file line, the one field a scan named by
// its bodies has no value for.
std::string without_data_file(const std::string& json) {
    // Lines are matched by the key, not by position, and joined again with one newline each, so a
    // difference in the final line end alone does not show.
    std::string out;
    for (const std::string& line : zelk::test::RunResult::split(json))
        if (line.find("\"data_file\":") == std::string::npos) out += line + "\n";
    return out;
}

// Both commands of a case run in one directory under different tags, so their outputs lie side by
// side: file.csv and bodies.csv, file.period and bodies.period, file.json and bodies.json.
TEST(PorkchopFromTo, GridsEqualTheDataFilesByteForByte) {
    struct Case {
        const char* file;  // under examples/
        const char* from;
        const char* to;
        const char* launch;
        const char* arrival;
        bool constants;  // the example's own j2000data in the working directory
    } cases[] = {
        {"earth_mars_2005.dat", "earth", "Mars", "2005-07-01:2005-10-01:3", "2006-01-01:2006-06-01:5", false},
        {"earth_venus_2005.dat", "EARTH", "2", "2005-09-01:2006-01-31:5", "2006-01-01:2007-01-01:10", false},
        {"new_body/earth_asteroid.dat", "3", "asteroid", "2026-10-01:2027-04-01:10", "2027-06-01:2028-06-01:15", true},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        // The constants go in before either run, so both read the same j2000data. The directory is
        // new for each case, so the other cases never see this file.
        if (c.constants) std::filesystem::copy_file(example("new_body/j2000data"), dir.path() / "j2000data");
        // The same options go to both commands. The dates have to be spelled out because a scan
        // named by its bodies has no data file to supply them.
        const std::vector<std::string> grid = {"--launch", c.launch, "--arrival", c.arrival, "--revs", "1",
                                               "--max-c3", "60"};
        auto file_args = std::vector<std::string>{"porkchop", example(c.file)};
        auto body_args = std::vector<std::string>{"porkchop", "--from", c.from, "--to", c.to};
        // The loop takes pointers so that the options are appended to the two vectors themselves;
        // a loop over values would extend copies.
        for (auto* args : {&file_args, &body_args}) args->insert(args->end(), grid.begin(), grid.end());
        // The tag makes relative names, which land in the scratch directory because the command is
        // run there.
        const auto outputs = [&](const std::string& tag) {
            return std::vector<std::string>{"--csv",  tag + ".csv", "--period", tag + ".period",
                                            "--json", tag + ".json"};
        };
        for (const auto& o : outputs("file")) file_args.push_back(o);
        for (const auto& o : outputs("bodies")) body_args.push_back(o);
        const auto a = run_zelk("", file_args, dir.path());
        const auto b = run_zelk("", body_args, dir.path());
        // A failed run ends the whole test here, before its missing files could be compared; the
        // message carries the program's own standard error.
        ASSERT_EQ(a.status, 0) << c.file << ": " << a.err;
        ASSERT_EQ(b.status, 0) << c.from << " " << c.to << ": " << b.err;
        EXPECT_EQ(slurp(dir.path() / "file.csv"), slurp(dir.path() / "bodies.csv")) << c.file;
        EXPECT_EQ(slurp(dir.path() / "file.period"), slurp(dir.path() / "bodies.period")) << c.file;
        // The JSON comparison is made only where the first run left a JSON file, so the CSV and
        // period checks still count without one.
        if (std::filesystem::exists(dir.path() / "file.json")) {
            EXPECT_EQ(without_data_file(slurp(dir.path() / "file.json")),
                      without_data_file(slurp(dir.path() / "bodies.json")))
                << c.file;
        }
        // Two empty files would pass the equality checks above; the size floor shows that a real
        // table was compared.
        EXPECT_GT(slurp(dir.path() / "file.csv").size(), 1000u);
    }
}

TEST(PorkchopFromTo, BadBodiesAndMissingOptionsAreOneLine) {
    // These dates are well formed, so the fault in each row lies in the options placed before
    // them. No step is given here.
    const std::vector<std::string> grid = {"--launch", "2005-07-01:2005-07-05", "--arrival", "2006-01-01:2006-01-05"};
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--from", "earth", "--to", "vulcan"}, "--to 'vulcan': no planet of the table has that name (Mercury, "},
        {{"--from", "13", "--to", "mars"}, "--from '13' is not a body number of the table (1 to 12)"},
        {{"--from", "earth", "--to", "11"}, "--to '11': body 11 is not in the table"},
        {{"--from", "earth", "--to", "mars", "--ephemeris", "mean", "--nrev", "x"}, "--nrev 'x' is not"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"porkchop"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), grid.begin(), grid.end());
        const auto r = run_zelk("", args);
        EXPECT_EQ(r.status, 2) << c.message;
        // One line exactly: neither a usage text nor a second complaint may follow. It is an
        // ASSERT, so a longer output stops the test and is printed whole.
        ASSERT_EQ(r.err_lines().size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Only --launch is given, so the message must name the option that is missing, --arrival.
    const auto no_dates = run_zelk("", {"porkchop", "--from", "earth", "--to", "mars", "--launch", "2005-07-01:2005-07-05"});
    EXPECT_EQ(no_dates.status, 2);
    EXPECT_NE(no_dates.err.find("--arrival START:END:STEP is needed with --from and --to"), std::string::npos)
        << no_dates.err;
    const auto both = run_zelk("", {"porkchop", example("earth_mars_2005.dat"), "--from", "earth", "--to", "mars"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--from and --to replace the data file"), std::string::npos) << both.err;
}

#ifdef ZELK_HAVE_JSON

// Appends its own output names, s.json and g.csv, so a second call in the same directory
// overwrites the first summary. EXPECT is used because ASSERT returns without a value and cannot
// stand in a function that returns one. If the run fails and leaves no valid JSON, parse throws,
// which gtest reports as a failure of the test.
nlohmann::json summary_of(const std::vector<std::string>& args, const ScratchDir& dir, std::string* err = nullptr) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--json", "s.json", "--csv", "g.csv"});
    const auto r = run_zelk("", a, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    if (err) *err = r.err;
    return nlohmann::json::parse(slurp(dir.path() / "s.json"));
}

// The constrained search, on several windows and ephemerides: feasible and
// no worse than the best feasible cell of its grid.
TEST(PorkchopDateSearch, KeepsToTheConstraintsAndBeatsTheBestFeasibleCell) {
    struct Case {
        std::vector<std::string> args;
        const char* objective;  // the search's and the summary's best
        const char* objective_key;
        double at_most;  // the search's objective must not exceed this either (0: no bound)
    } cases[] = {
        // The case: from the grid's best cell, at or below its 9.000.
        {{"--from", "earth", "--to", "mars", "--ephemeris", "erfa", "--launch", "2028-08-01:2029-03-01:1", "--arrival",
          "2029-02-01:2030-09-01:2"},
         "launch", "launch_c3_km2s2", 9.0005},
        {{"--from", "earth", "--to", "mars", "--launch", "2028-08-01:2029-03-01:1", "--arrival",
          "2029-02-01:2030-09-01:2", "--max-c3", "20", "--dla", "-28.5:28.5"},
         "launch", "launch_c3_km2s2", 0},
        {{"--from", "earth", "--to", "mars", "--ephemeris", "erfa", "--launch", "2028-08-01:2029-03-01:1", "--arrival",
          "2029-02-01:2030-09-01:2", "--max-c3", "20", "--dla", "-28.5:28.5"},
         "launch", "launch_c3_km2s2", 0},
        {{"--from", "earth", "--to", "venus", "--revs", "1", "--launch", "2029-09-01:2029-12-31:2", "--arrival",
          "2029-11-01:2030-08-01:3", "--max-c3", "20", "--dla", "-28.5:28.5", "--tof", "80:200"},
         "total", "total_vinf_kms", 0},
        {{"--from", "earth", "--to", "venus", "--ephemeris", "erfa", "--launch", "2029-09-01:2029-12-31:2",
          "--arrival", "2029-11-01:2030-08-01:3", "--max-arrival-vinf", "4"},
         "arrival", "arrival_vinf_kms", 0},
        {{example("earth_mars_2005.dat"), "--launch", "2005-07-01:2005-10-01:2", "--arrival",
          "2006-01-01:2006-06-01:3", "--dla", "-10:10"},
         "launch", "launch_c3_km2s2", 0},
        {{example("earth_jupiter_2026.dat"), "--ephemeris", "erfa", "--launch", "2026-09-01:2027-01-31:2",
          "--arrival", "2028-06-01:2031-06-01:8", "--max-c3", "95", "--tof", "700:1000"},
         "launch", "launch_c3_km2s2", 0},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        std::vector<std::string> args = {"porkchop"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The grid's best cell and the date search get the same objective; otherwise the two
        // numbers compared below would measure different things.
        args.insert(args.end(), {"--objective", c.objective, "--optimise", c.objective});
        const nlohmann::json s = summary_of(args, dir);
        const auto& best = s["best"];
        const auto& o = s["date_search_optimum"];
        // Both must be present before their numbers are read, since get<double> on a null value
        // throws.
        ASSERT_FALSE(best.is_null()) << s.dump();
        ASSERT_FALSE(o.is_null()) << s.dump();
        EXPECT_TRUE(o["feasible"].get<bool>()) << o.dump();
        const double f = o[c.objective_key].get<double>(), cell = best[c.objective_key].get<double>();
        EXPECT_LE(f, cell) << o.dump();
        // The bound in the first row, 9.0005, is the 9.000 of its comment plus half a unit of the
        // third decimal. The rows with 0 skip this check and rely on the grid cell alone.
        if (c.at_most > 0) {
            EXPECT_LE(f, c.at_most) << o.dump();
        }
        // The limits are read back from the summary, and null stands for one that was not given.
        // The Venus row with --tof 80:200 is thus held to C3, declination and flight time, but not
        // to arrival speed. The summary is const, so operator[] adds nothing: each key read here
        // has to exist, even when its value is null.
        const auto& k = s["constraints"];
        const double tof = o["tof_days"].get<double>();
        if (!k["max_c3_km2s2"].is_null()) {
            EXPECT_LE(o["launch_c3_km2s2"].get<double>(), k["max_c3_km2s2"].get<double>());
        }
        if (!k["dla_j2000_deg"].is_null()) {
            EXPECT_GE(o["launch_dla_j2000_deg"].get<double>(), k["dla_j2000_deg"]["min"].get<double>());
            EXPECT_LE(o["launch_dla_j2000_deg"].get<double>(), k["dla_j2000_deg"]["max"].get<double>());
        }
        if (!k["max_arrival_vinf_kms"].is_null()) {
            EXPECT_LE(o["arrival_vinf_kms"].get<double>(), k["max_arrival_vinf_kms"].get<double>());
        }
        if (!k["tof_days"].is_null()) {
            EXPECT_GE(tof, k["tof_days"]["min"].get<double>());
            EXPECT_LE(tof, k["tof_days"]["max"].get<double>());
        }
        // Among the grid's dates.
        const auto& g = s["grid"];
        // The optimum may lie between two grid dates, but not before the first or after the last;
        // without this a search could win by leaving the window.
        const double l = o["launch"]["jd"].get<double>(), a = o["arrival"]["jd"].get<double>();
        EXPECT_GE(l, g["launch"]["first"]["jd"].get<double>());
        EXPECT_LE(l, g["launch"]["last"]["jd"].get<double>());
        EXPECT_GE(a, g["arrival"]["first"]["jd"].get<double>());
        EXPECT_LE(a, g["arrival"]["last"]["jd"].get<double>());
        // The optimum carries the fields of a cell.
        for (const char* key : {"launch", "arrival", "revs", "branch", "transfer_type", "launch_rla_b1950_deg",
                                "launch_dla_b1950_deg", "launch_rla_j2000_deg", "arrival_vinf_kms", "near_180"})
            EXPECT_TRUE(o.contains(key)) << key;
        std::printf("search %s: optimum %s %.6f (grid cell %.6f), %d evaluations%s\n", c.args[1].c_str(),
                    c.objective_key, f, cell, o["evaluations"].get<int>(), o["grid_cell"].get<bool>() ? ", the cell" : "");
    }
}

TEST(PorkchopDateSearch, NoFeasibleCellSaysSo) {
    ScratchDir dir;
    std::string err;
    // A C3 limit of 1 leaves no feasible cell, so best is null, while the search still reports a
    // result marked infeasible. --optimise has no value here: the next word is the --json that
    // summary_of appends.
    const nlohmann::json s = summary_of({"porkchop", "--from", "earth", "--to", "mars", "--launch",
                                         "2028-08-01:2029-03-01:3", "--arrival", "2029-02-01:2030-09-01:5",
                                         "--max-c3", "1", "--optimise"},
                                        dir, &err);
    EXPECT_TRUE(s["best"].is_null());
    ASSERT_FALSE(s["date_search_optimum"].is_null());
    EXPECT_FALSE(s["date_search_optimum"]["feasible"].get<bool>());
    EXPECT_NE(err.find("zelk porkchop: warning: no cell of the grid meets the constraints"), std::string::npos) << err;
    // Run again without --json, to read the wording of the console summary.
    const auto r = run_zelk("", {"porkchop", "--from", "earth", "--to", "mars", "--launch", "2028-08-01:2029-03-01:3",
                                 "--arrival", "2029-02-01:2030-09-01:5", "--max-c3", "1", "--optimise", "--csv",
                                 "t.csv"},
                            dir.path());
    EXPECT_NE(r.out.find(" Date search optimum (IOPT 1) (infeasible), launch C3 "), std::string::npos) << r.out;
}

// A period inside the grid is not cut; one that runs to the grid's last
// launch date is, and the command says so.
TEST(PorkchopLaunchPeriod, CutByGridBothWays) {
    // Only the launch window changes between rows. The first holds the whole period; ending it on
    // 2029-03-01 instead of 2029-06-01 cuts the end, and starting it on 2028-11-01 instead of
    // 2028-08-01 cuts the start.
    struct Case {
        const char* launch;
        bool start, end;
    } cases[] = {
        {"2028-08-01:2029-06-01:2", false, false},
        {"2028-08-01:2029-03-01:2", false, true},
        {"2028-11-01:2029-06-01:2", true, false},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        std::string err;
        const nlohmann::json s = summary_of({"porkchop", "--from", "earth", "--to", "mars", "--launch", c.launch,
                                             "--arrival", "2029-02-01:2030-12-01:4", "--max-c3", "20", "--dla",
                                             "-28.5:28.5"},
                                            dir, &err);
        const auto& cut = s["launch_period"]["cut_by_grid"];
        EXPECT_EQ(cut["start"].get<bool>(), c.start) << c.launch;
        EXPECT_EQ(cut["end"].get<bool>(), c.end) << c.launch;
        // Comparing two booleans checks both directions: the warning must appear when that side is
        // cut and must be absent when it is not.
        EXPECT_EQ(err.find("the launch period runs to the grid's last launch date") != std::string::npos, c.end) << err;
        EXPECT_EQ(err.find("the launch period runs from the grid's first launch date") != std::string::npos, c.start)
            << err;
    }
}

#endif

}  // namespace
