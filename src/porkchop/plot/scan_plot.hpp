// The plot of a finished scan: the plain plot or the atlas plot, as the
// result asks (a library of its own, so that what draws no plot needs no
// PLplot).
#pragma once

#include <cstdio>
#include <string>

#include "porkchop/output.hpp"
#include "porkchop/scan_run.hpp"

namespace zelk {

// SVG or PNG by the extension of path (see write_porkchop_plot,
// write_atlas_plot); out is closed when the picture is complete.
void write_plot(std::FILE* out, const std::string& path, const ScanSpec& plan, const PorkchopResult& result);

}  // namespace zelk
