// The pieces the porkchop plots share, drawn with PLplot (only in a build
// with it, ZELK_HAVE_PLPLOT): the page and its colours, the box of date
// grid lines, date labels and lines of constant time of flight, contours,
// the legend.
#pragma once

#if ZELK_HAVE_PLPLOT

#include <plstream.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "grid/porkchop.hpp"

namespace zelk::plot {

// Plot coordinates are Modified Julian Dates, so PLplot's time axis (days
// since 1858-11-17) could read them; the labels are drawn here.
inline constexpr double MJD0 = 2400000.5;

// Colour map 0: the first eight are the plain plot's, the rest the atlas's.
enum Colour {
    WHITE = 0,
    BLACK,
    C3_BLUE,
    VINF_RED,
    TOF_GREY,
    MIN_GREEN,
    OPT_MAGENTA,
    GRID_GREY,
    SHADE_GREY,   // cells that meet no constraint
    RIDGE_AMBER,  // the 180-degree ridge
    BOUNDARY,     // the boundaries between layers
};
inline constexpr int kPlainColours = 8;
inline constexpr int kAtlasColours = 11;

// A round step near `raw`: 1, 2, 2.5 or 5 times a power of ten.
double nice_step(double raw);

// Contour levels for values whose interesting part runs from their least
// value up to their `upper` quantile, or up to `cap` when that is above the
// least value: about `count` round levels.
std::vector<double> levels(std::vector<double> v, double upper, int count, double cap = -HUGE_VAL);

// Significant digits that write every level exactly (at most 4).
int label_digits(const std::vector<double>& lv);

// Date ticks: the first of every k-th month for spans of two months and
// more, else every k-th day; at most `most` ticks.
std::vector<double> date_ticks(double first, double last, double most);

// Throws std::runtime_error when PLplot lacks the output device.
void device_check(const char* device);

// Device, file, page size and the first kPlainColours colours of map 0;
// the caller sets the rest and the background, then calls init().
void start_page(plstream& pls, std::FILE* out, const char* device, int colours);

// The box of the plot: its window in MJD (xa .. xb launch, ya .. yb
// arrival) and the cell centres for the contours (cg, over xg and yg).
struct Frame {
    double xa = 0.0, xb = 0.0, ya = 0.0, yb = 0.0;
    std::vector<PLFLT> xg, yg;
    PLcGrid cg{};
};

// The viewport (its right edge at `right` of the page, the legend beyond)
// and window, date grid lines and labels (at most launch_ticks along the
// launch axis), and the dashed lines of constant time of flight; `underlay`,
// when set, draws first on the window (f's window and cell centres are then
// set).
void draw_frame(plstream& pls, Frame& f, const DateAxis& launch, const DateAxis& arrival, double right = 0.71,
                double launch_ticks = 6.0, const std::function<void()>& underlay = {});

// Contours of arrival V-infinity (red) then launch C3 (blue, thicker), with
// labels, from the values value(i, j, data) gives (NaN: no value there).
void draw_contours(plstream& pls, Frame& f, PLF2EVAL_callback value, PLPointer c3, PLPointer vinf, PLINT nx, PLINT ny,
                   const std::vector<double>& c3_levels, const std::vector<double>& vinf_levels);

// The box, the axis titles and the heading above.
void draw_box(plstream& pls, const std::string& heading);

// A symbol at a pair of dates (Julian dates).
void mark(plstream& pls, double launch, double arrival, PLINT colour, const char* symbol);

// The legend, to the right of the box: one entry a line, a symbol or a
// colour box (PL_LEGEND_LINE, PL_LEGEND_SYMBOL, PL_LEGEND_COLOR_BOX).
struct Legend {
    std::vector<std::string> texts, symbols;
    std::vector<PLINT> opts, line_colours, line_styles, symbol_colours, symbol_numbers, box_colours, box_patterns;
    std::vector<PLFLT> line_widths, symbol_scales, box_scales, box_line_widths;
    double text_scale = 0.8;
    void add(const std::string& text, PLINT opt, PLINT colour, PLINT style, PLFLT width, const std::string& symbol);
    // boxes: the legend has colour boxes (else PLplot is given none).
    void draw(plstream& pls, bool boxes) const;
};

}  // namespace zelk::plot

#endif
