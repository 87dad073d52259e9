// zelk porkchop --html end to end: the grid document inside the page holds
// every cell's numbers as the CSV has them (the page squares and subtracts
// to get the other columns, which must give the CSV's doubles too), and the
// refusals come before any work with status 2. The page itself is tested in
// a browser (tests/browser).
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "porkchop/page.hpp"
#include "diag/errout.hpp"
#include "porkchop/page_blocks.hpp"
#include "support/csv.hpp"
#include "support/erfa_kernel.hpp"
#include "support/run.hpp"
#include "support/spk_writer.hpp"

#ifdef ZELK_HAVE_JSON
#include <nlohmann/json.hpp>
#endif

using zelk::test::example;
using zelk::test::number;
using zelk::test::run_zelk;
using zelk::test::ScratchDir;
using zelk::test::slurp;

namespace {

std::vector<std::string> fields(const std::string& line) { return zelk::test::split(line, ','); }

#ifdef ZELK_HAVE_JSON
// The document with each {"block": k} replaced by block k's values as a
// JSON array (null for NaN), as the page's script reads them.
nlohmann::json with_blocks(nlohmann::json doc) {
    std::vector<nlohmann::json> arrays;
    for (const auto& b : doc["blocks"]) {
        const bool f64 = b["type"] == "f64";
        std::string bytes;
        for (const auto& chunk : b["data"]) bytes += zelk::decode_page_chunk(chunk.get<std::string>(), f64 ? 8 : 1);
        const std::size_t count = b["count"];
        EXPECT_EQ(bytes.size(), count * (f64 ? 8 : 1));
        nlohmann::json values = nlohmann::json::array();
        for (std::size_t k = 0; k < count; ++k) {
            if (f64) {
                double v;
                std::memcpy(&v, bytes.data() + 8 * k, 8);
                if (std::isnan(v)) values.push_back(nullptr);
                else values.push_back(v);
            } else {
                values.push_back(static_cast<int>(static_cast<std::int8_t>(bytes[k])));
            }
        }
        arrays.push_back(std::move(values));
    }
    doc.erase("blocks");
    std::function<void(nlohmann::json&)> put = [&](nlohmann::json& o) {
        if (!o.is_object() && !o.is_array()) return;
        for (auto& v : o) {
            if (v.is_object() && v.size() == 1 && v.contains("block")) v = arrays.at(v["block"].get<std::size_t>());
            else put(v);
        }
    };
    put(doc);
    return doc;
}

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
    const auto doc = with_blocks(nlohmann::json::parse(html.substr(from, html.find("</script>", from) - from)));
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

// The grid document inside a page written by zelk porkchop.
nlohmann::json page_document(const std::filesystem::path& html_file) {
    const std::string html = slurp(html_file);
    const std::string open = "<script type=\"application/json\" id=\"zelk-grid\">";
    const auto from = html.find(open) + open.size();
    return with_blocks(nlohmann::json::parse(html.substr(from, html.find("</script>", from) - from)));
}

// The page records the ephemeris of its cells as the report's JSON document
// does, the line of the report and the summary, the --ephemeris that selects
// it again from anywhere (a kernel by its absolute path), the time scale
// its dates are named in and how its cells were made.
TEST(PorkchopHtml, TheDocumentRecordsTheEphemerisAndTheTimeScale) {
    ScratchDir dir;
    const std::vector<std::string> grid = {
        "--launch", "2005-08-01:2005-08-10:3", "--arrival", "2006-03-01:2006-03-10:3", "--html", "grid.html"};
    auto page = [&](std::vector<std::string> options) {
        std::vector<std::string> args = {"porkchop", example("earth_mars_2005.dat")};
        args.insert(args.end(), grid.begin(), grid.end());
        args.insert(args.end(), options.begin(), options.end());
        const auto r = run_zelk("", args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return page_document(dir.path() / "grid.html");
    };
    const auto mean = page({});
    EXPECT_EQ(mean["ephemeris"]["name"], "mean");
    EXPECT_EQ(mean["ephemeris"]["line"], "Ephemeris: built-in mean elements");
    EXPECT_TRUE(mean["ephemeris"]["file"].is_null());
    EXPECT_TRUE(mean["ephemeris"]["option"].is_null());
    // One time scale for every ephemeris, the record's own.
    EXPECT_EQ(mean["time_scale"], "UTC");
    EXPECT_EQ(mean["ephemeris"]["time_scale"], "UTC");
    EXPECT_EQ(mean["ephemeris"]["time_argument"], "the date as given");
    EXPECT_EQ(mean["cells_by"], "grid engine");
    EXPECT_EQ(page({"--exact"})["cells_by"], "date search");
#if ZELK_HAVE_ERFA
    const auto erfa = page({"--ephemeris", "erfa"});
    EXPECT_EQ(erfa["ephemeris"]["name"], "erfa");
    EXPECT_EQ(erfa["ephemeris"]["option"], "erfa");
    EXPECT_EQ(erfa["ephemeris"]["planets"], "1-8");
    EXPECT_EQ(erfa["ephemeris"]["time_scale"], "UTC");
    EXPECT_EQ(erfa["ephemeris"]["coverage"]["first"]["tdb"], "0999-12-24T12:00:00");
    EXPECT_EQ(erfa["time_scale"], "UTC");
    // The JSON document of a report under the same ephemeris holds the same
    // record (the page adds its line and option).
    const auto report = run_zelk("", {"--ephemeris", "erfa", "--json", "-", example("earth_mars_2005.dat")});
    ASSERT_EQ(report.status, 0) << report.err;
    auto recorded = erfa["ephemeris"];
    recorded.erase("line");
    recorded.erase("option");
    EXPECT_EQ(recorded, nlohmann::json::parse(report.out)["ephemeris"]);

    // A kernel named relative to the working directory.
    std::filesystem::create_directory(dir.path() / "k");
    dir.write("k/em2005.bsp", zelk::test::spk_bytes(zelk::test::erfa_kernel({3, 4}, 2453491.5, 496)));
    const auto kernel = page({"--ephemeris", "k/em2005.bsp"});
    EXPECT_EQ(kernel["ephemeris"]["name"], "em2005.bsp");
    EXPECT_EQ(kernel["ephemeris"]["file"], "k/em2005.bsp");
    EXPECT_EQ(kernel["ephemeris"]["option"], (std::filesystem::canonical(dir.path()) / "k/em2005.bsp").string());
    EXPECT_EQ(kernel["ephemeris"]["line"],
              "Ephemeris: em2005.bsp (JPL SPK, 2005-05-01 to 2006-09-09 TDB), dates UTC, read at TDB");
    EXPECT_EQ(kernel["ephemeris"]["coverage"]["first"]["jd"], 2453491.5);
    EXPECT_EQ(kernel["ephemeris"]["coverage"]["last"]["tdb"], "2006-09-09T00:00:00");
    EXPECT_EQ(kernel["time_scale"], "UTC");
    EXPECT_EQ(kernel["ephemeris"]["time_argument"], erfa["ephemeris"]["time_argument"]);
#endif
}
#endif

// The page of an atlas: every row of the atlas table is in the document,
// the cells of its layer with their feasibility and the 180-degree flag; a
// cell without a row is empty in every layer; the envelope draws each cell
// from the layer a direct minimum over the table's rows picks (feasible
// first); the launch period is the period table's.
TEST(PorkchopHtml, TheAtlasDocumentHoldsTheAtlasTable) {
    ScratchDir dir;
    const auto r = run_zelk("", {"porkchop",    example("earth_venus_2005.dat"),
                                 "--revs",      "1",
                                 "--launch",    "2005-09-01:2005-12-31:6",
                                 "--arrival",   "2006-02-01:2007-06-30:9",
                                 "--max-c3",    "25",
                                 "--dla",       "-30:30",
                                 "--ridge",     "4",
                                 "--objective", "arrival",
                                 "--csv",       "atlas.csv",
                                 "--period",    "period.csv",
                                 "--html",      "atlas.html"},
                            dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = page_document(dir.path() / "atlas.html");
    EXPECT_EQ(doc["csv_header"], zelk::porkchop_atlas_csv_header());
    EXPECT_EQ(doc["atlas"]["ridge_deg"], 4.0);
    EXPECT_EQ(doc["atlas"]["objective"], "arrival");
    EXPECT_EQ(doc["atlas"]["constraints"]["max_c3_km2s2"], 25.0);
    const auto& layers = doc["layers"];
    ASSERT_EQ(layers.size(), 4u);  // 0:0, 1:1, 1:2 and the envelope
    EXPECT_EQ(doc["shown"], 3);
    EXPECT_TRUE(layers[3]["envelope"].get<bool>());
    const std::size_t m = doc["arrival"]["jd"].size(), total = doc["launch"]["jd"].size() * m;
    const auto& near = doc["atlas"]["near_180"];
    for (int l = 0; l < 3; ++l) EXPECT_EQ(layers[l]["nrev"], l == 0 ? 0 : l == 1 ? -1 : 1);

    // Row by row; the rows of each cell give its envelope layer.
    const auto rows = zelk::test::RunResult::split(slurp(dir.path() / "atlas.csv"));
    std::vector<int> seen(3 * total, 0);
    std::vector<int> best(total, -1);
    std::vector<double> best_value(total, 0.0);
    std::vector<bool> best_feasible(total, false);
    int infeasible = 0, ridge = 0;
    for (std::size_t n = 1; n < rows.size(); ++n) {
        const auto f = fields(rows[n]);
        const auto& launch = doc["launch"]["utc"];
        const auto& arrival = doc["arrival"]["utc"];
        const std::size_t i = std::find(launch.begin(), launch.end(), f[1]) - launch.begin();
        const std::size_t j = std::find(arrival.begin(), arrival.end(), f[3]) - arrival.begin();
        ASSERT_LT(i * m + j, total) << rows[n];
        const std::size_t k = i * m + j;
        if (f[15].empty()) {
            for (int l = 0; l < 3; ++l) EXPECT_TRUE(layers[l]["cells"]["launch_vinf_kms"][k].is_null()) << rows[n];
            EXPECT_EQ(layers[3]["from"][k], -1);
            continue;
        }
        const int l = f[15] == "0" ? 0 : f[16] == "1" ? 1 : 2;
        ++seen[static_cast<std::size_t>(l) * total + k];
        const auto& layer = layers[l];
        EXPECT_EQ(layer["revs"].get<int>(), number(f[15]));
        EXPECT_EQ(layer["branch"].get<int>(), number(f[16]));
        const auto& cells = layer["cells"];
        EXPECT_EQ(cells["launch_vinf_kms"][k].get<double>(), number(f[5]));
        EXPECT_EQ(cells["launch_dla_j2000_deg"][k].get<double>(), number(f[9]));
        EXPECT_EQ(cells["arrival_vinf_kms"][k].get<double>(), number(f[11]));
        EXPECT_EQ(cells["total_vinf_kms"][k].get<double>(), number(f[13]));
        EXPECT_EQ(cells["transfer_type"][k].get<int>(), number(f[14]));
        EXPECT_EQ(layer["infeasible"][k].get<int>(), f[17] == "1" ? 0 : 1);
        EXPECT_EQ(near[k].get<int>(), number(f[18]));
        infeasible += f[17] == "0";
        ridge += f[18] == "1";
        // The least arrival V-infinity, feasible rows first, the first layer
        // on a tie.
        const bool ok = f[17] == "1";
        const double v = number(f[11]);
        if (best[k] < 0 || (ok && !best_feasible[k]) || (ok == best_feasible[k] && v < best_value[k])) {
            best[k] = l;
            best_value[k] = v;
            best_feasible[k] = ok;
        }
    }
    for (std::size_t k = 0; k < total; ++k) {
        EXPECT_EQ(layers[3]["from"][k].get<int>(), best[k]) << k;
        for (std::size_t l = 0; l < 3; ++l)
            EXPECT_EQ(layers[l]["cells"]["launch_vinf_kms"][k].is_null(), seen[l * total + k] == 0) << k;
    }
    EXPECT_GT(infeasible, 0);
    EXPECT_GT(ridge, 0);
    std::set<int> drawn(layers[3]["from"].begin(), layers[3]["from"].end());
    EXPECT_EQ(drawn, (std::set<int>{0, 1, 2}));

    // The launch period: each launch date's cell of the period table.
    const auto period = zelk::test::RunResult::split(slurp(dir.path() / "period.csv"));
    const auto& by_launch = doc["atlas"]["launch_period"]["by_launch"];
    ASSERT_EQ(period.size(), 1 + by_launch.size());
    int found = 0;
    for (std::size_t i = 0; i < by_launch.size(); ++i) {
        const auto f = fields(period[i + 1]);
        if (f[2].empty()) {
            EXPECT_TRUE(by_launch[i].is_null()) << i;
            continue;
        }
        ++found;
        const int l = by_launch[i][0], j = by_launch[i][1];
        EXPECT_EQ(doc["arrival"]["utc"][j], f[3]);
        EXPECT_EQ(layers[l]["revs"].get<int>(), number(f[15]));
        EXPECT_EQ(layers[l]["branch"].get<int>(), number(f[16]));
    }
    EXPECT_GT(found, 5);
}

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

// The page's blocks read back as they were given, across chunk boundaries:
// every double to the bit (NaN, -0, subnormals, the largest), and small
// whole numbers with their signs.
TEST(PorkchopHtml, PageBlocksReadBackExactly) {
    const std::size_t n = 2 * zelk::kPageChunk + 17;
    std::vector<double> d(n);
    for (std::size_t k = 0; k < n; ++k) d[k] = std::sin(0.001 * static_cast<double>(k)) * 1e3 + 1.0 / 3.0;
    d[0] = std::nan("");
    d[1] = -0.0;
    d[2] = 4.9e-324;
    d[zelk::kPageChunk] = 1.7976931348623157e308;
    std::vector<zelk::PageBlock> blocks(3);
    blocks[0].count = n;
    blocks[0].value = [&d](std::size_t k) { return d[k]; };
    blocks[1].f64 = false;
    blocks[1].count = n;
    blocks[1].value = [](std::size_t k) { return static_cast<double>(static_cast<int>(k % 7) - 1); };
    blocks[2].count = 0;  // an empty layer's column
    std::string text;
    zelk::write_page_blocks(blocks, 3, [&text](std::string_view t) { text.append(t); });
    const auto doc = nlohmann::json::parse("{\"blocks\":" + text + "}");
    ASSERT_EQ(doc["blocks"].size(), 3u);
    EXPECT_EQ(doc["blocks"][0]["data"].size(), 3u);
    std::string f64, i8;
    for (const auto& c : doc["blocks"][0]["data"]) f64 += zelk::decode_page_chunk(c.get<std::string>(), 8);
    for (const auto& c : doc["blocks"][1]["data"]) i8 += zelk::decode_page_chunk(c.get<std::string>(), 1);
    ASSERT_EQ(f64.size(), 8 * n);
    ASSERT_EQ(i8.size(), n);
    EXPECT_EQ(std::memcmp(f64.data(), d.data(), 8 * n), 0);
    for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(static_cast<std::int8_t>(i8[k]), static_cast<int>(k % 7) - 1) << k;
    EXPECT_EQ(doc["blocks"][2]["count"], 0);
    EXPECT_THROW(zelk::decode_page_chunk("not*base64", 8), zelk::InputError);
}
