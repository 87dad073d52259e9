#include "porkchop/plot/scan_plot.hpp"

#include "bodies/ephemeris_choice.hpp"

namespace zelk {

void write_plot(std::FILE* out, const std::string& path, const ScanSpec& plan, const PorkchopResult& r) {
    const PorkchopMark* optimum = r.optimum ? &*r.optimum : nullptr;
    // A plain scan keeps its line plot unless the fill is asked for; an
    // atlas is filled unless lines are asked for.
    const bool fill = plan.fill.value_or(r.atlas);
    if (!r.atlas && !fill) {
        write_porkchop_plot(out, path, r.scan, r.title, optimum);
        return;
    }
    AtlasPlot what;
    what.title = r.title;
    what.layer = r.plot_layer;
    what.objective = plan.objective;
    what.optimum = optimum;
    what.fill = fill;
    what.ephemeris = ephemeris_line();
    write_atlas_plot(out, path, r.scan, what);
}

}  // namespace zelk
