// Output of a porkchop scan: the CSV table and the contour plots of a scan
// and of an atlas.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "grid/atlas.hpp"
#include "grid/porkchop.hpp"
#include "grid/porkchop_csv.hpp"
#include "platform/byte_sink.hpp"

namespace zelk {

// A sink that writes on a stdio stream (fwrite; the caller flushes).
ByteSink file_sink(std::FILE* out);

// Writes the header and one row per cell of a scanned grid, launch-major,
// on out (the table of grid/porkchop_csv.hpp), the rows formatted on
// threads threads (0: one per usable processor). Returns false when writing
// failed.
bool write_porkchop_csv(std::FILE* out, const PorkchopGrid& grid, int threads);

// The table of a finished scan to sink: the plain table of its one layer
// (plain), else the atlas table; the rows formatted on threads threads (0:
// one per usable processor). Returns false when the sink refused bytes.
bool write_scan_csv(const ByteSink& sink, const PorkchopAtlas& scan, bool plain, int threads);

// A point to mark on the plot.
struct PorkchopMark {
    double launch = 0.0;   // Julian date
    double arrival = 0.0;  // Julian date
    bool feasible = true;  // meets the scan's constraints (a date search's optimum may not)
};

// The legend's words for the date search's optimum.
inline std::string optimum_label(const PorkchopMark& m) {
    return m.feasible ? "Date search optimum" : "Infeasible search optimum";
}

// True when this program was built with PLplot and can draw plots.
bool porkchop_plot_available();

// Starts the plotting library for the rest of the process, once: it lists
// its output drivers in a hidden temporary file when it starts, and would
// do so again for every drawing if it were let go in between. Called by the
// plot writers; a command calls it before its work, so that a $TMPDIR with
// no room fails at once. Throws std::runtime_error with one line naming the
// directory when there is no room (and again at the next call, which tries
// again); after one success, drawing makes no temporary file. A fatal error
// inside the library becomes a std::runtime_error too, never an exit.
void start_plotting();

// What the plot writers throw when it cannot.
inline constexpr char kNoPlplot[] =
    "this zelk was built without PLplot, so it cannot draw plots; install libplplot-dev and "
    "plplot-driver-cairo and build again";

// Draws the plot on `out`, SVG or PNG by the extension of `path` (.svg,
// .png; case is ignored): contours of launch C3 with labels, contours of
// arrival V-infinity, dashed lines of constant time of flight, calendar-date
// axes, a legend, the least-C3 cell and, when `optimum` is given, the
// optimum of the date search. `title` heads the plot. The plotting library
// closes `out` when the picture is complete (a stream of
// platform::OutputFile, which keeps any write error).
// Throws std::runtime_error with a message for the user when the plot
// cannot be made (no PLplot, an unknown extension, no cell with a solution).
// The cells are the one layer of a plain scan.
void write_porkchop_plot(std::FILE* out, const std::string& path, const PorkchopAtlas& scan, const std::string& title,
                         const PorkchopMark* optimum);

// What the plot of an atlas shows.
struct AtlasPlot {
    std::string title;
    int layer = -1;                                     // -1: the envelope of the layers; else this layer alone
    AtlasObjective objective = AtlasObjective::Launch;  // the envelope's choice of layer
    const PorkchopMark* optimum = nullptr;
    bool fill = true;        // launch C3 as filled bands with a colour bar, else as lines only
    std::string ephemeris;   // the ephemeris in words, for the subtitle ("" leaves it out)
};

// Draws an atlas, SVG or PNG by the extension of `path`: the contours of
// launch C3 and arrival V-infinity of each cell's envelope layer (see
// atlas_envelope) with the boundaries between the layers' regions and each
// region labelled with its revolutions and branch, or of the one layer of
// what.layer; the cells that meet no constraint shaded, the 180-degree ridge
// masked (its cells drawn in a band of their own and left out of the
// contours); the least-C3 feasible cell and the optimum marked. Throws
// std::runtime_error as write_porkchop_plot does. The infeasible cells are
// grey, hatched by the first constraint they break; a declination band adds
// its limits as contours; type I and II regions of each layer are named
// once; a grid finer than the picture is drawn from every k-th date. The
// SVG is sized in pixels.
void write_atlas_plot(std::FILE* out, const std::string& path, const PorkchopAtlas& atlas, const AtlasPlot& what);

// "svg" or "png" for a plot path, or empty for any other extension.
std::string porkchop_plot_format(std::string_view path);

}  // namespace zelk
