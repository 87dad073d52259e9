/*
 * Turns a scan's request and result into its outputs by passing them to the CSV, JSON and HTML
 * writers. The result's atlas flag picks the plain or the atlas form, so callers need not branch
 * on it.
 */
#include "porkchop/writers.hpp"

#include "grid/porkchop_csv.hpp"
#include "porkchop/output.hpp"

namespace zelk {

// The ephemeris pointer stays null, so the summary names the ephemeris in use when it is written.
PorkchopSummaryInfo summary_info(const ScanSpec& plan, const PorkchopResult& r) {
    PorkchopSummaryInfo info;
    info.title = r.title;
    info.data_file = plan.source;
    info.revs = plan.revs;
    info.atlas = r.atlas;
    info.exact = plan.exact;
    // Points at what r.search holds and copies nothing, so r must outlive the returned info.
    info.optimum = r.search ? &*r.search : nullptr;
    info.iopt = plan.iopt;
    info.optimise = plan.optimise;
    return info;
}

std::string summary_json(const ScanSpec& plan, const PorkchopResult& r) {
    return porkchop_summary_json(r.scan, r.summary, r.period, summary_info(plan, r));
}

std::string period_csv(const PorkchopResult& r) { return launch_period_csv(r.scan, r.period); }

bool write_table(const ByteSink& sink, const PorkchopResult& r, int threads) {
    return write_scan_csv(sink, r.scan, !r.atlas, threads);
}

namespace {

PorkchopPage page_of(const ScanSpec& plan, const PorkchopResult& r) {
    PorkchopPage page;
    page.title = r.title;
    page.optimum = r.optimum;
    page.iopt = plan.iopt;
    page.optimum_c3 = r.optimum_c3;
    page.exact = plan.exact;
    return page;
}

AtlasPage atlas_page_of(const ScanSpec& plan, const PorkchopResult& r) {
    AtlasPage what;
    what.page = page_of(plan, r);
    what.revs = plan.revs;
    what.layer = r.plot_layer;
    return what;
}

}  // namespace

std::string page_json(const ScanSpec& plan, const PorkchopResult& r) {
    if (!r.atlas) return porkchop_grid_json(r.scan, page_of(plan, r));
    return porkchop_atlas_json(r.scan, r.summary, r.period, atlas_page_of(plan, r));
}

bool write_page_json(const ByteSink& sink, const ScanSpec& plan, const PorkchopResult& r) {
    if (!r.atlas) return porkchop_grid_json(sink, r.scan, page_of(plan, r));
    return porkchop_atlas_json(sink, r.scan, r.summary, r.period, atlas_page_of(plan, r));
}

bool write_page_html(const ByteSink& sink, const ScanSpec& plan, const PorkchopResult& r, std::string_view plotly_js) {
    // The grid document goes through the callback straight into the page's sink, so it is never
    // held whole as a string here.
    return write_porkchop_html(sink, plotly_js, r.title,
                               [&](const ByteSink& into) { return write_page_json(into, plan, r); });
}

// Works from the request alone, so it can be asked before the scan runs: 100 launch by 200 arrival
// dates are 20000 cells, or 100000 for an atlas of five layers.
std::int64_t page_cells(const ScanSpec& plan) { return plan.atlas() ? plan.rows() : plan.cells(); }

}  // namespace zelk
