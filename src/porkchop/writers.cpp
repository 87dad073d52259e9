#include "porkchop/writers.hpp"

#include "grid/porkchop_csv.hpp"
#include "porkchop/output.hpp"

namespace zelk {

PorkchopSummaryInfo summary_info(const ScanSpec& spec, const PorkchopResult& r) {
    PorkchopSummaryInfo info;
    info.title = r.title;
    info.data_file = spec.source;
    info.revs = spec.revs;
    info.atlas = r.atlas;
    info.exact = spec.exact;
    info.optimum = r.search ? &*r.search : nullptr;
    info.iopt = spec.iopt;
    info.optimise = spec.optimise;
    return info;
}

std::string summary_json(const ScanSpec& spec, const PorkchopResult& r) {
    return porkchop_summary_json(r.scan, r.summary, r.period, summary_info(spec, r));
}

std::string period_csv(const PorkchopResult& r) { return launch_period_csv(r.scan, r.period); }

bool write_table(const ByteSink& sink, const PorkchopResult& r, int threads) {
    return write_scan_csv(sink, r.scan, !r.atlas, threads);
}

namespace {

PorkchopPage page_of(const ScanSpec& spec, const PorkchopResult& r) {
    PorkchopPage page;
    page.title = r.title;
    page.optimum = r.optimum;
    page.iopt = spec.iopt;
    page.optimum_c3 = r.optimum_c3;
    page.exact = spec.exact;
    return page;
}

AtlasPage atlas_page_of(const ScanSpec& spec, const PorkchopResult& r) {
    AtlasPage what;
    what.page = page_of(spec, r);
    what.revs = spec.revs;
    what.layer = r.plot_layer;
    return what;
}

}  // namespace

std::string page_json(const ScanSpec& spec, const PorkchopResult& r) {
    if (!r.atlas) return porkchop_grid_json(r.scan, page_of(spec, r));
    return porkchop_atlas_json(r.scan, r.summary, r.period, atlas_page_of(spec, r));
}

bool write_page_json(const ByteSink& sink, const ScanSpec& spec, const PorkchopResult& r) {
    if (!r.atlas) return porkchop_grid_json(sink, r.scan, page_of(spec, r));
    return porkchop_atlas_json(sink, r.scan, r.summary, r.period, atlas_page_of(spec, r));
}

bool write_page_html(const ByteSink& sink, const ScanSpec& spec, const PorkchopResult& r, std::string_view plotly_js) {
    return write_porkchop_html(sink, plotly_js, r.title,
                               [&](const ByteSink& into) { return write_page_json(into, spec, r); });
}

std::int64_t page_cells(const ScanSpec& spec) { return spec.atlas() ? spec.rows() : spec.cells(); }

}  // namespace zelk
