// What the porkchop pictures show, read from the SVG's text and drawing
// commands: the filled bands and their colour bar (by default on an atlas,
// on a plain scan only with --fill), the declination band's contours and
// labels, a legend entry per reason a cell is infeasible, the date ticks,
// the regions named once, the size in pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "porkchop/output.hpp"
#include "support/run.hpp"

using zelk::test::example;
using zelk::test::run_zelk;
using zelk::test::ScratchDir;
using zelk::test::slurp;

namespace {

const std::string EM2005 = example("earth_mars_2005.dat");
const std::string EV2005 = example("earth_venus_2005.dat");
const std::vector<std::string> kWindow = {"--launch", "2005-04-30:2005-10-07:4", "--arrival",
                                          "2005-11-16:2006-12-21:6"};

// The palette's two ends, as PLplot writes the fills of the least and the
// highest band.
const char* const kLeastBand = "#313695";
const char* const kTopBand = "#F46D43";

// Appends code point c as UTF-8.
void put_utf8(std::string& out, long c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The text of every <text> element, its tspans joined and its character
// references decoded.
std::vector<std::string> svg_texts(const std::string& svg) {
    std::vector<std::string> texts;
    for (std::size_t at = svg.find("<text"); at != std::string::npos; at = svg.find("<text", at + 1)) {
        const std::size_t end = svg.find("</text>", at);
        if (end == std::string::npos) break;
        std::string t;
        bool tag = true;  // inside the <text ...> tag first
        for (std::size_t k = at; k < end; ++k) {
            const char c = svg[k];
            if (c == '<') tag = true;
            else if (c == '>') tag = false;
            else if (!tag && svg.compare(k, 3, "&#x") == 0) {
                const std::size_t semi = svg.find(';', k);
                put_utf8(t, std::strtol(svg.substr(k + 3, semi - k - 3).c_str(), nullptr, 16));
                k = semi;
            } else if (!tag) t.push_back(c);
        }
        texts.push_back(t);
    }
    return texts;
}

std::size_t count(const std::vector<std::string>& texts, const std::string& t) {
    return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), t));
}

bool has_prefix(const std::vector<std::string>& texts, const std::string& p) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(p, 0) == 0; });
}

struct Picture {
    std::string svg;
    std::vector<std::string> texts;
};

Picture draw(const std::string& file, std::vector<std::string> extra,
             const std::vector<std::string>& window = kWindow) {
    ScratchDir dir;
    const std::string out = (dir.path() / "p.svg").string();
    std::vector<std::string> args = {"porkchop", file, "--plot", out};
    args.insert(args.end(), window.begin(), window.end());
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = run_zelk("", args);
    EXPECT_EQ(r.status, 0) << r.err;
    Picture p;
    p.svg = slurp(out);
    p.texts = svg_texts(p.svg);
    return p;
}

// The SVG root's attribute, e.g. width="1400px".
std::string root_attribute(const std::string& svg, const std::string& name) {
    const std::size_t root = svg.find("<svg");
    const std::size_t at = svg.find(name + "=\"", root);
    if (root == std::string::npos || at == std::string::npos || at > svg.find('>', root)) return "";
    const std::size_t v = at + name.size() + 2;
    return svg.substr(v, svg.find('"', v) - v);
}

#define NEEDS_PLPLOT() \
    if (!zelk::porkchop_plot_available()) GTEST_SKIP() << "built without PLplot"

TEST(PorkchopPlotLook, AnAtlasIsFilledWithAColourBarSizedInPixelsWithTheConstraintsAndEphemeris) {
    NEEDS_PLPLOT();
    const Picture p = draw(EM2005, {"--max-c3", "20", "--dla", "-28.5:28.5"});
    EXPECT_EQ(root_attribute(p.svg, "width"), "1400px");
    EXPECT_EQ(root_attribute(p.svg, "height"), "1000px");
    EXPECT_NE(p.svg.find(std::string("fill=\"") + kLeastBand), std::string::npos);
    EXPECT_NE(p.svg.find(std::string("fill=\"") + kTopBand), std::string::npos);
    // The bar's title and units, and its levels up to the cap.
    EXPECT_EQ(count(p.texts, "C3"), 1u);
    EXPECT_EQ(count(p.texts, "km2/s2"), 1u);
    EXPECT_GE(count(p.texts, "20"), 1u);
    EXPECT_TRUE(has_prefix(p.texts, "Feasible: C3 ≤ 20 km2/s2, launch declination -28.5° to 28.5°;  Ephemeris: "));
    // Lines only: no band, no bar.
    const Picture lines = draw(EM2005, {"--max-c3", "20", "--dla", "-28.5:28.5", "--no-fill"});
    EXPECT_EQ(lines.svg.find(kLeastBand), std::string::npos);
    EXPECT_EQ(lines.svg.find(kTopBand), std::string::npos);
    EXPECT_EQ(count(lines.texts, "km2/s2"), 0u);
    EXPECT_EQ(root_attribute(lines.svg, "width"), "1400px");
}

TEST(PorkchopPlotLook, TheDeclinationBandIsContouredAndLabelledAtItsLimits) {
    NEEDS_PLPLOT();
    const Picture banded = draw(EM2005, {"--max-c3", "20", "--dla", "-28.5:28.5"});
    EXPECT_TRUE(has_prefix(banded.texts, "Declination -28.5°, 28.5°"));
    // The contours' own labels, away from the legend and the subtitle.
    EXPECT_GE(count(banded.texts, "28.5°") + count(banded.texts, "-28.5°"), 1u);
    // The band's contours: the dashed green of the declination.
    EXPECT_NE(banded.svg.find("stroke=\"#00783C\""), std::string::npos);
    const Picture capped = draw(EM2005, {"--max-c3", "20"});
    EXPECT_FALSE(has_prefix(capped.texts, "Declination"));
    EXPECT_EQ(capped.svg.find("stroke=\"#00783C\""), std::string::npos);
}

TEST(PorkchopPlotLook, TheLegendNamesEachReasonCellsAreInfeasible) {
    NEEDS_PLPLOT();
    struct Case {
        std::vector<std::string> constraints;
        std::vector<std::string> shown, not_shown;
    } cases[] = {
        {{"--max-c3", "20"}, {"Infeasible: C3 > 20"}, {"Infeasible: declination", "Infeasible: time of flight"}},
        {{"--dla", "-28.5:28.5"}, {"Infeasible: declination"}, {"Infeasible: C3 > 20"}},
        {{"--max-arrival-vinf", "3"}, {"Infeasible: V∞ > 3"}, {"Infeasible: declination"}},
        {{"--tof", "150:250"}, {"Infeasible: time of flight"}, {"Infeasible: V∞ > 3"}},
        // A constraint no cell breaks has no entry.
        {{"--max-c3", "20", "--tof", "0:2000"}, {"Infeasible: C3 > 20"}, {"Infeasible: time of flight"}},
        {{"--max-c3", "20", "--dla", "-28.5:28.5"}, {"Infeasible: C3 > 20", "Infeasible: declination"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constraints.front() + " " + c.constraints[1]);
        const Picture p = draw(EM2005, c.constraints);
        for (const std::string& t : c.shown) EXPECT_EQ(count(p.texts, t), 1u) << t;
        for (const std::string& t : c.not_shown) EXPECT_EQ(count(p.texts, t), 0u) << t;
        // The infeasible grey is there, clearly darker than white.
        EXPECT_NE(p.svg.find("fill=\"#9A9AA2\""), std::string::npos);
    }
}

TEST(PorkchopPlotLook, AnOptimumThatBreaksAConstraintIsShownAsSuch) {
    NEEDS_PLPLOT();
    // The 2005 optimum needs a C3 of 15.4: above a cap of 12, below one of 20.
    const Picture over = draw(EM2005, {"--optimise", "--max-c3", "12"});
    EXPECT_EQ(count(over.texts, "Infeasible search optimum"), 1u);
    EXPECT_EQ(count(over.texts, "Date search optimum"), 0u);
    EXPECT_EQ(count(over.texts, "km2/s2"), 0u);  // no cell filled, no bar
    const Picture under = draw(EM2005, {"--optimise", "--max-c3", "20"});
    EXPECT_EQ(count(under.texts, "Date search optimum"), 1u);
    EXPECT_EQ(count(under.texts, "Infeasible search optimum"), 0u);
}

TEST(PorkchopPlotLook, RegionsAreNamedOnceAndBranchesExplained) {
    NEEDS_PLPLOT();
    const Picture p = draw(EV2005, {"--revs", "1", "--max-c3", "30"},
                           {"--launch", "2005-09-01:2006-01-31:3", "--arrival", "2006-02-01:2007-06-30:5"});
    EXPECT_EQ(count(p.texts, "0 rev, type I"), 1u);
    EXPECT_EQ(count(p.texts, "0 rev, type II"), 1u);
    std::size_t named = 0;
    for (const std::string& t : p.texts)
        if (t.find(", type I") != std::string::npos) ++named;
    EXPECT_GE(named, 3u);  // and some of the revolution's regions
    EXPECT_EQ(count(p.texts, "B1: branch 1 (smaller a)"), 1u);
    EXPECT_EQ(count(p.texts, "B2: branch 2 (larger a)"), 1u);
}

TEST(PorkchopPlotLook, LevelsAreWrittenAsPlainNumbers) {
    NEEDS_PLPLOT();
    // Levels 10 to 100 in steps of 10 (one significant digit each) once
    // came out of the labels and the colour bar as "9e+01" and "1e+02".
    const Picture p = draw(EM2005, {"--revs", "1"},
                           {"--launch", "2005-01-01:2005-12-31:8", "--arrival", "2005-07-01:2007-06-30:12"});
    for (const std::string& t : p.texts) EXPECT_EQ(t.find("e+"), std::string::npos) << t;
    EXPECT_TRUE(has_prefix(p.texts, "100")) << "the colour bar's top level";
    EXPECT_TRUE(has_prefix(p.texts, "90"));
}

TEST(PorkchopPlotLook, DateTicksTakeAStepByTheSpan) {
    NEEDS_PLPLOT();
    // Launch over 160 days: the 1st, 11th and 21st; arrival over 400 days:
    // the first of each month.
    const Picture p = draw(EM2005, {"--max-c3", "20"});
    for (const char* d : {"2005-05-01", "2005-05-11", "2005-05-21", "2005-10-01"})
        EXPECT_EQ(count(p.texts, d), 1u) << d;
    for (const char* d : {"2006-01-01", "2006-02-01", "2006-12-01"}) EXPECT_EQ(count(p.texts, d), 1u) << d;
    EXPECT_EQ(count(p.texts, "2006-02-11"), 0u);
}

TEST(PorkchopPlotLook, APlainScanKeepsItsLinePlotUnlessTheFillIsAskedFor) {
    NEEDS_PLPLOT();
    const Picture plain = draw(EM2005, {"--optimise"});
    EXPECT_EQ(plain.svg.find(kLeastBand), std::string::npos);
    EXPECT_EQ(count(plain.texts, "km2/s2"), 0u);
    EXPECT_EQ(draw(EM2005, {"--optimise", "--no-fill"}).svg, plain.svg);
    const Picture filled = draw(EM2005, {"--optimise", "--fill"});
    EXPECT_NE(filled.svg.find(std::string("fill=\"") + kLeastBand), std::string::npos);
    EXPECT_EQ(count(filled.texts, "km2/s2"), 1u);
    EXPECT_EQ(count(filled.texts, "Date search optimum"), 1u);
    EXPECT_EQ(count(filled.texts, "type I"), 1u);
    // Both sized in pixels, as the page and the atlas are.
    for (const Picture* p : {&plain, &filled}) {
        EXPECT_EQ(root_attribute(p->svg, "width"), "1400px");
        EXPECT_EQ(root_attribute(p->svg, "height"), "1000px");
    }
}

TEST(PorkchopPlotLook, AGridFinerThanThePictureIsDrawnFromASample) {
    NEEDS_PLPLOT();
    // 801 launch dates: every other one is drawn; the picture still has
    // its bands, bar and dates.
    const Picture p = draw(EM2005, {"--max-c3", "20"},
                           {"--launch", "2005-06-01:2005-09-08:0.125", "--arrival", "2006-01-01:2006-10-28:6"});
    EXPECT_NE(p.svg.find(std::string("fill=\"") + kLeastBand), std::string::npos);
    EXPECT_EQ(count(p.texts, "km2/s2"), 1u);
    EXPECT_EQ(count(p.texts, "2005-06-01"), 1u);
}

}  // namespace
