// zelk.mga, zelk.mga_evaluate and zelk.MgaProblem: gravity-assist
// trajectories for Python. The keyword arguments are the command's options
// (zelk mga), translated into its words and validated by the same code, so
// the problems and messages are the command's; the results are its JSON
// document as a dict.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert.hpp"
#include "mga.hpp"
#include "diag/errout.hpp"
#include "report/json_report.hpp"
#include "mga_request/request.hpp"
#include "ephemeris.hpp"
#include "mga/evaluate.hpp"
#include "mga/optimiser.hpp"
#include "mga/trajectory_json.hpp"
#include "platform/text.hpp"

namespace py = pybind11;

namespace zelk::python {

namespace {

// In Python bool is a subclass of int, so True would pass PyLong_Check and be sent on as a number;
// it is ruled out first. Other types than float, int and their subclasses raise with their repr in
// the message.
std::string number_text(py::handle v, const char* what) {
    if (PyBool_Check(v.ptr()) || !(PyFloat_Check(v.ptr()) || PyLong_Check(v.ptr())))
        throw InputError(std::string(what) + " must be a number, not " + std::string(py::str(py::repr(v))));
    return shortest(v.cast<double>());
}

// (A, B) as "A:B".
std::string pair_text(py::handle v, const char* what) {
    // Text is passed on as it stands, so "A:B" may be given directly and is left to the command's
    // parser to judge.
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    // reinterpret_borrow wraps the pointer without checking its type. The isinstance test must
    // therefore come before the length or an item of s is asked for, and the short-circuit of ||
    // sees to that.
    const py::sequence s = py::reinterpret_borrow<py::sequence>(v);
    if (!py::isinstance<py::sequence>(v) || py::len(s) != 2)
        throw InputError(std::string(what) + " must be a pair (A, B), not " + std::string(py::str(py::repr(v))));
    return number_text(s[0], what) + ":" + number_text(s[1], what);
}

// Joins the items with commas, each read as an (A, B) pair when pairs is set and otherwise as a
// word or a number. Items may be text in both cases: ["E", "V", "J"] gives "E,V,J", and with pairs
// ["30:400", "100:470"] gives "30:400,100:470". A string for the whole list is returned unchanged.
std::string list_text(py::handle v, const char* what, bool pairs) {
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    std::string out;
    for (py::handle item : v) {
        out += out.empty() ? "" : ",";
        out += pairs ? pair_text(item, what) : py::isinstance<py::str>(item) ? item.cast<std::string>()
                                                                             : number_text(item, what);
    }
    return out;
}

}  // namespace

// Each keyword yields two words, the option and then its value, in the order the keywords were
// given. None counts as not given and is skipped before the name is looked at, so callers can pass
// their own defaults through.
std::vector<std::string> mga_problem_words(const py::kwargs& kw) {
    std::vector<std::string> w;
    for (auto [key, value] : kw) {
        const std::string k = key.cast<std::string>();
        if (value.is_none()) continue;
        std::string option = "--" + k, text;
        // A Python keyword cannot contain a hyphen, so the underscores stand for them: max_c3
        // becomes --max-c3.
        for (char& c : option)
            if (c == '_') c = '-';
        if (k == "problem" || k == "problem_file" || k == "legs" || k == "objective") text = value.cast<std::string>();
        else if (k == "arrival") {
            // This is the one keyword whose option differs from its name. The word --arrival is
            // what the flyby atlas uses for its axis of arrival dates, so the kind of arrival
            // needs --arrival-kind.
            option = "--arrival-kind";
            text = value.cast<std::string>();
        } else if (k == "sequence") text = list_text(value, "sequence", false);
        else if (k == "tof") text = list_text(value, "tof", true);
        else if (k == "launch") {
            if (py::isinstance<py::str>(value)) text = value.cast<std::string>();
            else {
                const py::sequence s = py::reinterpret_borrow<py::sequence>(value);
                if (!py::isinstance<py::sequence>(value) || py::len(s) != 2)
                    throw InputError("launch must be (START, END) or 'START:END'");
                // Both ends are reduced to Julian dates, so the two may be given in different date
                // forms and still make one START:END word.
                text = shortest(julian_date(s[0], "launch")) + ":" + shortest(julian_date(s[1], "launch"));
            }
        } else if (k == "dla" || k == "vinf" || k == "capture") text = pair_text(value, k.c_str());
        else if (k == "max_c3" || k == "parking_orbit" || k == "dv_cap") text = number_text(value, k.c_str());
        else if (k == "ephemeris") {
            text = value.cast<std::string>();
            if (text != "gtop")
                throw InputError("ephemeris must be 'gtop' or None (the ephemeris set by zelk.set_ephemeris), not '" +
                                 text + "'");
        } else throw InputError("unknown keyword argument '" + k + "'");
        w.push_back(option);
        w.push_back(text);
    }
    return w;
}

// A Gtop problem has a record of its own; for other problems the record describes the provider set
// in the module at the time of the call. Both callers therefore ask for it in the same block that
// computes the results it goes with.
std::string mga_ephemeris_record(const mga::Problem& p) {
    return p.ephemeris.kind == mga::Ephemeris::Kind::Gtop ? mga::gtop_ephemeris_json()
                                                          : ephemeris_document(ephemeris_provenance());
}

namespace {

mga::Problem problem_of(const std::vector<std::string>& words) {
    const MgaRequest req = parse_mga_args(words);
    LibraryScope scope;
    return mga_problem(req);
}

// The document of a trajectory, as the command's --json writes it.
py::object document(const mga::Problem& p, const std::vector<double>& x, const mga::OptimiserResult* opt) {
    // The text is built without the GIL and parsed with it, so it is declared outside the block.
    // Inside, the release is declared first and hence undone last: the other two guards end before
    // the GIL is taken back, also when an exception leaves the block.
    std::string text;
    {
        py::gil_scoped_release release;
        EphemerisUse use;
        LibraryScope scope;
        const mga::Trajectory t = mga::evaluate_detailed(p, x);
        mga::TrajectoryDocument doc;
        // The document holds pointers to the problem, the trajectory and the optimiser's result,
        // so the JSON has to be written before t goes out of scope. opt is null for a vector that
        // did not come from an optimiser run.
        doc.problem = &p;
        doc.x = x;
        doc.trajectory = &t;
        doc.optimiser = opt;
        doc.ephemeris_json = mga_ephemeris_record(p);
        text = mga::trajectory_json(doc);
    }
    return py::module_::import("json").attr("loads")(text);
}

// A problem for the user's own optimiser, in pygmo's shape.
class MgaProblem {
public:
    // The keywords are translated and validated once, here. The other methods are const and work
    // on the finished problem, so one object can serve many evaluations.
    explicit MgaProblem(const py::kwargs& kw) : problem_(problem_of(mga_problem_words(kw))) {}
    // The vector is checked before the GIL is released, so a bad one raises without any computing.
    // x is a C++ copy of the Python sequence, which is why it can be read without the GIL. The
    // single objective is returned in a vector because pygmo expects a list of fitness values.
    std::vector<double> fitness(const std::vector<double>& x) const {
        check(x);
        py::gil_scoped_release release;
        EphemerisUse use;
        return {mga::evaluate(problem_, x)};
    }
    // pygmo looks up fitness, get_bounds and get_name by these names, so renaming one breaks its
    // use there.
    py::tuple get_bounds() const { return py::make_tuple(problem_.lower, problem_.upper); }
    std::string get_name() const { return "zelk " + problem_.name; }
    std::size_t dimension() const { return problem_.dimension(); }
    std::vector<std::string> variables() const { return mga::variable_names(problem_); }
    py::object evaluate(const std::vector<double>& x) const {
        check(x);
        return document(problem_, x, nullptr);
    }
    const mga::Problem& problem() const { return problem_; }

private:
    // document does not check its vector itself, so each method that takes x from the user calls
    // this first.
    void check(const std::vector<double>& x) const { check_decision_vector(problem_, x, "x"); }
    mga::Problem problem_;
};

// Splits the keywords in two: seed, time_limit, evaluations and threads fill the optimiser's
// settings, the rest describe the problem.
py::object mga_run(const py::kwargs& kw) {
    py::kwargs problem_kw;
    mga::OptimiserSettings s;
    for (auto [key, value] : kw) {
        const std::string k = key.cast<std::string>();
        if (k == "seed" && !value.is_none()) {
            s.seed = value.cast<std::uint64_t>();
            // Recorded apart from the value so that a given seed, even one equal to the default,
            // can be told from none.
            s.seed_given = true;
        } else if (k == "time_limit" && !value.is_none()) {
            s.time_limit = value.cast<double>();
            // The negated comparison also refuses NaN.
            if (!(s.time_limit > 0.0)) throw InputError("time_limit must be a positive number of seconds");
        } else if (k == "evaluations" && !value.is_none()) {
            s.evaluations = value.cast<std::uint64_t>();
            if (s.evaluations == 0) throw InputError("evaluations must be a positive whole number");
        } else if (k == "threads" && !value.is_none()) {
            const int n = value.cast<int>();
            if (n < 0 || n > 4096) throw InputError("threads must be 0 (one per core) to 4096");
            s.threads = n;
        } else if (k != "seed" && k != "time_limit" && k != "evaluations" && k != "threads") {
            // A None for one of the four settings fails its own branch and is dropped by the last
            // test, which leaves the default in s. Everything else goes on to mga_problem_words,
            // which refuses names it does not know.
            problem_kw[key] = value;
        }
    }
    const mga::Problem p = problem_of(mga_problem_words(problem_kw));
    mga::OptimiserResult r;
    {
        py::gil_scoped_release release;
        EphemerisUse use;
        LibraryScope scope;
        r = mga::optimise(p, s);
    }
    // The best vector is evaluated again to obtain the full trajectory for the document, and r
    // adds the optimiser's part. r must stay alive for the call, as only its address is passed.
    return document(p, r.x, &r);
}

// An MgaProblem is used by reference as it is, whereas a name builds a temporary one on each call,
// so repeated evaluations are better made on one object. Both ways end in MgaProblem::evaluate and
// share its check of x.
py::object mga_evaluate(py::handle problem, const std::vector<double>& x) {
    if (py::isinstance<MgaProblem>(problem)) return problem.cast<const MgaProblem&>().evaluate(x);
    if (!py::isinstance<py::str>(problem))
        throw InputError("problem must be a problem name such as 'cassini1' or a zelk.MgaProblem");
    py::kwargs kw;
    kw["problem"] = problem;
    return MgaProblem(kw).evaluate(x);
}

}  // namespace

void bind_mga(py::module_& m) {
    py::class_<MgaProblem>(m, "MgaProblem", R"(MgaProblem(**problem)

A gravity-assist problem for an optimiser of your own (pygmo's problem shape:
pygmo.problem(zelk.MgaProblem(problem="cassini1")) works). The keywords are
those of zelk.mga: problem="cassini1", or sequence=[...], launch=(START, END),
tof=[(A, B), ...], legs="1dsm", ...

fitness(x) -> [objective]; get_bounds() -> (lower, upper); dimension();
variables() (the names of the components); evaluate(x) -> dict (as mga_evaluate).)")
        .def(py::init<const py::kwargs&>())
        .def("fitness", &MgaProblem::fitness, py::arg("x"))
        .def("get_bounds", &MgaProblem::get_bounds)
        .def("get_name", &MgaProblem::get_name)
        .def("dimension", &MgaProblem::dimension)
        .def("variables", &MgaProblem::variables)
        .def("evaluate", &MgaProblem::evaluate, py::arg("x"));

    // The function takes bare keyword arguments, so Python sees the accepted names only in this
    // text. A keyword added to mga_run or mga_problem_words has to be added here by hand.
    m.def("mga", &mga_run, R"(mga(problem=None, sequence=None, launch=None, tof=None, legs=None, max_c3=None,
    dla=None, vinf=None, parking_orbit=None, arrival=None, capture=None,
    objective=None, dv_cap=None, problem_file=None, ephemeris=None, seed=None,
    time_limit=None, evaluations=None, threads=0) -> dict

Optimises a gravity-assist trajectory as `zelk mga` does and returns its JSON
document as a dict ("objective_kms", "decision_vector", "events", "legs",
"totals", "problem", "ephemeris", "optimiser"). The problem is a preset
("cassini1", "cassini2", "messenger"), a problem file, or a sequence of bodies
with launch=(START, END) (any date form), tof=[(A, B), ...] days per leg and
the command's other options as keywords (arrival="capture", capture=(RP, E)).
ephemeris "gtop" or None (the one zelk.set_ephemeris chose). seed makes the run
repeatable for a given threads; time_limit (s) and evaluations bound it (60 s
when neither is given). Raises ValueError for a bad problem.)");

    m.def("mga_evaluate", &mga_evaluate, py::arg("problem"), py::arg("x"),
          R"(mga_evaluate(problem, x) -> dict

The document of one decision vector x (no optimisation) for a preset name or a
zelk.MgaProblem. Raises ValueError for a vector of the wrong length or outside
the bounds.)");

    bind_mga_atlas(m);  // python/mga_atlas.cpp
}

}  // namespace zelk::python
