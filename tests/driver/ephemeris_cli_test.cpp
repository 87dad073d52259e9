// --ephemeris end to end through the built program: the report and the
// porkchop with ERFA against the built-in model, by what the model's error
// predicts; a porkchop from a kernel against the ERFA one it was fitted to;
// the provenance; every refusal before any work and the fatal date outside
// a kernel's coverage.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "bodies/ephemeris.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "support/erfa_kernel.hpp"
#include "support/run.hpp"
#include "support/spk_writer.hpp"

using zelk::test::example;
using zelk::test::run_zelk;
using zelk::test::ScratchDir;
using zelk::test::slurp;
using zelk::test::split;

namespace {

const std::string EM1996 = example("earth_mars_1996.dat");
const std::string EM2005 = example("earth_mars_2005.dat");

// The CSV table by column name; an empty field reads as NaN.
std::map<std::string, std::vector<double>> csv_columns(const std::string& text) {
    const auto lines = zelk::test::RunResult::split(text);
    std::map<std::string, std::vector<double>> cols;
    if (lines.empty()) return cols;
    const auto names = split(lines[0], ',');
    for (std::size_t r = 1; r < lines.size(); ++r) {
        const auto f = split(lines[r], ',');
        for (std::size_t c = 0; c < names.size() && c < f.size(); ++c) {
            double v = NAN;
            std::from_chars(f[c].data(), f[c].data() + f[c].size(), v);
            cols[names[c]].push_back(v);
        }
    }
    return cols;
}

double distance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// What the built-in model's error predicts for the launch V-infinity of a
// transfer between the dates: the error of the departure planet's velocity
// plus the change of the transfer's velocity for the errors of both
// positions, about their sum over the time of flight.
double predicted_launch_change(double launch, double arrival) {
    double m0[6], m1[6], e0[6], e1[6];
    zelk::select_ephemeris("mean");
    zelk::PLSTT(m0, launch, 3);
    zelk::PLSTT(m1, arrival, 4);
    zelk::select_ephemeris("erfa");
    zelk::PLSTT(e0, launch, 3);
    zelk::PLSTT(e1, arrival, 4);
    zelk::select_ephemeris("mean");
    return distance(m0 + 3, e0 + 3) + (distance(m0, e0) + distance(m1, e1)) / ((arrival - launch) * 86400.0);
}

std::string erfa_kernel_file(const ScratchDir& dir, const std::string& name, std::vector<int> planets, double first,
                             int days) {
    return dir.write(name, zelk::test::spk_bytes(zelk::test::erfa_kernel(planets, first, days))).string();
}

}  // namespace

#if ZELK_HAVE_ERFA

TEST(EphemerisCli, ReportWithErfaNamesItAndMovesByTheModelError) {
    const auto mean = run_zelk("", {"--batch", EM1996});
    const auto erfa = run_zelk("", {"--batch", "--ephemeris", "erfa", EM1996});
    ASSERT_EQ(erfa.status, 0) << erfa.err;
    EXPECT_EQ(erfa.err, "");
    const auto m = mean.lines(), e = erfa.lines();
    ASSERT_EQ(e.size(), m.size() + 1);
    EXPECT_EQ(e[1], m[1]);  // the title
    EXPECT_EQ(e[2], " Ephemeris: " + zelk::erfa_version() + " (eraPlan94, eraEpv00), dates UTC, read at TDB");
    EXPECT_EQ(e[3], m[2]);
    EXPECT_NE(erfa.out, mean.out);

    // The JSON documents: the mean one as it always was, the ERFA one with
    // its provenance; the optimum moves by what the model error predicts.
    ScratchDir dir;
    const auto jm = dir.path() / "mean.json", je = dir.path() / "erfa.json";
    ASSERT_EQ(run_zelk("", {"--json", jm.string(), EM1996}).status, 0);
    ASSERT_EQ(run_zelk("", {"--ephemeris", "erfa", "--json", je.string(), EM1996}).status, 0);
    const std::string dm = slurp(jm), de = slurp(je);
    EXPECT_EQ(dm.find("\"ephemeris\""), std::string::npos);
    for (const char* want : {"\"ephemeris\": {", "\"name\": \"erfa\"", "\"file\": null", "\"time_scale\": \"UTC\"",
                             "\"time_argument\": \"TDB = UTC + (TAI-UTC) + 32.184 s + (TDB-TT)", "\"planets\": \"1-8\"",
                             "\"jd\": 2086295.0"})
        EXPECT_NE(de.find(want), std::string::npos) << want;
    auto number_after = [](const std::string& doc, const std::string& key, std::size_t from = 0) {
        const auto at = doc.find("\"" + key + "\": ", doc.find(key == "jd" ? "\"final\"" : "\"launch\": {", from));
        return std::stod(doc.substr(at + key.size() + 4));
    };
    const double c3_mean = number_after(dm, "c3_km2_s2"), c3_erfa = number_after(de, "c3_km2_s2");
    const double launch = number_after(de, "jd"), arrival = launch + number_after(de, "tof_days");
    const double dv = predicted_launch_change(launch, arrival);
    const double vinf = std::sqrt(c3_erfa);
    EXPECT_LT(std::fabs(c3_erfa - c3_mean), 2 * vinf * dv + dv * dv);
    EXPECT_GT(std::fabs(c3_erfa - c3_mean), 0.05 * (2 * vinf * dv));
}

TEST(EphemerisCli, PorkchopWithErfaDiffersFromTheBuiltInModelByItsError) {
    const std::vector<std::string> grid = {
        "--launch", "2005-06-01:2005-09-28:7", "--arrival", "2005-12-01:2006-11-26:15", "--csv", "-"};
    auto args = [&](const std::string& e) {
        std::vector<std::string> a = {"porkchop", EM2005, "--ephemeris", e};
        a.insert(a.end(), grid.begin(), grid.end());
        return a;
    };
    const auto mean = run_zelk("", args("mean"));
    const auto erfa = run_zelk("", args("erfa"));
    ASSERT_EQ(mean.status, 0) << mean.err;
    ASSERT_EQ(erfa.status, 0) << erfa.err;
    auto m = csv_columns(mean.out), e = csv_columns(erfa.out);
    const auto& lm = m["launch_vinf_kms"];
    const auto& le = e["launch_vinf_kms"];
    ASSERT_EQ(lm.size(), 18u * 25u);
    double sum_observed = 0, sum_predicted = 0;
    int cells = 0;
    for (std::size_t k = 0; k < lm.size(); ++k) {
        if (std::isnan(lm[k]) || std::isnan(le[k]) || m["tof_days"][k] < 60) continue;
        const double observed = std::fabs(le[k] - lm[k]);
        const double predicted = predicted_launch_change(m["launch_jd"][k], m["arrival_jd"][k]);
        // Near the 180-degree ridge the transfer plane is ill defined and
        // any error is amplified; elsewhere the prediction bounds it.
        if (lm[k] < 10.0) {
            EXPECT_LT(observed, 3 * predicted) << "cell " << k;
        }
        sum_observed += observed;
        sum_predicted += predicted;
        ++cells;
    }
    ASSERT_GT(cells, 300);
    // The differences are of the model error's size, not rounding.
    EXPECT_GT(sum_observed / sum_predicted, 0.3);
}

// A kernel fitted to the ERFA states gives the ERFA porkchop where it
// covers the dates and empty cells where it does not.
TEST(EphemerisCli, PorkchopFromAKernelMatchesTheTheoriesItWasFittedTo) {
    ScratchDir dir;
    const double first = 2453491.5;  // 2005-05-01; 496 days to 2006-09-09
    const std::string kernel = erfa_kernel_file(dir, "em2005.bsp", {3, 4}, first, 496);
    const std::vector<std::string> grid = {"--launch", "2005-06-01:2005-09-28:7", "--arrival",
                                           "2005-12-01:2006-11-26:15"};
    std::vector<std::string> a = {"porkchop", EM2005, "--ephemeris", kernel, "--csv", "-"};
    a.insert(a.end(), grid.begin(), grid.end());
    std::vector<std::string> b = a;
    b[3] = "erfa";
    const auto k = run_zelk("", a);
    const auto e = run_zelk("", b);
    ASSERT_EQ(k.status, 0) << k.err;
    ASSERT_EQ(e.status, 0) << e.err;
    auto ck = csv_columns(k.out), ce = csv_columns(e.out);
    int covered = 0, empty = 0;
    for (std::size_t i = 0; i < ck["arrival_jd"].size(); ++i) {
        if (ck["arrival_jd"][i] > first + 496) {
            EXPECT_TRUE(std::isnan(ck["launch_vinf_kms"][i])) << "cell " << i << " outside the coverage";
            ++empty;
            continue;
        }
        for (const char* col : {"launch_vinf_kms", "arrival_vinf_kms"})
            if (!std::isnan(ce[col][i])) {
                EXPECT_NEAR(ck[col][i], ce[col][i], 1e-6) << col << " cell " << i;
            }
        for (const char* col : {"launch_dla_j2000_deg", "launch_rla_j2000_deg"})
            if (!std::isnan(ce[col][i]) && ce["launch_vinf_kms"][i] > 0.5) {
                EXPECT_NEAR(ck[col][i], ce[col][i], 1e-5) << col << " cell " << i;
            }
        ++covered;
    }
    EXPECT_GT(covered, 100);
    EXPECT_GT(empty, 10);

    // The summary names the kernel and its coverage.
    const auto summary =
        run_zelk("", {"porkchop", EM2005, "--ephemeris", kernel, "--csv", (dir.path() / "t.csv").string(), "--launch",
                      "2005-08-01:2005-08-10", "--arrival", "2006-03-01:2006-03-10"});
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(
        summary.out.find(" Ephemeris: em2005.bsp (JPL SPK, 2005-05-01 to 2006-09-09 TDB), dates UTC, read at TDB\n"),
        std::string::npos)
        << summary.out;
}

// A kernel of the barycentres alone: the report, its JSON document and the
// porkchop summary say the Earth is the Earth-Moon barycentre, and each
// command warns of it once on standard error.
TEST(EphemerisCli, AKernelWithoutTheEarthIsNamedAndWarnedOf) {
    ScratchDir dir;
    const double first = 2453491.5;  // 2005-05-01
    const std::string kernel =
        dir.write("bary.bsp",
                  zelk::test::spk_bytes(zelk::test::without_target(zelk::test::erfa_kernel({3, 4}, first, 496), 399)))
            .string();
    const std::string note = "Earth: the Earth-Moon barycentre (NAIF 3); the kernel has no 399";
    const std::string warning = ": warning: " + kernel +
                                ": the kernel has no Earth (NAIF 399), so the Earth is the Earth-Moon barycentre "
                                "(NAIF 3), some 4,700 km from the Earth's centre\n";
    const auto json = dir.path() / "r.json";
    const auto report = run_zelk("", {"--batch", "--ephemeris", kernel, "--json", json.string(), EM2005});
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_EQ(report.err, "zelk" + warning);
    EXPECT_NE(report.out.find(" Ephemeris: bary.bsp (JPL SPK, 2005-05-01 to 2006-09-09 TDB), dates UTC, read at TDB; " +
                              note + "\n"),
              std::string::npos)
        << report.out;
    const std::string doc = slurp(json);
    EXPECT_NE(doc.find("\"earth_from_barycentre\": true,\n    \"note\": \"" + note + "\""), std::string::npos) << doc;

    const auto summary_json = dir.path() / "s.json";
    const auto scan = run_zelk(
        "", {"porkchop", EM2005, "--ephemeris", kernel, "--csv", (dir.path() / "t.csv").string(), "--json",
             summary_json.string(), "--launch", "2005-08-01:2005-08-10", "--arrival", "2006-03-01:2006-03-10"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.err, "zelk porkchop" + warning);
    EXPECT_NE(scan.out.find("; " + note + "\n"), std::string::npos) << scan.out;
    EXPECT_NE(slurp(summary_json).find("\"earth_from_barycentre\": true"), std::string::npos);
    // The explorer warns as it selects the ephemeris, before anything else
    // (here it then stops for want of plotly.js).
    const auto serve = zelk::test::run_script("ZELK_PLOTLY_JS=/nonexistent exec " +
                                              zelk::test::zelk_words({"serve", "--ephemeris", kernel, "--port", "0"}));
    EXPECT_EQ(serve.status, 2);
    EXPECT_EQ(serve.err.rfind("zelk serve" + warning, 0), 0u) << serve.err;

    // The same kernel with the Earth's own segment: no word of it.
    const std::string full = erfa_kernel_file(dir, "full.bsp", {3, 4}, first, 496);
    const auto plain = run_zelk("", {"--batch", "--ephemeris", full, "--json", json.string(), EM2005});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(slurp(json).find("earth_from_barycentre"), std::string::npos);
}

TEST(EphemerisCli, ADateOutsideTheKernelEndsTheRun) {
    ScratchDir dir;
    // The Earth and Mars from 1996-11-01 for 160 days: the arrival of the
    // 1996 example (1997-09) is beyond.
    const std::string kernel = erfa_kernel_file(dir, "short.bsp", {3, 4}, 2450388.5, 160);
    const auto r = run_zelk("", {"--batch", "--ephemeris", kernel, EM1996});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(" ASTROD: date JD "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" is outside the coverage of the ephemeris short.bsp for planet 4 (Mars): 1996-11-01 to "
                         "1997-04-10 TDB (JD 2450388.5 to 2450548.5)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find(" Ephemeris: short.bsp (JPL SPK, 1996-11-01 to 1997-04-10 TDB), dates UTC, read at TDB"),
              std::string::npos);
}

// Everything that can be known before the work is refused then: status 2,
// one line naming the file and the fault, for the report and the porkchop.
TEST(EphemerisCli, UnusableChoicesAreRefusedBeforeAnyWork) {
    ScratchDir dir;
    const std::string earth = erfa_kernel_file(dir, "earth.bsp", {3}, 2450388.5, 32);
    const std::string fifo = (dir.path() / "pipe.bsp").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string pluto =
        dir.write("pluto.dat",
                  "&inputs\n ip = 3, 9\n ldate = 1, 1, 2030, 0, 0, 0\n adate = 1, 1, 2040, 0, 0, 0\n nrev = 0\n"
                  " iopt = 4\n/\n")
            .string();
    const std::string missing = (dir.path() / "missing.bsp").string();
    struct Case {
        std::string choice, data, message;
    } cases[] = {
        {missing, EM1996, missing + ": cannot open the ephemeris kernel: No such file or directory"},
        {dir.path().string(), EM1996, dir.path().string() + ": is a directory, not an SPK kernel"},
        {fifo, EM1996, fifo + ": is not a regular file (a FIFO, socket or device), not an SPK kernel"},
        {EM1996, EM1996,
         EM1996 + ": is not an SPK kernel (it starts with \"Earth to\", where a kernel has \"DAF/SPK \")"},
        {earth, EM1996, EM1996 + ": IP(2) = 4 (Mars) is not in the ephemeris earth.bsp, which gives planets 3"},
        {"erfa", pluto, pluto + ": IP(2) = 9 (Pluto) is not in the ephemeris erfa, which gives planets 1-8"},
    };
    for (const Case& c : cases) {
        const auto report = run_zelk("", {"--batch", "--ephemeris", c.choice, c.data});
        EXPECT_EQ(report.status, 2) << c.choice;
        EXPECT_EQ(report.err, "zelk: " + c.message + "\n");
        EXPECT_EQ(report.out, "");
        const auto pork = run_zelk("", {"porkchop", c.data, "--ephemeris", c.choice, "--csv", "-"});
        EXPECT_EQ(pork.status, 2) << c.choice;
        EXPECT_EQ(pork.err, "zelk porkchop: " + c.message + "\n");
        EXPECT_EQ(pork.out, "");
    }
    const auto empty = run_zelk("", {"--ephemeris=", EM1996});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.err.substr(0, empty.err.find('\n')),
              "zelk: --ephemeris needs mean, erfa, gtop or the path of an SPK kernel");
}

#else

TEST(EphemerisCli, ErfaIsRefusedWithoutTheLibrary) {
    const auto r = run_zelk("", {"--batch", "--ephemeris", "erfa", EM1996});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zelk: --ephemeris erfa: this zelk was built without ERFA; install liberfa-dev and build again\n");
}

#endif
