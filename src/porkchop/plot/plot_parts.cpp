#include "porkchop/plot/plot_parts.hpp"

#if ZELK_HAVE_PLPLOT

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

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
    // The least value and one quantile: no full sort needed.
    const auto q = v.begin() + static_cast<std::ptrdiff_t>(upper * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), q, v.end());
    double hi = *q;
    const double lo = *std::min_element(v.begin(), q + 1);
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

std::vector<double> readable_date_ticks(double first, double last, double most) {
    std::vector<double> t;
    auto days = [&](int k) {
        t.clear();
        for (double jd = std::ceil(first - 0.5) + 0.5; jd <= last; jd += k) t.push_back(jd);
    };
    // Days of the month (1, 11, 21) or the first of every k-th month.
    auto monthly = [&](const std::vector<int>& mdays, int k) {
        t.clear();
        std::int32_t cal[6];
        jd_to_cal(cal, first);
        for (std::int32_t y = cal[0], mo = cal[1];;) {
            for (int d : mdays) {
                const std::int32_t c[6] = {y, mo, d, 0, 0, 0};
                const double jd = cal_to_jd(c);
                if (jd >= first && jd <= last && (mo - 1) % k == 0) t.push_back(jd);
            }
            const std::int32_t c[6] = {y, mo, 1, 0, 0, 0};
            if (cal_to_jd(c) > last) break;
            if (++mo > 12) {
                mo = 1;
                ++y;
            }
        }
    };
    for (int k : {1, 2, 5}) {
        days(k);
        if (static_cast<double>(t.size()) <= most) return t;
    }
    monthly({1, 11, 21}, 1);
    if (static_cast<double>(t.size()) <= most) return t;
    for (int k : {1, 2, 3, 6, 12}) {
        monthly({1}, k);
        if (static_cast<double>(t.size()) <= most) return t;
    }
    return t;
}

namespace {

bool has_device(std::string_view device) {
    // The caller provides the arrays; n goes in as their size.
    std::vector<const char*> menu(128, nullptr), names(128, nullptr);
    const char** m = menu.data();
    const char** d = names.data();
    int n = 128;
    plgDevs(&m, &d, &n);
    for (int k = 0; k < n; ++k)
        if (names[k] == device) return true;
    return false;
}

}  // namespace

void device_check(const char* device) {
    start_plotting();
    if (has_device(device)) return;
    throw std::runtime_error(std::string("PLplot has no '") + device + "' output device; install plplot-driver-cairo");
}

namespace {

// The page size and the colours every plot starts with.
void set_page(plstream& pls, int colours) {
    pls.spage(0.0, 0.0, kPageWidth, kPageHeight, 0, 0);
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

std::string svg_in_pixels(std::string svg) {
    const std::size_t head = std::min<std::size_t>(svg.size(), 1000);
    for (const char* attr : {"width=\"", "height=\""}) {
        const std::size_t at = svg.find(attr);
        if (at == std::string::npos || at > head) continue;
        const std::size_t close = svg.find('"', at + std::string(attr).size());
        if (close != std::string::npos && close >= 2 && svg.compare(close - 2, 2, "pt") == 0)
            svg.replace(close - 2, 2, "px");
    }
    return svg;
}

}  // namespace

void draw_sized(std::FILE* out, const char* device, const std::function<void(const Canvas&)>& draw) {
    const std::string_view d(device);
    if (d == "pngcairo" && has_device("memcairo")) {
        // White under the picture, as the PNG device paints its page.
        std::vector<unsigned char> pixels(static_cast<std::size_t>(kPageWidth) * kPageHeight * 3, 255);
        draw(Canvas{nullptr, "memcairo", pixels.data()});  // the stream's end hands the pixels back
        const std::string png = png_of_pixels(pixels.data(), kPageWidth, kPageHeight);
        // A failed write is kept by the stream's owner (platform::OutputFile).
        [[maybe_unused]] const std::size_t written = std::fwrite(png.data(), 1, png.size(), out);
        [[maybe_unused]] const int closed = std::fclose(out);
        return;
    }
    if (d != "svg") {
        draw(Canvas{out, device, nullptr});
        return;
    }
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = ::open_memstream(&buffer, &size);
    if (!memory) throw std::runtime_error("the plot cannot be drawn: no memory for the SVG");
    std::unique_ptr<char, decltype(&std::free)> keep(nullptr, &std::free);
    try {
        draw(Canvas{memory, device, nullptr});  // closes memory
    } catch (...) {
        std::free(buffer);
        throw;
    }
    keep.reset(buffer);
    const std::string svg = svg_in_pixels(std::string(buffer, size));
    // A failed write is kept by the stream's owner (platform::OutputFile).
    [[maybe_unused]] const std::size_t written = std::fwrite(svg.data(), 1, svg.size(), out);
    [[maybe_unused]] const int closed = std::fclose(out);
}

void start_page(plstream& pls, const Canvas& to, int colours) {
    if (to.pixels) {
        pls.sdev(to.device);
        pls.smem(kPageWidth, kPageHeight, to.pixels);
    } else {
        pls.sdev(to.device);
        pls.sfile(to.file);
    }
    set_page(pls, colours);
}

void start_page(plstream& pls, std::FILE* out, const char* device, int colours) {
    start_page(pls, Canvas{out, device, nullptr}, colours);
}

void date_grid(plstream& pls, const Frame& f, const std::vector<double>& xt, const std::vector<double>& yt,
               double scale, bool upright) {
    const double xa = f.xa, xb = f.xb, ya = f.ya, yb = f.yb;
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
    pls.schr(0.0, scale);
    if (upright)
        for (double t : xt)
            pls.mtex("bv", 0.6, (t - MJD0 - xa) / (xb - xa), 1.0, iso_datetime(t).substr(0, 10).c_str());
    else
        for (double t : xt) pls.mtex("b", 1.6, (t - MJD0 - xa) / (xb - xa), 0.5, iso_datetime(t).substr(0, 10).c_str());
    for (double t : yt) pls.mtex("lv", 0.8, (t - MJD0 - ya) / (yb - ya), 1.0, iso_datetime(t).substr(0, 10).c_str());
    pls.schr(0.0, 0.85);
}

void tof_lines(plstream& pls, const Frame& f) {
    const double xa = f.xa, xb = f.xb, ya = f.ya, yb = f.yb;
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
    date_grid(pls, f, date_ticks(xa + MJD0, xb + MJD0, launch_ticks), date_ticks(ya + MJD0, yb + MJD0, 8.0));
    tof_lines(pls, f);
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

// Plain decimals, never an exponent: "%g" would print a level of 90 with
// one significant digit as "9e+01". Trailing zeros go, so 16 beside 17.5
// reads "16".
std::string level_text(double l, int digits) {
    const int magnitude = l == 0.0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(l))));
    const int decimals = std::clamp(digits - 1 - magnitude, 0, 12);
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, l);
    std::string text = b;
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

bool LabelBoxes::free(const Box& b) const {
    for (const Box& o : boxes)
        if (b.x0 < o.x1 && o.x0 < b.x1 && b.y0 < o.y1 && o.y0 < b.y1) return false;
    return true;
}

std::pair<double, double> text_size(plstream& pls, std::size_t chars) {
    PLFLT def = 0.0, ht = 0.0, vx0 = 0.0, vx1 = 0.0, vy0 = 0.0, vy1 = 0.0, px0 = 0.0, px1 = 0.0, py0 = 0.0, py1 = 0.0;
    pls.gchr(def, ht);
    pls.gvpd(vx0, vx1, vy0, vy1);
    pls.gspa(px0, px1, py0, py1);
    const double w = (vx1 - vx0) * (px1 - px0), h = (vy1 - vy0) * (py1 - py0);
    return {(0.7 * static_cast<double>(chars) + 0.6) * ht / w, 1.7 * ht / h};
}

bool boxed_text(plstream& pls, const Frame& f, double x, double y, const std::string& text, PLINT colour,
                LabelBoxes& boxes) {
    // Sub- and superscript escapes take no room of their own.
    std::size_t chars = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c == '#' && k + 1 < text.size()) {
            ++k;
            continue;
        }
        if ((c & 0xC0) != 0x80) ++chars;
    }
    const auto [w, h] = text_size(pls, chars);
    const double u = (x - f.xa) / (f.xb - f.xa), v = (y - f.ya) / (f.yb - f.ya);
    const LabelBoxes::Box b{u - 0.5 * w, v - 0.5 * h, u + 0.5 * w, v + 0.5 * h};
    if (b.x0 < 0.0 || b.x1 > 1.0 || b.y0 < 0.0 || b.y1 > 1.0 || !boxes.free(b)) return false;
    boxes.boxes.push_back(b);
    const double X0 = f.xa + b.x0 * (f.xb - f.xa), X1 = f.xa + b.x1 * (f.xb - f.xa);
    const double Y0 = f.ya + b.y0 * (f.yb - f.ya), Y1 = f.ya + b.y1 * (f.yb - f.ya);
    const PLFLT bx[4] = {X0, X1, X1, X0}, by[4] = {Y0, Y0, Y1, Y1};
    pls.col0(WHITE);
    pls.psty(0);
    pls.fill(4, bx, by);
    pls.col0(colour);
    // The text's reference point is its baseline: a third of a line lower.
    pls.ptex(x, Y0 + 0.3 * (Y1 - Y0), 1.0, 0.0, 0.5, text.c_str());
    return true;
}

void label_contours(plstream& pls, const Frame& f, const std::vector<double>& v, const std::vector<double>& lv,
                    const std::string& suffix, PLINT colour, int per_level, LabelBoxes& boxes) {
    const PLINT nx = f.cg.nx, ny = f.cg.ny;
    if (nx < 2 || ny < 2) return;
    const int digits = label_digits(lv);
    // Crossings on a coarse lattice of the cells, visited in a scattered
    // but fixed order, so that the labels spread along each contour.
    const PLINT step = std::max<PLINT>(1, std::max(nx, ny) / 160);
    std::vector<std::pair<double, double>> at;
    for (double l : lv) {
        at.clear();
        for (PLINT i = 0; i + step < nx; i += step)
            for (PLINT j = 0; j + step < ny; j += step) {
                const double a = v[static_cast<std::size_t>(i) * static_cast<std::size_t>(ny) + j];
                const double b = v[static_cast<std::size_t>(i + step) * static_cast<std::size_t>(ny) + j];
                const double c = v[static_cast<std::size_t>(i) * static_cast<std::size_t>(ny) + j + step];
                if (!std::isfinite(a)) continue;
                if (std::isfinite(b) && (a - l) * (b - l) < 0.0) {
                    const double t = (l - a) / (b - a);
                    at.emplace_back(f.xg[i] + t * (f.xg[i + step] - f.xg[i]), f.yg[j]);
                } else if (std::isfinite(c) && (a - l) * (c - l) < 0.0) {
                    const double t = (l - a) / (c - a);
                    at.emplace_back(f.xg[i], f.yg[j] + t * (f.yg[j + step] - f.yg[j]));
                }
            }
        const std::string text = level_text(l, digits) + suffix;
        std::vector<std::pair<double, double>> mine;
        const std::size_t n = at.size();
        for (std::size_t t = 0; t < n && static_cast<int>(mine.size()) < per_level; ++t) {
            const auto [x, y] = at[(t * 7919u) % n];
            bool near = false;
            for (const auto& [px, py] : mine) {
                const double du = (x - px) / (f.xb - f.xa), dv = (y - py) / (f.yb - f.ya);
                near = near || du * du + dv * dv < 0.25 * 0.25;
            }
            if (!near && boxed_text(pls, f, x, y, text, colour, boxes)) mine.emplace_back(x, y);
        }
    }
}

void band_palette(plstream& pls) {
    const PLFLT pos[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
    const PLFLT r[5] = {49 / 255.0, 69 / 255.0, 145 / 255.0, 254 / 255.0, 244 / 255.0};
    const PLFLT g[5] = {54 / 255.0, 117 / 255.0, 191 / 255.0, 224 / 255.0, 109 / 255.0};
    const PLFLT b[5] = {149 / 255.0, 180 / 255.0, 219 / 255.0, 144 / 255.0, 67 / 255.0};
    pls.scmap1n(256);
    pls.scmap1l(true, 5, pos, r, g, b, nullptr);
}

double band_colour(int b, const std::vector<double>& lv) {
    return lv.size() > 1 ? static_cast<double>(b) / static_cast<double>(lv.size() - 1) : 0.0;
}

int band_of(double v, const std::vector<double>& lv) {
    return static_cast<int>(std::upper_bound(lv.begin(), lv.end(), v) - lv.begin());
}

void colour_bar(plstream& pls, const std::vector<double>& lv, double x0, double x1, double y0, double y1,
                const std::string& title, const std::string& units) {
    if (lv.empty()) return;
    const int bands = static_cast<int>(lv.size());
    pls.vpor(x0, x1, y0, y1);
    pls.wind(0.0, 1.0, 0.0, static_cast<double>(bands));
    for (int b = 0; b < bands; ++b) {
        const PLFLT x[4] = {0.0, 1.0, 1.0, 0.0}, y[4] = {1.0 * b, 1.0 * b, b + 1.0, b + 1.0};
        pls.col1(band_colour(b, lv));
        pls.fill(4, x, y);
    }
    pls.col0(BLACK);
    pls.width(1.0);
    pls.box("bc", 0.0, 0, "bc", 0.0, 0);
    pls.schr(0.0, 0.65);
    const int digits = label_digits(lv);
    for (std::size_t k = 0; k < lv.size(); ++k)
        pls.mtex("rv", 0.5, static_cast<double>(k + 1) / bands, 0.0, level_text(lv[k], digits).c_str());
    pls.mtex("t", 4.2, 0.5, 0.5, title.c_str());
    pls.mtex("t", 1.8, 0.5, 0.5, units.c_str());
    pls.schr(0.0, 0.85);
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
    if (inside) {
        pls.vpor(x0, x1, 0.02, y1);
        pls.wind(0.0, 1.0, 0.0, 1.0);
        // Right-aligned, so that a driver that measures text wider (svg)
        // widens it inward, not off the page.
        pls.legend(&lw, &lh, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX, PL_POSITION_RIGHT | PL_POSITION_TOP, 0.0,
                   0.0, 0.12, WHITE, BLACK, 1, 0, 0, n, opts.data(), 0.13, text_scale, 1.7, 0.0, text_colours.data(),
                   text_ptrs.data(), boxes ? box_colours.data() : nullptr, boxes ? box_patterns.data() : nullptr,
                   boxes ? box_scales.data() : nullptr, boxes ? box_line_widths.data() : nullptr, line_colours.data(),
                   line_styles.data(), line_widths.data(), symbol_colours.data(), symbol_scales.data(),
                   symbol_numbers.data(), symbol_ptrs.data());
        return;
    }
    pls.legend(&lw, &lh, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX, PL_POSITION_RIGHT | PL_POSITION_OUTSIDE, 0.02,
               0.0, 0.05, WHITE, BLACK, 1, 0, 0, n, opts.data(), 1.0, text_scale, 2.0, 0.0, text_colours.data(),
               text_ptrs.data(), boxes ? box_colours.data() : nullptr, boxes ? box_patterns.data() : nullptr,
               boxes ? box_scales.data() : nullptr, boxes ? box_line_widths.data() : nullptr, line_colours.data(),
               line_styles.data(), line_widths.data(), symbol_colours.data(), symbol_scales.data(),
               symbol_numbers.data(), symbol_ptrs.data());
}

namespace {

// Row y of the picture filtered for the PNG: a filter byte, then the row
// by the filter (none, sub, up, average, Paeth) whose bytes, read as
// signed, sum to the least, which is how PNG writers choose one.
void filter_row(const unsigned char* row, const unsigned char* above, std::size_t stride, unsigned char* out,
                std::vector<unsigned char>& trial) {
    constexpr std::size_t bpp = 3;
    trial.resize(stride);
    std::uint64_t best = ~std::uint64_t{0};
    for (unsigned char f = 0; f < 5; ++f) {
        std::uint64_t cost = 0;
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = above ? above[i] : 0,
                      c = i >= bpp && above ? above[i - bpp] : 0;
            int p = 0;
            if (f == 1) p = a;
            else if (f == 2) p = b;
            else if (f == 3) p = (a + b) >> 1;
            else if (f == 4) {
                const int q = a + b - c, pa = std::abs(q - a), pb = std::abs(q - b), pc = std::abs(q - c);
                p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            trial[i] = static_cast<unsigned char>(row[i] - p);
            cost += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<signed char>(trial[i]))));
        }
        if (cost < best) {
            best = cost;
            out[0] = f;
            std::memcpy(out + 1, trial.data(), stride);
        }
    }
}

// Rows y0 .. y1 - 1 filtered and deflated as a part of one zlib stream:
// ended by a full flush (the last band by the stream's end), so that the
// bands join; adler the Adler-32 of the filtered bytes.
std::string deflate_band(const unsigned char* rgb, std::size_t stride, int y0, int y1, bool last, uLong& adler) {
    std::vector<unsigned char> filtered(static_cast<std::size_t>(y1 - y0) * (stride + 1)), trial;
    for (int y = y0; y < y1; ++y)
        filter_row(rgb + static_cast<std::size_t>(y) * stride,
                   y > 0 ? rgb + static_cast<std::size_t>(y - 1) * stride : nullptr, stride,
                   filtered.data() + static_cast<std::size_t>(y - y0) * (stride + 1), trial);
    adler = adler32(1L, filtered.data(), static_cast<uInt>(filtered.size()));
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("the plot cannot be drawn: cannot compress the PNG (zlib)");
    std::string out(deflateBound(&z, static_cast<uLong>(filtered.size())) + 64, '\0');
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (rc != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
        throw std::runtime_error("the plot cannot be drawn: cannot compress the PNG (zlib)");
    return out;
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t at = out.size();
    out.append(type, 4);
    out.append(data);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data() + at), static_cast<uInt>(4 + data.size()));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string png_of_pixels(const unsigned char* rgb, int width, int height, int threads) {
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const int bands = std::max(1, std::min({threads > 0 ? threads : static_cast<int>(hardware), height / 16, 64}));
    std::vector<std::string> parts(static_cast<std::size_t>(bands));
    std::vector<uLong> adlers(static_cast<std::size_t>(bands));
    std::vector<std::exception_ptr> failed(static_cast<std::size_t>(bands));
    auto band = [&](int b) {
        try {
            const int y0 = static_cast<int>(static_cast<long>(height) * b / bands),
                      y1 = static_cast<int>(static_cast<long>(height) * (b + 1) / bands);
            parts[static_cast<std::size_t>(b)] =
                deflate_band(rgb, stride, y0, y1, b + 1 == bands, adlers[static_cast<std::size_t>(b)]);
        } catch (...) {
            failed[static_cast<std::size_t>(b)] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    for (int b = 1; b < bands; ++b) pool.emplace_back(band, b);
    band(0);
    for (auto& t : pool) t.join();
    for (const auto& e : failed)
        if (e) std::rethrow_exception(e);

    std::string idat = "\x78\x9c";  // deflate, a 32 KB window
    uLong adler = adler32(0L, nullptr, 0);
    for (int b = 0; b < bands; ++b) {
        idat.append(parts[static_cast<std::size_t>(b)]);
        const int y0 = static_cast<int>(static_cast<long>(height) * b / bands),
                  y1 = static_cast<int>(static_cast<long>(height) * (b + 1) / bands);
        adler = adler32_combine(adler, adlers[static_cast<std::size_t>(b)],
                                static_cast<z_off_t>(static_cast<std::size_t>(y1 - y0) * (stride + 1)));
    }
    put_u32(idat, static_cast<std::uint32_t>(adler));
    std::string ihdr;
    put_u32(ihdr, static_cast<std::uint32_t>(width));
    put_u32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.append("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
    std::string png("\x89PNG\r\n\x1a\n", 8);
    put_chunk(png, "IHDR", ihdr);
    put_chunk(png, "IDAT", idat);
    put_chunk(png, "IEND", std::string());
    return png;
}

}  // namespace zelk::plot

#endif
