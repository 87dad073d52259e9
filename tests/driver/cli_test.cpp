// The scriptable front: FILE and --batch, --json, --type, usage errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "driver/cli.hpp"
#include "platform/format.hpp"
#include "support/run.hpp"

#ifdef ZELK_HAVE_JSON
#include <nlohmann/json.hpp>
#endif

using zelk::test::example;
using zelk::test::run_zelk;
using zelk::test::ScratchDir;

namespace {

// The interactive report without its prompt page (the first 8 lines) and
// without the pause lines (a blank line then "Press Enter to Continue.").
std::vector<std::string> without_prompt_and_pauses(const std::vector<std::string>& lines) {
    // Input of eight lines or fewer gives an empty result, as the loop then never starts.
    std::vector<std::string> out;
    for (std::size_t i = 8; i < lines.size(); ++i) {
        // Both lines must match before anything is dropped, so a blank line that belongs to the
        // report itself is kept. The increment here together with the one in the loop header skips
        // the pair.
        if (lines[i].empty() && i + 1 < lines.size() && lines[i + 1] == "Press Enter to Continue.") {
            ++i;
            continue;
        }
        out.push_back(lines[i]);
    }
    return out;
}

// The label is given without the leading blank of the printed line, hence the length plus one and
// the comparison from column 1. The first match wins, and field counts from 0 over the
// blank-separated values on the line below. A missing label records a failure and returns 0.0, so
// the caller carries on.
double number_after(const std::vector<std::string>& lines, const std::string& label, int field = 0) {
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].size() == label.size() + 1 && lines[i].compare(1, std::string::npos, label) == 0) {
            std::istringstream in(lines[i + 1]);
            std::string tok;
            for (int k = 0; k <= field; ++k) in >> tok;
            // strtod knows no Fortran D exponent: "0.316D+01" would stop at the D and give 0.316
            // instead of 3.16.
            for (char& c : tok)
                if (c == 'D') c = 'E';
            return std::strtod(tok.c_str(), nullptr);
        }
    }
    ADD_FAILURE() << "no " << label;
    return 0.0;
}

}  // namespace

TEST(CommandLine, ParsesOptionsAndRejectsBadUsage) {
    using zelk::parse_command_line;
    // The second argument says whether standard input is a terminal. FILE stands between options
    // here, so its position must not matter.
    const auto cl = parse_command_line({"--json", "out.json", "case.dat", "-Q", "--type", "auto"}, true);
    EXPECT_EQ(*cl.file, "case.dat");
    EXPECT_EQ(*cl.json, "out.json");
    EXPECT_EQ(cl.type, zelk::TransferTypeChoice::Auto);
    EXPECT_FALSE(cl.batch);                                      // standard input is a terminal
    EXPECT_TRUE(parse_command_line({"case.dat"}, false).batch);  // piped: batch implied
    EXPECT_FALSE(parse_command_line({}, false).batch);           // no FILE: as always
    EXPECT_TRUE(parse_command_line({"--batch", "c.dat"}, true).batch);
    // In turn: an unknown option, an option without its value, --json without a FILE, a type out
    // of range, two FILEs, and a lone dash as FILE.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--frobnicate"}, {"--json"}, {"--json", "x.json"}, {"--type", "3", "c.dat"}, {"a.dat", "b.dat"}, {"-"}}) {
        EXPECT_THROW(parse_command_line(bad, true), zelk::UsageError) << bad[0];
    }
}

TEST(CommandLine, UsageErrorsHelpAndVersion) {
    // The same kind of mistakes through the program itself: status 2, the usage text on standard
    // error and nothing on standard output. The last case names a real data file, so only the type
    // value can be the cause.
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--frobnicate"}, {"--json"}, {"--json", "x.json"}, {"--type", "x", example("earth_mars_1996.dat")}}) {
        const auto r = run_zelk("", bad);
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_NE(r.err.find("Usage: zelk"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
    const auto help = run_zelk("", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
    // It leads to the other commands' help, which they give.
    for (const char* command : {"porkchop", "serve", "mga"})
        EXPECT_NE(help.out.find("  zelk " + std::string(command) + " --help"), std::string::npos) << command;
    for (const char* command : {"porkchop", "serve"}) {
        const auto own = run_zelk("", {command, "--help"});
        EXPECT_EQ(own.status, 0) << command;
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // help begins with the command's own usage line.
        EXPECT_EQ(own.out.rfind("Usage: zelk " + std::string(command), 0), 0u) << own.out;
    }
    const auto version = run_zelk("", {"--version"});
    EXPECT_EQ(version.status, 0);
    // ZELK_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(version.out, "zelk " ZELK_VERSION "\n");
}

TEST(BatchRun, EqualsTheInteractiveReportWithoutPromptAndPauses) {
    for (const char* file : {"earth_mars_1996.dat", "earth_mars_2020.dat"}) {
        // The input holds just the file name, so the pauses find nothing more to read and the run
        // must still end with status 0.
        const auto interactive = run_zelk(example(file) + "\n");
        const auto batch = run_zelk("", {example(file)});
        ASSERT_EQ(interactive.status, 0) << interactive.err;
        ASSERT_EQ(batch.status, 0) << batch.err;
        EXPECT_EQ(batch.lines(), without_prompt_and_pauses(interactive.lines())) << file;
        // Naming --batch must give the same bytes as the batch mode implied by a FILE argument.
        EXPECT_EQ(run_zelk("", {"--batch", example(file)}).out, batch.out);
    }
}

TEST(BatchRun, BadDataFileIsStatus2) {
    const auto r = run_zelk("", {"/nonexistent/case.dat"});
    // A data file that cannot be opened shares status 2 with the usage errors, whereas a failed
    // computation gives 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot open data file '/nonexistent/case.dat'"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(TransferType, Option4ShortLongAndAuto) {
    // 1996-11-07 to 1997-09-12: Mars about 220 degrees ahead, so type 1 is
    // the retrograde short way and type 2 the usual prograde long way
    // (independent reference: about 3.165 and 2.885 km/s).
    ScratchDir dir;
    const auto file = dir.write("em.dat", "&INPUTS IP=3,4 LDATE=11,7,1996,0,0,0 ADATE=9,12,1997,0,0,0 IOPT=4 /\n");
    // Runs the case with the given options placed before FILE and returns the launch excess speed.
    auto launch = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = extra;
        args.push_back(file.string());
        const auto r = run_zelk("", args);
        EXPECT_EQ(r.status, 0) << r.err;
        return number_after(r.lines(), "Launch V-infinity magnitude (kilometers/second)");
    };
    // With no option the short way is taken. Going retrograde means first cancelling the Earth's
    // orbital speed of about 30 km/s, which is why the excess is so large.
    EXPECT_GT(launch({}), 50.0);
    // Exact equality is intended: the default and an explicit type 1 must be the same computation.
    EXPECT_EQ(launch({"--type", "1"}), launch({}));
    EXPECT_NEAR(launch({"--type", "2"}), 3.16513, 0.01);
    EXPECT_EQ(launch({"--type", "auto"}), launch({"--type", "2"}));
}

#ifdef ZELK_HAVE_JSON
TEST(JsonResult, NumbersEqualTheReportAndJ2000AgreesWithAnIndependentRotation) {
    ScratchDir dir;
    const auto json_path = dir.path() / "out.json";
    const auto r = run_zelk("", {"--json", json_path.string(), example("earth_mars_1996.dat")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.lines();
    const auto doc = nlohmann::json::parse(zelk::test::slurp(json_path));

    EXPECT_EQ(doc["input"]["IP"], nlohmann::json({3, 4}));
    EXPECT_EQ(doc["input"]["LDATE"], nlohmann::json({11, 6, 1996, 0, 0, 0}));
    EXPECT_EQ(doc["option"]["caption"], "Minimized launch + arrival energy");
    EXPECT_EQ(doc["transfer_type"], 2);
    // A count above 3 shows that the search really ran; the single-evaluation case further down
    // reports 0.
    EXPECT_GT(doc["objective_evaluations"].get<int>(), 3);
    EXPECT_EQ(doc["first_guess"]["launch"]["utc"], "1996-11-06T00:00:00Z");
    // Julian dates begin at noon, so midnight ends in .5, which a double holds exactly.
    EXPECT_EQ(doc["first_guess"]["launch"]["jd"], 2450393.5);

    // Every printed value is the JSON value written with the report's field.
    auto printed = [&](const std::string& label, int field = 0) {
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == " " + label) {
                std::string v = lines[i + 1].substr(1);
                // Values are cut by column, 25 characters each, so field 2 starts at offset 50.
                // Comparing text rather than numbers also checks the formatting. An unknown label
                // yields an empty string, which fails the comparison.
                return v.substr(static_cast<std::size_t>(25 * field), 25);
            }
        return std::string();
    };
    const auto& L = doc["launch"];
    const auto& A = doc["arrival"];
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(printed("Launch V-infinity vector (kilometers/second)", k),
                  zelk::fmt::g25(L["vinf_kms"]["eme_b1950"][k].get<double>()));
        EXPECT_EQ(printed("Arrival V-infinity vector (kilometers/second)", k),
                  zelk::fmt::g25(A["vinf_kms"]["eme_b1950"][k].get<double>()));
    }
    EXPECT_EQ(printed("Launch V-infinity magnitude (kilometers/second)"), zelk::fmt::g25(L["vinf_magnitude_kms"]));
    EXPECT_EQ(printed("Right ascension of launch asymptote (degrees)"), zelk::fmt::g25(L["rla_b1950_deg"]));
    EXPECT_EQ(printed("Declination of arrival asymptote (degrees)"), zelk::fmt::g25(A["dla_b1950_deg"]));
    EXPECT_EQ(printed("Total energy (kilometers/second)**2"), zelk::fmt::g25(doc["total_energy_km2_s2"]));
    EXPECT_EQ(doc["element_pages"].size(), 4u);
    EXPECT_EQ(doc["element_pages"][0]["classical"]["elements"][0]["name"], "Semi-major Axis");
    EXPECT_EQ(doc["element_pages"][0]["classical"]["elements"][0]["unit"], "km");

    // B1950 (FK4, without E-terms) to J2000 (FK5) equatorial: the standard
    // rotation matrix of Standish (1982) / Aoki et al. (1983).
    const double M[3][3] = {{0.9999256782, -0.0111820611, -0.0048579477},
                            {0.0111820610, 0.9999374784, -0.0000271765},
                            {0.0048579479, -0.0000271474, 0.9999881997}};
    for (const auto* end : {&L, &A}) {
        const auto& e = *end;
        const double ra = e["rla_b1950_deg"].get<double>() * M_PI / 180,
                     de = e["dla_b1950_deg"].get<double>() * M_PI / 180;
        // Unit vector of the asymptote from its right ascension and declination.
        const double u[3] = {std::cos(de) * std::cos(ra), std::cos(de) * std::sin(ra), std::sin(de)};
        double v[3];
        for (int i = 0; i < 3; ++i) v[i] = M[i][0] * u[0] + M[i][1] * u[1] + M[i][2] * u[2];
        double ra2 = std::atan2(v[1], v[0]) * 180 / M_PI;
        // atan2 returns -180 to 180 degrees, while the comparison needs 0 to 360: -30 becomes 330.
        if (ra2 < 0) ra2 += 360;
        // The rotation leaves the vector at unit length, so its z component is the sine of the
        // declination.
        const double de2 = std::asin(v[2]) * 180 / M_PI;
        // The library's fixed frame vectors agree with the standard matrix
        // to about 1e-6 rad.
        EXPECT_NEAR(e["rla_j2000_deg"].get<double>(), ra2, 2e-4);
        // 2e-4 degrees is about 3.5e-6 rad, a little above the agreement quoted.
        EXPECT_NEAR(e["dla_j2000_deg"].get<double>(), de2, 2e-4);
        // The J2000 vector has the same length as the B1950 one.
        double n1 = 0, n2 = 0;
        for (int i = 0; i < 3; ++i) {
            n1 += std::pow(e["vinf_kms"]["eme_j2000"][i].get<double>(), 2);
            n2 += std::pow(e["vinf_kms"]["eme_b1950"][i].get<double>(), 2);
        }
        // These are squared lengths, and the tolerance is relative to them.
        EXPECT_NEAR(n1, n2, 1e-12 * n2);
    }
}

TEST(JsonResult, StandardOutputCarriesOnlyTheDocument) {
    const auto r = run_zelk("", {"--json", "-", example("earth_mars_2020.dat")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);  // throws if anything else is there
    EXPECT_EQ(doc["transfer_type"], 1);
    // No search is made for this case, so the count stays at zero.
    EXPECT_EQ(doc["objective_evaluations"], 0);
}

TEST(JsonResult, UnwritableFileIsStatus2WithNoPartialFile) {
    ScratchDir dir;
    const auto r =
        run_zelk("", {"--json", (dir.path() / "missing" / "out.json").string(), example("earth_mars_2020.dat")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot create JSON file"), std::string::npos) << r.err;
    // The parent directory "missing" was never made, so opening fails; the scratch directory must
    // stay empty, without even that directory created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // A fatal computation error writes no JSON at all.
    const auto bad =
        dir.write("rev.dat", "&INPUTS IP=3,4 LDATE=11,7,1996,0,0,0 ADATE=9,12,1997,0,0,0 NREV=1 IOPT=4 /\n");
    // This path is writable, so the file's absence below can only come from the failed
    // computation.
    const auto json = dir.path() / "x.json";
    const auto f = run_zelk("", {"--json", json.string(), bad.string()});
    EXPECT_EQ(f.status, 1);
    EXPECT_FALSE(std::filesystem::exists(json));
}
#endif
