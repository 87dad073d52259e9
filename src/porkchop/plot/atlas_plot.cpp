// The plot of a porkchop atlas: the cheapest layer of every cell (or one
// layer), its regions and their boundaries, the cells that meet no
// constraint and the 180-degree ridge.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "porkchop/plot/plot_parts.hpp"
#include "porkchop/output.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"

namespace zelk {

#if !ZELK_HAVE_PLPLOT

void write_atlas_plot(std::FILE*, const std::string&, const PorkchopAtlas&, const AtlasPlot&) {
    throw std::runtime_error(kNoPlplot);
}

#else

namespace {

using namespace plot;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::pair<int, int> kNeighbours[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};

// A field of values, one per cell, launch-major; NaN where there is none.
struct Values {
    const std::vector<double>* v;
    PLINT m;
};

PLFLT value_at(PLINT i, PLINT j, PLPointer data) {
    const Values& f = *static_cast<const Values*>(data);
    return (*f.v)[static_cast<std::size_t>(i) * static_cast<std::size_t>(f.m) + static_cast<std::size_t>(j)];
}

// The edges of the cells along an axis: half-way between the dates, the
// outer ones at the window's edge; lo[k], hi[k] (lo[k + 1] != hi[k] by
// `overlap`, so that neighbours overlap).
struct Edges {
    std::vector<double> lo, hi;
};
Edges cell_edges(const std::vector<PLFLT>& centres, double first, double last, double overlap) {
    const std::size_t n = centres.size();
    Edges e;
    e.lo.resize(n);
    e.hi.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        e.lo[k] = k == 0 ? first : 0.5 * (centres[k - 1] + centres[k]);
        e.hi[k] = k + 1 == n ? last : 0.5 * (centres[k] + centres[k + 1]) + overlap;
    }
    return e;
}

// Fills every cell for which `in(k)` holds, a run of arrival dates at a time.
template <class Pred>
void fill_cells(plstream& pls, const Edges& xe, const Edges& ye, std::int32_t n, std::int32_t m, Pred in) {
    for (std::int32_t i = 0; i < n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        for (std::int32_t j = 0; j < m;) {
            if (!in(static_cast<std::int64_t>(i) * m + j)) {
                ++j;
                continue;
            }
            std::int32_t e = j;
            while (e + 1 < m && in(static_cast<std::int64_t>(i) * m + e + 1)) ++e;
            const std::size_t v = static_cast<std::size_t>(j), w = static_cast<std::size_t>(e);
            const PLFLT x[4] = {xe.lo[u], xe.hi[u], xe.hi[u], xe.lo[u]};
            const PLFLT y[4] = {ye.lo[v], ye.lo[v], ye.hi[w], ye.hi[w]};
            pls.fill(4, x, y);
            j = e + 1;
        }
    }
}

// The short name of a layer on the plot: "0 rev", "1 rev B2".
std::string region_name(const AtlasLayer& l) {
    std::string s = std::to_string(l.revs) + " rev";
    if (l.revs > 0 && l.branch != SEARCH_BRANCH) s += " B" + std::to_string(l.branch);
    return s;
}

}  // namespace

void write_atlas_plot(std::FILE* out, const std::string& path, const PorkchopAtlas& a, const AtlasPlot& what) {
    const std::string format = porkchop_plot_format(path);
    if (format.empty()) throw std::runtime_error("--plot '" + path + "': the file name must end in .svg or .png");
    const std::int32_t n = a.launch.count, m = a.arrival.count;
    const std::int64_t total = a.cell_count();
    const int L = static_cast<int>(a.layers.size());

    // The layer each cell is drawn from (-1: none) and whether it is feasible.
    std::vector<std::int16_t> from;
    std::vector<std::uint8_t> ok;
    if (what.layer < 0) {
        AtlasEnvelope env = atlas_envelope(a, what.objective);
        from = std::move(env.layer);
        ok = std::move(env.feasible);
    } else {
        from.assign(static_cast<std::size_t>(total), -1);
        ok.assign(static_cast<std::size_t>(total), 0);
        for (std::int64_t k = 0; k < total; ++k) {
            if (a.cell(what.layer, k).type == 0) continue;
            from[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(what.layer);
            ok[static_cast<std::size_t>(k)] = a.feasible(what.layer, k) ? 1 : 0;
        }
    }
    auto ridge = [&](std::int64_t k) { return a.near_180(k); };
    std::vector<double> c3, vinf;
    std::vector<bool> present(static_cast<std::size_t>(L), false);
    for (std::int64_t k = 0; k < total; ++k) {
        const int l = from[static_cast<std::size_t>(k)];
        if (l < 0 || ridge(k)) continue;
        const PorkchopCell& c = a.cell(l, k);
        c3.push_back(c.launch_vinf * c.launch_vinf);
        vinf.push_back(c.arrival_vinf);
        present[static_cast<std::size_t>(l)] = true;
    }
    if (c3.empty())
        throw std::runtime_error("no cell of the grid has a transfer off the 180-degree ridge: nothing to plot");
    const char* device = format == "svg" ? "svg" : "pngcairo";

    device_check(device);
    plstream pls;
    start_page(pls, out, device, kAtlasColours);
    pls.scol0(SHADE_GREY, 208, 208, 212);
    pls.scol0(RIDGE_AMBER, 250, 210, 130);
    pls.scol0(BOUNDARY, 20, 20, 20);
    pls.scolbg(255, 255, 255);
    pls.init();
    // Under everything else: the cells that meet no constraint, then the
    // ridge, opaque, each cell a little wider than its share so that the
    // antialiasing leaves no seams.
    const bool constrained = a.constraints.any();
    bool any_ridge = false, any_none = false;
    Frame f;
    Edges xe, ye;
    draw_frame(pls, f, a.launch, a.arrival, 0.66, 4.0, [&] {
        xe = cell_edges(f.xg, f.xa, f.xb, (f.xb - f.xa) / 1400.0);
        ye = cell_edges(f.yg, f.ya, f.yb, (f.yb - f.ya) / 1000.0);
        if (constrained) {
            pls.col0(SHADE_GREY);
            fill_cells(pls, xe, ye, n, m, [&](std::int64_t k) {
                return from[static_cast<std::size_t>(k)] >= 0 && !ok[static_cast<std::size_t>(k)] && !ridge(k);
            });
        }
        pls.col0(RIDGE_AMBER);
        fill_cells(pls, xe, ye, n, m, [&](std::int64_t k) {
            const bool r = ridge(k) && from[static_cast<std::size_t>(k)] >= 0;
            any_ridge = any_ridge || r;
            return r;
        });
        // Hatched: no transfer (a time below the least time of the layer's
        // revolutions, or an arrival before the launch).
        pls.col0(GRID_GREY);
        pls.psty(3);
        fill_cells(pls, xe, ye, n, m, [&](std::int64_t k) {
            const bool none = from[static_cast<std::size_t>(k)] < 0;
            any_none = any_none || none;
            return none;
        });
        pls.psty(0);
    });

    // The contours of each layer over its own region and one cell beyond, so
    // that those of neighbouring regions meet; none on the ridge.
    // Up to the caps where they are set: above them every cell is shaded.
    const double c3_cap = a.constraints.max_c3 ? *a.constraints.max_c3 : -HUGE_VAL;
    const double vinf_cap = a.constraints.max_arrival_vinf ? *a.constraints.max_arrival_vinf : -HUGE_VAL;
    const std::vector<double> c3_levels = levels(c3, 0.5, 10, c3_cap);
    const std::vector<double> vinf_levels = levels(vinf, 0.5, 8, vinf_cap);
    if (n >= 2 && m >= 2) {
        std::vector<double> fc3(static_cast<std::size_t>(total)), fvinf(static_cast<std::size_t>(total));
        for (int l = 0; l < L; ++l) {
            if (!present[static_cast<std::size_t>(l)]) continue;
            for (std::int32_t i = 0; i < n; ++i) {
                for (std::int32_t j = 0; j < m; ++j) {
                    const std::int64_t k = static_cast<std::int64_t>(i) * m + j;
                    bool near = from[static_cast<std::size_t>(k)] == l;
                    for (const auto& [di, dj] : kNeighbours) {
                        const std::int32_t p = i + di, q = j + dj;
                        if (p >= 0 && p < n && q >= 0 && q < m)
                            near = near || from[static_cast<std::size_t>(static_cast<std::int64_t>(p) * m + q)] == l;
                    }
                    const PorkchopCell& c = a.cell(l, k);
                    const bool use = near && c.type != 0 && !ridge(k);
                    fc3[static_cast<std::size_t>(k)] = use ? c.launch_vinf * c.launch_vinf : kNaN;
                    fvinf[static_cast<std::size_t>(k)] = use ? c.arrival_vinf : kNaN;
                }
            }
            Values vc3{&fc3, m}, vv{&fvinf, m};
            draw_contours(pls, f, value_at, &vc3, &vv, n, m, c3_levels, vinf_levels);
        }
    }

    // The boundaries between the regions of different layers (not across
    // the ridge, where the cheapest layer may change from cell to cell),
    // and each large region's name.
    int regions = 0;
    for (bool p : present) regions += p;
    const bool envelope = what.layer < 0 && L > 1;
    if (envelope) {
        pls.col0(BOUNDARY);
        pls.width(1.0);
        auto differ = [&](std::int64_t k1, std::int64_t k2) {
            return from[static_cast<std::size_t>(k1)] != from[static_cast<std::size_t>(k2)] && !ridge(k1) && !ridge(k2);
        };
        for (std::int32_t i = 0; i + 1 < n; ++i) {
            for (std::int32_t j = 0; j < m;) {
                const std::int64_t k = static_cast<std::int64_t>(i) * m + j;
                if (!differ(k, k + m)) {
                    ++j;
                    continue;
                }
                std::int32_t e = j;
                while (e + 1 < m && differ(k + (e + 1 - j), k + (e + 1 - j) + m)) ++e;
                const PLFLT x[2] = {xe.lo[static_cast<std::size_t>(i) + 1], xe.lo[static_cast<std::size_t>(i) + 1]};
                const PLFLT y[2] = {ye.lo[static_cast<std::size_t>(j)],
                                    e + 1 < m ? ye.lo[static_cast<std::size_t>(e) + 1] : f.yb};
                pls.line(2, x, y);
                j = e + 1;
            }
        }
        for (std::int32_t j = 0; j + 1 < m; ++j) {
            for (std::int32_t i = 0; i < n;) {
                if (!differ(static_cast<std::int64_t>(i) * m + j, static_cast<std::int64_t>(i) * m + j + 1)) {
                    ++i;
                    continue;
                }
                std::int32_t e = i;
                while (e + 1 < n &&
                       differ(static_cast<std::int64_t>(e + 1) * m + j, static_cast<std::int64_t>(e + 1) * m + j + 1))
                    ++e;
                const PLFLT x[2] = {xe.lo[static_cast<std::size_t>(i)],
                                    e + 1 < n ? xe.lo[static_cast<std::size_t>(e) + 1] : f.xb};
                const PLFLT y[2] = {ye.lo[static_cast<std::size_t>(j) + 1], ye.lo[static_cast<std::size_t>(j) + 1]};
                pls.line(2, x, y);
                i = e + 1;
            }
        }
        pls.width(1.0);

        // Regions: cells of one layer joined side by side, off the ridge.
        // A region of at least 1/200 of the grid is named at its cell
        // nearest its centre.
        std::vector<std::uint8_t> seen(static_cast<std::size_t>(total), 0);
        std::vector<std::int64_t> stack, members;
        const std::int64_t least = std::max<std::int64_t>(6, total / 200);
        std::vector<std::pair<double, double> > placed;  // names drawn, in box fractions
        pls.col0(BLACK);
        pls.schr(0.0, 0.85);
        for (std::int64_t start = 0; start < total; ++start) {
            const int l = from[static_cast<std::size_t>(start)];
            if (seen[static_cast<std::size_t>(start)] || l < 0 || ridge(start)) continue;
            members.clear();
            stack.assign(1, start);
            seen[static_cast<std::size_t>(start)] = 1;
            double si = 0.0, sj = 0.0;
            while (!stack.empty()) {
                const std::int64_t k = stack.back();
                stack.pop_back();
                members.push_back(k);
                const std::int32_t i = static_cast<std::int32_t>(k / m), j = static_cast<std::int32_t>(k % m);
                si += i;
                sj += j;
                for (const auto& [di, dj] : kNeighbours) {
                    const std::int32_t p = i + di, q = j + dj;
                    if (p < 0 || p >= n || q < 0 || q >= m) continue;
                    const std::int64_t k2 = static_cast<std::int64_t>(p) * m + q;
                    if (seen[static_cast<std::size_t>(k2)] || from[static_cast<std::size_t>(k2)] != l || ridge(k2))
                        continue;
                    seen[static_cast<std::size_t>(k2)] = 1;
                    stack.push_back(k2);
                }
            }
            if (static_cast<std::int64_t>(members.size()) < least) continue;
            const double ci = si / static_cast<double>(members.size()), cj = sj / static_cast<double>(members.size());
            std::int64_t at = members.front();
            double best = std::numeric_limits<double>::infinity();
            for (std::int64_t k : members) {
                const double di = (static_cast<double>(k / m) - ci) / n, dj = (static_cast<double>(k % m) - cj) / m;
                if (di * di + dj * dj < best) {
                    best = di * di + dj * dj;
                    at = k;
                }
            }
            const std::int64_t i = at / m, j = at % m;
            const double u = (f.xg[static_cast<std::size_t>(i)] - f.xa) / (f.xb - f.xa),
                         w = (f.yg[static_cast<std::size_t>(j)] - f.ya) / (f.yb - f.ya);
            bool crowded = false;
            for (const auto& [pu, pw] : placed)
                crowded = crowded || (std::fabs(pu - u) < 0.2 && std::fabs(pw - w) < 0.05);
            if (crowded) continue;
            placed.emplace_back(u, w);
            pls.ptex(f.xg[static_cast<std::size_t>(i)], f.yg[static_cast<std::size_t>(j)], 1.0, 0.0, 0.5,
                     region_name(a.layers[static_cast<std::size_t>(l)]).c_str());
        }
        pls.schr(0.0, 0.85);
    }

    // The least-C3 feasible cell and the date-search optimum.
    AtlasPick least;
    if (what.layer < 0) {
        least = atlas_summary(a, what.objective).least_c3;
    } else {
        least = atlas_summary(a, what.objective).layers[static_cast<std::size_t>(what.layer)].least_c3;
    }
    pls.schr(0.0, 1.0);
    if (least.found()) mark(pls, a.launch.at(least.i), a.arrival.at(least.j), MIN_GREEN, "●");
    if (what.optimum) mark(pls, what.optimum->launch, what.optimum->arrival, OPT_MAGENTA, "◆");
    pls.schr(0.0, 0.85);

    const std::string objective = what.objective == AtlasObjective::Launch    ? "least launch C#d3#u"
                                  : what.objective == AtlasObjective::Arrival ? "least arrival V#d∞#u"
                                                                              : "least total V#d∞#u";
    const std::string shown = what.layer >= 0
                                  ? "layer " + std::to_string(a.layers[static_cast<std::size_t>(what.layer)].revs) +
                                        ":" + std::to_string(a.layers[static_cast<std::size_t>(what.layer)].branch)
                              : L > 1 ? "best layer by " + objective
                                      : std::string();
    draw_box(pls, what.title + ": " + (shown.empty() ? "launch C#d3#u and arrival V#d∞#u" : shown));

    Legend legend;
    legend.text_scale = 0.75;
    legend.add("Launch C#d3#u, km#u2#d/s#u2#d", PL_LEGEND_LINE, C3_BLUE, 1, 1.6, "");
    legend.add("Arrival V#d∞#u, km/s", PL_LEGEND_LINE, VINF_RED, 1, 1.0, "");
    legend.add("Time of flight, days", PL_LEGEND_LINE, TOF_GREY, 2, 1.0, "");
    if (least.found()) {
        const PorkchopCell& c = a.cell(least.layer, static_cast<std::int64_t>(least.i) * m + least.j);
        const std::string c3_text(trim_left(fmt::F(c.launch_vinf * c.launch_vinf, 12, 2)));
        legend.add(
            std::string(constrained ? "Least feasible C#d3#u: " : "Least C#d3#u: ") + c3_text +
                (what.layer < 0 && L > 1 ? " (" + region_name(a.layers[static_cast<std::size_t>(least.layer)]) + ")"
                                         : ""),
            PL_LEGEND_SYMBOL, MIN_GREEN, 1, 1.0, "●");
    } else {
        legend.add("No feasible cell", PL_LEGEND_NONE, BLACK, 1, 1.0, "");
    }
    if (what.optimum) legend.add(optimum_label(*what.optimum), PL_LEGEND_SYMBOL, OPT_MAGENTA, 1, 1.0, "◆");
    if (constrained) legend.add("Infeasible", PL_LEGEND_COLOR_BOX, SHADE_GREY, 1, 1.0, "");
    if (any_ridge)
        legend.add("180° ± " + shortest(a.ridge_deg) + "°, masked", PL_LEGEND_COLOR_BOX, RIDGE_AMBER, 1, 1.0, "");
    if (any_none) {
        legend.add("No transfer", PL_LEGEND_COLOR_BOX, GRID_GREY, 1, 1.0, "");
        legend.box_patterns.back() = 3;
    }
    if (envelope && regions > 1) {
        legend.add("Layer boundary", PL_LEGEND_LINE, BOUNDARY, 1, 1.0, "");
        legend.add("N rev: N revolutions", PL_LEGEND_NONE, BLACK, 1, 1.0, "");
        legend.add("B1, B2: smaller, larger a", PL_LEGEND_NONE, BLACK, 1, 1.0, "");
    }
    legend.draw(pls, true);
}

#endif

}  // namespace zelk
