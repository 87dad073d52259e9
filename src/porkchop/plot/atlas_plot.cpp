// The plot of a porkchop atlas: the cheapest layer of every cell (or one
// layer), launch C3 as filled bands or lines, its regions and their
// boundaries, the cells that meet no constraint hatched by the reason and
// the 180-degree ridge.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/format.hpp"
#include "platform/text.hpp"
#include "porkchop/output.hpp"
#include "porkchop/plot/contour_lines.hpp"
#include "porkchop/plot/plot_parts.hpp"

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

// The atlas's own colours of map 0, after the plain plot's.
constexpr PLINT INFEASIBLE = kPlainColours;  // cells that meet no constraint
constexpr PLINT HATCH = INFEASIBLE + 1;      // the hatching over them, by the reason
constexpr PLINT RIDGE = HATCH + 1;           // the 180-degree ridge
constexpr PLINT BOUNDARY = RIDGE + 1;        // the boundaries between layers
constexpr PLINT DLA_GREEN = BOUNDARY + 1;    // the declination band's limits
constexpr PLINT LINE_DARK = DLA_GREEN + 1;   // C3 lines over the filled bands
constexpr PLINT OUTLINE = LINE_DARK + 1;     // the optimum's outline
constexpr PLINT COLOURS = OUTLINE + 1;

// The picture has about 780 pixels along each axis, and the contours
// between cells are interpolated: a grid finer than 400 dates along an axis
// is drawn from every k-th date, which looks the same and draws in a
// fraction of the time.
constexpr std::int32_t kMostAlongAxis = 400;

// The cells drawn: the dates ix (launch) and jy (arrival) of the grid.
struct View {
    std::int32_t n = 0, m = 0, m0 = 0;
    std::vector<std::int32_t> ix, jy;
    std::int64_t total() const { return static_cast<std::int64_t>(n) * m; }
    // The grid's cell of the view's cell k.
    std::int64_t cell(std::int64_t k) const { return static_cast<std::int64_t>(ix[k / m]) * m0 + jy[k % m]; }
};

std::vector<std::int32_t> sampled(std::int32_t count) {
    const std::int32_t step = (count + kMostAlongAxis - 1) / kMostAlongAxis;
    std::vector<std::int32_t> v;
    for (std::int32_t i = 0; i < count; i += step) v.push_back(i);
    if (v.back() != count - 1 && step > 1) v.push_back(count - 1);
    return v;
}

// Per cell of the view: the layer drawn (-1: none), why it is infeasible,
// whether it is on the ridge.
struct Shown {
    View view;
    std::vector<std::int16_t> from;
    std::vector<AtlasFailure> why;
    std::vector<std::uint8_t> ridge;
    bool on(std::int64_t k) const {
        return from[static_cast<std::size_t>(k)] >= 0 && !ridge[static_cast<std::size_t>(k)];
    }
};

Shown shown_cells(const PorkchopAtlas& a, const AtlasPlot& what) {
    Shown s;
    View& v = s.view;
    v.ix = sampled(a.launch.count);
    v.jy = sampled(a.arrival.count);
    v.n = static_cast<std::int32_t>(v.ix.size());
    v.m = static_cast<std::int32_t>(v.jy.size());
    v.m0 = a.arrival.count;
    std::vector<std::int16_t> env;
    if (what.layer < 0) env = atlas_envelope(a, what.objective).layer;
    const std::size_t total = static_cast<std::size_t>(v.total());
    s.from.assign(total, -1);
    s.why.assign(total, AtlasFailure::NoTransfer);
    s.ridge.assign(total, 0);
    for (std::int64_t k = 0; k < v.total(); ++k) {
        const std::int64_t g = v.cell(k);
        const int l =
            what.layer >= 0 ? (a.cell(what.layer, g).type != 0 ? what.layer : -1) : env[static_cast<std::size_t>(g)];
        const std::size_t u = static_cast<std::size_t>(k);
        s.ridge[u] = !a.angle.empty() && a.near_180(g);
        if (l < 0) continue;
        s.from[u] = static_cast<std::int16_t>(l);
        s.why[u] = failed_constraint(a.cell(l, g), a.tof_days(g), a.constraints);
    }
    return s;
}

// The edges of the cells along an axis: half-way between the dates, the
// outer ones at the window's edge, each a little wider than its share so
// that the antialiasing leaves no seams.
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

// A run of arrival dates j .. e in launch column i whose cells have one
// key; `next` the run it joins in column i + 1 (-1: none).
struct Run {
    std::int32_t i, j, e;
    int key;
    std::int64_t next = -1;
    bool joined = false;  // a run of column i - 1 joins it
};

// The runs of every column, column by column, each joined to the first run
// of the next column with its key that it overlaps and no other has joined.
std::vector<Run> key_runs(std::int32_t n, std::int32_t m, const std::function<int(std::int64_t)>& key) {
    std::vector<Run> runs;
    std::size_t prev = 0;  // the first run of column i - 1
    for (std::int32_t i = 0; i < n; ++i) {
        const std::size_t first = runs.size();
        for (std::int32_t j = 0; j < m;) {
            const int c = key(static_cast<std::int64_t>(i) * m + j);
            std::int32_t e = j;
            while (e + 1 < m && key(static_cast<std::int64_t>(i) * m + e + 1) == c) ++e;
            if (c >= 0) runs.push_back({i, j, e, c});
            j = e + 1;
        }
        for (std::size_t a = prev; a < first; ++a)
            for (std::size_t b = first; b < runs.size(); ++b) {
                Run &r = runs[a], &t = runs[b];
                if (t.joined || t.key != r.key || t.j > r.e || r.j > t.e) continue;
                r.next = static_cast<std::int64_t>(b);
                t.joined = true;
                break;
            }
        prev = first;
    }
    return runs;
}

// Fills the cells whose key is at least 0, colour(key) setting the pen
// before each polygon: the runs joined across columns make one polygon, a
// staircase along both edges, so that a band is a few polygons rather than
// one a column. Each column reaches its right edge (the overlap of
// cell_edges), as each cell did alone.
void fill_runs(plstream& pls, const Edges& xe, const Edges& ye, std::int32_t n, std::int32_t m,
               const std::function<int(std::int64_t)>& key, const std::function<void(int)>& colour) {
    const std::vector<Run> runs = key_runs(n, m, key);
    std::vector<PLFLT> x, y, tx, ty;
    for (const Run& start : runs) {
        if (start.joined) continue;
        x.clear();
        y.clear();
        tx.clear();
        ty.clear();
        x.push_back(xe.lo[static_cast<std::size_t>(start.i)]);
        y.push_back(ye.lo[static_cast<std::size_t>(start.j)]);
        tx.push_back(x.back());
        ty.push_back(ye.hi[static_cast<std::size_t>(start.e)]);
        for (const Run* r = &start; r; r = r->next >= 0 ? &runs[static_cast<std::size_t>(r->next)] : nullptr) {
            const PLFLT right = xe.hi[static_cast<std::size_t>(r->i)];
            x.push_back(right);
            y.push_back(ye.lo[static_cast<std::size_t>(r->j)]);
            tx.push_back(right);
            ty.push_back(ye.hi[static_cast<std::size_t>(r->e)]);
            if (r->next < 0) break;
            const Run& t = runs[static_cast<std::size_t>(r->next)];
            x.push_back(right);
            y.push_back(ye.lo[static_cast<std::size_t>(t.j)]);
            tx.push_back(right);
            ty.push_back(ye.hi[static_cast<std::size_t>(t.e)]);
        }
        // Along the bottom left to right, then the top right to left.
        x.insert(x.end(), tx.rbegin(), tx.rend());
        y.insert(y.end(), ty.rbegin(), ty.rend());
        colour(start.key);
        pls.fill(static_cast<PLINT>(x.size()), x.data(), y.data());
    }
}

// The hatching of each reason a cell is infeasible (PLplot's patterns).
PLINT hatch_of(AtlasFailure why) {
    switch (why) {
        case AtlasFailure::MaxC3:
            return 3;
        case AtlasFailure::Dla:
            return 4;
        case AtlasFailure::MaxArrivalVinf:
            return 1;
        case AtlasFailure::Tof:
            return 2;
        default:
            return 0;
    }
}

void hatch(plstream& pls, AtlasFailure why) {
    const PLINT p = hatch_of(why);
    static constexpr PLINT kAngles[5] = {0, 0, 900, 450, -450};
    const PLINT inc = kAngles[p == 3 ? 3 : p == 4 ? 4 : p == 2 ? 2 : 1], del = 3500;
    pls.pat(1, &inc, &del);
}

// Everything a drawing of the atlas shares.
struct Scene {
    const PorkchopAtlas& a;
    const AtlasPlot& what;
    Shown s;
    Frame f;
    Edges xe, ye;
    std::vector<double> c3_levels, vinf_levels;
    std::vector<double> c3;  // the drawn layer's C3 per cell of the view (NaN: none, the ridge)
    LabelBoxes boxes;
    bool any_ridge = false, any_none = false, any_band = false;
    bool failed[6] = {};  // the reasons seen, by AtlasFailure
    const PorkchopCell& cell(std::int64_t k) const {
        return a.cell(s.from[static_cast<std::size_t>(k)], s.view.cell(k));
    }
};

// The cells, under everything else: the filled bands of the feasible ones
// (or white), the infeasible grey hatched by the reason, the ridge, and
// no transfer hatched lightly.
void underlay(plstream& pls, Scene& sc) {
    const View& v = sc.s.view;
    Frame& f = sc.f;
    sc.xe = cell_edges(f.xg, f.xa, f.xb, (f.xb - f.xa) / 1400.0);
    sc.ye = cell_edges(f.yg, f.ya, f.yb, (f.yb - f.ya) / 1000.0);
    const std::vector<double>& lv = sc.c3_levels;
    if (sc.what.fill)
        fill_runs(
            pls, sc.xe, sc.ye, v.n, v.m,
            [&](std::int64_t k) {
                if (!sc.s.on(k) || sc.s.why[static_cast<std::size_t>(k)] != AtlasFailure::None) return -1;
                // Above the top level the cell stays white, as the bar shows.
                const int b = band_of(sc.c3[static_cast<std::size_t>(k)], lv);
                return b < static_cast<int>(lv.size()) ? b : -1;
            },
            [&](int b) {
                sc.any_band = true;
                pls.col1(band_colour(b, lv));
            });
    auto why = [&](std::int64_t k) {
        const AtlasFailure w = sc.s.why[static_cast<std::size_t>(k)];
        return sc.s.on(k) && w != AtlasFailure::None ? static_cast<int>(w) : -1;
    };
    pls.col0(INFEASIBLE);
    fill_runs(pls, sc.xe, sc.ye, v.n, v.m, why, [&](int w) { sc.failed[w] = true; });
    // Hatching wider apart than PLplot's own, so that the grey reads as one
    // tone with lines over it.
    pls.col0(HATCH);
    fill_runs(pls, sc.xe, sc.ye, v.n, v.m, why, [&](int w) { hatch(pls, static_cast<AtlasFailure>(w)); });
    pls.psty(0);
    pls.col0(RIDGE);
    fill_runs(
        pls, sc.xe, sc.ye, v.n, v.m,
        [&](std::int64_t k) {
            const bool r = sc.s.ridge[static_cast<std::size_t>(k)] && sc.s.from[static_cast<std::size_t>(k)] >= 0;
            sc.any_ridge = sc.any_ridge || r;
            return r ? 1 : -1;
        },
        [](int) {});
    pls.col0(GRID_GREY);
    pls.psty(8);
    fill_runs(
        pls, sc.xe, sc.ye, v.n, v.m,
        [&](std::int64_t k) {
            const bool none = sc.s.from[static_cast<std::size_t>(k)] < 0;
            sc.any_none = sc.any_none || none;
            return none ? 1 : -1;
        },
        [](int) {});
    pls.psty(0);
}

// The field of one layer over its own region and one cell beyond, so that
// the contours of neighbouring regions meet; NaN elsewhere and on the ridge.
void layer_field(const Scene& sc, int l, int which, std::vector<double>& out) {
    const View& v = sc.s.view;
    out.assign(static_cast<std::size_t>(v.total()), kNaN);
    for (std::int32_t i = 0; i < v.n; ++i)
        for (std::int32_t j = 0; j < v.m; ++j) {
            const std::int64_t k = static_cast<std::int64_t>(i) * v.m + j;
            bool near = sc.s.from[static_cast<std::size_t>(k)] == l;
            for (const auto& [di, dj] : kNeighbours) {
                const std::int32_t p = i + di, q = j + dj;
                if (p >= 0 && p < v.n && q >= 0 && q < v.m)
                    near = near || sc.s.from[static_cast<std::size_t>(static_cast<std::int64_t>(p) * v.m + q)] == l;
            }
            const PorkchopCell& c = sc.a.cell(l, v.cell(k));
            if (!near || c.type == 0 || sc.s.ridge[static_cast<std::size_t>(k)]) continue;
            out[static_cast<std::size_t>(k)] = which == 0   ? c.launch_vinf * c.launch_vinf
                                               : which == 1 ? c.arrival_vinf
                                                            : c.dla_j2000;
        }
}

// One family of lines of a layer: its field, levels, pen and the lines
// traced.
struct LineFamily {
    std::vector<double> field;
    std::vector<double> levels;
    PLINT colour = BLACK;
    double width = 1.0;
    PLINT style = 1;
    std::vector<std::vector<ContourLine> > lines;  // by level
};

// The index box of the cells with numbers and the levels they reach: the
// squares and levels left out have no crossing.
void trace_box(LineFamily& fam, PLINT n, PLINT m, PLINT box[4]) {
    PLINT i0 = n, i1 = -1, j0 = m, j1 = -1;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (PLINT i = 0; i < n; ++i)
        for (PLINT j = 0; j < m; ++j) {
            const double x =
                fam.field[static_cast<std::size_t>(i) * static_cast<std::size_t>(m) + static_cast<std::size_t>(j)];
            if (!std::isfinite(x)) continue;
            i0 = std::min(i0, i);
            i1 = std::max(i1, i);
            j0 = std::min(j0, j);
            j1 = std::max(j1, j);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    std::vector<double> reached;
    for (double l : fam.levels)
        if (l >= lo && l <= hi) reached.push_back(l);
    fam.levels = i1 > i0 && j1 > j0 ? reached : std::vector<double>{};
    box[0] = i0, box[1] = i1, box[2] = j0, box[3] = j1;
}

// Traces every level of every family at once, a level a job, on the
// processors there are: tracing needs no plotting library.
void trace_families(std::vector<LineFamily>& fams, PLINT n, PLINT m) {
    std::vector<std::array<PLINT, 4> > boxes(fams.size());
    std::vector<std::pair<std::size_t, std::size_t> > jobs;
    for (std::size_t f = 0; f < fams.size(); ++f) {
        trace_box(fams[f], n, m, boxes[f].data());
        fams[f].lines.assign(fams[f].levels.size(), {});
        for (std::size_t l = 0; l < fams[f].levels.size(); ++l) jobs.emplace_back(f, l);
    }
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < jobs.size();) {
            LineFamily& fam = fams[jobs[k].first];
            const auto& b = boxes[jobs[k].first];
            fam.lines[jobs[k].second] =
                contour_lines(fam.field, n, m, b[0], b[1], b[2], b[3], fam.levels[jobs[k].second]);
        }
    };
    const std::size_t threads = std::min<std::size_t>(jobs.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (std::size_t h = 1; h < threads; ++h) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

// A point of index space in the window's coordinates, as PLplot's pltr1
// maps it: linear between the cells' centres.
double along(const PLFLT* g, PLINT count, double x) {
    const auto k = static_cast<PLINT>(std::clamp(std::floor(x), 0.0, static_cast<double>(count - 2)));
    return g[k] + (x - k) * (g[k + 1] - g[k]);
}

void draw_family(plstream& pls, const Scene& sc, const LineFamily& fam) {
    pls.width(fam.width);
    pls.col0(fam.colour);
    pls.lsty(fam.style);
    std::vector<PLFLT> x, y;
    for (const auto& level : fam.lines)
        for (const ContourLine& line : level) {
            x.resize(line.x.size());
            y.resize(line.y.size());
            for (std::size_t k = 0; k < line.x.size(); ++k) {
                x[k] = along(sc.f.cg.xg, sc.f.cg.nx, line.x[k]);
                y[k] = along(sc.f.cg.yg, sc.f.cg.ny, line.y[k]);
            }
            pls.line(static_cast<PLINT>(x.size()), x.data(), y.data());
        }
    pls.lsty(1);
}

// The line contours of each layer: arrival V-infinity, launch C3 and the
// declination band's limits; the fields of the drawn layers kept for the
// labels.
void contours(plstream& pls, Scene& sc, std::vector<double>& vinf, std::vector<double>& dla) {
    const View& v = sc.s.view;
    std::vector<bool> present(sc.a.layers.size(), false);
    for (std::int64_t k = 0; k < v.total(); ++k)
        if (sc.s.on(k)) present[static_cast<std::size_t>(sc.s.from[static_cast<std::size_t>(k)])] = true;
    const std::optional<AtlasBounds>& band = sc.a.constraints.dla;
    vinf.assign(static_cast<std::size_t>(v.total()), kNaN);
    dla.assign(static_cast<std::size_t>(v.total()), kNaN);
    std::vector<LineFamily> fams(band ? 3 : 2);
    fams[0].levels = sc.vinf_levels;
    fams[0].colour = VINF_RED;
    fams[1].colour = sc.what.fill ? LINE_DARK : PLINT{C3_BLUE};
    fams[1].width = sc.what.fill ? 0.9 : 1.6;
    if (band) {
        fams[2].colour = DLA_GREEN;
        fams[2].width = 2.2;
        fams[2].style = 3;
    }
    for (int l = 0; l < static_cast<int>(sc.a.layers.size()); ++l) {
        if (!present[static_cast<std::size_t>(l)]) continue;
        auto keep = [&](const std::vector<double>& field, std::vector<double>& into) {
            for (std::int64_t k = 0; k < v.total(); ++k)
                if (sc.s.from[static_cast<std::size_t>(k)] == l)
                    into[static_cast<std::size_t>(k)] = field[static_cast<std::size_t>(k)];
        };
        layer_field(sc, l, 1, fams[0].field);
        keep(fams[0].field, vinf);
        fams[0].levels = sc.vinf_levels;
        layer_field(sc, l, 0, fams[1].field);
        fams[1].levels = sc.c3_levels;
        if (band) {
            layer_field(sc, l, 2, fams[2].field);
            keep(fams[2].field, dla);
            fams[2].levels = {band->min, band->max};
        }
        trace_families(fams, v.n, v.m);
        for (const LineFamily& fam : fams) draw_family(pls, sc, fam);
    }
    pls.width(1.0);
}

// The short name of a layer on the plot: "0 rev", "1 rev B2".
std::string layer_name(const AtlasLayer& l) {
    std::string s = std::to_string(l.revs) + " rev";
    if (l.revs > 0 && l.branch != SEARCH_BRANCH) s += " B" + std::to_string(l.branch);
    return s;
}

// The boundaries between the regions of different layers (not across the
// ridge, where the cheapest layer may change from cell to cell).
void boundaries(plstream& pls, const Scene& sc) {
    const View& v = sc.s.view;
    const std::int32_t n = v.n, m = v.m;
    auto differ = [&](std::int64_t k1, std::int64_t k2) {
        return sc.s.from[static_cast<std::size_t>(k1)] != sc.s.from[static_cast<std::size_t>(k2)] &&
               !sc.s.ridge[static_cast<std::size_t>(k1)] && !sc.s.ridge[static_cast<std::size_t>(k2)];
    };
    pls.col0(BOUNDARY);
    pls.width(1.0);
    for (std::int32_t i = 0; i + 1 < n; ++i)
        for (std::int32_t j = 0; j < m; ++j) {
            const std::int64_t k = static_cast<std::int64_t>(i) * m + j;
            if (!differ(k, k + m)) continue;
            const PLFLT x[2] = {sc.xe.lo[static_cast<std::size_t>(i) + 1], sc.xe.lo[static_cast<std::size_t>(i) + 1]};
            const PLFLT y[2] = {sc.ye.lo[static_cast<std::size_t>(j)],
                                j + 1 < m ? sc.ye.lo[static_cast<std::size_t>(j) + 1] : sc.f.yb};
            pls.line(2, x, y);
        }
    for (std::int32_t j = 0; j + 1 < m; ++j)
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int64_t k = static_cast<std::int64_t>(i) * m + j;
            if (!differ(k, k + 1)) continue;
            const PLFLT x[2] = {sc.xe.lo[static_cast<std::size_t>(i)],
                                i + 1 < n ? sc.xe.lo[static_cast<std::size_t>(i) + 1] : sc.f.xb};
            const PLFLT y[2] = {sc.ye.lo[static_cast<std::size_t>(j) + 1], sc.ye.lo[static_cast<std::size_t>(j) + 1]};
            pls.line(2, x, y);
        }
}

// Whether a text box of w by h (fractions of the plot) centred on the
// view's cell k would cover a feasible cell (looked at on a 5 by 3 raster).
bool covers_feasible(const Scene& sc, std::int64_t k, double w, double h) {
    const View& v = sc.s.view;
    const double ci = static_cast<double>(k / v.m), cj = static_cast<double>(k % v.m);
    for (int a = -2; a <= 2; ++a)
        for (int b = -1; b <= 1; ++b) {
            const double i = ci + a * 0.25 * w * v.n, j = cj + b * 0.5 * h * v.m;
            if (i < 0 || j < 0 || i >= v.n || j >= v.m) return true;
            const std::int64_t q = static_cast<std::int64_t>(i) * v.m + static_cast<std::int64_t>(j);
            if (sc.s.on(q) && sc.s.why[static_cast<std::size_t>(q)] == AtlasFailure::None) return true;
        }
    return false;
}

// Each region (a layer's cells of one transfer type) named once, in its
// largest part, at the free cell nearest that part's centre.
// A region's key per cell: its layer and transfer type (-1: none drawn).
int region_key(const Scene& sc, std::int64_t k) {
    return sc.s.on(k) ? sc.s.from[static_cast<std::size_t>(k)] * 4 + sc.cell(k).type : -1;
}

// The parts of the regions: cells of one key joined side by side.
std::vector<std::vector<std::int64_t> > region_parts(const Scene& sc) {
    const View& v = sc.s.view;
    const std::int64_t total = v.total();
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(total), 0);
    std::vector<std::vector<std::int64_t> > parts;
    std::vector<std::int64_t> stack;
    for (std::int64_t start = 0; start < total; ++start) {
        const int kk = region_key(sc, start);
        if (seen[static_cast<std::size_t>(start)] || kk < 0) continue;
        parts.emplace_back();
        stack.assign(1, start);
        seen[static_cast<std::size_t>(start)] = 1;
        while (!stack.empty()) {
            const std::int64_t k = stack.back();
            stack.pop_back();
            parts.back().push_back(k);
            const std::int32_t i = static_cast<std::int32_t>(k / v.m), j = static_cast<std::int32_t>(k % v.m);
            for (const auto& [di, dj] : kNeighbours) {
                const std::int32_t p = i + di, q = j + dj;
                if (p < 0 || p >= v.n || q < 0 || q >= v.m) continue;
                const std::int64_t k2 = static_cast<std::int64_t>(p) * v.m + q;
                if (seen[static_cast<std::size_t>(k2)] || region_key(sc, k2) != kk) continue;
                seen[static_cast<std::size_t>(k2)] = 1;
                stack.push_back(k2);
            }
        }
    }
    return parts;
}

void region_names(plstream& pls, Scene& sc, bool layers) {
    const View& v = sc.s.view;
    const std::int64_t total = v.total();
    auto key = [&](std::int64_t k) { return region_key(sc, k); };
    std::vector<std::vector<std::int64_t> > parts = region_parts(sc);
    // The largest part of each key.
    std::vector<std::int32_t> largest;
    for (std::int32_t p = 0; p < static_cast<std::int32_t>(parts.size()); ++p) {
        const int kk = key(parts[static_cast<std::size_t>(p)].front());
        auto same = std::find_if(largest.begin(), largest.end(),
                                 [&](std::int32_t q) { return key(parts[static_cast<std::size_t>(q)].front()) == kk; });
        if (same == largest.end()) largest.push_back(p);
        else if (parts[static_cast<std::size_t>(p)].size() > parts[static_cast<std::size_t>(*same)].size()) *same = p;
    }
    std::sort(largest.begin(), largest.end(), [&](std::int32_t p, std::int32_t q) {
        return parts[static_cast<std::size_t>(p)].size() > parts[static_cast<std::size_t>(q)].size();
    });
    const std::size_t least = static_cast<std::size_t>(std::max<std::int64_t>(6, total / 400));
    pls.schr(0.0, 0.7);
    for (std::int32_t p : largest) {
        std::vector<std::int64_t>& members = parts[static_cast<std::size_t>(p)];
        if (members.size() < least) continue;
        double ci = 0.0, cj = 0.0;
        for (std::int64_t k : members) {
            ci += static_cast<double>(k / v.m);
            cj += static_cast<double>(k % v.m);
        }
        ci /= static_cast<double>(members.size());
        cj /= static_cast<double>(members.size());
        // A spread sample of the part (the flood fill visits it all over),
        // nearest the centre first.
        const std::size_t stride = std::max<std::size_t>(1, members.size() / 400);
        std::vector<std::int64_t> some;
        for (std::size_t t = 0; t < members.size(); t += stride) some.push_back(members[t]);
        std::sort(some.begin(), some.end(), [&](std::int64_t x, std::int64_t y) {
            auto d = [&](std::int64_t k) {
                const double di = (static_cast<double>(k / v.m) - ci) / v.n,
                             dj = (static_cast<double>(k % v.m) - cj) / v.m;
                return di * di + dj * dj;
            };
            // Over the infeasible cells, where there are some, so that the
            // name hides none of the fill.
            const bool fx = sc.s.why[static_cast<std::size_t>(x)] == AtlasFailure::None,
                       fy = sc.s.why[static_cast<std::size_t>(y)] == AtlasFailure::None;
            return fx != fy ? fy : d(x) < d(y);
        });
        const std::int64_t first = some.front();
        const PorkchopCell& c = sc.cell(first);
        const AtlasLayer& layer = sc.a.layers[static_cast<std::size_t>(sc.s.from[static_cast<std::size_t>(first)])];
        const std::string name =
            (layers ? layer_name(layer) + ", " : std::string()) + (c.type == 1 ? "type I" : "type II");
        // Where the part has infeasible cells, the name keeps off the fill.
        const bool grey = sc.s.why[static_cast<std::size_t>(first)] != AtlasFailure::None;
        const auto [w, h] = text_size(pls, name.size());
        for (std::int64_t k : some) {
            if (grey && covers_feasible(sc, k, w, h)) continue;
            if (boxed_text(pls, sc.f, sc.f.xg[static_cast<std::size_t>(k / v.m)],
                           sc.f.yg[static_cast<std::size_t>(k % v.m)], name, BLACK, sc.boxes))
                break;
        }
    }
    pls.schr(0.0, 0.85);
}

// The least-C3 feasible cell and the date-search optimum, the optimum's
// diamond outlined and above the dot so that both show when they meet;
// their boxes kept clear of labels.
void markers(plstream& pls, Scene& sc, const AtlasPick& least, bool draw) {
    auto spot = [&](double launch, double arrival, double size) {
        const double u = (launch - MJD0 - sc.f.xa) / (sc.f.xb - sc.f.xa),
                     v = (arrival - MJD0 - sc.f.ya) / (sc.f.yb - sc.f.ya);
        sc.boxes.boxes.push_back({u - size, v - size * 1.4, u + size, v + size * 1.4});
    };
    if (!draw) {
        if (least.found()) spot(sc.a.launch.at(least.i), sc.a.arrival.at(least.j), 0.02);
        if (sc.what.optimum) spot(sc.what.optimum->launch, sc.what.optimum->arrival, 0.02);
        return;
    }
    if (least.found()) {
        pls.schr(0.0, 1.25);
        mark(pls, sc.a.launch.at(least.i), sc.a.arrival.at(least.j), WHITE, "●");
        pls.schr(0.0, 1.0);
        mark(pls, sc.a.launch.at(least.i), sc.a.arrival.at(least.j), MIN_GREEN, "●");
    }
    if (sc.what.optimum) {
        // An optimum that breaks a constraint is an open diamond.
        const PorkchopMark& o = *sc.what.optimum;
        pls.schr(0.0, 0.95);
        mark(pls, o.launch, o.arrival, o.feasible ? OUTLINE : OPT_MAGENTA, "◆");
        pls.schr(0.0, o.feasible ? 0.7 : 0.6);
        mark(pls, o.launch, o.arrival, o.feasible ? OPT_MAGENTA : WHITE, "◆");
    }
    pls.schr(0.0, 0.85);
}

const char* optimum_symbol(const PorkchopMark& m) { return m.feasible ? "◆" : "◇"; }

// "Feasible: C3 ≤ 20 km²/s², declination -28.5° to 28.5°; Ephemeris: ...".
std::string subtitle(const Scene& sc) {
    const AtlasConstraints& k = sc.a.constraints;
    std::string s;
    auto add = [&](const std::string& t) { s += (s.empty() ? "Feasible: " : ", ") + t; };
    if (k.max_c3) add("C#d3#u ≤ " + shortest(*k.max_c3) + " km#u2#d/s#u2#d");
    if (k.dla) add("launch declination " + shortest(k.dla->min) + "° to " + shortest(k.dla->max) + "°");
    if (k.max_arrival_vinf) add("arrival V#d∞#u ≤ " + shortest(*k.max_arrival_vinf) + " km/s");
    if (k.tof) add("time of flight " + shortest(k.tof->min) + " to " + shortest(k.tof->max) + " d");
    if (!sc.what.ephemeris.empty()) s += (s.empty() ? "" : ";  ") + sc.what.ephemeris;
    return s;
}

void legend(plstream& pls, const Scene& sc, const AtlasPick& least, bool envelope) {
    const AtlasConstraints& k = sc.a.constraints;
    Legend g;
    g.text_scale = 0.44;
    g.inside = true;
    g.x0 = 0.752;
    g.x1 = 0.99;
    g.y1 = 0.86;
    g.add(sc.what.fill ? "C#d3#u lines, km#u2#d/s#u2#d" : "Launch C#d3#u, km#u2#d/s#u2#d", PL_LEGEND_LINE,
          sc.what.fill ? LINE_DARK : PLINT{C3_BLUE}, 1, sc.what.fill ? 0.9 : 1.6, "");
    g.add("Arrival V#d∞#u, km/s", PL_LEGEND_LINE, VINF_RED, 1, 1.0, "");
    if (k.dla)
        g.add("Declination " + shortest(k.dla->min) + "°, " + shortest(k.dla->max) + "°", PL_LEGEND_LINE, DLA_GREEN, 3,
              2.2, "");
    g.add("Time of flight, days", PL_LEGEND_LINE, TOF_GREY, 2, 1.0, "");
    if (least.found()) {
        const PorkchopCell& c =
            sc.a.cell(least.layer, static_cast<std::int64_t>(least.i) * sc.a.arrival.count + least.j);
        const std::string c3_text(trim_left(fmt::F(c.launch_vinf * c.launch_vinf, 12, 2)));
        g.add(std::string(k.any() ? "Least feasible C#d3#u " : "Least C#d3#u ") + c3_text +
                  (envelope ? " (" + layer_name(sc.a.layers[static_cast<std::size_t>(least.layer)]) + ")" : ""),
              PL_LEGEND_SYMBOL, MIN_GREEN, 1, 1.0, "●");
    } else {
        g.add("No feasible cell", PL_LEGEND_NONE, BLACK, 1, 1.0, "");
    }
    if (sc.what.optimum)
        g.add(optimum_label(*sc.what.optimum), PL_LEGEND_SYMBOL, OPT_MAGENTA, 1, 1.0, optimum_symbol(*sc.what.optimum));
    auto reason = [&](AtlasFailure w, const std::string& text) {
        if (!sc.failed[static_cast<int>(w)]) return;
        g.add(text, PL_LEGEND_COLOR_BOX, HATCH, 1, 1.0, "");
        g.box_patterns.back() = hatch_of(w);
    };
    if (k.max_c3) reason(AtlasFailure::MaxC3, "Infeasible: C#d3#u > " + shortest(*k.max_c3));
    if (k.dla) reason(AtlasFailure::Dla, "Infeasible: declination");
    if (k.max_arrival_vinf)
        reason(AtlasFailure::MaxArrivalVinf, "Infeasible: V#d∞#u > " + shortest(*k.max_arrival_vinf));
    if (k.tof) reason(AtlasFailure::Tof, "Infeasible: time of flight");
    if (sc.any_ridge) g.add("180° ± " + shortest(sc.a.ridge_deg) + "°, masked", PL_LEGEND_COLOR_BOX, RIDGE, 1, 1.0, "");
    if (sc.any_none) {
        g.add("No transfer", PL_LEGEND_COLOR_BOX, GRID_GREY, 1, 1.0, "");
        g.box_patterns.back() = 8;
    }
    if (envelope) g.add("Layer boundary", PL_LEGEND_LINE, BOUNDARY, 1, 1.0, "");
    g.add("Type I, II: transfer angle", PL_LEGEND_NONE, BLACK, 1, 1.0, "");
    g.add("   below, above 180°", PL_LEGEND_NONE, BLACK, 1, 1.0, "");
    if (envelope) {
        g.add("N rev: N revolutions", PL_LEGEND_NONE, BLACK, 1, 1.0, "");
        g.add("B1: branch 1 (smaller a)", PL_LEGEND_NONE, BLACK, 1, 1.0, "");
        g.add("B2: branch 2 (larger a)", PL_LEGEND_NONE, BLACK, 1, 1.0, "");
    }
    g.draw(pls, true);
}

void start_atlas_page(plstream& pls, const Canvas& to) {
    start_page(pls, to, COLOURS);
    pls.scol0(INFEASIBLE, 0x9a, 0x9a, 0xa2);
    pls.scol0(HATCH, 0x60, 0x60, 0x68);
    pls.scol0(RIDGE, 250, 210, 130);
    pls.scol0(BOUNDARY, 20, 20, 20);
    pls.scol0(DLA_GREEN, 0, 120, 60);
    pls.scol0(LINE_DARK, 30, 30, 40);
    pls.scol0(OUTLINE, 0, 0, 0);
    pls.scolbg(255, 255, 255);
    band_palette(pls);
    pls.init();
}

// The frame of the view's dates: the cell centres, the window, readable
// date ticks.
void view_frame(plstream& pls, Scene& sc) {
    const View& v = sc.s.view;
    Frame& f = sc.f;
    const double x0 = sc.a.launch.first - MJD0, x1 = sc.a.launch.at(sc.a.launch.count - 1) - MJD0;
    const double y0 = sc.a.arrival.first - MJD0, y1 = sc.a.arrival.at(sc.a.arrival.count - 1) - MJD0;
    f.xa = x1 > x0 ? x0 : x0 - 0.5;
    f.xb = x1 > x0 ? x1 : x0 + 0.5;
    f.ya = y1 > y0 ? y0 : y0 - 0.5;
    f.yb = y1 > y0 ? y1 : y0 + 0.5;
    f.xg.clear();
    f.yg.clear();
    for (std::int32_t i : v.ix) f.xg.push_back(sc.a.launch.at(i) - MJD0);
    for (std::int32_t j : v.jy) f.yg.push_back(sc.a.arrival.at(j) - MJD0);
    f.cg.xg = f.xg.data();
    f.cg.yg = f.yg.data();
    f.cg.zg = nullptr;
    f.cg.nx = v.n;
    f.cg.ny = v.m;
    pls.adv(0);
    pls.schr(0.0, 0.85);
    pls.vpor(0.14, 0.685, 0.17, 0.86);
    pls.wind(f.xa, f.xb, f.ya, f.yb);
}

void levels_of(Scene& sc) {
    std::vector<double> c3, vinf;
    sc.c3.assign(static_cast<std::size_t>(sc.s.view.total()), kNaN);
    for (std::int64_t k = 0; k < sc.s.view.total(); ++k) {
        if (!sc.s.on(k)) continue;
        const PorkchopCell& c = sc.cell(k);
        sc.c3[static_cast<std::size_t>(k)] = c.launch_vinf * c.launch_vinf;
        c3.push_back(c.launch_vinf * c.launch_vinf);
        vinf.push_back(c.arrival_vinf);
    }
    if (c3.empty())
        throw std::runtime_error("no cell of the grid has a transfer off the 180-degree ridge: nothing to plot");
    const AtlasConstraints& k = sc.a.constraints;
    sc.c3_levels = levels(c3, 0.5, 10, k.max_c3 ? *k.max_c3 : -HUGE_VAL);
    sc.vinf_levels = levels(vinf, 0.5, 8, k.max_arrival_vinf ? *k.max_arrival_vinf : -HUGE_VAL);
}

void draw(plstream& pls, Scene& sc) {
    const int L = static_cast<int>(sc.a.layers.size());
    const bool envelope = sc.what.layer < 0 && L > 1;
    view_frame(pls, sc);
    underlay(pls, sc);
    const Frame& f = sc.f;
    date_grid(pls, f, readable_date_ticks(f.xa + MJD0, f.xb + MJD0, 24.0),
              readable_date_ticks(f.ya + MJD0, f.yb + MJD0, 24.0), 0.62, true);
    tof_lines(pls, f);
    std::vector<double> vinf, dla;
    if (sc.s.view.n >= 2 && sc.s.view.m >= 2) contours(pls, sc, vinf, dla);
    if (envelope) boundaries(pls, sc);
    const AtlasSummary summary = atlas_summary(sc.a, sc.what.objective);
    const AtlasPick least =
        sc.what.layer < 0 ? summary.least_c3 : summary.layers[static_cast<std::size_t>(sc.what.layer)].least_c3;
    markers(pls, sc, least, false);
    region_names(pls, sc, L > 1);
    pls.schr(0.0, 0.62);
    label_contours(pls, f, sc.c3, sc.c3_levels, "", sc.what.fill ? LINE_DARK : PLINT{C3_BLUE}, 3, sc.boxes);
    if (sc.a.constraints.dla)
        label_contours(pls, f, dla, {sc.a.constraints.dla->min, sc.a.constraints.dla->max}, "°", DLA_GREEN, 2,
                       sc.boxes);
    label_contours(pls, f, vinf, sc.vinf_levels, "", VINF_RED, 2, sc.boxes);
    pls.schr(0.0, 0.85);
    markers(pls, sc, least, true);

    const std::string objective = sc.what.objective == AtlasObjective::Launch    ? "least launch C#d3#u"
                                  : sc.what.objective == AtlasObjective::Arrival ? "least arrival V#d∞#u"
                                                                                 : "least total V#d∞#u";
    const AtlasLayer* one = sc.what.layer >= 0 ? &sc.a.layers[static_cast<std::size_t>(sc.what.layer)] : nullptr;
    const std::string shown = one     ? "layer " + std::to_string(one->revs) + ":" + std::to_string(one->branch)
                              : L > 1 ? "best layer by " + objective
                                      : "launch C#d3#u and arrival V#d∞#u";
    pls.col0(BLACK);
    pls.box("bc", 0.0, 0, "bc", 0.0, 0);
    pls.mtex("b", 7.0, 0.5, 0.5, "Launch date (UTC)");
    pls.mtex("l", 7.6, 0.5, 0.5, "Arrival date (UTC)");
    pls.schr(0.0, 1.0);
    pls.mtex("t", 2.9, 0.5, 0.5, (sc.what.title + ": " + shown).c_str());
    pls.schr(0.0, 0.62);
    pls.mtex("t", 1.2, 0.5, 0.5, subtitle(sc).c_str());
    if (sc.any_band) colour_bar(pls, sc.c3_levels, 0.702, 0.716, 0.40, 0.74, "C#d3#u", "km#u2#d/s#u2#d");
    legend(pls, sc, least, envelope);
}

}  // namespace

void write_atlas_plot(std::FILE* out, const std::string& path, const PorkchopAtlas& a, const AtlasPlot& what) {
    const std::string format = porkchop_plot_format(path);
    if (format.empty()) throw std::runtime_error("--plot '" + path + "': the file name must end in .svg or .png");
    Scene sc{a, what, shown_cells(a, what), {}, {}, {}, {}, {}, {}, {}};
    levels_of(sc);
    const char* device = format == "svg" ? "svg" : "pngcairo";
    device_check(device);
    // The stream's end closes the file it writes.
    draw_sized(out, device, [&](const Canvas& into) {
        plstream pls;
        start_atlas_page(pls, into);
        draw(pls, sc);
    });
}

#endif

}  // namespace zelk
