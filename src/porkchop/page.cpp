#include "porkchop/page.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "bodies/ephemeris_choice.hpp"
#include "diag/errout.hpp"
#include "porkchop/page_blocks.hpp"
#include "porkchop/web_assets.hpp"
#include "grid/atlas_search.hpp"
#include "mechanics/vector/vector.hpp"
#include "platform/input_file.hpp"
#include "platform/text.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

#ifdef ZELK_PLOTLY_JS_PATH
constexpr const char* kBuiltInPlotly = ZELK_PLOTLY_JS_PATH;
#else
constexpr const char* kBuiltInPlotly = "";
#endif

void number(std::string& out, double v) {
    if (std::isfinite(v)) append_shortest(out, v);
    else out.append("null");
}

// What a sink that refused bytes ends the writing of a document with.
struct SinkRefused {};

// The grid document as it is written: its text so far, handed to the sink
// (when there is one) each time a megabyte has gathered between two values,
// so that a large document is sent without ever being held whole.
class Document {
public:
    explicit Document(const ByteSink* sink = nullptr) : sink_(sink) {}
    void append(std::string_view s) { text_.append(s); }
    void push_back(char c) { text_.push_back(c); }
    void reserve(std::size_t n) {
        if (!sink_) text_.reserve(n);
    }
    std::string& text() { return text_; }
    // The cells' columns and per-cell lists, gathered as binary blocks while
    // the text is written; the text names each by its index.
    std::vector<PageBlock> blocks;
    void spill() {
        if (sink_ && text_.size() >= (std::size_t{1} << 20)) flush();
    }
    // Text as long as a block's chunk goes to the sink as it is, not copied.
    void put(std::string_view s) {
        if (!sink_ || s.size() < (std::size_t{1} << 14)) {
            append(s);
            spill();
            return;
        }
        flush();
        if (!(*sink_)(s)) throw SinkRefused{};
    }
    void flush() {
        if (!sink_ || text_.empty()) return;
        if (!(*sink_)(text_)) throw SinkRefused{};
        text_.clear();
    }

private:
    const ByteSink* sink_;
    std::string text_;
};

void number(Document& out, double v) { number(out.text(), v); }

void axis(Document& out, const DateAxis& a) {
    out.append("{\"jd\":[");
    for (std::int32_t k = 0; k < a.count; ++k) {
        if (k) out.push_back(',');
        number(out, a.at(k));
        out.spill();
    }
    out.append("],\"utc\":[");
    for (std::int32_t k = 0; k < a.count; ++k) {
        if (k) out.push_back(',');
        out.push_back('"');
        out.append(iso_datetime(a.at(k)));
        out.push_back('"');
        out.spill();
    }
    out.append("]}");
}

// `"name":{"block":k}`, block k the values given.
void block_ref(Document& out, const char* name, PageBlock block) {
    out.push_back('"');
    out.append(name);
    out.append("\":{\"block\":" + std::to_string(out.blocks.size()) + "}");
    out.blocks.push_back(std::move(block));
}

// One column of the cells: the value of every cell (NaN where the cell has
// no transfer), read from the cells as the block is encoded.
template <class Value>
void column(Document& out, const char* name, const std::vector<PorkchopCell>& cells, Value value) {
    PageBlock b;
    b.count = cells.size();
    b.value = [&cells, value](std::size_t k) {
        const PorkchopCell& c = cells[k];
        return c.type == 0 ? std::nan("") : static_cast<double>(value(c));
    };
    block_ref(out, name, std::move(b));
}

// The `cells` object of a layer: the columns the page reads.
void cell_columns(Document& out, const std::vector<PorkchopCell>& cells) {
    out.append("\"cells\":{");
    column(out, "launch_vinf_kms", cells, [](const PorkchopCell& c) { return c.launch_vinf; });
    out.push_back(',');
    column(out, "launch_dla_b1950_deg", cells, [](const PorkchopCell& c) { return c.dla_b1950; });
    out.push_back(',');
    column(out, "launch_rla_b1950_deg", cells, [](const PorkchopCell& c) { return c.rla_b1950; });
    out.push_back(',');
    column(out, "launch_dla_j2000_deg", cells, [](const PorkchopCell& c) { return c.dla_j2000; });
    out.push_back(',');
    column(out, "launch_rla_j2000_deg", cells, [](const PorkchopCell& c) { return c.rla_j2000; });
    out.push_back(',');
    column(out, "arrival_vinf_kms", cells, [](const PorkchopCell& c) { return c.arrival_vinf; });
    out.push_back(',');
    // As the CSV computes it: |arrival V-infinity| + |launch V-infinity| of
    // the standard vectors.
    column(out, "total_vinf_kms", cells, [](const PorkchopCell& c) {
        const double* v1 = c.vinf;
        const double* v2 = c.vinf + 3;
        return std::sqrt(DOT(v2, v2, 3)) + std::sqrt(DOT(v1, v1, 3));
    });
    out.push_back(',');
    column(out, "transfer_type", cells, [](const PorkchopCell& c) { return static_cast<double>(c.type); });
    out.push_back('}');
}

// A list of small whole numbers, one per item. `value` is kept until the
// document's blocks are written.
template <class Value>
void small_list(Document& out, const char* name, std::size_t count, Value value) {
    PageBlock b;
    b.f64 = false;
    b.count = count;
    b.value = [value](std::size_t k) { return static_cast<double>(value(k)); };
    out.push_back(',');
    block_ref(out, name, std::move(b));
}

// The document's blocks, encoded by worker threads, as its "blocks" list.
void append_blocks(Document& out) {
    out.append(",\"blocks\":");
    write_page_blocks(out.blocks, 0, [&out](std::string_view text) { out.put(text); });
    out.blocks.clear();
}

// The path of this program, for the page's command lines: the running
// binary as the system names it, or "zelk" where that cannot be read.
std::string program_path() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec || exe.empty() ? std::string("zelk") : exe.string();
}

// The parts every grid document starts with: the title, bodies, NREV, CSV
// columns and both axes.
void document_head(Document& out, const std::string& title, const std::int32_t IP[2], std::int32_t nrev,
                   std::string_view csv_header, const DateAxis& launch, const DateAxis& arrival) {
    out.append("{\"format\":\"zelk-porkchop\",\"version\":2,\"title\":");
    out.append(json_string(title));
    out.append(",\"bodies\":[" + std::to_string(IP[0]) + "," + std::to_string(IP[1]) + "]");
    out.append(",\"nrev\":" + std::to_string(nrev));
    out.append(",\"program\":" + json_string(program_path()));
    out.append(",\"csv_header\":");
    out.append(json_string(csv_header));
    out.append(",\"launch\":");
    axis(out, launch);
    out.append(",\"arrival\":");
    axis(out, arrival);
}

// ... and end with: the ephemeris, the time scale, the way to the cells and
// the date search's optimum.
void document_tail(Document& out, const PorkchopPage& page) {
    out.append(",\"ephemeris\":");
    out.append(porkchop_ephemeris_json());
    out.append(",\"time_scale\":");
    out.append(json_string(ephemeris_provenance().time_scale));
    out.append(",\"cells_by\":");
    out.append(page.exact ? "\"date search\"" : "\"grid engine\"");

    out.append(",\"optimum\":");
    if (page.optimum) {
        out.append("{\"launch_jd\":");
        number(out, page.optimum->launch);
        out.append(",\"arrival_jd\":");
        number(out, page.optimum->arrival);
        out.append(",\"launch_utc\":\"" + iso_datetime(page.optimum->launch) + "\"");
        out.append(",\"arrival_utc\":\"" + iso_datetime(page.optimum->arrival) + "\"");
        out.append(",\"iopt\":" + std::to_string(page.iopt) + ",\"launch_c3_km2s2\":");
        number(out, page.optimum_c3);
        out.append(page.optimum->feasible ? ",\"feasible\":true}" : ",\"feasible\":false}");
    } else {
        out.append("null");
    }
    append_blocks(out);
    out.push_back('}');
}

// {"i":..,"j":..} (with "layer" when asked), or null.
std::string pick_json(const AtlasPick& p, bool with_layer) {
    if (!p.found()) return "null";
    return "{" + (with_layer ? "\"layer\":" + std::to_string(p.layer) + "," : std::string()) +
           "\"i\":" + std::to_string(p.i) + ",\"j\":" + std::to_string(p.j) + "}";
}

std::string bounds_json(const std::optional<AtlasBounds>& b) {
    if (!b) return "null";
    return "{\"min\":" + shortest(b->min) + ",\"max\":" + shortest(b->max) + "}";
}

std::string cap_json(const std::optional<double>& v) { return v ? shortest(*v) : std::string("null"); }

// "1:2 (1 revolution, branch 2)", as the summary names a layer.
std::string layer_title(const AtlasLayer& l) {
    const std::string revs = std::to_string(l.revs) + (l.revs == 1 ? " revolution" : " revolutions");
    if (l.branch == SEARCH_BRANCH)
        return std::to_string(l.revs) + ":* (" + revs + ", the branch NREV = " + std::to_string(l.revs) + " reaches)";
    return std::to_string(l.revs) + ":" + std::to_string(l.branch) + " (" + revs +
           (l.revs > 0 ? ", branch " + std::to_string(l.branch) : std::string()) + ")";
}

std::string revolutions(std::int32_t nrev) {
    return std::to_string(nrev) + (nrev == 1 ? " revolution" : " revolutions");
}

std::string html_text(std::string_view raw) {
    const std::string text = document_utf8(raw);  // the page is UTF-8
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            default:
                out.push_back(ch);
        }
    }
    return out;
}

// The template with each {{NAME}} replaced by its text, in one pass, so a
// replacement text is never searched for further names.
std::string fill(std::string_view page, const std::vector<std::pair<std::string_view, std::string_view>>& parts) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = page.find("{{", at);
        if (open == std::string_view::npos) break;
        const std::size_t close = page.find("}}", open);
        if (close == std::string_view::npos) break;
        const std::string_view name = page.substr(open + 2, close - open - 2);
        bool known = false;
        for (const auto& [key, text] : parts)
            if (key == name) {
                out.append(page.substr(at, open - at));
                out.append(text);
                known = true;
                break;
            }
        if (!known) out.append(page.substr(at, close + 2 - at));
        at = close + 2;
    }
    out.append(page.substr(at));
    return out;
}

// A coverage date: the Julian date, and the calendar date read as TDB where
// the calendar writes it.
void coverage_date(std::string& out, double jd) {
    out.append("{\"jd\":");
    number(out, jd);
    if (jd >= 1721425.5 && jd < 5373484.5) {
        try {
            QuietErrors quiet;
            const std::string tdb = iso_datetime(jd);
            out.append(",\"tdb\":\"" + tdb + "\"");
        } catch (const Fatal&) {}
    }
    out.push_back('}');
}

}  // namespace

std::string porkchop_ephemeris_json() {
    std::string out;
    const EphemerisProvenance p = ephemeris_provenance();
    out.append("{\"name\":" + json_string(p.name) + ",\"description\":" + json_string(p.description));
    out.append(",\"file\":" + (p.file.empty() ? std::string("null") : json_string(p.file)));
    out.append(",\"coverage\":{\"first\":");
    coverage_date(out, p.first_jd);
    out.append(",\"last\":");
    coverage_date(out, p.last_jd);
    out.append("},\"planets\":" + json_string(p.planets) + ",\"frame\":" + json_string(p.frame) +
               ",\"time_scale\":" + json_string(p.time_scale) + ",\"time_argument\":" + json_string(p.time_argument) +
               ",\"line\":" + json_string(ephemeris_line()));
    if (p.earth_from_barycentre)
        out.append(",\"earth_from_barycentre\":true,\"note\":" + json_string(kEarthFromBarycentreNote));
    // The page's command lines select it again, from any directory.
    std::string option = "null";
    if (p.kind == EphemerisKind::Erfa) {
        option = json_string("erfa");
    } else if (p.kind == EphemerisKind::Gtop) {
        option = json_string("gtop");
    } else if (p.kind == EphemerisKind::Kernel) {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(p.file, ec);
        option = json_string(ec ? p.file : absolute.lexically_normal().string());
    }
    out.append(",\"option\":" + option + "}");
    return out;
}

std::string json_string(std::string_view raw) {
    const std::string text = document_utf8(raw);  // a page is UTF-8 whatever the names are
    std::string out = "\"";
    for (unsigned char ch : text) {
        switch (ch) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                if (ch < 0x20 || ch == '<' || ch == '>' || ch == '&') {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", ch);
                    out.append(buf);
                } else {
                    out.push_back(static_cast<char>(ch));
                }
        }
    }
    out.push_back('"');
    return out;
}

namespace {

void write_grid_json(Document& out, const PorkchopAtlas& scan, const PorkchopPage& page) {
    const std::vector<PorkchopCell>& cells = scan.cells.at(0);
    out.reserve(cells.size() * 48 + 4096);
    document_head(out, page.title, scan.IP, scan.nrev, porkchop_csv_header(), scan.launch, scan.arrival);
    out.append(",\"layers\":[{\"name\":");
    out.append(json_string(revolutions(scan.nrev)));
    out.append(",\"nrev\":" + std::to_string(scan.nrev) + ",\"least_c3\":");
    std::int32_t i, j;
    porkchop_min_c3(i, j, cells, scan.arrival.count);
    if (i >= 0) out.append("{\"i\":" + std::to_string(i) + ",\"j\":" + std::to_string(j) + "}");
    else out.append("null");
    out.push_back(',');
    cell_columns(out, cells);
    out.append("}]");
    document_tail(out, page);
}

}  // namespace

std::string porkchop_grid_json(const PorkchopAtlas& scan, const PorkchopPage& page) {
    Document out;
    write_grid_json(out, scan, page);
    return std::move(out.text());
}

bool porkchop_grid_json(const ByteSink& sink, const PorkchopAtlas& scan, const PorkchopPage& page) {
    Document out(&sink);
    try {
        write_grid_json(out, scan, page);
        out.flush();
    } catch (const SinkRefused&) {
        return false;
    }
    return true;
}

namespace {

void write_atlas_json(Document& out, const PorkchopAtlas& a, const AtlasSummary& summary, const LaunchPeriod& period,
                      const AtlasPage& info) {
    const std::size_t total = static_cast<std::size_t>(a.cell_count());
    const int L = static_cast<int>(a.layers.size());
    out.reserve(total * static_cast<std::size_t>(L) * 48 + 4096);
    document_head(out, info.page.title, a.IP, a.nrev, porkchop_atlas_csv_header(), a.launch, a.arrival);

    const AtlasConstraints& k = a.constraints;
    out.append(",\"atlas\":{\"revs\":" + std::to_string(info.revs) + ",\"objective\":\"" +
               std::string(objective_name(summary.objective)) + "\",\"ridge_deg\":" + shortest(a.ridge_deg));
    out.append(",\"constraints\":{\"max_c3_km2s2\":" + cap_json(k.max_c3) + ",\"dla_j2000_deg\":" + bounds_json(k.dla) +
               ",\"max_arrival_vinf_kms\":" + cap_json(k.max_arrival_vinf) + ",\"tof_days\":" + bounds_json(k.tof) +
               "}");
    out.append(",\"feasible_rows\":" + std::to_string(summary.feasible));
    out.append(",\"least_c3\":" + pick_json(summary.least_c3, true));
    out.append(",\"best\":" + pick_json(summary.best, true));
    small_list(out, "near_180", total, [&a](std::size_t c) { return a.near_180(static_cast<std::int64_t>(c)) ? 1 : 0; });
    out.append(",\"launch_period\":{");
    auto index = [](std::int32_t i) { return i < 0 ? std::string("null") : std::to_string(i); };
    out.append("\"first\":" + index(period.first) + ",\"last\":" + index(period.last) +
               ",\"run_first\":" + index(period.run_first) + ",\"run_last\":" + index(period.run_last) +
               ",\"run_dates\":" + std::to_string(period.run_dates()) + ",\"run_days\":");
    number(out, period.run_days);
    out.append(",\"run_max_c3_km2s2\":");
    number(out, period.run_max_c3);
    const LaunchPeriodCut cut = launch_period_cut(a, period);
    out.append(std::string(",\"cut_by_grid\":{\"start\":") + (cut.start ? "true" : "false") +
               ",\"end\":" + (cut.end ? "true" : "false") + "}");
    out.append(",\"by_launch\":[");
    for (std::size_t i = 0; i < period.by_launch.size(); ++i) {
        if (i) out.push_back(',');
        const AtlasPick& p = period.by_launch[i];
        out.append(p.found() ? "[" + std::to_string(p.layer) + "," + std::to_string(p.j) + "]" : std::string("null"));
    }
    out.append("]}}");

    out.append(",\"layers\":[");
    for (int l = 0; l < L; ++l) {
        const AtlasLayer& layer = a.layers[static_cast<std::size_t>(l)];
        const AtlasLayerSummary& ls = summary.layers[static_cast<std::size_t>(l)];
        if (l) out.push_back(',');
        out.append("{\"name\":" + json_string(layer_title(layer)) + ",\"revs\":" + std::to_string(layer.revs) +
                   ",\"branch\":" +
                   (layer.branch == SEARCH_BRANCH ? std::string("\"search\"") : std::to_string(layer.branch)) +
                   ",\"nrev\":" + std::to_string(layer_nrev(a, l)) + ",\"solved\":" + std::to_string(ls.solved) +
                   ",\"feasible\":" + std::to_string(ls.feasible) + ",\"least_c3\":" + pick_json(ls.least_c3, false) +
                   ",");
        const std::vector<PorkchopCell>& cells = a.cells[static_cast<std::size_t>(l)];
        cell_columns(out, cells);
        if (k.any())
            small_list(out, "infeasible", total, [&a, &cells, l](std::size_t c) {
                return cells[c].type != 0 && !a.feasible(l, static_cast<std::int64_t>(c)) ? 1 : 0;
            });
        if (layer.branch == SEARCH_BRANCH)
            small_list(out, "branches", total,
                       [&a, l](std::size_t c) { return a.branch(l, static_cast<std::int64_t>(c)); });
        if (layer.branch == 2) {
            // The lists are read when the blocks are written, at the end.
            auto reach = std::make_shared<const std::vector<std::uint8_t>>(layer_search_reaches(a, l, info.page.exact));
            small_list(out, "reach", total, [reach](std::size_t c) { return static_cast<int>((*reach)[c]); });
        }
        out.push_back('}');
    }
    if (L > 1) {
        const auto e = std::make_shared<const AtlasEnvelope>(atlas_envelope(a, summary.objective));
        out.append(",{\"name\":" + json_string("Best layer by " + std::string(objective_words(summary.objective))) +
                   ",\"envelope\":true");
        small_list(out, "from", total, [e](std::size_t c) { return static_cast<int>(e->layer[c]); });
        out.push_back('}');
    }
    out.append("]");
    const int shown = info.layer >= 0 ? info.layer : L > 1 ? L : 0;
    out.append(",\"shown\":" + std::to_string(shown));
    document_tail(out, info.page);
}

}  // namespace

std::string porkchop_atlas_json(const PorkchopAtlas& a, const AtlasSummary& summary, const LaunchPeriod& period,
                                const AtlasPage& info) {
    Document out;
    write_atlas_json(out, a, summary, period, info);
    return std::move(out.text());
}

bool porkchop_atlas_json(const ByteSink& sink, const PorkchopAtlas& a, const AtlasSummary& summary,
                         const LaunchPeriod& period, const AtlasPage& info) {
    Document out(&sink);
    try {
        write_atlas_json(out, a, summary, period, info);
        out.flush();
    } catch (const SinkRefused&) {
        return false;
    }
    return true;
}

std::string plotly_js_path() {
    const char* env = std::getenv("ZELK_PLOTLY_JS");
    if (env && *env) return env;
    return kBuiltInPlotly;
}

std::string read_plotly_js() {
    const std::string path = plotly_js_path();
    if (path.empty())
        throw InputError(
            "plotly.js was not found when this zelk was built: install python3-plotly (apt-get install "
            "python3-plotly) and build again, or set ZELK_PLOTLY_JS to the file");
    // plotly.min.js is some 3.5 MB; a device, a FIFO or a huge file named by
    // mistake is refused before it is read.
    constexpr std::size_t kMaxPlotlyBytes = std::size_t{16} << 20;
    const platform::FileText f = platform::read_regular_file(path, kMaxPlotlyBytes);
    if (f.refused) {
        const char* env = std::getenv("ZELK_PLOTLY_JS");
        throw InputError(std::string(env && *env ? "ZELK_PLOTLY_JS" : "plotly.js") + " '" + path + "': " + f.why +
                         "; plotly.js must be a regular file of at most " + std::to_string(kMaxPlotlyBytes) + " bytes");
    }
    if (!f.ok || f.text.empty())
        throw InputError(
            "cannot read plotly.js from '" + path +
            "': install python3-plotly (apt-get install python3-plotly) or set ZELK_PLOTLY_JS to the file");
    return f.text;
}

namespace {

// plotly.js as a script element may hold it. A script element ends at the
// first "</script" (in any case). The grid document's strings have their
// '<' escaped; plotly.js has no such text, and would it ever, it can only be
// inside a string or a regular expression, where "<\/" reads the same.
std::string script_safe(std::string_view plotly_js) {
    std::string plotly(plotly_js);
    for (std::size_t at = 0; (at = plotly.find("</", at)) != std::string::npos; at += 2) {
        std::string word = plotly.substr(at + 2, 6);
        for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (word == "script") plotly.replace(at, 2, "<\\/");
    }
    return plotly;
}

}  // namespace

std::string porkchop_html(const std::string& grid_json, std::string_view plotly_js, const std::string& title) {
    return fill(web_asset("porkchop.html"), {{"TITLE", html_text(title)},
                                             {"STYLE", web_asset("porkchop.css")},
                                             {"PLOTLY", script_safe(plotly_js)},
                                             {"PORKCHOP_JS", web_asset("porkchop.js")},
                                             {"PAGE_JS", web_asset("porkchop_file.js")},
                                             {"GRID", grid_json}});
}

bool write_porkchop_html(const ByteSink& sink, std::string_view plotly_js, const std::string& title,
                         const std::function<bool(const ByteSink&)>& grid) {
    // The page around a mark where the document goes: its text has no
    // control character, and the document is never copied into it.
    static constexpr std::string_view kMark = "\x01ZELK-GRID\x01";
    const std::string page = porkchop_html(std::string(kMark), plotly_js, title);
    const std::size_t at = page.find(kMark);
    if (at == std::string::npos) throw Fatal("cannot make the HTML page");
    const std::string_view text = page;
    return sink(text.substr(0, at)) && grid(sink) && sink(text.substr(at + kMark.size()));
}

}  // namespace zelk
