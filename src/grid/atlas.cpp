#include "grid/atlas.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bodies/constants_file.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "grid/cell_kernel.hpp"
#include "grid/grid_cell.hpp"
#include "grid/porkchop_csv.hpp"
#include "grid/scan_dates.hpp"
#include "grid/scan_engine.hpp"
#include "include/constants.hpp"
#include "include/orbit.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace zelk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What one atlas worker keeps from cell to cell.
struct AtlasWorker {
    GridFrames frames;
    bool frames_ok = false;
    std::int32_t guess = 1;  // the exact path's first type to try
};
thread_local AtlasWorker t_atlas;

void check_axis(const DateAxis& a, const char* name) {
    if (a.count <= 0) throw InputError(std::string("porkchop: the ") + name + " axis has no dates");
    if (!(a.step > 0.0) || !std::isfinite(a.step) || !std::isfinite(a.first) || !std::isfinite(a.at(a.count - 1)))
        throw InputError(std::string("porkchop: the ") + name + " axis needs finite dates and a positive step");
}

bool valid_layer(const AtlasLayer& l, std::int32_t nrev) {
    if (l == nrev_layer(nrev)) return true;
    if (l.revs == 0) return l.branch == 0;
    return l.revs >= 1 && l.revs <= ATLAS_MAX_REVS && (l.branch == 1 || l.branch == 2);
}

std::string layer_text(const AtlasLayer& l) {
    return std::to_string(l.revs) + ":" +
           (l.branch == SEARCH_BRANCH ? std::string("search") : std::to_string(l.branch));
}

void check_bounds(const AtlasBounds& b, const char* option, const char* unit) {
    const std::string text = shortest(b.min) + ":" + shortest(b.max);
    if (!std::isfinite(b.min) || !std::isfinite(b.max))
        throw InputError(std::string(option) + " '" + text + "': MIN and MAX must be finite numbers of " + unit);
    if (b.min > b.max) throw InputError(std::string(option) + " '" + text + "': MIN is above MAX");
}

void check_cap(double v, const char* option, const char* what) {
    if (!std::isfinite(v) || v < 0.0)
        throw InputError(std::string(option) + " '" + shortest(v) + "': " + what +
                         " must be a finite number, 0 or more");
}

void empty_cells(PorkchopAtlas& a, std::int64_t k) {
    for (auto& layer : a.cells) layer[static_cast<std::size_t>(k)] = PorkchopCell::empty();
    if (!a.search_branch.empty()) a.search_branch[static_cast<std::size_t>(k)] = 0;
}

// Every layer of cell k at dates X by the exact path, the quiet errors
// held by the caller. A SEARCH_BRANCH layer's branch is grid_cell's rule on
// the same positions (which are the ones SPARC takes).
void exact_layers(PorkchopAtlas& a, std::int64_t k, const double X[2], const DateState& L, const DateState& A,
                  double tof) {
    // The semi-major axis of branch 1 of each revolution count, once found.
    double a1[ATLAS_MAX_REVS + 1];
    bool have_a1[ATLAS_MAX_REVS + 1] = {};
    auto branch1 = [&](std::int32_t revs) -> double {
        if (!have_a1[revs]) {
            PorkchopCell scratch;
            t_atlas.guess = exact_cell(scratch, X, a.IP, -revs, t_atlas.guess);
            a1[revs] = scratch.type != 0 ? CURORB.a : kNaN;
            have_a1[revs] = true;
        }
        return a1[revs];
    };
    for (std::size_t l = 0; l < a.layers.size(); ++l) {
        const AtlasLayer& layer = a.layers[l];
        PorkchopCell& c = a.cells[l][static_cast<std::size_t>(k)];
        if (layer.branch == SEARCH_BRANCH) {
            t_atlas.guess = exact_cell(c, X, a.IP, a.nrev, t_atlas.guess);
            a.search_branch[static_cast<std::size_t>(k)] = static_cast<std::int8_t>(
                c.type != 0 && t_atlas.frames_ok ? lambrt_branch(L, A, tof, a.nrev, t_atlas.frames) : 0);
            continue;
        }
        if (layer.branch != 2) {
            t_atlas.guess = exact_cell(c, X, a.IP, -layer.revs, t_atlas.guess);
            if (layer.branch == 1) {
                a1[layer.revs] = c.type != 0 ? CURORB.a : kNaN;
                have_a1[layer.revs] = true;
            }
            continue;
        }
        // Branch 2 is what NREV = +k reaches where its semi-major axis is
        // the larger of the two; where it lands on branch 1 the search has
        // no way to branch 2.
        t_atlas.guess = exact_cell(c, X, a.IP, layer.revs, t_atlas.guess);
        if (c.type == 0) continue;
        const double a2 = CURORB.a;
        const double smaller = branch1(layer.revs);
        if (!(a2 > smaller * (1.0 + 1e-9))) c = PorkchopCell::empty();
    }
}

// Every layer of cell k but layer `done` (-1: none) by the grid path; false
// when the cell must go the exact way (positions exactly parallel or
// opposite).
bool grid_layers(PorkchopAtlas& a, std::int64_t k, const DateState& L, const DateState& A, double tof, int done) {
    const GridFrames& f = t_atlas.frames;
    for (std::size_t l = 0; l < a.layers.size(); ++l) {
        const AtlasLayer& layer = a.layers[l];
        if (static_cast<int>(l) == done) continue;
        PorkchopCell& c = a.cells[l][static_cast<std::size_t>(k)];
        if (layer.branch == SEARCH_BRANCH) {
            if (!grid_cell(c, L, A, tof, a.nrev, f)) return false;
            a.search_branch[static_cast<std::size_t>(k)] =
                static_cast<std::int8_t>(c.type != 0 ? lambrt_branch(L, A, tof, a.nrev, f) : 0);
        } else if (!grid_cell_solution(c, L, A, tof, layer.revs, layer.branch, f)) {
            return false;
        }
    }
    return true;
}

// Runs fn(block, first, last) over blocks of consecutive launch dates on
// several threads (memory-bound passes over the cells: a thread per
// usable processor, one for a small atlas); returns the number of blocks,
// in launch-date order.
int for_launch_blocks(const PorkchopAtlas& a, const std::function<void(int, std::int32_t, std::int32_t)>& fn) {
    const std::int32_t n = std::max(0, a.launch.count);
    const std::int64_t work = a.cell_count() * static_cast<std::int64_t>(a.layers.size());
    int blocks = work < (std::int64_t{1} << 18) ? 1 : std::min<int>(platform::usable_cpu_count(), n);
    blocks = std::max(1, blocks);
    const std::int32_t per = (n + blocks - 1) / blocks;
    std::vector<std::thread> pool;
    for (int b = 1; b < blocks; ++b) pool.emplace_back(fn, b, std::min(n, b * per), std::min(n, (b + 1) * per));
    fn(0, 0, std::min(n, per));
    for (auto& t : pool) t.join();
    return blocks;
}

}  // namespace

std::vector<AtlasLayer> atlas_layers(int revs) {
    std::vector<AtlasLayer> out{{0, 0}};
    for (int k = 1; k <= revs; ++k) {
        out.push_back({k, 1});
        out.push_back({k, 2});
    }
    return out;
}

AtlasLayer nrev_layer(std::int32_t nrev) {
    if (nrev == 0) return {0, 0};
    if (nrev < 0) return {-nrev, 1};
    return {nrev, SEARCH_BRANCH};
}

int find_layer(const std::vector<AtlasLayer>& layers, AtlasLayer layer) {
    for (std::size_t l = 0; l < layers.size(); ++l)
        if (layers[l] == layer) return static_cast<int>(l);
    return -1;
}

void check_constraints(const AtlasConstraints& k) {
    if (k.max_c3) check_cap(*k.max_c3, "--max-c3", "a launch C3 cap (km^2/s^2)");
    if (k.max_arrival_vinf) check_cap(*k.max_arrival_vinf, "--max-arrival-vinf", "an arrival V-infinity cap (km/s)");
    if (k.dla) {
        check_bounds(*k.dla, "--dla", "degrees");
        if (k.dla->min < -90.0 || k.dla->max > 90.0)
            throw InputError("--dla '" + shortest(k.dla->min) + ":" + shortest(k.dla->max) +
                             "': a declination lies between -90 and 90 degrees");
    }
    if (k.tof) {
        check_bounds(*k.tof, "--tof", "days");
        if (k.tof->min < 0.0)
            throw InputError("--tof '" + shortest(k.tof->min) + ":" + shortest(k.tof->max) +
                             "': a time of flight is 0 days or more");
    }
}

bool meets_constraints(const PorkchopCell& c, double tof_days, const AtlasConstraints& k) noexcept {
    if (c.type == 0) return false;
    if (k.max_c3 && !(c.launch_vinf * c.launch_vinf <= *k.max_c3)) return false;
    if (k.dla && !(c.dla_j2000 >= k.dla->min && c.dla_j2000 <= k.dla->max)) return false;
    if (k.max_arrival_vinf && !(c.arrival_vinf <= *k.max_arrival_vinf)) return false;
    if (k.tof && !(tof_days >= k.tof->min && tof_days <= k.tof->max)) return false;
    return true;
}

double objective_value(const PorkchopCell& c, AtlasObjective objective) noexcept {
    switch (objective) {
        case AtlasObjective::Launch:
            return c.launch_vinf;
        case AtlasObjective::Arrival:
            return c.arrival_vinf;
        case AtlasObjective::Total:
            break;
    }
    const double* v = c.vinf;
    return std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]) + std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

std::string_view objective_name(AtlasObjective objective) {
    switch (objective) {
        case AtlasObjective::Launch:
            return "launch";
        case AtlasObjective::Arrival:
            return "arrival";
        case AtlasObjective::Total:
            break;
    }
    return "total";
}

std::string_view objective_words(AtlasObjective objective) {
    switch (objective) {
        case AtlasObjective::Launch:
            return "least launch C3";
        case AtlasObjective::Arrival:
            return "least arrival V-infinity";
        case AtlasObjective::Total:
            break;
    }
    return "least total V-infinity";
}

bool atlas_scan(PorkchopAtlas& atlas, const AtlasScanOptions& options) {
    check_axis(atlas.launch, "launch");
    check_axis(atlas.arrival, "arrival");
    if (atlas.layers.empty()) throw InputError("porkchop: an atlas needs at least one layer");
    for (const AtlasLayer& l : atlas.layers)
        if (!valid_layer(l, atlas.nrev)) throw InputError("porkchop: there is no layer " + layer_text(l));
    check_constraints(atlas.constraints);
    if (!(atlas.ridge_deg >= 0.0 && atlas.ridge_deg <= 90.0))
        throw InputError("--ridge '" + shortest(atlas.ridge_deg) + "': the ridge is 0 to 90 degrees wide");
    if (options.plain_csv && atlas.layers.size() != 1)
        throw InputError("porkchop: the plain table holds one layer, not " + std::to_string(atlas.layers.size()));
    const std::int64_t n = atlas.launch.count, m = atlas.arrival.count, total = n * m;
    const std::int64_t L = static_cast<std::int64_t>(atlas.layers.size());
    if (total > PORKCHOP_MAX_CELLS || total * L > ATLAS_MAX_ROWS)
        throw InputError("porkchop: " + std::to_string(total) + " cells times " + std::to_string(L) +
                         " layers is more than the limit of " + std::to_string(ATLAS_MAX_ROWS));

    bool search_layer = false;
    for (const AtlasLayer& l : atlas.layers) search_layer = search_layer || l.branch == SEARCH_BRANCH;
    // Not initialised here: each worker writes its own cells first. A layer
    // of the right size is reused (a scan again pays no page faults); a new
    // one is asked for huge pages, as the plain scan's grid is.
    atlas.cells.resize(static_cast<std::size_t>(L));
    for (auto& layer : atlas.cells) {
        if (layer.size() == static_cast<std::size_t>(total)) continue;
        layer = std::vector<PorkchopCell>();
        layer = std::vector<PorkchopCell>(static_cast<std::size_t>(total));
        platform::advise_huge_pages(layer.data(), layer.size() * sizeof(PorkchopCell));
    }
    atlas.angle.assign(static_cast<std::size_t>(total), kNaN);
    atlas.search_branch.assign(search_layer ? static_cast<std::size_t>(total) : 0, 0);
    atlas.solved = atlas.rows = 0;

    PLCON();  // the tables, before any worker reads them

    const int threads = options.threads > 0 ? options.threads : platform::usable_cpu_count();
    const bool csv = static_cast<bool>(options.csv);
    // The zero-revolution layer goes row by row through the cell kernel, as the plain scan's cells.
    const CellKernel kernel = cell_kernel();
    const int zero_layer = find_layer(atlas.layers, AtlasLayer{0, 0});
    std::vector<DateState> launch_states(static_cast<std::size_t>(n)), arrival_states(static_cast<std::size_t>(m));
    std::vector<DateText> launch_texts(csv ? static_cast<std::size_t>(n) : 0);
    std::vector<DateText> arrival_texts(csv ? static_cast<std::size_t>(m) : 0);
    std::string header;
    if (csv) {
        header = options.plain_csv ? porkchop_csv_header() : porkchop_atlas_csv_header();
        header.push_back('\n');
    }
    // The axes of the plain table's rows.
    PorkchopGrid axes;
    axes.launch = atlas.launch;
    axes.arrival = atlas.arrival;
    PorkchopAtlas& a = atlas;
    std::atomic<std::int64_t> rows{0};

    ScanJob job;
    job.cells = total;
    job.threads = threads;
    job.start = [&] {
        trace_quiet_thread();
        t_atlas = AtlasWorker{};
        t_atlas.frames_ok = try_grid_frames(t_atlas.frames);
    };
    const ScanDates dates(a.launch, a.arrival, a.IP, launch_states, arrival_states, launch_texts, arrival_texts);
    job.prepare_items = dates.items();
    job.prepare = [&dates](std::int64_t first, std::int64_t last) { dates.prepare(first, last); };
    job.compute = [&](std::int64_t first, std::int64_t last) -> std::int64_t {
        const bool exact = options.exact || !t_atlas.frames_ok || t_atlas.frames.sun_oblate;
        QuietErrors quiet;
        // Launch rows, tile arrival dates at a time: on the exact path the
        // ephemeris's recent states then hold both ends.
        const std::int64_t tile = exact ? 32 : m;
        const std::int64_t i0 = first / m, i1 = (last - 1) / m;
        for (std::int64_t j0 = 0; j0 < m; j0 += tile) {
            const std::int64_t j1 = std::min(m, j0 + tile);
            for (std::int64_t i = i0; i <= i1; ++i) {
                const std::int64_t jb = std::max(j0, first - i * m), je = std::min(j1, last - i * m);
                const double l = a.launch.at(static_cast<std::int32_t>(i));
                const DateState& Ls = launch_states[static_cast<std::size_t>(i)];
                if (!exact && zero_layer >= 0) {
                    const std::int32_t plain = 0;
                    const CellRow row{&Ls, arrival_states.data(), l, &a.arrival, a.IP, plain, &t_atlas.frames,
                                      &t_atlas.guess};
                    solve_row(kernel, row, static_cast<std::int32_t>(jb), static_cast<std::int32_t>(je),
                              a.cells[static_cast<std::size_t>(zero_layer)].data() + (i * m + jb));
                }
                for (std::int64_t j = jb; j < je; ++j) {
                    const std::int64_t k = i * m + j;
                    const DateState& As = arrival_states[static_cast<std::size_t>(j)];
                    const double arr = a.arrival.at(static_cast<std::int32_t>(j));
                    a.angle[static_cast<std::size_t>(k)] = position_angle(Ls, As);
                    if (!(arr > l)) {
                        empty_cells(a, k);
                        continue;
                    }
                    const double tof = std::fabs(arr - l) * SECDAY;  // as SPARC forms it
                    if (exact || !grid_layers(a, k, Ls, As, tof, zero_layer)) {
                        const double X[2] = {l, arr};
                        exact_layers(a, k, X, Ls, As, tof);
                    }
                }
            }
        }
        std::int64_t solved = 0, found = 0;
        for (std::int64_t k = first; k < last; ++k) {
            std::int64_t here = 0;
            for (std::int64_t l = 0; l < L; ++l) here += a.cell(static_cast<int>(l), k).type != 0;
            found += here;
            solved += here > 0;
        }
        rows.fetch_add(found, std::memory_order_relaxed);
        return solved;
    };
    if (csv) {
        job.sink = &options.csv;
        job.header = header;
        job.row_bytes = static_cast<std::size_t>(L) * kPorkchopCsvRowBytes;
        job.format = [&](char* out, std::int64_t first, std::int64_t last) {
            if (options.plain_csv)
                return porkchop_csv_rows(out, axes, a.cells[0].data() + first, launch_texts.data(),
                                         arrival_texts.data(), first, last);
            return porkchop_atlas_csv_rows(out, a, launch_texts.data(), arrival_texts.data(), first, last);
        };
    }
    job.hold_until_solved = options.csv_needs_a_transfer && a.arrival.at(a.arrival.count - 1) > a.launch.first;
    job.progress = options.progress;
    job.stop = options.stop;
    ScanOutcome outcome;
    auto record = [&] {
        atlas.solved = outcome.solved;
        atlas.rows = rows.load();
    };
    try {
        run_scan(job, outcome);
    } catch (...) {
        record();
        throw;
    }
    record();
    if (outcome.stopped) throw PorkchopStopped();
    return outcome.written;
}

AtlasEnvelope atlas_envelope(const PorkchopAtlas& a, AtlasObjective objective) {
    AtlasEnvelope e;
    e.objective = objective;
    const std::int64_t total = a.cell_count();
    e.layer.assign(static_cast<std::size_t>(total), -1);
    e.feasible.assign(static_cast<std::size_t>(total), 0);
    const int L = static_cast<int>(a.layers.size());
    const std::int64_t m = a.arrival.count;
    for_launch_blocks(a, [&](int, std::int32_t i0, std::int32_t i1) {
        for (std::int64_t k = i0 * m; k < i1 * m; ++k) {
            int best = -1;
            bool best_feasible = false;
            double best_value = 0.0;
            for (int l = 0; l < L; ++l) {
                const PorkchopCell& c = a.cell(l, k);
                if (c.type == 0) continue;
                const bool f = a.feasible(l, k);
                const double v = objective_value(c, objective);
                if (best < 0 || (f && !best_feasible) || (f == best_feasible && v < best_value)) {
                    best = l;
                    best_feasible = f;
                    best_value = v;
                }
            }
            e.layer[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(best);
            e.feasible[static_cast<std::size_t>(k)] = best_feasible ? 1 : 0;
        }
    });
    return e;
}

namespace {

// The least of the cells offered so far, the first offered on a tie.
struct Least {
    double value = 0.0;
    AtlasPick pick;
    void offer(double v, int layer, std::int64_t k, std::int64_t m) {
        if (pick.found() && !(v < value)) return;
        value = v;
        pick.layer = layer;
        pick.i = static_cast<std::int32_t>(k / m);
        pick.j = static_cast<std::int32_t>(k % m);
    }
    // The least of this and of a later part.
    void merge(const Least& later) {
        if (later.pick.found() && (!pick.found() || later.value < value)) *this = later;
    }
};

}  // namespace

AtlasSummary atlas_summary(const PorkchopAtlas& a, AtlasObjective objective) {
    AtlasSummary s;
    s.objective = objective;
    const int L = static_cast<int>(a.layers.size());
    const std::int64_t m = a.arrival.count;
    // Each block of launch dates its own part, merged in order: a later
    // block's cell wins only when strictly less, so ties go to the first.
    struct Part {
        std::vector<std::int64_t> solved, feasible;
        std::vector<Least> c3, best;
        Least all_c3, all_best;
    };
    std::vector<Part> parts(static_cast<std::size_t>(std::max(1, platform::usable_cpu_count())));
    const int blocks = for_launch_blocks(a, [&](int b, std::int32_t i0, std::int32_t i1) {
        Part& p = parts[static_cast<std::size_t>(b)];
        p.solved.assign(static_cast<std::size_t>(L), 0);
        p.feasible.assign(static_cast<std::size_t>(L), 0);
        p.c3.assign(static_cast<std::size_t>(L), Least{});
        p.best.assign(static_cast<std::size_t>(L), Least{});
        for (std::int64_t k = i0 * m; k < i1 * m; ++k) {
            for (int l = 0; l < L; ++l) {
                const PorkchopCell& c = a.cell(l, k);
                if (c.type == 0) continue;
                ++p.solved[static_cast<std::size_t>(l)];
                if (!a.feasible(l, k)) continue;
                ++p.feasible[static_cast<std::size_t>(l)];
                const double v = objective_value(c, objective);
                p.c3[static_cast<std::size_t>(l)].offer(c.launch_vinf, l, k, m);
                p.best[static_cast<std::size_t>(l)].offer(v, l, k, m);
                p.all_c3.offer(c.launch_vinf, l, k, m);
                p.all_best.offer(v, l, k, m);
            }
        }
    });
    s.layers.resize(static_cast<std::size_t>(L));
    Least all_c3, all_best;
    std::vector<Least> c3(static_cast<std::size_t>(L)), best(static_cast<std::size_t>(L));
    for (int b = 0; b < blocks; ++b) {
        const Part& p = parts[static_cast<std::size_t>(b)];
        for (int l = 0; l < L; ++l) {
            const std::size_t u = static_cast<std::size_t>(l);
            s.layers[u].solved += p.solved[u];
            s.layers[u].feasible += p.feasible[u];
            s.feasible += p.feasible[u];
            c3[u].merge(p.c3[u]);
            best[u].merge(p.best[u]);
        }
        all_c3.merge(p.all_c3);
        all_best.merge(p.all_best);
    }
    for (int l = 0; l < L; ++l) {
        AtlasLayerSummary& ls = s.layers[static_cast<std::size_t>(l)];
        ls.layer = a.layers[static_cast<std::size_t>(l)];
        ls.least_c3 = c3[static_cast<std::size_t>(l)].pick;
        ls.best = best[static_cast<std::size_t>(l)].pick;
    }
    s.least_c3 = all_c3.pick;
    s.best = all_best.pick;
    return s;
}

LaunchPeriod launch_period(const PorkchopAtlas& a, AtlasObjective objective) {
    LaunchPeriod p;
    p.objective = objective;
    const std::int32_t n = a.launch.count, m = a.arrival.count;
    const int L = static_cast<int>(a.layers.size());
    p.by_launch.resize(static_cast<std::size_t>(std::max(0, n)));
    for_launch_blocks(a, [&](int, std::int32_t i0, std::int32_t i1) {
        for (std::int32_t i = i0; i < i1; ++i) {
            Least least;
            for (std::int32_t j = 0; j < m; ++j) {
                const std::int64_t k = static_cast<std::int64_t>(i) * m + j;
                for (int l = 0; l < L; ++l)
                    if (a.feasible(l, k)) least.offer(objective_value(a.cell(l, k), objective), l, k, m);
            }
            p.by_launch[static_cast<std::size_t>(i)] = least.pick;
        }
    });
    for (std::int32_t i = 0; i < n;) {
        if (!p.by_launch[static_cast<std::size_t>(i)].found()) {
            ++i;
            continue;
        }
        if (p.first < 0) p.first = i;
        std::int32_t e = i;
        while (e + 1 < n && p.by_launch[static_cast<std::size_t>(e + 1)].found()) ++e;
        p.last = e;
        if (p.run_first < 0 || e - i > p.run_last - p.run_first) {
            p.run_first = i;
            p.run_last = e;
        }
        i = e + 1;
    }
    if (p.run_first >= 0) {
        p.run_days = static_cast<double>(p.run_dates()) * a.launch.step;
        p.run_max_c3 = 0.0;
        for (std::int32_t i = p.run_first; i <= p.run_last; ++i) {
            const AtlasPick& q = p.by_launch[static_cast<std::size_t>(i)];
            const PorkchopCell& c = a.cell(q.layer, static_cast<std::int64_t>(q.i) * m + q.j);
            p.run_max_c3 = std::max(p.run_max_c3, c.launch_vinf * c.launch_vinf);
        }
    }
    return p;
}

}  // namespace zelk
