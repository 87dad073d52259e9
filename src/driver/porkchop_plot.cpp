// The porkchop contour plot, drawn with PLplot when the program was built
// with it (ZELK_HAVE_PLPLOT); without it only the plot is unavailable.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/porkchop_output.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"
#include "time/calendar.hpp"

#if ZELK_HAVE_PLPLOT
#include <plstream.h>
#endif

namespace zelk {

// The text after the last dot decides, so "a.b.PNG" gives "png", while "plots.svg/file" gives
// "svg/file", which matches neither name and comes back empty. A path with no dot is empty too,
// and write_porkchop_plot() turns an empty result into an error.
std::string porkchop_plot_format(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = lower_ascii(c);
    return ext == "svg" || ext == "png" ? ext : std::string();
}

#if !ZELK_HAVE_PLPLOT

bool porkchop_plot_available() { return false; }

// In this build the call fails whatever its arguments are. A caller that wants to know beforehand
// asks porkchop_plot_available().
void write_porkchop_plot(std::FILE*, const std::string&, const PorkchopGrid&, const std::string&, const PorkchopMark*) {
    throw std::runtime_error(
        "this zelk was built without PLplot, so it cannot draw plots; install libplplot-dev and "
        "plplot-driver-cairo and build again");
}

#else

namespace {

// Plot coordinates are Modified Julian Dates, so PLplot's time axis (days
// since 1858-11-17) could read them; the labels are drawn here.
constexpr double MJD0 = 2400000.5;

// Colour map 0 of the plot.
enum Colour { WHITE = 0, BLACK, C3_BLUE, VINF_RED, TOF_GREY, MIN_GREEN, OPT_MAGENTA, GRID_GREY };

// A round step near `raw`: 1, 2, 2.5 or 5 times a power of ten.
double nice_step(double raw) {
    // The negated test refuses zero, negative numbers and NaN alike. levels() passes 0 when its
    // values are all equal, and a step of 0 would keep the loops that add it from ever ending.
    if (!(raw > 0.0) || !std::isfinite(raw)) return 1.0;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / p;
    // The mantissa is rounded up, never down, so the step is not smaller than asked: 34.3 has p =
    // 10 and f = 3.43, which gives 50.
    const double m = f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 2.5 ? 2.5 : f <= 5.0 ? 5.0 : 10.0;
    return m * p;
}

// Contour levels for values whose interesting part runs from their least
// value up to their `upper` quantile: about `count` round levels.
std::vector<double> levels(std::vector<double> v, double upper, int count) {
    std::vector<double> out;
    if (v.empty()) return out;
    std::sort(v.begin(), v.end());
    const double lo = v.front();
    // The index is cut to a whole number: with `upper` 0.5 and 11 values it is 5, the median. Very
    // large values in the upper part therefore do not stretch the levels.
    const double hi = v[static_cast<std::size_t>(upper * static_cast<double>(v.size() - 1))];
    const double step = nice_step((hi - lo) / count);
    // The first level is the first multiple of the step strictly above the least value. With lo
    // 8.3, hi 24.3 and count 10 the step is 2, and the levels run 10, 12, up to 24. The half step
    // past `hi` absorbs the rounding that repeated addition builds up.
    for (double l = std::floor(lo / step + 1.0) * step; l <= hi + 0.5 * step; l += step) out.push_back(l);
    // Equal values can leave the loop with nothing: 0.3 throughout gives step 1, a first level of
    // 1 and a limit of 0.8. One level at 1.3 then keeps the list from being empty.
    if (out.empty()) out.push_back(lo + step);
    return out;
}

// Significant digits that write every level exactly (at most 4).
int label_digits(const std::vector<double>& lv) {
    // Finds the fewest digits for each level and keeps the largest need: 10, 12.5 and 15 need 1, 3
    // and 2, so the answer is 3. Levels must not be zero because of the logarithm; levels() starts
    // above the least value, and C3 is a square.
    int best = 1;
    for (double l : lv) {
        for (int d = 1; d <= 4; ++d) {
            const double p = std::pow(10.0, d - 1 - std::floor(std::log10(std::fabs(l))));
            // The tolerance is relative, so the tiny errors of levels built by repeated addition
            // do not count as further digits.
            if (std::fabs(std::round(l * p) / p - l) <= 1e-9 * std::fabs(l)) {
                best = std::max(best, d);
                break;
            }
            if (d == 4) best = 4;
        }
    }
    return best;
}

// Date ticks: the first of every k-th month for spans of two months and
// more, else every k-th day; at most `most` ticks.
std::vector<double> date_ticks(double first, double last, double most) {
    std::vector<double> t;
    const double span = last - first;
    if (span >= 60.0) {
        static constexpr int strides[] = {1, 2, 3, 4, 6, 12, 24, 60, 120};
        int k = strides[0];
        for (int s : strides) {
            k = s;
            // 30.44 days is the mean length of a month. A span of 120 days is 3.9 months, which
            // fits under a limit of 6 with a stride of one month.
            if (span / (30.44 * s) <= most) break;
        }
        std::int32_t cal[6];
        jd_to_cal(cal, first);
        std::int32_t y = cal[0], mo = cal[1];
        for (;;) {
            const std::int32_t c[6] = {y, mo, 1, 0, 0, 0};
            const double jd = cal_to_jd(c);
            if (jd > last) break;
            // The walk begins on the first of the month that holds `first`, which can lie before
            // the axis, hence the lower test. Months are counted from January, so k = 3 marks
            // January, April, July and October wherever the axis begins.
            if (jd >= first && (mo - 1) % k == 0) t.push_back(jd);
            if (++mo > 12) {
                mo = 1;
                ++y;
            }
        }
    } else {
        static constexpr int strides[] = {1, 2, 5, 7, 10, 14, 15, 20, 30};
        int k = strides[0];
        for (int s : strides) {
            k = s;
            if (span / s <= most) break;
        }
        // Julian dates change at noon, so midnight has the fraction .5: 2453490.7 moves on to
        // 2453491.5, and a date already at midnight stays.
        const double start = std::ceil(first - 0.5) + 0.5;  // the next 0h
        for (double jd = start; jd <= last; jd += k) t.push_back(jd);
    }
    return t;
}

// Passed to value() through PLplot's untyped data pointer, so that one callback serves both sets
// of contours. It borrows the grid, which must outlive the fcont() call.
struct Field {
    const PorkchopGrid* grid;
    bool c3;  // launch C3, else arrival V-infinity
};

PLFLT value(PLINT i, PLINT j, PLPointer data) {
    const Field& f = *static_cast<const Field*>(data);
    const PorkchopCell& c = f.grid->at(i, j);
    // A cell with no solution yields NaN and not 0, since a 0 would look like a very cheap
    // transfer and draw contours around the gap.
    if (c.type == 0) return std::nan("");
    return f.c3 ? c.launch_vinf * c.launch_vinf : c.arrival_vinf;
}

// Runs before a stream is opened, so that a missing driver reaches the user as an exception with
// advice. Names are compared as strings, because the menu holds bare character pointers.
void device_check(const char* device) {
    // The caller provides the arrays; n goes in as their size.
    std::vector<const char*> menu(128, nullptr), names(128, nullptr);
    const char** m = menu.data();
    const char** d = names.data();
    int n = 128;
    plgDevs(&m, &d, &n);
    for (int k = 0; k < n; ++k)
        if (std::string(names[k]) == device) return;
    throw std::runtime_error(std::string("PLplot has no '") + device + "' output device; install plplot-driver-cairo");
}

}  // namespace

bool porkchop_plot_available() { return true; }

}  // namespace zelk

// Sanitizer builds: PLplot's driver loader (libltdl) and the font set-up of
// the cairo devices (fontconfig, pango) keep memory for the life of the
// process and share fontconfig's cache with a font-loading thread of their
// own. Neither is this program's doing, so the sanitizers are told to look
// past those libraries only.
extern "C" {
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime finds this function by its exact name, so it needs C linkage and must stay
// outside namespace zelk, which is closed above and opened again below for that reason.
const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libltdl.so\nleak:libpango\nleak:libcairo.so\n";
}
#endif
#if defined(__SANITIZE_THREAD__)
const char* __tsan_default_suppressions() { return "called_from_lib:libfontconfig.so\nrace:libfontconfig.so\n"; }
#endif
}

namespace zelk {

void write_porkchop_plot(std::FILE* out, const std::string& path, const PorkchopGrid& grid, const std::string& title,
                         const PorkchopMark* optimum) {
    const std::string format = porkchop_plot_format(path);
    // This error, the one for a grid without transfers and the one from device_check() all come
    // before sfile() hands `out` to PLplot, so the stream is still the caller's open stream when
    // they are thrown.
    if (format.empty()) throw std::runtime_error("--plot '" + path + "': the file name must end in .svg or .png");
    std::vector<double> c3, vinf;
    c3.reserve(grid.cells.size());
    vinf.reserve(grid.cells.size());
    for (const PorkchopCell& c : grid.cells)
        if (c.type != 0) {
            c3.push_back(c.launch_vinf * c.launch_vinf);
            vinf.push_back(c.arrival_vinf);
        }
    if (c3.empty()) throw std::runtime_error("no cell of the grid has a transfer: nothing to plot");
    const char* device = format == "svg" ? "svg" : "pngcairo";

    device_check(device);
    plstream pls;
    // Device, stream, page size and colours have to be set before init(), which opens the device
    // with them.
    pls.sdev(device);
    pls.sfile(out);
    pls.spage(0.0, 0.0, 1400, 1000, 0, 0);
    // The size of colour map 0 must match the Colour enum; a new colour needs a higher number here
    // and its own scol0() call.
    pls.scmap0n(8);
    pls.scol0(WHITE, 255, 255, 255);
    pls.scol0(BLACK, 0, 0, 0);
    pls.scol0(C3_BLUE, 0, 70, 200);
    pls.scol0(VINF_RED, 200, 30, 30);
    pls.scol0(TOF_GREY, 90, 90, 90);
    pls.scol0(MIN_GREEN, 0, 150, 40);
    pls.scol0(OPT_MAGENTA, 170, 0, 170);
    pls.scol0(GRID_GREY, 220, 220, 220);
    pls.scolbg(255, 255, 255);
    pls.init();

    // Taking count - 1 is sound because a grid without a solved cell has been refused above.
    const double x0 = grid.launch.first - MJD0, x1 = grid.launch.at(grid.launch.count - 1) - MJD0;
    const double y0 = grid.arrival.first - MJD0, y1 = grid.arrival.at(grid.arrival.count - 1) - MJD0;
    // A grid of one date along an axis still gets a box of one day.
    const double xa = x1 > x0 ? x0 : x0 - 0.5, xb = x1 > x0 ? x1 : x0 + 0.5;
    // The widening also keeps xb - xa and yb - ya above zero, which the label positions below
    // divide by.
    const double ya = y1 > y0 ? y0 : y0 - 0.5, yb = y1 > y0 ? y1 : y0 + 0.5;

    pls.adv(0);
    pls.schr(0.0, 0.85);
    // The plot ends at 0.71 of the page width, which leaves room on the right for the legend.
    pls.vpor(0.16, 0.71, 0.11, 0.92);
    pls.wind(xa, xb, ya, yb);

    // Calendar-date grid lines and labels.
    const std::vector<double> xt = date_ticks(xa + MJD0, xb + MJD0, 6.0);
    const std::vector<double> yt = date_ticks(ya + MJD0, yb + MJD0, 8.0);
    pls.col0(GRID_GREY);
    pls.width(1.0);
    for (double t : xt) {
        const PLFLT x[2] = {t - MJD0, t - MJD0}, y[2] = {ya, yb};
        pls.line(2, x, y);
    }
    for (double t : yt) {
        const PLFLT x[2] = {xa, xb}, y[2] = {t - MJD0, t - MJD0};
        pls.line(2, x, y);
    }
    pls.col0(BLACK);
    pls.schr(0.0, 0.75);
    // mtex() wants the position as a fraction of the box edge: a tick 30 days into a box of 120
    // days sits at 0.25.
    for (double t : xt) pls.mtex("b", 1.6, (t - MJD0 - xa) / (xb - xa), 0.5, iso_datetime(t).substr(0, 10).c_str());
    for (double t : yt) pls.mtex("lv", 0.8, (t - MJD0 - ya) / (yb - ya), 1.0, iso_datetime(t).substr(0, 10).c_str());
    pls.schr(0.0, 0.85);

    // Lines of constant time of flight: arrival = launch + T.
    const double tmin = std::max(0.0, ya - xb), tmax = yb - xa;
    const double tstep = nice_step((tmax - tmin) / 7.0);
    pls.col0(TOF_GREY);
    pls.schr(0.0, 0.6);
    pls.lsty(2);
    for (double T = std::floor(tmin / tstep + 1.0) * tstep; T < tmax; T += tstep) {
        // Clips the line to the launch dates whose arrival is in the box as well. In the same
        // example T = 100 leaves launches 100 to 120.
        const double lx = std::max(xa, ya - T), ux = std::min(xb, yb - T);
        if (!(ux > lx)) continue;
        const PLFLT x[2] = {lx, ux}, y[2] = {lx + T, ux + T};
        pls.line(2, x, y);
        const double mx = lx + 0.85 * (ux - lx);
        pls.ptex(mx, mx + T, xb - xa, yb - ya, 0.5, (std::to_string(static_cast<long>(std::lround(T))) + " d").c_str());
    }
    pls.lsty(1);
    pls.schr(0.0, 0.85);

    // The contours, over the cell centres.
    std::vector<PLFLT> xg(static_cast<std::size_t>(grid.launch.count)),
        yg(static_cast<std::size_t>(grid.arrival.count));
    for (std::int32_t i = 0; i < grid.launch.count; ++i) xg[static_cast<std::size_t>(i)] = grid.launch.at(i) - MJD0;
    for (std::int32_t j = 0; j < grid.arrival.count; ++j) yg[static_cast<std::size_t>(j)] = grid.arrival.at(j) - MJD0;
    // pltr1 uses this to turn cell indices into dates. It only points into xg and yg, so both
    // vectors must live until the last fcont() call.
    PLcGrid cg;
    cg.xg = xg.data();
    cg.yg = yg.data();
    cg.zg = nullptr;
    cg.nx = grid.launch.count;
    cg.ny = grid.arrival.count;
    // Levels stop at the median of the solved cells, so the lines gather round the cheap transfers
    // and do not crowd the steep outer parts.
    const std::vector<double> c3_levels = levels(c3, 0.5, 10);
    const std::vector<double> vinf_levels = levels(vinf, 0.5, 8);
    // Contours need two dates along both axes. A grid with a single row or column still gets its
    // box, marks and legend.
    if (grid.launch.count >= 2 && grid.arrival.count >= 2) {
        Field fc3{&grid, true}, fvinf{&grid, false};
        pls.width(1.0);
        pls.col0(VINF_RED);
        pls.setcontlabelformat(4, label_digits(vinf_levels));
        pls.setcontlabelparam(0.008, 0.45, 0.35, 1);
        // The index ranges given to fcont() count from 1, unlike the indices that value()
        // receives.
        pls.fcont(value, &fvinf, grid.launch.count, grid.arrival.count, 1, grid.launch.count, 1, grid.arrival.count,
                  vinf_levels.data(), static_cast<PLINT>(vinf_levels.size()), pltr1, &cg);
        pls.width(1.6);
        pls.col0(C3_BLUE);
        pls.setcontlabelformat(4, label_digits(c3_levels));
        pls.setcontlabelparam(0.008, 0.5, 0.3, 1);
        pls.fcont(value, &fc3, grid.launch.count, grid.arrival.count, 1, grid.launch.count, 1, grid.arrival.count,
                  c3_levels.data(), static_cast<PLINT>(c3_levels.size()), pltr1, &cg);
        // The last argument turns contour labels off again, so the setting does not outlast these
        // two calls.
        pls.setcontlabelparam(0.008, 0.5, 0.3, 0);
        pls.width(1.0);
    }

    // The least-C3 cell and the date-search optimum.
    std::int32_t mi, mj;
    // At least one cell is solved by now, so mi and mj name a real cell; the legend reads them
    // again further down.
    porkchop_min_c3(mi, mj, grid);
    pls.schr(0.0, 1.0);
    {
        const PLFLT x = grid.launch.at(mi) - MJD0, y = grid.arrival.at(mj) - MJD0;
        pls.col0(MIN_GREEN);
        pls.string(1, &x, &y, "●");
    }
    if (optimum) {
        const PLFLT x = optimum->launch - MJD0, y = optimum->arrival - MJD0;
        pls.col0(OPT_MAGENTA);
        pls.string(1, &x, &y, "◆");
    }
    pls.schr(0.0, 0.85);

    pls.col0(BLACK);
    // The options draw the frame alone, without ticks or numbers, because the dates were written
    // by hand above. Coming this late, the frame lies over the ends of the lines.
    pls.box("bc", 0.0, 0, "bc", 0.0, 0);
    pls.mtex("b", 3.6, 0.5, 0.5, "Launch date (UTC)");
    pls.mtex("l", 8.4, 0.5, 0.5, "Arrival date (UTC)");
    pls.schr(0.0, 1.1);
    // In PLplot text #d moves down and #u moves up, so C#d3#u sets the 3 as a subscript.
    pls.mtex("t", 1.5, 0.5, 0.5, (title + ": launch C#d3#u and arrival V#d∞#u").c_str());
    pls.schr(0.0, 0.85);

    // The legend, to the right of the box.
    const PorkchopCell& best = grid.at(mi, mj);
    std::string min_text = fmt::F(best.launch_vinf * best.launch_vinf, 12, 2);
    min_text = "Least launch C#d3#u: " + std::string(trim_left(min_text));
    // The vectors from here to `symbols` run in parallel, one element for each legend entry.
    // PLplot reads nleg elements from bare pointers, so a new entry must be added to all of them;
    // elements that an entry's kind does not use are fillers.
    std::vector<std::string> texts = {"Launch C#d3#u, km#u2#d/s#u2#d", "Arrival V#d∞#u, km/s", "Time of flight, days",
                                      min_text};
    std::vector<PLINT> opts = {PL_LEGEND_LINE, PL_LEGEND_LINE, PL_LEGEND_LINE, PL_LEGEND_SYMBOL};
    std::vector<PLINT> line_colours = {C3_BLUE, VINF_RED, TOF_GREY, 0};
    std::vector<PLINT> line_styles = {1, 1, 2, 1};
    std::vector<PLFLT> line_widths = {1.6, 1.0, 1.0, 1.0};
    std::vector<PLINT> symbol_colours = {0, 0, 0, MIN_GREEN};
    std::vector<PLFLT> symbol_scales = {1.0, 1.0, 1.0, 1.0};
    std::vector<PLINT> symbol_numbers = {1, 1, 1, 1};
    std::vector<std::string> symbols = {"", "", "", "●"};
    if (optimum) {
        texts.emplace_back("Date search optimum");
        opts.push_back(PL_LEGEND_SYMBOL);
        line_colours.push_back(0);
        line_styles.push_back(1);
        line_widths.push_back(1.0);
        symbol_colours.push_back(OPT_MAGENTA);
        symbol_scales.push_back(1.0);
        symbol_numbers.push_back(1);
        symbols.emplace_back("◆");
    }
    // The pointers are taken once the string vectors are complete, since growing a vector moves
    // its strings and would leave earlier pointers dangling.
    std::vector<const char*> text_ptrs, symbol_ptrs;
    for (const auto& s : texts) text_ptrs.push_back(s.c_str());
    for (const auto& s : symbols) symbol_ptrs.push_back(s.c_str());
    std::vector<PLINT> text_colours(texts.size(), BLACK);
    const PLINT nleg = static_cast<PLINT>(texts.size());
    PLFLT lw = 0.0, lh = 0.0;
    // The four null pointers belong to colour boxes, which no entry uses. The size that comes back
    // in lw and lh is not needed.
    pls.legend(&lw, &lh, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX, PL_POSITION_RIGHT | PL_POSITION_OUTSIDE, 0.02,
               0.0, 0.05, WHITE, BLACK, 1, 0, 0, nleg, opts.data(), 1.0, 0.8, 2.0, 0.0, text_colours.data(),
               text_ptrs.data(), nullptr, nullptr, nullptr, nullptr, line_colours.data(), line_styles.data(),
               line_widths.data(), symbol_colours.data(), symbol_scales.data(), symbol_numbers.data(),
               symbol_ptrs.data());
}

#endif

}  // namespace zelk
