// The porkchop contour plot, drawn with PLplot when the program was built
// with it (ZELK_HAVE_PLPLOT); without it only the plot is unavailable.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/format.hpp"
#include "platform/text.hpp"
#include "porkchop/output.hpp"
#include "porkchop/plot/plot_parts.hpp"

namespace zelk {

std::string porkchop_plot_format(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = lower_ascii(c);
    return ext == "svg" || ext == "png" ? ext : std::string();
}

#if !ZELK_HAVE_PLPLOT

bool porkchop_plot_available() { return false; }

void start_plotting() { throw std::runtime_error(kNoPlplot); }

void write_porkchop_plot(std::FILE*, const std::string&, const PorkchopAtlas&, const std::string&,
                         const PorkchopMark*) {
    throw std::runtime_error(kNoPlplot);
}

#else

namespace {

using namespace plot;

// The values contoured, launch-major over the dates contoured (NaN: no
// transfer): PLplot reads each many times, so they are laid out densely.
struct Field {
    std::vector<double> v;
    std::size_t ny = 0;
};

Field field_of(const std::vector<PorkchopCell>& cells, std::int64_t arrivals, const std::vector<std::int32_t>& ix,
               const std::vector<std::int32_t>& jy, bool c3) {
    Field f;
    f.ny = jy.size();
    f.v.reserve(ix.size() * jy.size());
    for (std::int32_t i : ix)
        for (std::int32_t j : jy) {
            const PorkchopCell& c = cells[static_cast<std::size_t>(static_cast<std::int64_t>(i) * arrivals + j)];
            f.v.push_back(c.type == 0 ? std::nan("") : c3 ? c.launch_vinf * c.launch_vinf : c.arrival_vinf);
        }
    return f;
}

PLFLT value(PLINT i, PLINT j, PLPointer data) {
    const Field& f = *static_cast<const Field*>(data);
    return f.v[static_cast<std::size_t>(i) * f.ny + static_cast<std::size_t>(j)];
}

// The dates contoured along an axis: all of them up to 800, else every k-th
// (and the last) down to at most 400: the picture has about 780 pixels
// across, and contouring every cell of a fine grid took most of the time.
std::vector<std::int32_t> contour_dates(std::int32_t count) {
    const std::int32_t step = count <= 800 ? 1 : (count + 399) / 400;
    std::vector<std::int32_t> v;
    for (std::int32_t i = 0; i < count; i += step) v.push_back(i);
    if (v.back() != count - 1) v.push_back(count - 1);
    return v;
}

}  // namespace

bool porkchop_plot_available() { return true; }

}  // namespace zelk

// Sanitizer builds: PLplot's driver loader (libltdl) and the font set-up of
// the cairo devices (fontconfig, pango) keep memory for the life of the
// process and share fontconfig's cache with a font-loading thread of their
// own. Neither is this program's doing, so the sanitizers are told to look
// past those libraries only. The runtime looks the hooks up by name, so they
// keep default visibility in a library built with hidden symbols.
extern "C" {
#if defined(__SANITIZE_ADDRESS__)
__attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libltdl.so\nleak:libpango\nleak:libcairo.so\n";
}
#endif
#if defined(__SANITIZE_THREAD__)
__attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "called_from_lib:libfontconfig.so\nrace:libfontconfig.so\n";
}
#endif
}

namespace zelk {

void write_porkchop_plot(std::FILE* out, const std::string& path, const PorkchopAtlas& scan, const std::string& title,
                         const PorkchopMark* optimum) {
    const std::vector<PorkchopCell>& cells = scan.cells.at(0);
    const std::string format = porkchop_plot_format(path);
    if (format.empty()) throw std::runtime_error("--plot '" + path + "': the file name must end in .svg or .png");
    std::vector<double> c3, vinf;
    c3.reserve(cells.size());
    vinf.reserve(cells.size());
    for (const PorkchopCell& c : cells)
        if (c.type != 0) {
            c3.push_back(c.launch_vinf * c.launch_vinf);
            vinf.push_back(c.arrival_vinf);
        }
    if (c3.empty()) throw std::runtime_error("no cell of the grid has a transfer: nothing to plot");
    const char* device = format == "svg" ? "svg" : "pngcairo";

    using namespace plot;
    device_check(device);
    // The stream's end closes the file it writes.
    draw_sized(out, device, [&](const Canvas& into) {
        plstream pls;
        start_page(pls, into, kPlainColours);
        pls.scolbg(255, 255, 255);
        pls.init();
        Frame f;
        draw_frame(pls, f, scan.launch, scan.arrival);

        const std::vector<double> c3_levels = levels(c3, 0.5, 10);
        const std::vector<double> vinf_levels = levels(vinf, 0.5, 8);
        const std::int64_t m = scan.arrival.count;
        if (scan.launch.count >= 2 && scan.arrival.count >= 2) {
            const std::vector<std::int32_t> ix = contour_dates(scan.launch.count),
                                            jy = contour_dates(scan.arrival.count);
            if (ix.size() != f.xg.size() || jy.size() != f.yg.size()) {
                f.xg.clear();
                f.yg.clear();
                for (std::int32_t i : ix) f.xg.push_back(scan.launch.at(i) - MJD0);
                for (std::int32_t j : jy) f.yg.push_back(scan.arrival.at(j) - MJD0);
                f.cg.xg = f.xg.data();
                f.cg.yg = f.yg.data();
                f.cg.nx = static_cast<PLINT>(ix.size());
                f.cg.ny = static_cast<PLINT>(jy.size());
            }
            Field fc3 = field_of(cells, m, ix, jy, true), fvinf = field_of(cells, m, ix, jy, false);
            draw_contours(pls, f, value, &fc3, &fvinf, f.cg.nx, f.cg.ny, c3_levels, vinf_levels);
        }

        // The least-C3 cell and the date-search optimum.
        std::int32_t mi, mj;
        porkchop_min_c3(mi, mj, cells, scan.arrival.count);
        pls.schr(0.0, 1.0);
        mark(pls, scan.launch.at(mi), scan.arrival.at(mj), MIN_GREEN, "●");
        if (optimum) mark(pls, optimum->launch, optimum->arrival, OPT_MAGENTA, "◆");
        pls.schr(0.0, 0.85);

        draw_box(pls, title + ": launch C#d3#u and arrival V#d∞#u");

        // The legend, to the right of the box.
        const PorkchopCell& best = cells[static_cast<std::size_t>(mi * m + mj)];
        std::string min_text = fmt::F(best.launch_vinf * best.launch_vinf, 12, 2);
        min_text = "Least launch C#d3#u: " + std::string(trim_left(min_text));
        Legend legend;
        legend.add("Launch C#d3#u, km#u2#d/s#u2#d", PL_LEGEND_LINE, C3_BLUE, 1, 1.6, "");
        legend.add("Arrival V#d∞#u, km/s", PL_LEGEND_LINE, VINF_RED, 1, 1.0, "");
        legend.add("Time of flight, days", PL_LEGEND_LINE, TOF_GREY, 2, 1.0, "");
        legend.add(min_text, PL_LEGEND_SYMBOL, MIN_GREEN, 1, 1.0, "●");
        if (optimum) legend.add(optimum_label(*optimum), PL_LEGEND_SYMBOL, OPT_MAGENTA, 1, 1.0, "◆");
        legend.draw(pls, false);
    });
}

#endif

}  // namespace zelk
