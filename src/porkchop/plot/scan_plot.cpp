#include "porkchop/plot/scan_plot.hpp"

namespace zelk {

void write_plot(std::FILE* out, const std::string& path, const ScanSpec& spec, const PorkchopResult& r) {
    const PorkchopMark* optimum = r.optimum ? &*r.optimum : nullptr;
    if (!r.atlas) {
        write_porkchop_plot(out, path, r.scan, r.title, optimum);
        return;
    }
    AtlasPlot what;
    what.title = r.title;
    what.layer = r.plot_layer;
    what.objective = spec.objective;
    what.optimum = optimum;
    write_atlas_plot(out, path, r.scan, what);
}

}  // namespace zelk
