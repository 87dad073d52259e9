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
#include <utility>
#include <vector>

#include "grid/porkchop.hpp"

namespace zelk::plot {

// Plot coordinates are Modified Julian Dates, so PLplot's time axis (days
// since 1858-11-17) could read them; the labels are drawn here.
inline constexpr double MJD0 = 2400000.5;

// Colour map 0: the plain plot's colours; the atlas adds its own after them.
enum Colour : PLINT {
    WHITE = 0,
    BLACK,
    C3_BLUE,
    VINF_RED,
    TOF_GREY,
    MIN_GREEN,
    OPT_MAGENTA,
    GRID_GREY,
};
inline constexpr int kPlainColours = 8;

// A round step near `raw`: 1, 2, 2.5 or 5 times a power of ten.
double nice_step(double raw);

// Contour levels for values whose interesting part runs from their least
// value up to their `upper` quantile, or up to `cap` when that is above the
// least value: about `count` round levels.
std::vector<double> levels(std::vector<double> v, double upper, int count, double cap = -HUGE_VAL);

// Significant digits that write every level exactly (at most 4).
int label_digits(const std::vector<double>& lv);

// A level as its labels write it: `digits` significant digits at most.
std::string level_text(double l, int digits);

// Date ticks: the first of every k-th month for spans of two months and
// more, else every k-th day; at most `most` ticks.
std::vector<double> date_ticks(double first, double last, double most);

// Date ticks at a step read at a glance: every 1, 2 or 5 days, the 1st,
// 11th and 21st of each month, or the first of every 1, 2, 3, 6 or 12
// months; the finest of these with at most `most` ticks.
std::vector<double> readable_date_ticks(double first, double last, double most);

// Throws std::runtime_error when PLplot lacks the output device.
void device_check(const char* device);

// Where a drawing goes: a file (closed when the drawing ends) through a
// PLplot device, or for a PNG the pixels in memory (RGB, 8 bits a channel,
// kPagePixels), drawn by the cairo device a PNG file would have and
// written out afterwards.
struct Canvas {
    std::FILE* file = nullptr;
    const char* device = "";
    unsigned char* pixels = nullptr;
};
inline constexpr int kPageWidth = 1400, kPageHeight = 1000;

// Calls draw with the canvas for `out` and `device` ("svg" or "pngcairo"):
// an SVG is drawn into memory and written to `out` with its size in
// pixels (PLplot's SVG gives it in points, and a page of 1400 by 1000
// pixels shows it at that size in pixels); a PNG is drawn into pixels,
// which go to `out` as a PNG whose rows are deflated on all processors
// (cairo's own writer took longer than most plots). out is closed.
void draw_sized(std::FILE* out, const char* device, const std::function<void(const Canvas&)>& draw);

// Device, file, page size and the first kPlainColours colours of map 0;
// the caller sets the rest and the background, then calls init().
void start_page(plstream& pls, std::FILE* out, const char* device, int colours);
void start_page(plstream& pls, const Canvas& to, int colours);

// The PNG file of kPageWidth x kPageHeight RGB pixels (8 bits a channel):
// the rows filtered as PNG readers expect, in bands deflated at once on up
// to `threads` threads (0: one per processor) and joined into one stream.
std::string png_of_pixels(const unsigned char* rgb, int width, int height, int threads = 0);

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

// Date grid lines and labels at the ticks xt (launch) and yt (arrival),
// Julian dates; the launch labels upright (read bottom to top) when asked.
void date_grid(plstream& pls, const Frame& f, const std::vector<double>& xt, const std::vector<double>& yt,
               double scale = 0.75, bool upright = false);

// The dashed lines of constant time of flight, labelled in days.
void tof_lines(plstream& pls, const Frame& f);

// Contours of arrival V-infinity (red) then launch C3 (blue, thicker), with
// labels, from the values value(i, j, data) gives (NaN: no value there).
void draw_contours(plstream& pls, Frame& f, PLF2EVAL_callback value, PLPointer c3, PLPointer vinf, PLINT nx, PLINT ny,
                   const std::vector<double>& c3_levels, const std::vector<double>& vinf_levels);

// Boxes of text already on the plot, in fractions of the plot's box (0..1
// across, 0..1 up), so that later labels keep out of them.
struct LabelBoxes {
    struct Box {
        double x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    bool free(const Box& b) const;
};

// The size of a text of `chars` characters at the current character height,
// in fractions of the viewport (across, up).
std::pair<double, double> text_size(plstream& pls, std::size_t chars);

// Text on a white box at (x, y) (window coordinates), when its box is free
// in `boxes` (then taken); returns whether it was drawn.
bool boxed_text(plstream& pls, const Frame& f, double x, double y, const std::string& text, PLINT colour,
                LabelBoxes& boxes);

// Labels along the contours of a field (launch-major over f's cell
// centres, NaN where there is none): for each level up to `per_level`
// labels at crossings spread over the plot, each clear of every label
// placed before.
void label_contours(plstream& pls, const Frame& f, const std::vector<double>& v, const std::vector<double>& lv,
                    const std::string& suffix, PLINT colour, int per_level, LabelBoxes& boxes);

// Colour map 1 for the filled bands: deep blue (least) to orange.
void band_palette(plstream& pls);

// The band of a value between levels: 0 below the first, lv.size() above
// the last (not filled).
int band_of(double v, const std::vector<double>& lv);

// The colour of band b in map 1, 0 to 1.
double band_colour(int b, const std::vector<double>& lv);

// A vertical colour bar of the filled bands in the page rectangle x0..x1,
// y0..y1 (fractions of the page), its levels written beside it and `title`
// over `units` above.
void colour_bar(plstream& pls, const std::vector<double>& lv, double x0, double x1, double y0, double y1,
                const std::string& title, const std::string& units);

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
    // Where: to the right of the box (the plain plot's), or inside the
    // page rectangle x0..x1 from y1 down (fractions of the page).
    bool inside = false;
    double x0 = 0.0, x1 = 1.0, y1 = 1.0;
    void add(const std::string& text, PLINT opt, PLINT colour, PLINT style, PLFLT width, const std::string& symbol);
    // boxes: the legend has colour boxes (else PLplot is given none).
    void draw(plstream& pls, bool boxes) const;
};

}  // namespace zelk::plot

#endif
