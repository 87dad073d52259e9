// zelk porkchop --html end to end: the grid document inside the page holds
// every cell's numbers as the CSV has them (the page squares and subtracts
// to get the other columns, which must give the CSV's doubles too), and the
// refusals come before any work with status 2. The page itself is tested in
// a browser (tests/browser).
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/porkchop_html.hpp"
#include "support/run.hpp"

#ifdef ZELK_HAVE_JSON
#include <nlohmann/json.hpp>
#endif

using zelk::test::example;
using zelk::test::run_zelk;
using zelk::test::ScratchDir;
using zelk::test::slurp;

namespace {

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> v;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = line.find(',', start);
        v.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return v;
        start = end + 1;
    }
}

double number(const std::string& s) {
    double v = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

#ifdef ZELK_HAVE_JSON
TEST(PorkchopHtml, TheDocumentHoldsTheCsvNumbers) {
    ScratchDir dir;
    // Steps of 0.3 day: dates that are not whole days, and a grid with
    // cells without a transfer (arrival before launch).
    const auto r = run_zelk("",
                            {"porkchop", example("earth_mars_2005.dat"), "--launch", "2005-06-01:2005-06-10:0.3",
                             "--arrival", "2005-06-05:2005-06-30:0.7", "--csv", "grid.csv", "--html", "grid.html"},
                            dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string html = slurp(dir.path() / "grid.html");
    const std::string open = "<script type=\"application/json\" id=\"zelk-grid\">";
    const auto from = html.find(open) + open.size();
    const auto doc = nlohmann::json::parse(html.substr(from, html.find("</script>", from) - from));
    EXPECT_EQ(doc["csv_header"], zelk::porkchop_csv_header());

    const auto rows = zelk::test::RunResult::split(slurp(dir.path() / "grid.csv"));
    const auto& launch = doc["launch"];
    const auto& arrival = doc["arrival"];
    const std::size_t m = arrival["jd"].size();
    ASSERT_EQ(rows.size(), 1 + launch["jd"].size() * m);
    const auto& cells = doc["layers"][0]["cells"];
    int empty = 0;
    for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
        const auto f = fields(rows[k + 1]);
        const std::size_t i = k / m, j = k % m;
        const double l = launch["jd"][i], a = arrival["jd"][j];
        EXPECT_EQ(l, number(f[0]));
        EXPECT_EQ(launch["utc"][i], f[1]);
        EXPECT_EQ(a, number(f[2]));
        EXPECT_EQ(arrival["utc"][j], f[3]);
        EXPECT_EQ(a - l, number(f[4]));
        if (f[14].empty()) {
            ++empty;
            for (const auto& [name, column] : cells.items()) EXPECT_TRUE(column[k].is_null()) << name;
            continue;
        }
        const double lv = cells["launch_vinf_kms"][k], av = cells["arrival_vinf_kms"][k];
        EXPECT_EQ(lv, number(f[5]));
        EXPECT_EQ(lv * lv, number(f[6]));
        EXPECT_EQ(cells["launch_dla_b1950_deg"][k].get<double>(), number(f[7]));
        EXPECT_EQ(cells["launch_rla_b1950_deg"][k].get<double>(), number(f[8]));
        EXPECT_EQ(cells["launch_dla_j2000_deg"][k].get<double>(), number(f[9]));
        EXPECT_EQ(cells["launch_rla_j2000_deg"][k].get<double>(), number(f[10]));
        EXPECT_EQ(av, number(f[11]));
        EXPECT_EQ(av * av, number(f[12]));
        EXPECT_EQ(cells["total_vinf_kms"][k].get<double>(), number(f[13]));
        EXPECT_EQ(cells["transfer_type"][k].get<int>(), number(f[14]));
    }
    EXPECT_GT(empty, 0);
    EXPECT_LT(empty, static_cast<int>(rows.size()) - 1);
}
#endif

TEST(PorkchopHtml, RefusalsComeBeforeAnyWork) {
    ScratchDir dir;
    const std::string em = example("earth_mars_2005.dat");
    struct Case {
        std::vector<std::string> args;
        const char* env;
        const char* message;
    };
    const Case cases[] = {
        {{"--html", "-"}, nullptr, "zelk porkchop: --html needs a file name"},
        {{"--html", (dir.path() / "no/such/folder/grid.html").string()}, nullptr, "HTML file"},
        {{"--launch", "2005-01-01:2005-12-31:0.25", "--arrival", "2005-06-01:2006-06-01:0.5", "--html", "big.html"},
         nullptr,
         "zelk porkchop: --html: 1065067 cells is more than an HTML porkchop holds (1000000; use larger steps or "
         "shorter ranges)"},
        {{"--html", "grid.html"},
         "ZELK_PLOTLY_JS=/no/such/plotly.js",
         "zelk porkchop: cannot read plotly.js from '/no/such/plotly.js': install python3-plotly"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"porkchop", em};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.env) ::putenv(const_cast<char*>(c.env));
        const auto r = run_zelk("", args, dir.path());
        if (c.env) ::unsetenv("ZELK_PLOTLY_JS");
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.message;  // no scan was reported
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
