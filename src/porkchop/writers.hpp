// The outputs of a finished scan, from what it was asked and its result:
// each front door picks the ones it wants and where they go, and none of
// them asks whether the scan was plain or an atlas.
#pragma once

#include <string>
#include <string_view>

#include "platform/byte_sink.hpp"
#include "porkchop/page.hpp"
#include "porkchop/scan_run.hpp"
#include "porkchop/summary_json.hpp"

namespace zelk {

// What the JSON summary records beside the cells: the title, the data file
// (ScanSpec::source), the revolutions, the optimum.
PorkchopSummaryInfo summary_info(const ScanSpec& plan, const PorkchopResult& result);

// The JSON summary of a reduced scan (see porkchop_summary_json).
std::string summary_json(const ScanSpec& plan, const PorkchopResult& result);

// The launch-period table of a reduced scan.
std::string period_csv(const PorkchopResult& result);

// The table of the finished scan (the one a scan writes as it runs).
bool write_table(const ByteSink& sink, const PorkchopResult& result, int threads);

// The page's grid document: a plain scan's or an atlas's.
std::string page_json(const ScanSpec& plan, const PorkchopResult& result);
// The same handed to sink as it is written (see porkchop_grid_json).
bool write_page_json(const ByteSink& sink, const ScanSpec& plan, const PorkchopResult& result);

// The whole HTML page with plotly.js inline, handed to sink as it is
// written; false when the sink refused bytes.
bool write_page_html(const ByteSink& sink, const ScanSpec& plan, const PorkchopResult& result,
                     std::string_view plotly_js);

// The cells an HTML page of the ScanSpec holds: cells, times the layers of an
// atlas.
std::int64_t page_cells(const ScanSpec& plan);

}  // namespace zelk
