// Output of a porkchop scan: the CSV table and the contour plot.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "search/porkchop.hpp"

namespace zelk {

// The CSV header line (no line end). Units are part of the names.
std::string_view porkchop_csv_header();

// Writes the header and one row per cell, launch-major, on `out`.
// Columns: launch and arrival Julian date and calendar date (UTC, to the
// second), time of flight (days), launch V-infinity (km/s) and C3 (km^2/s^2),
// declination and right ascension of the launch asymptote in the Earth
// equator and equinox of B1950 and of J2000 (degrees), arrival V-infinity and
// C3, total V-infinity (the launch + arrival objective of the date search:
// sqrt(v2.v2) + sqrt(v1.v1), km/s) and the transfer type (1 or 2).
// Notes:
//   1) A cell with no solution has its dates and time of flight and empty
//      fields for everything else.
//   2) Numbers are the shortest decimal form that reads back as the same
//      double.
//   3) Rows are formatted on `threads` threads (0: one per usable
//      processor) and written in order. Returns false when writing failed.
bool write_porkchop_csv(std::FILE* out, const PorkchopGrid& grid, int threads);

// A point to mark on the plot.
struct PorkchopMark {
    double launch = 0.0;   // Julian date
    double arrival = 0.0;  // Julian date
};

// True when this program was built with PLplot and can draw plots.
bool porkchop_plot_available();

// Draws the plot on `out`, SVG or PNG by the extension of `path` (.svg,
// .png; case is ignored): contours of launch C3 with labels, contours of
// arrival V-infinity, dashed lines of constant time of flight, calendar-date
// axes, a legend, the least-C3 cell and, when `optimum` is given, the
// optimum of the date search. `title` heads the plot. The plotting library
// closes `out` when the picture is complete (a stream of
// platform::OutputFile, which keeps any write error).
// Throws std::runtime_error with a message for the user when the plot
// cannot be made (no PLplot, an unknown extension, no cell with a solution).
void write_porkchop_plot(std::FILE* out, const std::string& path, const PorkchopGrid& grid, const std::string& title,
                         const PorkchopMark* optimum);

// "svg" or "png" for a plot path, or empty for any other extension.
std::string porkchop_plot_format(std::string_view path);

}  // namespace zelk
