// The interactive porkchop: the grid as a JSON document that the page's
// script reads, and the self-contained HTML file that carries the page,
// plotly.js and the document, for `zelk porkchop --html` and `zelk serve`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_sink.hpp"
#include "porkchop/output.hpp"
#include "grid/porkchop.hpp"

namespace zelk {

// The most cells an HTML porkchop holds, counting each layer of an atlas:
// about 40 bytes of file per cell and layer (45 MB at the limit, plotly.js
// included), beyond which a browser draws too slowly to be of use.
inline constexpr std::int64_t kPorkchopHtmlMaxCells = 1'000'000;

// What the page shows beside the cells.
struct PorkchopPage {
    std::string title;                    // "Earth to Mars"
    std::optional<PorkchopMark> optimum;  // the date search's optimum
    int iopt = 0;                         // its objective (IOPT 1 to 3)
    double optimum_c3 = 0.0;              // its launch C3, km^2/s^2
    bool exact = false;                   // the cells are the date search's own evaluations
};

// The grid document (JSON, one line):
//   format, version          "zelk-porkchop", 2
//   title, bodies, nrev      the page's title, IP(1), IP(2) and NREV
//   program                  the path of the zelk that wrote the document,
//                            which the page's command lines run
//   csv_header               the CSV columns, whose names the page uses
//   launch, arrival          {jd: [...], utc: [...]}: the dates of each axis
//   layers                   one layer of cells per revolution count, each
//                            {name, nrev, least_c3: {i, j} or null, cells};
//                            the page offers a choice when there are more,
//                            and shades a layer's cells where its optional
//                            `infeasible` array (0 or 1 per cell) holds 1
//   optimum                  null or {launch_jd, arrival_jd, launch_utc,
//                            arrival_utc, iopt, launch_c3_km2s2, feasible}
//   ephemeris                the selected ephemeris (the one the cells were
//                            computed with): name, description, file (null
//                            but for a kernel), coverage {first, last}, each
//                            {jd, tdb}, planets, frame, time_scale and
//                            time_argument, as the JSON document of a report
//                            records them; line,
//                            the report's and the summary's line naming it;
//                            option, the value of --ephemeris that selects
//                            it again (null for the built-in model; a
//                            kernel's absolute path)
//   time_scale               the scale the page names its dates in, the
//                            ephemeris record's: "UTC", as the CSV columns
//                            and the report call them
//   cells_by                 "grid engine" or "date search" (--exact)
// `cells` holds one column per CSV column that is not derived from another
// (launch_vinf_kms, the four asymptote angles, arrival_vinf_kms,
// total_vinf_kms, transfer_type), launch-major like the CSV rows. Every
// per-cell array (the columns and the lists below) is written as
// {"block": k}, the index of its entry in `blocks`: {type, count, data},
// type "f64" (doubles, NaN in a cell without a transfer) or "i8" (small
// whole numbers), data the encoding of page_blocks.hpp. The doubles are the
// CSV's own, so the page prints the CSV's text (the shortest form that
// reads back as the same double); the page squares the speeds for the C3
// columns and subtracts the dates for the time of flight, which gives the
// same doubles.
// The document is of the grid as the selected ephemeris gives it: call it
// under the selection the scan ran with.
// The document of a plain scan: the one layer of scan.
std::string porkchop_grid_json(const PorkchopAtlas& scan, const PorkchopPage& page);
// The same document handed to sink in pieces of about a megabyte as it is
// written, never held whole; false when the sink refused bytes.
bool porkchop_grid_json(const ByteSink& sink, const PorkchopAtlas& scan, const PorkchopPage& page);

// What the page of an atlas shows beside its cells.
struct AtlasPage {
    PorkchopPage page;
    int revs = 0;    // --revs (0: the data file's NREV)
    int layer = -1;  // the layer the page opens on; -1: the envelope
};

// The grid document of an atlas (grid/atlas.hpp): the document above with
// the atlas table's columns in csv_header, one entry of `layers` per layer
// of the atlas, in its order, and then, with more than one layer, the
// envelope. A layer holds name ("1:2 (1 revolution, branch 2)"), revs,
// branch (0, 1, 2, or "search" with a per-cell `branches` list), nrev (the
// NREV of a data file whose search evaluates the layer: 0, -k, +k),
// solved and feasible (its cells with a transfer, and of them the feasible
// ones), least_c3 (the least-C3 feasible cell or null), cells (as above),
// with constraints `infeasible` (1 per cell with a transfer that meets them
// not, else 0), and for branch 2 `reach` (1 where NREV = +k evaluates the
// cell's own transfer, see layer_search_reaches). The envelope is {name,
// envelope: true, from}: `from` is the index of each cell's layer by the
// objective (atlas_envelope), -1 without any. `shown` is the index of the
// layer the page opens on. `atlas` holds revs, objective, ridge_deg,
// constraints (as the JSON summary's), feasible_rows, least_c3 and best
// ({layer, i, j} or null), near_180 (0 or 1 per cell) and launch_period
// (first, last, run_first, run_last as launch-date indices or null,
// run_dates, run_days, run_max_c3_km2s2, cut_by_grid {start, end} as
// launch_period_cut gives it, and by_launch: [layer, j] or null per launch
// date).
std::string porkchop_atlas_json(const PorkchopAtlas& atlas, const AtlasSummary& summary, const LaunchPeriod& period,
                                const AtlasPage& info);
bool porkchop_atlas_json(const ByteSink& sink, const PorkchopAtlas& atlas, const AtlasSummary& summary,
                         const LaunchPeriod& period, const AtlasPage& info);

// The selected ephemeris as the grid document records it (the object of
// `ephemeris` above).
std::string porkchop_ephemeris_json();

// The path plotly.js is read from: the environment variable ZELK_PLOTLY_JS
// when set, else the file found when the program was built (empty when
// there was none).
std::string plotly_js_path();

// The text of plotly.js. Throws zelk::InputError saying what to install
// when the file cannot be read.
std::string read_plotly_js();

// The whole HTML file: the page, its style sheet, plotly.js and the grid
// document inline, so that it works opened from disk with no network. Its
// Content-Security-Policy forbids every request to a network.
std::string porkchop_html(const std::string& grid_json, std::string_view plotly_js, const std::string& title);
// The same file handed to sink in pieces: the page before the document, the
// document as `grid` hands it to the sink, the page after, so that the
// document is never held whole; false when the sink refused bytes.
bool write_porkchop_html(const ByteSink& sink, std::string_view plotly_js, const std::string& title,
                         const std::function<bool(const ByteSink&)>& grid);

// Text as a JSON string literal, quotes included; '<', '>' and '&' are
// escaped as well so the text can stand inside an HTML script element.
// Always valid UTF-8: bytes that are no UTF-8 become U+FFFD (with the one
// warning of document_utf8).
std::string json_string(std::string_view text);

}  // namespace zelk
