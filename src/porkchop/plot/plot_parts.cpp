#include "porkchop/plot/plot_parts.hpp"

#if ZELK_HAVE_PLPLOT

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "platform/temporary_space.hpp"
#include "platform/text.hpp"
#include "porkchop/output.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

std::mutex g_plotting_start;
plstream* g_held_stream = nullptr;  // never ended: the library stays started

// PLplot ends the process on a fatal error unless its exit handler does
// not return: the error goes up as an exception to the command or the
// request that asked for the drawing.
[[noreturn]] int plplot_exit(const char* message) {
    throw std::runtime_error(std::string("the plotting library failed: ") + printable(message ? message : ""));
}

// What PLplot would print as an aborted operation: the drawing goes on, the
// output shows what was drawn.
void plplot_abort(const char*) {}

}  // namespace

void start_plotting() {
    std::lock_guard lock(g_plotting_start);
    if (g_held_stream != nullptr) return;
    // The list of drivers takes a few kilobytes; a directory with less room
    // would make PLplot find no driver at all and end the process.
    if (const std::string why = platform::temporary_space_problem(16 * 1024); !why.empty())
        throw std::runtime_error("the plotting library cannot start: " + why);
    ::plsexit(plplot_exit);
    ::plsabort(plplot_abort);
    // A stream that stays open keeps PLplot from ending its session (and
    // forgetting its drivers) when a drawing's own stream is closed.
    auto* held = new plstream();
    std::vector<const char*> menu(128, nullptr), names(128, nullptr);
    const char** m = menu.data();
    const char** d = names.data();
    int n = 128;
    plgDevs(&m, &d, &n);  // lists the drivers now, once
    g_held_stream = held;
}

}  // namespace zelk

namespace zelk::plot {

double nice_step(double raw) {
    if (!(raw > 0.0) || !std::isfinite(raw)) return 1.0;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / p;
    const double m = f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 2.5 ? 2.5 : f <= 5.0 ? 5.0 : 10.0;
    return m * p;
}

std::vector<double> levels(std::vector<double> v, double upper, int count, double cap) {
    std::vector<double> out;
    if (v.empty()) return out;
    std::sort(v.begin(), v.end());
    const double lo = v.front();
    double hi = v[static_cast<std::size_t>(upper * static_cast<double>(v.size() - 1))];
    if (cap > lo) hi = cap;
    const double step = nice_step((hi - lo) / count);
    for (double l = std::floor(lo / step + 1.0) * step; l <= hi + 0.5 * step; l += step) out.push_back(l);
    if (out.empty()) out.push_back(lo + step);
    return out;
}

int label_digits(const std::vector<double>& lv) {
    int best = 1;
    for (double l : lv) {
        for (int d = 1; d <= 4; ++d) {
            const double p = std::pow(10.0, d - 1 - std::floor(std::log10(std::fabs(l))));
            if (std::fabs(std::round(l * p) / p - l) <= 1e-9 * std::fabs(l)) {
                best = std::max(best, d);
                break;
            }
            if (d == 4) best = 4;
        }
    }
    return best;
}

std::vector<double> date_ticks(double first, double last, double most) {
    std::vector<double> t;
    const double span = last - first;
    if (span >= 60.0) {
        static constexpr int strides[] = {1, 2, 3, 4, 6, 12, 24, 60, 120};
        int k = strides[0];
        for (int s : strides) {
            k = s;
            if (span / (30.44 * s) <= most) break;
        }
        std::int32_t cal[6];
        jd_to_cal(cal, first);
        std::int32_t y = cal[0], mo = cal[1];
        for (;;) {
            const std::int32_t c[6] = {y, mo, 1, 0, 0, 0};
            const double jd = cal_to_jd(c);
            if (jd > last) break;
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
        const double start = std::ceil(first - 0.5) + 0.5;  // the next 0h
        for (double jd = start; jd <= last; jd += k) t.push_back(jd);
    }
    return t;
}

void device_check(const char* device) {
    start_plotting();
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

void start_page(plstream& pls, std::FILE* out, const char* device, int colours) {
    pls.sdev(device);
    pls.sfile(out);
    pls.spage(0.0, 0.0, 1400, 1000, 0, 0);
    pls.scmap0n(colours);
    pls.scol0(WHITE, 255, 255, 255);
    pls.scol0(BLACK, 0, 0, 0);
    pls.scol0(C3_BLUE, 0, 70, 200);
    pls.scol0(VINF_RED, 200, 30, 30);
    pls.scol0(TOF_GREY, 90, 90, 90);
    pls.scol0(MIN_GREEN, 0, 150, 40);
    pls.scol0(OPT_MAGENTA, 170, 0, 170);
    pls.scol0(GRID_GREY, 220, 220, 220);
}

void draw_frame(plstream& pls, Frame& f, const DateAxis& launch, const DateAxis& arrival, double right,
                double launch_ticks, const std::function<void()>& underlay) {
    const double x0 = launch.first - MJD0, x1 = launch.at(launch.count - 1) - MJD0;
    const double y0 = arrival.first - MJD0, y1 = arrival.at(arrival.count - 1) - MJD0;
    // A grid of one date along an axis still gets a box of one day.
    const double xa = x1 > x0 ? x0 : x0 - 0.5, xb = x1 > x0 ? x1 : x0 + 0.5;
    const double ya = y1 > y0 ? y0 : y0 - 0.5, yb = y1 > y0 ? y1 : y0 + 0.5;
    f.xa = xa;
    f.xb = xb;
    f.ya = ya;
    f.yb = yb;
    // The contours go over the cell centres.
    f.xg.resize(static_cast<std::size_t>(launch.count));
    f.yg.resize(static_cast<std::size_t>(arrival.count));
    for (std::int32_t i = 0; i < launch.count; ++i) f.xg[static_cast<std::size_t>(i)] = launch.at(i) - MJD0;
    for (std::int32_t j = 0; j < arrival.count; ++j) f.yg[static_cast<std::size_t>(j)] = arrival.at(j) - MJD0;
    f.cg.xg = f.xg.data();
    f.cg.yg = f.yg.data();
    f.cg.zg = nullptr;
    f.cg.nx = launch.count;
    f.cg.ny = arrival.count;

    pls.adv(0);
    pls.schr(0.0, 0.85);
    pls.vpor(0.16, right, 0.11, 0.92);
    pls.wind(xa, xb, ya, yb);
    if (underlay) underlay();

    // Calendar-date grid lines and labels.
    const std::vector<double> xt = date_ticks(xa + MJD0, xb + MJD0, launch_ticks);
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
        const double lx = std::max(xa, ya - T), ux = std::min(xb, yb - T);
        if (!(ux > lx)) continue;
        const PLFLT x[2] = {lx, ux}, y[2] = {lx + T, ux + T};
        pls.line(2, x, y);
        const double mx = lx + 0.85 * (ux - lx);
        pls.ptex(mx, mx + T, xb - xa, yb - ya, 0.5, (std::to_string(static_cast<long>(std::lround(T))) + " d").c_str());
    }
    pls.lsty(1);
    pls.schr(0.0, 0.85);
}

// The two families of contours of a field of C3 and one of V-infinity.
void draw_contours(plstream& pls, Frame& f, PLF2EVAL_callback value, PLPointer c3, PLPointer vinf, PLINT nx, PLINT ny,
                   const std::vector<double>& c3_levels, const std::vector<double>& vinf_levels) {
    pls.width(1.0);
    pls.col0(VINF_RED);
    pls.setcontlabelformat(4, label_digits(vinf_levels));
    pls.setcontlabelparam(0.008, 0.45, 0.35, 1);
    pls.fcont(value, vinf, nx, ny, 1, nx, 1, ny, vinf_levels.data(), static_cast<PLINT>(vinf_levels.size()), pltr1,
              &f.cg);
    pls.width(1.6);
    pls.col0(C3_BLUE);
    pls.setcontlabelformat(4, label_digits(c3_levels));
    pls.setcontlabelparam(0.008, 0.5, 0.3, 1);
    pls.fcont(value, c3, nx, ny, 1, nx, 1, ny, c3_levels.data(), static_cast<PLINT>(c3_levels.size()), pltr1, &f.cg);
    pls.setcontlabelparam(0.008, 0.5, 0.3, 0);
    pls.width(1.0);
}

void draw_box(plstream& pls, const std::string& heading) {
    pls.col0(BLACK);
    pls.box("bc", 0.0, 0, "bc", 0.0, 0);
    pls.mtex("b", 3.6, 0.5, 0.5, "Launch date (UTC)");
    pls.mtex("l", 8.4, 0.5, 0.5, "Arrival date (UTC)");
    pls.schr(0.0, 1.1);
    // PLplot refuses text that is no UTF-8 (a body named so by the constants file).
    pls.mtex("t", 1.5, 0.5, 0.5, document_utf8(heading).c_str());
    pls.schr(0.0, 0.85);
}

void mark(plstream& pls, double launch, double arrival, PLINT colour, const char* symbol) {
    const PLFLT x = launch - MJD0, y = arrival - MJD0;
    pls.col0(colour);
    pls.string(1, &x, &y, symbol);
}

void Legend::add(const std::string& text, PLINT opt, PLINT colour, PLINT style, PLFLT width,
                 const std::string& symbol) {
    texts.push_back(document_utf8(text));
    opts.push_back(opt);
    line_colours.push_back(opt == PL_LEGEND_LINE ? colour : 0);
    line_styles.push_back(style);
    line_widths.push_back(width);
    symbol_colours.push_back(opt == PL_LEGEND_SYMBOL ? colour : 0);
    symbol_scales.push_back(1.0);
    symbol_numbers.push_back(1);
    symbols.push_back(symbol);
    box_colours.push_back(opt == PL_LEGEND_COLOR_BOX ? colour : 0);
    box_patterns.push_back(0);
    box_scales.push_back(0.8);
    box_line_widths.push_back(1.0);
}

void Legend::draw(plstream& pls, bool boxes) const {
    std::vector<const char*> text_ptrs, symbol_ptrs;
    for (const auto& s : texts) text_ptrs.push_back(s.c_str());
    for (const auto& s : symbols) symbol_ptrs.push_back(s.c_str());
    std::vector<PLINT> text_colours(texts.size(), BLACK);
    const PLINT n = static_cast<PLINT>(texts.size());
    PLFLT lw = 0.0, lh = 0.0;
    pls.legend(&lw, &lh, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX, PL_POSITION_RIGHT | PL_POSITION_OUTSIDE, 0.02,
               0.0, 0.05, WHITE, BLACK, 1, 0, 0, n, opts.data(), 1.0, text_scale, 2.0, 0.0, text_colours.data(),
               text_ptrs.data(), boxes ? box_colours.data() : nullptr, boxes ? box_patterns.data() : nullptr,
               boxes ? box_scales.data() : nullptr, boxes ? box_line_widths.data() : nullptr, line_colours.data(),
               line_styles.data(), line_widths.data(), symbol_colours.data(), symbol_scales.data(),
               symbol_numbers.data(), symbol_ptrs.data());
}

}  // namespace zelk::plot

#endif
