// zelk mga end to end: the published benchmark vectors through --evaluate,
// the JSON and CSV documents, refused inputs, and short optimisations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mga_cli/refusals.hpp"
#include "support/run.hpp"

namespace {

using nlohmann::json;
using zelk::test::run_zelk;
using zelk::test::ScratchDir;
using zelk::test::slurp;

// The published best vectors of ESA's GTOP database and the values an
// independent implementation of its definitions gives at them.
struct Published {
    const char* problem;
    // Kept as text because it is passed unchanged to --evaluate; numbers() turns it into doubles
    // where a test needs them.
    const char* vector;
    double value;        // km/s
    // This is value rounded to six decimals, for example 4.930728458 becomes 4.930728.
    const char* report;  // the objective as the report prints it
    // The expected number of events; there is one leg fewer.
    std::size_t bodies;
};

// Cassini1 has to stay first, since later tests take its vector as kPublished[0].
const Published kPublished[] = {
    {"cassini1", "-789.8117,158.302027105278,449.385873819743,54.7489684339665,1024.36205846918,4552.30796805542",
     4.930728458, "4.930728 km/s", 6},
    {"messenger",
     "1171.64503236,1.40899421278,0.37992647165,0.498004040298,399.999999715,178.372255301,299.223139512,"
     "180.510754824,0.234594654679,0.0964769387134,0.829948744508,0.317174785637,1.80629232251,3.04129845698,"
     "1.10000000891,1.35077257078,1.09554368115,1.34317576594",
     8.630833489, "8.630833 km/s", 5},
    {"cassini2",
     "-779.046753814506,3.25911446832345,0.525976214695235,0.38086496458657,167.378952534645,424.028254165204,"
     "53.2897409769205,589.766954923325,2200,0.769483451363201,0.513289529822621,0.0274175362264024,"
     "0.263985256705873,0.599984695281461,1.34877968657176,1.05,1.30730278372017,69.8090142993495,"
     "-1.5937371121191,-1.95952512232447,-1.55498859283059,-1.5134625299674",
     8.385154773, "8.385155 km/s", 6},
};

// Reads a comma-separated list with std::stod, which throws if a piece does not begin with a
// number.
std::vector<double> numbers(const std::string& text) {
    std::vector<double> v;
    for (const std::string& s : zelk::test::split(text, ',')) v.push_back(std::stod(s));
    return v;
}

// Each vector goes through the whole program once. The report is checked as printed text, and the
// JSON document as numbers.
TEST(MgaCli, PublishedVectorsGiveThePublishedValuesInReportAndJson) {
    for (const Published& p : kPublished) {
        // Names the problem in any failure message below, which would otherwise not tell which
        // pass of the loop failed.
        SCOPED_TRACE(p.problem);
        ScratchDir dir;
        const auto path = (dir.path() / "t.json").string();
        const auto r = run_zelk("", {"mga", "--problem", p.problem, "--evaluate", p.vector, "--json", path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Objective (dv): " + std::string(p.report)), std::string::npos) << r.out;
        const json doc = json::parse(slurp(path));
        EXPECT_NEAR(doc["objective_kms"].get<double>(), p.value, 1e-7 * p.value);
        // The comparison is exact, so the JSON must carry enough digits for each component to read
        // back as the same double.
        EXPECT_EQ(doc["decision_vector"].get<std::vector<double>>(), numbers(p.vector));
        EXPECT_TRUE(doc["feasible"].get<bool>());
        EXPECT_EQ(doc["events"].size(), p.bodies);
        EXPECT_EQ(doc["legs"].size(), p.bodies - 1);
        // A run with --evaluate does no search, so the document holds null here in place of the
        // optimiser's figures.
        EXPECT_TRUE(doc["optimiser"].is_null());
        EXPECT_EQ(doc["ephemeris"]["name"], "gtop");
        EXPECT_EQ(doc["problem"]["name"], p.problem);
        // The totals add up to the objective, which is the total delta-v.
        const json& t = doc["totals"];
        const double sum = t["launch_dv_kms"].get<double>() + t["flyby_dv_kms"].get<double>() +
                           t["dsm_dv_kms"].get<double>() + t["arrival_dv_kms"].get<double>() +
                           t["penalty_kms"].get<double>();
        EXPECT_NEAR(sum, doc["objective_kms"].get<double>(), 1e-9);
    }
}

// One run writes both documents. The JSON is checked against the decision vector, and the CSV rows
// are then checked against the JSON.
TEST(MgaCli, EventsAndLegsOfCassini1) {
    ScratchDir dir;
    const auto json_path = (dir.path() / "c1.json").string(), csv_path = (dir.path() / "c1.csv").string();
    const auto r = run_zelk("", {"mga", "--problem", "cassini1", "--evaluate", kPublished[0].vector, "--json",
                                 json_path, "--csv", csv_path});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(slurp(json_path));
    const std::vector<std::string> names = {"Earth", "Venus", "Venus", "Earth", "Jupiter", "Saturn"};
    const std::vector<double> x = numbers(kPublished[0].vector);
    // The running date of the current event. It starts at -789.8117, and the first leg of
    // 158.302027 days brings it to about -631.509673 at the first Venus.
    double mjd = x[0];
    for (std::size_t k = 0; k < names.size(); ++k) {
        const json& e = doc["events"][k];
        EXPECT_EQ(e["name"], names[k]);
        EXPECT_EQ(e["kind"], k == 0 ? "departure" : k + 1 == names.size() ? "arrival" : "flyby");
        // The event dates are the launch date plus the legs' times of flight.
        EXPECT_NEAR(e["mjd2000"].get<double>(), mjd, 1e-9);
        // The last event has no leg after it. Entry 0 of the vector is the launch date, so leg k
        // takes its time of flight from x[k + 1].
        if (k + 1 < names.size()) {
            EXPECT_NEAR(doc["legs"][k]["tof_days"].get<double>(), x[k + 1], 1e-9);
            mjd += x[k + 1];
        }
    }
    // -789.8117 is 790 days before 2000-01-01 plus 0.1883 of a day. That fraction is 16269.12 s,
    // or 04:31:09 once the part of a second is dropped.
    EXPECT_EQ(doc["events"][0]["date_utc"], "1997-11-02T04:31:09");
    // At a powered flyby the periapsis altitude is the radius less the body's.
    const json& earth = doc["events"][3];
    // Radius less altitude leaves the Earth's own radius, asked for here only to within 1 km.
    EXPECT_NEAR(earth["periapsis_radius_km"].get<double>() - earth["periapsis_altitude_km"].get<double>(), 6378.0, 1.0);

    const auto rows = zelk::test::RunResult::split(slurp(csv_path));
    // One header line and six events.
    ASSERT_EQ(rows.size(), 7u);
    const auto header = zelk::test::split(rows[0], ',');
    EXPECT_EQ(header[0], "event");
    for (std::size_t k = 1; k < rows.size(); ++k) {
        const auto f = zelk::test::split(rows[k], ',');
        // Stops the test before a short row is indexed. The columns are read by position, 2 for
        // the name and 10 for the delta-v, so a column added ahead of either moves these indices.
        ASSERT_EQ(f.size(), header.size()) << rows[k];
        EXPECT_EQ(f[2], names[k - 1]);
        EXPECT_NEAR(std::stod(f[10]), doc["events"][k - 1]["dv_kms"].get<double>(), 1e-12);
    }
    // The report names each file it wrote.
    EXPECT_NE(r.out.find("CSV of the events: " + csv_path), std::string::npos);
}

TEST(MgaCli, JsonOnStandardOutputReplacesTheReport) {
    // The whole of standard output is given to the parser, which throws on text before or after
    // the document. A stray line of the report would therefore fail the test.
    const auto r = run_zelk("", {"mga", "--problem", "cassini1", "--evaluate", kPublished[0].vector, "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    EXPECT_NEAR(doc["objective_kms"].get<double>(), 4.930728458, 1e-6);
}

TEST(MgaCli, BadInputsAreRefusedWithOneLine) {
    // This vector is accepted by itself, so the case that uses it can be refused only for the
    // --seed beside it.
    const std::string c1 = kPublished[0].vector;
    // Each case pairs a command line with a piece of the expected message. Positions in a vector
    // count from 0: in the out-of-bounds case x[3] is the fourth number, 500, which is T3 with its
    // range of 30 to 400. Where two faults meet, the text fixes which one is reported: --objective
    // fuel with a preset is refused for its value, while --objective tof is refused for the
    // combination.
    const std::vector<zelk::test::Refusal> cases = {
        {{"mga"}, "no problem given"},
        {{"mga", "--problem", "juno"}, "juno"},
        {{"mga", "--problem", "cassini1", "--sequence", "earth,mars"}, "only one of"},
        {{"mga", "--problem", "cassini1", "--evaluate", "1,2,3"}, "--evaluate: 3 values given, but the problem has 6"},
        {{"mga", "--problem", "cassini1", "--evaluate", "-789.8,158.3,449.4,500,1024.4,4552.3"},
         "x[3] (T3) = 500 is outside its bounds [30, 400]"},
        {{"mga", "--problem", "cassini1", "--evaluate", "-789.8,158.3,abc,54.7,1024.4,4552.3"}, "x[2]"},
        {{"mga", "--problem", "cassini1", "--launch", "2000-01-01:2001-01-01"}, "--launch applies to --sequence"},
        {{"mga", "--sequence", "earth,vulcan,jupiter", "--launch", "2000-01-01:2001-01-01", "--tof", "100:200,300:900"},
         "vulcan"},
        {{"mga", "--sequence", "earth", "--launch", "2000-01-01:2001-01-01"}, "at least two bodies"},
        {{"mga", "--sequence", "earth,mars", "--launch", "2000-01-01:2001-01-01", "--tof", "100:300,200:400"},
         "--tof has 2 times of flight, but the sequence has 1 legs"},
        {{"mga", "--sequence", "earth,mars", "--tof", "100:300"}, "--sequence needs --launch"},
        {{"mga", "--sequence", "earth,mars", "--launch", "2001-01-01:2000-01-01", "--tof", "100:300"}, "END"},
        {{"mga", "--sequence", "earth,mars", "--launch", "2000-01-01:2001-01-01", "--tof", "300:100"},
         "--tof '300:100': A must be less than B"},
        {{"mga", "--sequence", "earth,mars", "--launch", "2000-01-01:2001-01-01", "--tof", "100:300", "--legs", "2dsm"},
         "--legs '2dsm'"},
        {{"mga", "--sequence", "earth,mars", "--launch", "2000-01-01:2001-01-01", "--tof", "100:300", "--arrival-kind",
          "capture"},
         "needs --capture"},
        {{"mga", "--sequence", "earth,mars", "--launch", "2000-01-01:2001-01-01", "--tof", "100:300", "--capture",
          "4000:1.2", "--arrival-kind", "capture"},
         "eccentricity"},
        {{"mga", "--sequence", "earth,mars", "--launch", "2000-01-01:2001-01-01", "--tof", "100:300", "--vinf", "1:3"},
         "--vinf applies to --legs 1dsm"},
        {{"mga", "--problem", "cassini1", "--threads", "0"}, "--threads '0'"},
        {{"mga", "--problem", "cassini1", "--time-limit", "-1"}, "--time-limit '-1'"},
        {{"mga", "--problem", "cassini1", "--evaluations", "many"}, "--evaluations 'many'"},
        {{"mga", "--problem", "cassini1", "--seed", "-3"}, "--seed '-3'"},
        {{"mga", "--problem", "cassini1", "--evaluate", c1, "--seed", "3"}, "--evaluate evaluates one vector"},
        {{"mga", "--problem", "cassini1", "--objective", "tof"}, "--objective applies to --sequence"},
        {{"mga", "--problem", "cassini1", "--objective", "fuel"}, "--objective 'fuel'"},
        {{"mga", "--problem", "cassini1", "--frobnicate", "1"}, "unknown option '--frobnicate'"},
        {{"mga", "--problem"}, "--problem needs a value"},
    };
    zelk::test::expect_refusals(cases, true);
}

TEST(MgaCli, ProblemFileIsReadAndItsFaultsNamed) {
    ScratchDir dir;
    // Unlike a full description of Cassini1, this file leaves out mu_sun, min_altitude and
    // penalty, so the program has to fill them in.
    const auto good = dir.write("c1.txt",
                                "name = my cassini\n"
                                "sequence = earth, venus, venus, earth, jupiter, saturn\n"
                                "legs = mga\nephemeris = gtop\nt0 = -1000 : 0\n"
                                "tof = 30:400, 100:470, 30:400, 400:2000, 1000:6000\n"
                                "arrival = capture\ncapture_rp = 108950\ncapture_e = 0.98\n");
    const auto r =
        run_zelk("", {"mga", "--problem-file", good.string(), "--evaluate", kPublished[0].vector, "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["problem"]["name"], "my cassini");
    EXPECT_EQ(doc["events"].size(), 6u);
    // The body table's constants, not the benchmark's: near its value only.
    EXPECT_NEAR(doc["objective_kms"].get<double>(), 4.93, 0.5);

    // The vector 1,150 used with this file lies within its bounds of 0:10 and 100:200, so the
    // unknown body is the only fault to report.
    const auto bad = dir.write("bad.txt", "sequence = earth, vulcan\nt0 = 0:10\ntof = 100:200\n");
    const auto b = run_zelk("", {"mga", "--problem-file", bad.string(), "--evaluate", "1,150"});
    // Exit status 2 is the one for refused input.
    EXPECT_EQ(b.status, 2);
    // The message starts with the path as it was given on the command line, followed by the number
    // of the faulty line.
    EXPECT_NE(b.err.find(bad.string() + ":1:"), std::string::npos) << b.err;
    EXPECT_EQ(b.err_lines().size(), 1u) << b.err;
    // The file cannot be an output.
    const auto same = run_zelk(
        "", {"mga", "--problem-file", good.string(), "--evaluate", kPublished[0].vector, "--csv", good.string()});
    EXPECT_EQ(same.status, 2) << same.err;
}

// The same grid is computed with one thread and with three, and the files are compared. The cells
// of the first file are then checked against their own dates, and a few of them are evaluated
// again by separate runs.
TEST(MgaCli, FlybyAtlasCellsAreTheirOwnVectorsAndIndependentOfThreads) {
    ScratchDir dir;
    const auto one = (dir.path() / "one.csv").string(), three = (dir.path() / "three.csv").string();
    // The two command lines differ only in the CSV path and the number of threads, so any
    // difference between the files comes from the threads.
    auto args = [](const std::string& csv, const char* threads) {
        return std::vector<std::string>{"mga",
                                        "--sequence",
                                        "earth,venus,earth,jupiter",
                                        "--launch",
                                        "2020-01-01:2020-12-31:90",
                                        "--arrival",
                                        "2022-06-01:2025-06-01:250",
                                        "--tof",
                                        "60:400,60:500,300:1400",
                                        "--arrival-kind",
                                        "flyby",
                                        "--atlas",
                                        "--csv",
                                        csv,
                                        "--threads",
                                        threads};
    };
    const auto r = run_zelk("", args(one, "1"));
    // Status 2 also stands for other refusals, so the message is checked too; a mistake in the
    // arguments must fail and not skip.
    if (r.status == 2 && r.err.find("needs NLopt") != std::string::npos) GTEST_SKIP() << "built without NLopt";
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(run_zelk("", args(three, "3")).status, 0);
    // The files must agree byte for byte, which covers the order of the rows as well as the
    // numbers.
    EXPECT_EQ(slurp(one), slurp(three));
    // The third part of each range is a step in days. The launch range spans 365 days, giving
    // offsets 0, 90, 180, 270 and 360; the arrival range spans 1096 days, giving 0, 250, 500, 750
    // and 1000.
    EXPECT_NE(r.out.find("5 launch x 5 arrival dates"), std::string::npos) << r.out;

    const auto rows = zelk::test::RunResult::split(slurp(one));
    // The header and 5 x 5 = 25 cells.
    ASSERT_EQ(rows.size(), 26u);
    const auto header = zelk::test::split(rows[0], ',');
    ASSERT_EQ(header.size(), 13u);  // dates, tof, objective, feasible, 2 flybys, 4 variables
    int checked = 0;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        const auto f = zelk::test::split(rows[k], ',');
        ASSERT_EQ(f.size(), header.size()) << rows[k];
        // Column 6 is the feasible flag; cells without a feasible trajectory are left out of the
        // checks below.
        if (f[6] != "1") continue;
        // The vector launches on the cell's date and arrives on its arrival date ...
        const double t0 = std::stod(f[9]), tof = std::stod(f[10]) + std::stod(f[11]) + std::stod(f[12]);
        // The launch date is copied from the cell, so it must be equal. The arrival date is a sum
        // with three times of flight and is compared with a tolerance.
        EXPECT_EQ(t0, std::stod(f[2]));
        EXPECT_NEAR(t0 + tof, std::stod(f[3]), 1e-6);
        // ... and evaluates to the cell's objective.
        if (checked++ < 3) {
            // The fields are joined as text, so the second run gets the very digits that the atlas
            // wrote.
            const std::string x = f[9] + "," + f[10] + "," + f[11] + "," + f[12];
            // Here --launch has no step and there is no --arrival: the run evaluates one vector
            // within the launch window instead of a grid.
            const auto e = run_zelk(
                "", {"mga", "--sequence", "earth,venus,earth,jupiter", "--launch", "2020-01-01:2020-12-31", "--tof",
                     "60:400,60:500,300:1400", "--arrival-kind", "flyby", "--evaluate", x, "--json", "-"});
            ASSERT_EQ(e.status, 0) << e.err;
            EXPECT_NEAR(json::parse(e.out)["objective_kms"].get<double>(), std::stod(f[5]), 1e-9);
        }
    }
    // Keeps the loop from passing with little or nothing to check: at least 11 of the 25 cells
    // must be feasible.
    EXPECT_GT(checked, 10);
}

// The optimiser, or a skip when the program was built without pagmo.
json optimise(const std::vector<std::string>& extra) {
    // The JSON goes to standard output, so the result can be parsed without a scratch file. The
    // caller's options follow these.
    std::vector<std::string> args = {"mga", "--json", "-"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = run_zelk("", args);
    // GTEST_SKIP leaves only the function it stands in, so it cannot end the test from here. A
    // null document tells the caller to skip.
    if (r.status == 2 && r.err.find("needs pagmo") != std::string::npos) return json();
    EXPECT_EQ(r.status, 0) << r.err;
    // A failed run also returns null, but the failure recorded above still counts even if the
    // caller then skips.
    return r.status == 0 ? json::parse(r.out) : json();
}

TEST(MgaCli, ShortOptimisationImprovesOnItsStartAndRepeatsWithItsSeed) {
    // The order matters: the seed's value is at index 5, where it is replaced further down for the
    // run with another seed.
    const std::vector<std::string> args = {"--problem", "cassini1", "--evaluations", "60000",
                                           "--seed",    "11",       "--threads",     "3"};
    const json a = optimise(args);
    if (a.is_null()) GTEST_SKIP() << "built without pagmo";
    const json& o = a["optimiser"];
    EXPECT_EQ(o["seed"], 11u);
    EXPECT_EQ(o["threads"], 3);
    // The number asked for is a lower limit in this check; the run may end somewhat above it.
    EXPECT_GE(o["evaluations"].get<double>(), 60000.0);
    // The result must be strictly better than the best value the search started from, not merely
    // as good.
    EXPECT_LT(a["objective_kms"].get<double>(), o["initial_best"].get<double>());
    // Every component of the result within the bounds.
    const auto x = a["decision_vector"].get<std::vector<double>>();
    const auto lo = a["problem"]["lower"].get<std::vector<double>>(),
               hi = a["problem"]["upper"].get<std::vector<double>>();
    // Fixes the length before the loop uses the same index in all three arrays.
    ASSERT_EQ(x.size(), 6u);
    for (std::size_t k = 0; k < x.size(); ++k) {
        EXPECT_GE(x[k], lo[k]);
        EXPECT_LE(x[k], hi[k]);
    }
    // The same seed and threads: the same run; another seed: another run.
    const json b = optimise(args);
    // Exact equality, although three threads are at work: the order in which they happen to finish
    // must not influence the result.
    EXPECT_EQ(b["decision_vector"], a["decision_vector"]);
    EXPECT_EQ(b["optimiser"]["evaluations"], o["evaluations"]);
    std::vector<std::string> other = args;
    other[5] = "12";
    EXPECT_NE(optimise(other)["decision_vector"], a["decision_vector"]);

    // The reported vector evaluates to the reported objective.
    std::string v;
    // The components are joined with commas, the first without one because v is still empty.
    // dump() writes a double with enough digits to read back the same value, so nothing is lost on
    // the way to --evaluate.
    for (const json& xi : a["decision_vector"]) v += (v.empty() ? "" : ",") + xi.dump();
    const auto r = run_zelk("", {"mga", "--problem", "cassini1", "--evaluate", v, "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared without a tolerance: the search and a single evaluation must give the same
    // objective for the same vector.
    EXPECT_EQ(json::parse(r.out)["objective_kms"], a["objective_kms"]);
}

// A sequence given by options, not a preset, with one deep-space manoeuvre in each leg. The checks
// are that the options reach the problem and that the result keeps to them; no particular
// objective value is expected.
TEST(MgaCli, UserSequenceOptimisesWithinItsWindow) {
    const json a = optimise({"--sequence", "earth,venus,mars", "--launch", "2005-01-01:2006-01-01", "--tof",
                             "80:250,100:400", "--legs", "1dsm", "--vinf", "1:4", "--evaluations", "40000", "--seed",
                             "5", "--threads", "2", "--ephemeris", "gtop"});
    if (a.is_null()) GTEST_SKIP() << "built without pagmo";
    const auto x = a["decision_vector"].get<std::vector<double>>();
    // For the three bodies 4 * 3 - 2 = 10.
    ASSERT_EQ(x.size(), 10u);  // 4n - 2
    // The window as days from JD 2451544.5: 2005-01-01 is 1827 and 2006-01-01 is 2192.
    EXPECT_GE(x[0], 2453371.5 - 2451544.5);
    EXPECT_LE(x[0], 2453736.5 - 2451544.5);
    // With 1dsm legs the entry after the launch date is the departure speed, held to the range
    // given with --vinf.
    EXPECT_GE(x[1], 1.0);
    EXPECT_LE(x[1], 4.0);
    EXPECT_EQ(a["problem"]["legs"], "1dsm");
    EXPECT_EQ(a["events"][1]["name"], "Venus");
    EXPECT_TRUE(std::isfinite(a["objective_kms"].get<double>()));
    // Being finite is not enough, as a huge value standing for a failed trajectory would pass that
    // check too.
    EXPECT_LT(a["objective_kms"].get<double>(), 1e9);
}

}  // namespace
