// zelk.mga_atlas: the flyby atlas of `zelk mga --atlas` for Python. The
// keywords become the command's words (the same request, problem and axes),
// the cells come back as NumPy arrays beside the command's CSV text and
// JSON summary. launch_rows/arrival_cols compute a tile: the sub-grid is an
// atlas of its own, warm-started within the tile only, its random starts
// seeded as the whole grid's cells.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "convert.hpp"
#include "diag/errout.hpp"
#include "ephemeris.hpp"
#include "mga.hpp"
#include "mga/atlas_table.hpp"
#include "mga/evaluate.hpp"
#include "mga/flyby_atlas.hpp"
#include "mga/trajectory_json.hpp"
#include "mga_request/request.hpp"
#include "platform/text.hpp"
#include "porkchop/mga_page.hpp"
#include "time/calendar.hpp"

namespace py = pybind11;

namespace zelk::python {
namespace {

// The Julian date of 2000-01-01 00:00. The atlas axes and the launch date in a decision vector
// count days from there, and adding this turns them into Julian dates.
constexpr double kJdMjd2000 = 2451544.5;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// (START, END, STEP) as "START:END:STEP", the dates in any form.
std::string range_text(py::handle v, const char* what) {
    // Strings must be dealt with first, because Python counts them as sequences too: a text of
    // three characters would otherwise be taken for a triple.
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    if (!py::isinstance<py::sequence>(v) || py::len(v) != 3)
        throw InputError(std::string(what) + " must be (START, END, STEP) or 'START:END:STEP', not " +
                         std::string(py::str(py::repr(v))));
    const py::sequence s = py::reinterpret_borrow<py::sequence>(v);
    // The first two items may be in any form julian_date takes, but the step is a plain number of
    // days and goes through real_number.
    return shortest(julian_date(s[0], what)) + ":" + shortest(julian_date(s[1], what)) + ":" +
           shortest(real_number(s[2], what));
}

// (I0, I1): indices I0 <= k < I1 of an axis of `count`.
std::array<int, 2> index_range(py::handle v, int count, const char* what) {
    // None selects the whole axis. The range is half-open: on an axis of 10, (0, 10) is all of it,
    // (3, 4) is one line, (4, 4) is refused as empty and (0, 11) as too long. The size is tested
    // first, so r[0] and r[1] are not read from a shorter list.
    if (v.is_none()) return {0, count};
    const auto r = v.cast<std::vector<int>>();
    if (r.size() != 2 || r[0] < 0 || r[1] > count || r[0] >= r[1])
        throw InputError(std::string(what) + " must be (I0, I1) with 0 <= I0 < I1 <= " + std::to_string(count) +
                         ", not " + std::string(py::str(py::repr(v))));
    return {r[0], r[1]};
}

// Cuts the axis to the tile without moving its points: for r = {2, 6} the new axis starts at
// a.at(2), keeps the step and has 4 points.
mga::AtlasAxis sub_axis(const mga::AtlasAxis& a, std::array<int, 2> r) {
    return mga::AtlasAxis{a.at(r[0]), a.step, r[1] - r[0]};
}

// The index in the decision vector of the first leg's time of flight. With Lambert legs it follows
// the launch date in x[0] directly; with the other kind three more components come before it. This
// must agree with the layout of the vector, or the flyby dates come out wrong.
std::size_t first_tof(const mga::Problem& p) { return p.legs == mga::LegKind::Lambert ? 1 : 4; }

// numpy.datetime64[s] of Julian dates, to the nearest second (NaT for NaN),
// as the module's other dates.
py::object datetimes(const py::array_t<double>& jd) {
    py::object np = py::module_::import("numpy");
    // 2440587.5 is the Julian date of 1970-01-01 00:00, where datetime64 starts counting. JD
    // 2451544.5 lies 10957 days later, which is 946684800 s. A double holds such a date only to
    // some 40 microseconds, so the seconds are rounded; cutting them off could lose a whole one.
    py::object seconds = np.attr("rint")((jd - py::float_(2440587.5)) * py::float_(86400.0));
    py::object missing = np.attr("isnan")(seconds);
    // NaN has no defined value as an integer, so it is replaced by 0 before the cast, and the
    // marked entries are then overwritten with NaT.
    py::object out = np.attr("where")(missing, 0.0, seconds).attr("astype")("int64").attr("astype")("datetime64[s]");
    out[missing] = np.attr("datetime64")("NaT");
    return out;
}

py::array_t<double> axis_jd(const mga::AtlasAxis& a) {
    py::array_t<double> out(a.count);
    for (int k = 0; k < a.count; ++k) out.mutable_at(k) = a.at(k) + kJdMjd2000;
    return out;
}

// The arrays of the atlas's cells, and its best cell.
py::dict atlas_dict(const mga::Problem& p, const mga::FlybyAtlas& a) {
    const py::ssize_t n = a.launch.count, m = a.arrival.count, dim = static_cast<py::ssize_t>(p.dimension());
    // The first and last bodies of the sequence are not flybys: six bodies give 4. With two bodies
    // the count is 0, the flyby arrays get an empty last dimension and the loop over flybys does
    // not run.
    const py::ssize_t flybys = static_cast<py::ssize_t>(p.sequence.size()) - 2;
    py::array_t<double> objective({n, m}), flyby_jd({n, m, flybys}), x({n, m, dim});
    py::array_t<bool> feasible({n, m});
    // These accessors do not check their indices, so the loop limits below must stay equal to the
    // shapes given above.
    auto o = objective.mutable_unchecked<2>();
    auto f = feasible.mutable_unchecked<2>();
    auto fj = flyby_jd.mutable_unchecked<3>();
    auto xv = x.mutable_unchecked<3>();
    int bi = -1, bj = -1;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j) {
            const mga::FlybyAtlasCell& c = a.cell(i, j);
            o(i, j) = c.feasible ? c.objective : kNaN;
            f(i, j) = c.feasible;
            // A running date: it starts at the launch and each pass adds one time of flight,
            // giving the date of flyby k. With x[0] = 1000 and flight times of 150 and 300 days
            // the flybys fall on 1150 and 1450, before the shift to Julian dates. A cell may have
            // no vector at all, hence the tests for empty.
            double date = c.x.empty() ? kNaN : c.x[0];
            for (py::ssize_t k = 0; k < flybys; ++k) {
                if (!c.x.empty()) date += c.x[first_tof(p) + static_cast<std::size_t>(k)];
                fj(i, j, k) = c.feasible ? date + kJdMjd2000 : kNaN;
            }
            // c.x is read for feasible cells only, and those must hold a full vector of dim
            // components.
            for (py::ssize_t k = 0; k < dim; ++k) xv(i, j, k) = c.feasible ? c.x[static_cast<std::size_t>(k)] : kNaN;
            // The first feasible cell is taken without a comparison, since a.cell must not be
            // asked for row -1. The strict < keeps the earliest of equal cells, in order of launch
            // and then arrival.
            if (c.feasible && (bi < 0 || c.objective < a.cell(bi, bj).objective)) bi = i, bj = j;
        }
    py::dict d;
    d["launch_jd"] = axis_jd(a.launch);
    d["arrival_jd"] = axis_jd(a.arrival);
    d["launch_dates"] = datetimes(d["launch_jd"].cast<py::array_t<double>>());
    d["arrival_dates"] = datetimes(d["arrival_jd"].cast<py::array_t<double>>());
    d["objective_kms"] = objective;
    d["feasible"] = feasible;
    d["flyby_jd"] = flyby_jd;
    d["flyby_dates"] = datetimes(flyby_jd);
    d["decision_vectors"] = x;
    d["variables"] = mga::variable_names(p);
    // best stays None when no cell is feasible.
    py::object best = py::none();
    if (bi >= 0) {
        py::dict b;
        b["i"] = bi;
        b["j"] = bj;
        b["launch_jd"] = a.launch.at(bi) + kJdMjd2000;
        b["arrival_jd"] = a.arrival.at(bj) + kJdMjd2000;
        b["launch_date"] = d["launch_dates"][py::int_(bi)];
        b["arrival_date"] = d["arrival_dates"][py::int_(bj)];
        // Indexing a three-dimensional array with the pair (i, j) gives the whole row of flyby
        // dates of that cell.
        py::object cell = py::make_tuple(bi, bj);
        b["flyby_jd"] = flyby_jd[cell];
        b["flyby_dates"] = d["flyby_dates"][cell];
        b["objective_kms"] = a.cell(bi, bj).objective;
        b["decision_vector"] = a.cell(bi, bj).x;
        best = b;
    }
    d["best"] = best;
    return d;
}

py::dict mga_atlas(const py::kwargs& kw) {
    py::kwargs problem_kw;
    // These words put the request into atlas mode. The CSV text in the result comes from
    // flyby_atlas_csv further down.
    std::vector<std::string> words{"--atlas", "--csv", "-"};
    py::object rows = py::none(), cols = py::none();
    for (auto [key, value] : kw) {
        const std::string k = key.cast<std::string>();
        if (value.is_none()) continue;
        // launch and arrival are taken here and kept from mga_problem_words, which would read
        // launch as a pair without a step and arrival as the kind of arrival.
        if (k == "launch" || k == "arrival") {
            words.push_back("--" + k);
            words.push_back(range_text(value, k.c_str()));
        } else if (k == "threads" && py::isinstance<py::int_>(value) && value.cast<long long>() == 0) {
            continue;  // one per core, the command's default
        } else if (k == "seed" || k == "threads") {
            words.push_back("--" + k);
            words.push_back(std::to_string(value.cast<long long>()));
        } else if (k == "launch_rows") rows = py::reinterpret_borrow<py::object>(value);
        else if (k == "arrival_cols") cols = py::reinterpret_borrow<py::object>(value);
        else if (k == "arrival_kind") problem_kw["arrival"] = value;
        else problem_kw[key] = value;
    }
    // arrival_kind was stored under the name arrival above, because mga_problem_words turns that
    // name into --arrival-kind. Keywords not recognised in the loop also end up here, and unknown
    // names raise.
    for (const std::string& w : mga_problem_words(problem_kw)) words.push_back(w);
    const MgaRequest req = parse_mga_args(words);
    mga::Problem problem;
    {
        LibraryScope scope;
        problem = mga_problem(req);
    }
    mga::FlybyAtlasSettings s;
    s.launch = atlas_launch_axis(req, problem);
    s.arrival = atlas_arrival_axis(req);
    // Taken before the axes are cut to the tile, since the counts of the whole grid are
    // overwritten below.
    const py::tuple grid_shape = py::make_tuple(s.launch.count, s.arrival.count);
    const std::array<int, 2> tile_rows = index_range(rows, s.launch.count, "launch_rows"),
                             tile_cols = index_range(cols, s.arrival.count, "arrival_cols");
    // The tile's place in the whole grid. With launch_rows=(20, 30) row 0 of the tile is row 20 of
    // the grid, and its cells can be seeded by that position rather than by their index in the
    // tile.
    s.first_row = tile_rows[0];
    s.first_col = tile_cols[0];
    s.launch = sub_axis(s.launch, tile_rows);
    s.arrival = sub_axis(s.arrival, tile_cols);
    s.threads = req.threads;
    s.seed = req.seed.value_or(1);
    // One count is widened before the multiplication, as the product of two ints could overflow.
    // The limit applies to the tile, so a grid too large to compute at once can be done in parts:
    // 5000 x 5000 cells are refused, but 500 of its rows make 2500000 and pass.
    if (static_cast<std::int64_t>(s.launch.count) * s.arrival.count > 4'000'000)
        throw InputError("mga_atlas: more than 4000000 cells");
    mga::FlybyAtlas a;
    std::string csv, summary;
    {
        py::gil_scoped_release release;
        EphemerisUse use;
        LibraryScope scope;
        // The CSV text, the summary and later the arrays are all made from this one result, so
        // they describe the same cells.
        a = mga::flyby_atlas(problem, s);
        csv = mga::flyby_atlas_csv(problem, a);
        // The name is left out when it is only "sequence"; for a preset such as cassini1 the title
        // starts "Flyby atlas cassini1 " and the sequence follows.
        const std::string title = "Flyby atlas " + (problem.name == "sequence" ? std::string() : problem.name + " ") +
                                  mga::sequence_text(problem) + ": least " + mga::objective_word(problem.objective);
        summary = flyby_atlas_summary_json(problem, a, title, mga_ephemeris_record(problem));
    }
    // Python objects are created only from here on, after the block above has ended and the GIL is
    // held again.
    py::dict d = atlas_dict(problem, a);
    d["grid_shape"] = grid_shape;
    d["tile"] = py::make_tuple(py::make_tuple(tile_rows[0], tile_rows[1]), py::make_tuple(tile_cols[0], tile_cols[1]));
    d["csv"] = csv;
    d["summary"] = py::module_::import("json").attr("loads")(summary);
    return d;
}

}  // namespace

// As the function takes bare keyword arguments, this text is where Python users find the names,
// and it has to be kept in step with the loop in mga_atlas and with mga_problem_words.
void bind_mga_atlas(py::module_& m) {
    m.def("mga_atlas", &mga_atlas, R"(mga_atlas(problem=None, sequence=None, launch=None, arrival=None, tof=None,
    legs=None, max_c3=None, dla=None, vinf=None, parking_orbit=None, arrival_kind=None, capture=None,
    objective=None, dv_cap=None, problem_file=None, ephemeris=None, seed=None, threads=0,
    launch_rows=None, arrival_cols=None) -> dict

The flyby atlas of `zelk mga --atlas`: for each launch x arrival cell the
least objective over the intermediate flyby dates. launch=(START, END, STEP)
and arrival=(START, END, STEP) (any date form, step in days, or the command's
'START:END:STEP'); the problem as in zelk.mga (arrival_kind is the command's
--arrival-kind). seed (default 1) seeds the random starts; the result does not
depend on threads. The GIL is released while it computes.

launch_rows=(I0, I1) and arrival_cols=(J0, J1) compute a tile: launch dates
I0 <= i < I1 and arrival dates J0 <= j < J1 of the grid, as an atlas of its
own: each cell is warm-started from its neighbours within the tile only (its
random starts seeded as in the whole grid). A tile of whole rows gives the
whole grid's cells on every row but its first and last (which miss a
neighbouring row); other cells may differ. The same tiles always give the
same cells.

Returns a dict: launch_jd, arrival_jd (Julian dates) and launch_dates,
arrival_dates (numpy.datetime64[s]); objective_kms (launch x arrival, NaN
where no feasible trajectory was found); feasible; flyby_jd and flyby_dates
(launch x arrival x flybys); decision_vectors (launch x arrival x variables,
NaN where not feasible); variables (their names); best (None, or a dict: i, j,
launch_jd, arrival_jd, launch_date, arrival_date, flyby_jd, flyby_dates,
objective_kms, decision_vector; i and j within the tile); grid_shape (the
whole grid's launch x arrival dates); tile ((I0, I1), (J0, J1)); csv (the text of --csv) and summary (the
--json document as a dict). Raises ValueError for a bad problem or grid.)");
}

}  // namespace zelk::python
