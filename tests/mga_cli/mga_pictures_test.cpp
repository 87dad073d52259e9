// The pictures of zelk mga end to end: the trajectory plot (PNG and SVG)
// and page of a published vector, a flyby atlas's CSV, summary, map and
// page, and the combinations refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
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

// Launch epoch in MJD2000 days, then the length of each of the five legs in days: 158.30 days
// after 1997-11-02 gives the Venus flyby of 1998-04-09.
const char* const kCassini1 =
    "-789.8117,158.302027105278,449.385873819743,54.7489684339665,1024.36205846918,4552.30796805542";
// Eighteen values in one argument. The three literals are joined by the compiler, so the comma
// that ends each of the first two must stay, or two numbers would run together. The first value is
// again the launch epoch: day 1171.6 of MJD2000 is 2003-03-17.
const char* const kMessenger =
    "1171.64503236,1.40899421278,0.37992647165,0.498004040298,399.999999715,178.372255301,299.223139512,"
    "180.510754824,0.234594654679,0.0964769387134,0.829948744508,0.317174785637,1.80629232251,3.04129845698,"
    "1.10000000891,1.35077257078,1.09554368115,1.34317576594";

// A flyby atlas of Earth-Venus-Earth-Jupiter: 7 launch x 7 arrival dates.
const std::vector<std::string> kAtlas = {"mga",
                                         "--sequence",
                                         "earth,venus,earth,jupiter",
                                         "--launch",
                                         "2020-01-01:2020-12-31:60",
                                         "--arrival",
                                         "2022-06-01:2025-06-01:180",
                                         "--tof",
                                         "60:400,60:500,300:1400",
                                         "--atlas"};

// The base list is taken by value, so the shared kAtlas stays as it is and each call appends to
// its own copy.
std::vector<std::string> with(std::vector<std::string> a, std::initializer_list<std::string> more) {
    a.insert(a.end(), more);
    return a;
}

// Both the status and the message are needed: status 2 alone is also what a refused argument
// gives, and that must fail a test, not skip it.
bool no_plplot(const zelk::test::RunResult& r) {
    return r.status == 2 && r.err.find("without PLplot") != std::string::npos;
}

// The SVG with PLplot's character references (&#x63;) read back as ASCII.
std::string svg_text(const std::string& svg) {
    std::string out;
    for (std::size_t k = 0; k < svg.size(); ++k) {
        // A reference counts only when its semicolon lies within 8 characters of the ampersand, so
        // a stray "&#x" does not swallow text up to some distant semicolon. For "&#x45;" the
        // digits "45" are read as hexadecimal 69, the letter E.
        const std::size_t end = svg.compare(k, 3, "&#x") == 0 ? svg.find(';', k) : std::string::npos;
        if (end != std::string::npos && end - k <= 8) {
            const unsigned long c = std::stoul(svg.substr(k + 3, end - k - 3), nullptr, 16);
            if (c < 128) {
                out.push_back(static_cast<char>(c));
                // Moves to the semicolon; the loop's own increment then steps past it. A code of
                // 128 or more does not get here, and its reference is copied through character by
                // character.
                k = end;
                continue;
            }
        }
        out.push_back(svg[k]);
    }
    return out;
}

// Width and height of a PNG from its IHDR chunk; 0 when it is no PNG.
std::pair<unsigned, unsigned> png_size(const std::string& b) {
    // The size needs the first 24 bytes: 8 of signature, 4 of chunk length, 4 of chunk type, then
    // width at 16 and height at 20. The length test comes first so that the reads below stay
    // inside the string.
    if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0) return {0, 0};
    auto be = [&](std::size_t at) {
        unsigned v = 0;
        // PNG integers are big-endian. The cast keeps a byte of 0x80 or more from being
        // sign-extended: 1000 is stored as 00 00 03 E8, and E8 as a negative char would set all
        // the upper bits.
        for (std::size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(b[at + k]);
        return v;
    };
    return {be(16), be(20)};
}

TEST(MgaPictures, TrajectoryPlotsOfThePublishedVectorsNameEveryEventByBodyAndDate) {
    // The dates of the events are the published vectors' own: Cassini1 launches
    // on MJD2000 -789.81 (1997-11-02) and each flyby follows by its leg's days.
    struct Case {
        const char* problem;
        const char* vector;
        // Substrings looked for in the decoded SVG text, so a label may be only the start of what
        // is drawn, as "DSM " is.
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"cassini1",
         kCassini1,
         {"Earth 1997-11-02", "Venus 1998-04-09", "Venus 1999-07-02", "Earth 1999-08-26", "Jupiter 2002-06-15",
          "Saturn 2014-12-02", "Saturn orbit"}},
        {"messenger", kMessenger, {"Earth 2003-03-17", "Mercury 2006-02-07", "DSM ", "Mercury orbit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        ScratchDir dir;
        // The upper-case extension is deliberate: the PNG run below succeeds only if the ending is
        // matched without regard to case.
        const auto svg = (dir.path() / "t.svg").string(), png = (dir.path() / "t.PNG").string();
        auto r = run_zelk("", {"mga", "--problem", c.problem, "--evaluate", c.vector, "--plot", svg});
        if (no_plplot(r)) GTEST_SKIP() << "built without PLplot";
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(" Plot: " + svg), std::string::npos) << r.out;
        const std::string s = svg_text(slurp(svg));
        EXPECT_NE(s.find("<svg"), std::string::npos);
        EXPECT_NE(s.find("width=\"1400px\""), std::string::npos) << s.substr(0, 400);
        EXPECT_NE(s.find("height=\"1000px\""), std::string::npos) << s.substr(0, 400);
        // The closing tag shows that the file was written to its end.
        EXPECT_NE(s.rfind("</svg>"), std::string::npos);
        for (const std::string& l : c.labels) EXPECT_NE(s.find(l), std::string::npos) << l;
        EXPECT_NE(s.find(std::string(c.problem) + ": "), std::string::npos);  // the title
        EXPECT_NE(s.find("Ephemeris: gtop"), std::string::npos);              // the subtitle

        r = run_zelk("", {"mga", "--problem", c.problem, "--evaluate", c.vector, "--plot", png});
        ASSERT_EQ(r.status, 0) << r.err;
        // The extra parentheses keep the macro from splitting its argument at the comma inside the
        // braces.
        EXPECT_EQ(png_size(slurp(png)), (std::pair<unsigned, unsigned>{1400, 1000}));
    }
}

TEST(MgaPictures, TrajectoryPageCarriesTheDocumentOfJsonAndThePath) {
    ScratchDir dir;
    const auto html = (dir.path() / "c1.html").string(), doc = (dir.path() / "c1.json").string();
    const auto r =
        run_zelk("", {"mga", "--problem", "cassini1", "--evaluate", kCassini1, "--html", html, "--json", doc});
    // Only a refusal that mentions plotly skips the test; any other failure reaches the assertion
    // below with its message.
    if (r.status == 2 && r.err.find("plotly") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = slurp(html);
    const std::string open = "<script type=\"application/json\" id=\"zelk-mga-doc\">";
    // The search for the closing tag starts at the opening one, so the scripts before it in the
    // page do not matter. The JSON is what lies between the two.
    const auto a = page.find(open), b = page.find("</script>", a);
    ASSERT_NE(a, std::string::npos);
    const json d = json::parse(page.substr(a + open.size(), b - a - open.size()));
    EXPECT_EQ(d["format"], "zelk-mga-trajectory");
    EXPECT_EQ(d["trajectory"], json::parse(slurp(doc)));  // the --json document itself
    // Six bodies make six events and five legs: leg k runs from event k to event k + 1, which the
    // loop below relies on.
    ASSERT_EQ(d["legs"].size(), 5u);
    ASSERT_EQ(d["events_au"].size(), 6u);
    // Each leg's path starts at its body and ends at the next (the
    // propagated arc meets the Lambert solution's end), in AU.
    for (std::size_t k = 0; k < 5; ++k) {
        const json& l = d["legs"][k];
        ASSERT_EQ(l["x"].size(), 200u);
        for (int c = 0; c < 3; ++c) {
            const char* axis = c == 0 ? "x" : c == 1 ? "y" : "z";
            // The start is held to 1e-5 AU, about 1500 km. The far end is allowed ten times that,
            // since it carries the error of propagating the whole arc.
            EXPECT_NEAR(l[axis].front().get<double>(), d["events_au"][k][c].get<double>(), 1e-5);
            EXPECT_NEAR(l[axis].back().get<double>(), d["events_au"][k + 1][c].get<double>(), 1e-4) << k;
        }
    }
    // Saturn's orbit: one period of about 29.4 years, at about 9.5 AU.
    const json& saturn = d["orbits"].back();
    EXPECT_EQ(saturn["name"], "Saturn");
    EXPECT_NEAR(saturn["period_days"].get<double>() / 365.25, 29.4, 0.3);
    // Leaving out z changes little, as Saturn's orbit is inclined by only about 2.5 degrees. The
    // margin of 0.6 covers its range of distance, roughly 9.0 to 10.1 AU.
    EXPECT_NEAR(std::hypot(saturn["x"][0].get<double>(), saturn["y"][0].get<double>()), 9.5, 0.6);
    // No script is loaded by reference, so the page does not depend on another file or a network
    // for its code.
    EXPECT_EQ(page.find("<script src"), std::string::npos);
}

TEST(MgaPictures, PathOfLegsWithManoeuvresPassesThroughEachManoeuvre) {
    ScratchDir dir;
    const auto html = (dir.path() / "m.html").string();
    const auto r = run_zelk("", {"mga", "--problem", "messenger", "--evaluate", kMessenger, "--html", html});
    if (r.status == 2 && r.err.find("plotly") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = slurp(html);
    const std::string open = "<script type=\"application/json\" id=\"zelk-mga-doc\">";
    const auto a = page.find(open), b = page.find("</script>", a);
    const json d = json::parse(page.substr(a + open.size(), b - a - open.size()));
    ASSERT_EQ(d["dsm"].size(), 4u);
    for (const json& m : d["dsm"]) {
        // The "leg" number counts from 1 while the arrays count from 0: leg 1 is legs[0], and it
        // ends at events_au[1]. That is why the number is used unchanged as the index of the next
        // event.
        const json& leg = d["legs"][m["leg"].get<std::size_t>() - 1];
        double nearest = 1e9;
        // Takes the distance from the manoeuvre to the closest sample of the path. Samples are not
        // interpolated, so the limit below holds only if one of them falls practically on the
        // manoeuvre.
        for (std::size_t k = 0; k < leg["x"].size(); ++k)
            nearest = std::min(nearest, std::hypot(leg["x"][k].get<double>() - m["x"][0].get<double>(),
                                                   leg["y"][k].get<double>() - m["y"][0].get<double>(),
                                                   leg["z"][k].get<double>() - m["z"][0].get<double>()));
        EXPECT_LT(nearest, 1e-5) << m;  // the coast ends at the manoeuvre, where the arc starts
        // The arc after it reaches the next body.
        const std::size_t next = m["leg"].get<std::size_t>();
        EXPECT_NEAR(leg["x"].back().get<double>(), d["events_au"][next][0].get<double>(), 1e-4);
        EXPECT_NEAR(leg["y"].back().get<double>(), d["events_au"][next][1].get<double>(), 1e-4);
    }
}

TEST(MgaPictures, FlybyAtlasWritesItsCellsSummaryMapAndPage) {
    ScratchDir dir;
    const auto p = [&](const char* n) { return (dir.path() / n).string(); };
    const auto r = run_zelk("", with(kAtlas, {"--arrival-kind", "flyby", "--csv", p("a.csv"), "--json", p("a.json"),
                                              "--plot", p("a.svg"), "--html", p("a.html")}));
    // The atlas run can be refused for want of either library, so both names are looked for before
    // the status is asserted.
    if (r.status == 2 && (r.err.find("NLopt") != std::string::npos || r.err.find("PLplot") != std::string::npos))
        GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    // The summary's best cell is the CSV's least feasible objective.
    const auto rows = zelk::test::RunResult::split(slurp(p("a.csv")));
    // One header row and 49 cells. Launch dates span 365 days in steps of 60, so 0 to 360 gives 7;
    // arrivals span 1096 days in steps of 180, so 0 to 1080 gives 7.
    ASSERT_EQ(rows.size(), 1u + 7u * 7u);
    double least = std::numeric_limits<double>::infinity();
    int feasible = 0;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        const auto f = zelk::test::split(rows[k], ',');
        // Field 6 flags a feasible cell and field 5 holds its objective. Other cells are passed
        // over before their objective is parsed.
        if (f[6] != "1") continue;
        ++feasible;
        least = std::min(least, std::stod(f[5]));
    }
    const json s = json::parse(slurp(p("a.json")));
    EXPECT_EQ(s["format"], "zelk-flyby-atlas");
    EXPECT_EQ(s["grid"]["launch"]["count"], 7);
    EXPECT_EQ(s["grid"]["arrival"]["count"], 7);
    EXPECT_EQ(s["feasible_cells"], feasible);
    ASSERT_TRUE(s["best"].is_object());
    // Compared exactly, so the CSV must print the objective with enough digits to read back as the
    // same double.
    EXPECT_EQ(s["best"]["objective"].get<double>(), least);
    EXPECT_EQ(s["problem"]["sequence"], json({"Earth", "Venus", "Earth", "Jupiter"}));
    EXPECT_EQ(s["best"]["flyby_dates_utc"].size(), 2u);
    // Its vector evaluates to its objective.
    std::string x;
    for (const json& v : s["best"]["decision_vector"]) {
        char buf[40];
        // Seventeen significant digits bring a double back unchanged, so the second run evaluates
        // the very vector the atlas reported.
        std::snprintf(buf, sizeof buf, "%.17g", v.get<double>());
        x += (x.empty() ? "" : ",") + std::string(buf);
    }
    // The sequence, launch window, leg bounds and arrival kind repeat the atlas's, so that both
    // runs pose the same problem. With "-" the JSON goes to standard output, which is parsed whole
    // below.
    const auto e =
        run_zelk("", {"mga", "--sequence", "earth,venus,earth,jupiter", "--launch", "2020-01-01:2020-12-31", "--tof",
                      "60:400,60:500,300:1400", "--arrival-kind", "flyby", "--evaluate", x, "--json", "-"});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_NEAR(json::parse(e.out)["objective_kms"].get<double>(), least, 1e-9);

    const std::string svg = svg_text(slurp(p("a.svg")));
    EXPECT_NE(svg.find("Flyby atlas Earth-Venus-Earth-Jupiter"), std::string::npos);
    EXPECT_NE(svg.find("Best: "), std::string::npos);
    EXPECT_NE(svg.rfind("</svg>"), std::string::npos);
    const std::string page = slurp(p("a.html"));
    EXPECT_NE(page.find("\"format\":\"zelk-flyby-atlas-page\""), std::string::npos);
    for (const char* line : {" JSON summary: ", " Plot: ", " HTML page: "})
        EXPECT_NE(r.out.find(line), std::string::npos);
}

TEST(MgaPictures, BadCombinationsAreRefusedWithOneLine) {
    const std::vector<std::string>& atlas = kAtlas;
    // This command is complete without further options, so each refusal built on it comes from the
    // plot or page option added.
    const std::vector<std::string> c1 = {"mga", "--problem", "cassini1", "--evaluate", kCassini1};
    const std::vector<zelk::test::Refusal> cases = {
        {with(c1, {"--plot", "t.pdf"}), "--plot 't.pdf': the file name must end in .svg or .png"},
        {with(c1, {"--plot", "-"}), "--plot needs a file name"},
        {with(c1, {"--html", "-"}), "--html needs a file name"},
        {with(c1, {"--plot"}), "--plot needs a value"},
        {atlas, "--atlas needs an output"},
        {with(atlas, {"--plot", "a.jpg"}), "--plot 'a.jpg'"},
    };
    // Nothing is skipped here, so the messages are expected whichever plotting libraries are built
    // in. False leaves out the check that the line starts with the command's name.
    zelk::test::expect_refusals(cases, false);
}

}  // namespace
