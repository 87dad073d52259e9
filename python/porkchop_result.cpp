/*
 * Exposes a finished porkchop scan to Python as read-only NumPy arrays, dicts and a parsed JSON
 * summary. Stored cell fields, angles and the envelope become strided views of the C++ memory with
 * the Porkchop as base object, while derived quantities are computed into new arrays, several of
 * them cached in the Porkchop. The same array makers serve Porkchop, which answers for layer 0,
 * and PorkchopLayer, through getters that return an owner and a layer index. Porkchop::complete()
 * must run before per-layer properties are read, because it sizes their cache slots. The atlas
 * must stay unchanged while views of it exist.
 */
#include "porkchop_result.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "diag/errout.hpp"
#include "ephemeris.hpp"
#include "include/constants.hpp"
#include "platform/text.hpp"
#include "porkchop/summary_json.hpp"

namespace zelk::python {
namespace {

// Marks a missing number in the float outputs made here: a cell without a transfer, or a launch
// date without a feasible cell. Integer columns use 0 or -1 instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Clears NumPy's write flag on the array itself, without a copy. Views alias the scan's memory and
// cached arrays are handed to every caller, so a write from Python would otherwise change what all
// the others see. Filling must be finished before this call.
py::array read_only(py::array a) {
    a.attr("setflags")(py::arg("write") = false);
    return a;
}

// Runs fn once for the flag, with the GIL released: fn touches no Python
// object, and another thread asking for the same answer meanwhile waits for
// it without holding the GIL.
template <class F>
void once(std::once_flag& flag, F&& fn) {
    py::gil_scoped_release release;
    // If fn throws, call_once leaves the flag unset and the exception propagates, so the next
    // request runs fn again. The GIL is taken back as the release object goes out of scope, on
    // that path too.
    std::call_once(flag, std::forward<F>(fn));
}

// Builds the JSON text on the first request and keeps it in the Porkchop, so the returned
// reference lives as long as p. Only the text is kept: the summary property parses it on each
// read, which gives every caller a dict of its own to modify.
const std::string& summary_json(Porkchop& p) {
    once(p.json_once, [&p] {
        LibraryScope scope;
        PorkchopSummaryInfo info;
        info.title = p.result.title;
        info.data_file = "<inputs>";
        info.revs = p.plan.revs;
        info.atlas = p.plan.atlas();
        info.exact = p.plan.exact;
        info.ephemeris = &p.ephemeris;
        p.summary_json = porkchop_summary_json(p.atlas(), p.result.summary, p.result.period, info);
    });
    return p.summary_json;
}

// The envelope is filled once and then left in place. That matters beyond speed: envelope_layer
// and envelope_feasible hand out views of its vectors, and a second computation could free the
// memory under them.
const AtlasEnvelope& envelope(Porkchop& p) {
    once(p.envelope_once, [&p] { p.envelope = atlas_envelope(p.atlas(), p.plan.objective); });
    return p.envelope;
}

// Launch is the slow axis and arrival the fast one. Every flat cell index k in this code follows
// the same order: k = i * arrival.count + j.
std::vector<py::ssize_t> grid_shape(const PorkchopAtlas& a) { return {a.launch.count, a.arrival.count}; }

// The field at byte `offset` of every cell of a layer, shape (launch,
// arrival) plus `extra` when the field is an array of that many values: a
// view of the cells, which keeps `owner` (the Porkchop) alive.
template <class T>
py::array cell_field(py::handle owner, int layer, std::size_t offset, py::ssize_t extra = 0) {
    const PorkchopAtlas& a = owner.cast<const Porkchop&>().atlas();
    const py::ssize_t cell = sizeof(PorkchopCell);
    std::vector<py::ssize_t> shape = grid_shape(a);
    // Strides are in bytes. One arrival step moves one whole cell and one launch step a whole row
    // of cells: with 3 arrival dates and cells of S bytes, element (2, 1) starts 2 * 3S + S = 7S
    // bytes in, which is cell k = 7.
    std::vector<py::ssize_t> strides{cell * a.arrival.count, cell};
    // An array field adds a third axis that steps from value to value inside the same cell. With
    // extra = 0 the result stays two-dimensional.
    if (extra > 0) {
        shape.push_back(extra);
        strides.push_back(sizeof(T));
    }
    // The offset is in bytes, so it is added to a char pointer and not to a cell pointer. T must
    // be the field's exact type, since the bytes are read as T without conversion. The layer's
    // vector must not reallocate while a view exists.
    const char* first = reinterpret_cast<const char*>(a.cells[static_cast<std::size_t>(layer)].data()) + offset;
    // Passing owner as the base makes NumPy point at the cells and hold a reference to the
    // Porkchop. Without a base, py::array would copy the data.
    return read_only(py::array(py::dtype::of<T>(), shape, strides, first, owner));
}

// A view of one value per cell held by the atlas (angles, the envelope).
template <class T>
py::array grid_view(py::handle owner, const void* data, py::dtype dtype = py::dtype::of<T>()) {
    // The data must be launch.count * arrival.count contiguous values of T in cell order; nothing
    // here checks it. A dtype other than T's own must have the same item size, because the strides
    // come from sizeof(T); envelope_feasible uses this to show uint8 bytes as bool.
    const PorkchopAtlas& a = owner.cast<const Porkchop&>().atlas();
    const py::ssize_t size = sizeof(T);
    return read_only(py::array(dtype, grid_shape(a), {size * a.arrival.count, size}, data, owner));
}

// A new array of one value per cell, filled by fill(out, k) for every cell
// with the GIL released.
template <class T, class Fill>
py::array computed(const PorkchopAtlas& a, Fill fill) {
    // The allocation and the data pointer are Python work and come before the GIL is released. The
    // memory starts uninitialised, and the loop gives every element its value.
    py::array_t<T> out(grid_shape(a));
    T* data = out.mutable_data();
    const std::int64_t cells = a.cell_count();
    {
        // While this object lives, fill must not touch Python objects or reference counts, only
        // C++ data. The inner block ends before read_only, which calls into Python and needs the
        // GIL back.
        py::gil_scoped_release release;
        for (std::int64_t k = 0; k < cells; ++k) data[k] = fill(k);
    }
    return read_only(out);
}

// Type 0 marks a cell without a transfer, so the answer is NaN without asking objective_value.
// Every total V-infinity given to Python goes through here, which keeps the arrays, the dicts and
// the period table in agreement.
double total_vinf(const PorkchopCell& c) { return c.type == 0 ? kNaN : objective_value(c, AtlasObjective::Total); }

// Squares the stored launch V-infinity, so 3.5 km/s gives 12.25 km^2/s^2. A NaN in the cell stays
// NaN when squared, so no test of the type is needed.
py::array layer_c3(py::handle owner, int l) {
    Porkchop& p = owner.cast<Porkchop&>();
    // A reference to the slot, so that the assignment below fills the cache. The slot must exist
    // already, since the index is not checked; Porkchop::complete() makes one per layer.
    py::object& cached = p.c3[static_cast<std::size_t>(l)];
    // Tests whether the slot holds any object at all, not the truth value of an array. As computed
    // releases the GIL, two threads can both find the slot empty and both do the work; they
    // produce equal values and the later array replaces the earlier one in the slot.
    if (!cached) {
        const std::vector<PorkchopCell>& cells = p.atlas().cells[static_cast<std::size_t>(l)];
        cached = computed<double>(p.atlas(), [&cells](std::int64_t k) {
            const double v = cells[static_cast<std::size_t>(k)].launch_vinf;
            return v * v;
        });
    }
    return cached;
}

// Unlike c3 this has no cache slot, so each read of the property computes a new array. A caller
// that needs it repeatedly should keep the result.
py::array layer_vinf_total(py::handle owner, int l) {
    const Porkchop& p = owner.cast<const Porkchop&>();
    const std::vector<PorkchopCell>& cells = p.atlas().cells[static_cast<std::size_t>(l)];
    return computed<double>(p.atlas(),
                            [&cells](std::int64_t k) { return total_vinf(cells[static_cast<std::size_t>(k)]); });
}

py::array layer_feasible(py::handle owner, int l) {
    Porkchop& p = owner.cast<Porkchop&>();
    py::object& cached = p.feasible[static_cast<std::size_t>(l)];
    if (!cached) {
        const PorkchopAtlas& a = p.atlas();
        // The atlas decides feasibility cell by cell and runs here without the GIL. The lambda can
        // hold the atlas by reference because computed finishes the loop before it returns.
        cached = computed<bool>(a, [&a, l](std::int64_t k) { return a.feasible(l, k); });
    }
    return cached;
}

// One slot serves the whole scan instead of one per layer, because the test depends only on the
// cell's two dates and not on the transfer. Every layer therefore returns the same array object.
py::array near_180(py::handle owner) {
    Porkchop& p = owner.cast<Porkchop&>();
    if (!p.near_180) {
        const PorkchopAtlas& a = p.atlas();
        p.near_180 = computed<bool>(a, [&a](std::int64_t k) { return a.near_180(k); });
    }
    return p.near_180;
}

py::array angles(py::handle owner) {
    const Porkchop& p = owner.cast<const Porkchop&>();
    return grid_view<double>(owner, p.atlas().angle.data());
}

py::array layer_branches(py::handle owner, int l) {
    Porkchop& p = owner.cast<Porkchop&>();
    const PorkchopAtlas& a = p.atlas();
    const std::int32_t b = a.layers[static_cast<std::size_t>(l)].branch;
    // A search layer can have a different branch in each cell, so its values come from the atlas's
    // stored array. The view is returned without caching: it holds a reference to the Porkchop,
    // and keeping it in the Porkchop's own slot would form a reference cycle.
    if (b == SEARCH_BRANCH) return grid_view<std::int8_t>(owner, a.search_branch.data());
    py::object& cached = p.branches[static_cast<std::size_t>(l)];
    if (!cached) {
        const std::vector<PorkchopCell>& cells = a.cells[static_cast<std::size_t>(l)];
        cached = computed<std::int8_t>(a, [&cells, b](std::int64_t k) {
            // For other layers the branch is the same in every cell, so only the presence of a
            // transfer varies. In a layer with branch 2, cells with a transfer give 2 and the rest
            // 0; in layer 0:0 both cases give 0, so the type is what tells them apart there.
            return static_cast<std::int8_t>(cells[static_cast<std::size_t>(k)].type != 0 ? b : 0);
        });
    }
    return cached;
}

// The older Python names of the table's quantities, kept beside them.
constexpr std::pair<const char*, const char*> CELL_ALIASES[] = {{"c3", "launch_c3_km2s2"},
                                                                {"vinf_launch", "launch_vinf_kms"},
                                                                {"vinf_arrival", "arrival_vinf_kms"},
                                                                {"dla_j2000", "launch_dla_j2000_deg"},
                                                                {"rla_j2000", "launch_rla_j2000_deg"},
                                                                {"dla_b1950", "launch_dla_b1950_deg"},
                                                                {"rla_b1950", "launch_rla_b1950_deg"},
                                                                {"type", "transfer_type"},
                                                                {"vinf_total", "total_vinf_kms"}};

// A cell as a dict, the form of Porkchop.best: its index, dates, numbers,
// layer, revolutions, branch and flag.
py::object cell_dict(const Porkchop& p, const AtlasPick& q) {
    // A pick that found nothing has no usable indices, so it must be turned into None before any
    // of them is read.
    if (!q.found()) return py::none();
    const PorkchopAtlas& a = p.atlas();
    // Flattens (i, j) to the cell index; with 200 arrival dates, (3, 17) becomes 3 * 200 + 17 =
    // 617. The widening comes before the multiplication because a product of two 32-bit values can
    // overflow on a large grid.
    const std::int64_t k = static_cast<std::int64_t>(q.i) * a.arrival.count + q.j;
    const PorkchopCell& c = a.cell(q.layer, k);
    const double launch = a.launch.at(q.i), arrival = a.arrival.at(q.j);
    py::dict d;
    d["index"] = py::make_tuple(q.i, q.j);
    d["launch_jd"] = launch;
    d["arrival_jd"] = arrival;
    d["tof_days"] = arrival - launch;
    // The table's names, then the older names of the same numbers.
    d["launch_c3_km2s2"] = c.launch_vinf * c.launch_vinf;
    d["launch_vinf_kms"] = c.launch_vinf;
    d["arrival_vinf_kms"] = c.arrival_vinf;
    d["launch_dla_j2000_deg"] = c.dla_j2000;
    d["launch_rla_j2000_deg"] = c.rla_j2000;
    d["launch_dla_b1950_deg"] = c.dla_b1950;
    d["launch_rla_b1950_deg"] = c.rla_b1950;
    d["transfer_type"] = c.type;
    d["total_vinf_kms"] = total_vinf(c);
    d["layer"] = q.layer;
    d["revs"] = a.layers[static_cast<std::size_t>(q.layer)].revs;
    d["branch"] = a.branch(q.layer, k);
    d["near_180"] = a.near_180(k);
    // Each alias gets the object already stored under the table's name, so the two cannot differ.
    // This has to follow the assignments above: a name not yet in the dict would raise KeyError.
    for (const auto& [alias, name] : CELL_ALIASES) d[alias] = d[name];
    return d;
}

// Each launch date's best feasible cell (the launch-period table) as NumPy
// arrays.
py::dict period_table(const Porkchop& p) {
    // Row i belongs to launch date i, so by_launch must hold one pick per launch date, including
    // dates where nothing was found. The arrays are new on each call and stay writable, as nothing
    // else shares them.
    const PorkchopAtlas& a = p.atlas();
    const py::ssize_t n = a.launch.count;
    // New arrays have undefined contents. Both paths through the loop must therefore write row i
    // of every column, and a column added later has to be filled in the not-found path as well.
    auto floats = [n] { return py::array_t<double>(n); };
    auto ints = [n] { return py::array_t<std::int32_t>(n); };
    py::array_t<double> launch = floats(), arrival = floats(), tof = floats(), vl = floats(), c3 = floats(),
                        db = floats(), rb = floats(), dj = floats(), rj = floats(), va = floats(), c3a = floats(),
                        vt = floats();
    py::array_t<std::int32_t> type = ints(), revs = ints(), branch = ints(), layer = ints(), index = ints();
    py::array_t<bool> near(n);
    for (py::ssize_t i = 0; i < n; ++i) {
        const AtlasPick& q = p.result.period.by_launch[static_cast<std::size_t>(i)];
        const double l = a.launch.at(static_cast<std::int32_t>(i));
        launch.mutable_at(i) = l;
        // A launch date without a feasible cell keeps its row and its launch_jd, so rows stay
        // aligned with the launch axis.
        if (!q.found()) {
            for (auto* f : {&arrival, &tof, &vl, &c3, &db, &rb, &dj, &rj, &va, &c3a, &vt}) f->mutable_at(i) = kNaN;
            type.mutable_at(i) = 0;
            // Here -1 stands for no value, because 0 is a real revolution count, branch, layer
            // index and arrival index. The type can use 0, which already means no transfer.
            for (auto* f : {&revs, &branch, &layer, &index}) f->mutable_at(i) = -1;
            near.mutable_at(i) = false;
            continue;
        }
        // The same flattening as in cell_dict, widened to 64 bits before the multiplication.
        const std::int64_t k = static_cast<std::int64_t>(q.i) * a.arrival.count + q.j;
        const PorkchopCell& c = a.cell(q.layer, k);
        arrival.mutable_at(i) = a.arrival.at(q.j);
        tof.mutable_at(i) = a.arrival.at(q.j) - l;
        vl.mutable_at(i) = c.launch_vinf;
        c3.mutable_at(i) = c.launch_vinf * c.launch_vinf;
        db.mutable_at(i) = c.dla_b1950;
        rb.mutable_at(i) = c.rla_b1950;
        dj.mutable_at(i) = c.dla_j2000;
        rj.mutable_at(i) = c.rla_j2000;
        va.mutable_at(i) = c.arrival_vinf;
        c3a.mutable_at(i) = c.arrival_vinf * c.arrival_vinf;
        vt.mutable_at(i) = total_vinf(c);
        type.mutable_at(i) = c.type;
        revs.mutable_at(i) = a.layers[static_cast<std::size_t>(q.layer)].revs;
        branch.mutable_at(i) = a.branch(q.layer, k);
        layer.mutable_at(i) = q.layer;
        // Stores the column j of the chosen arrival date, not the flat index k, so it can index
        // arrival_jd or the second axis of the 2-D arrays directly.
        index.mutable_at(i) = q.j;
        near.mutable_at(i) = a.near_180(k);
    }
    // A dict keeps insertion order, so the order of these assignments is the column order a
    // DataFrame made from it shows.
    py::dict d;
    d["launch_jd"] = launch;
    d["arrival_jd"] = arrival;
    d["tof_days"] = tof;
    d["launch_vinf_kms"] = vl;
    d["launch_c3_km2s2"] = c3;
    d["launch_dla_b1950_deg"] = db;
    d["launch_rla_b1950_deg"] = rb;
    d["launch_dla_j2000_deg"] = dj;
    d["launch_rla_j2000_deg"] = rj;
    d["arrival_vinf_kms"] = va;
    d["arrival_c3_km2s2"] = c3a;
    d["total_vinf_kms"] = vt;
    d["transfer_type"] = type;
    d["revs"] = revs;
    d["branch"] = branch;
    d["near_180"] = near;
    d["layer"] = layer;
    d["arrival_index"] = index;
    // Both names refer to the same array object, not to copies, so writing through one shows under
    // the other.
    for (const auto& [alias, name] : CELL_ALIASES) d[alias] = d[name];
    // This alias is set by hand because cell_dict loops over CELL_ALIASES too and has no arrival
    // C3 key; an entry in that table would make its lookup fail.
    d["c3_arrival"] = c3a;
    return d;
}

// The field of each cell's envelope layer.
py::array envelope_field(py::handle owner, const std::string& name) {
    Porkchop& p = owner.cast<Porkchop&>();
    const PorkchopAtlas& a = p.atlas();
    // Chooses the reader once, before the loop, so no names are compared per cell. It stays null
    // only for "type", the one integer field, and that null selects the int32 path below. An
    // unknown name throws before the envelope is computed.
    double (*pick)(const PorkchopCell&) = nullptr;
    if (name == "c3") pick = [](const PorkchopCell& c) { return c.launch_vinf * c.launch_vinf; };
    else if (name == "vinf_launch") pick = [](const PorkchopCell& c) { return c.launch_vinf; };
    else if (name == "vinf_arrival") pick = [](const PorkchopCell& c) { return c.arrival_vinf; };
    else if (name == "vinf_total") pick = [](const PorkchopCell& c) { return total_vinf(c); };
    else if (name == "dla_j2000") pick = [](const PorkchopCell& c) { return c.dla_j2000; };
    else if (name == "rla_j2000") pick = [](const PorkchopCell& c) { return c.rla_j2000; };
    else if (name == "dla_b1950") pick = [](const PorkchopCell& c) { return c.dla_b1950; };
    else if (name == "rla_b1950") pick = [](const PorkchopCell& c) { return c.rla_b1950; };
    else if (name != "type")
        throw InputError("envelope: no field '" + name +
                         "' (c3, vinf_launch, vinf_arrival, vinf_total, dla_j2000, rla_j2000, dla_b1950, "
                         "rla_b1950 or type)");
    // The first use may compute the envelope, which releases the GIL. The reference stays valid
    // through the loops below because the envelope belongs to the Porkchop.
    const AtlasEnvelope& e = envelope(p);
    if (!pick)
        return computed<std::int32_t>(a, [&a, &e](std::int64_t k) {
            // The envelope holds the index of each cell's chosen layer, negative where no layer
            // has a transfer. That case must be sorted out before a.cell(l, k), which would
            // otherwise be given a negative layer. With layer 2 chosen at k, the result is the
            // type of cell k in layer 2.
            const int l = e.layer[static_cast<std::size_t>(k)];
            return l < 0 ? 0 : a.cell(l, k).type;
        });
    return computed<double>(a, [&a, &e, pick](std::int64_t k) {
        // The same lookup as for the type, with NaN as the answer where there is no layer.
        // Neighbouring cells may read from different layers.
        const int l = e.layer[static_cast<std::size_t>(k)];
        return l < 0 ? kNaN : pick(a.cell(l, k));
    });
}

py::object bounds(const std::optional<AtlasBounds>& b) {
    // Both arms are wrapped in py::object because the conditional operator needs one common type,
    // and a tuple and None have different ones. maybe and branch_value do it for the same reason.
    return b ? py::object(py::make_tuple(b->min, b->max)) : py::object(py::none());
}

template <class T>
py::object maybe(const std::optional<T>& v) {
    return v ? py::object(py::cast(*v)) : py::object(py::none());
}

// Turns the internal marker for a search layer into the word that find accepts, so a layer's revs
// and branch can be passed back to Porkchop.layer().
py::object branch_value(const AtlasLayer& l) {
    return l.branch == SEARCH_BRANCH ? py::object(py::str("search")) : py::object(py::int_(l.branch));
}

// One layer of a Porkchop: its arrays are views of the Porkchop's cells.
struct PorkchopLayer {
    // A counted reference: holding a layer keeps the whole scan and its cells alive, even after
    // the caller has dropped the Porkchop.
    py::object owner;  // the Porkchop
    // Position in the atlas's layers and in every per-layer vector beside it. It is used without a
    // range check, so a PorkchopLayer must be built only with an index taken from those layers, as
    // the layers property and find do.
    int index = 0;
    // Casts to a reference, so no scan is copied. It is not const although the method is, as
    // Python sees one shared, mutable Porkchop.
    Porkchop& scan() const { return owner.cast<Porkchop&>(); }
    const AtlasLayer& layer() const { return scan().atlas().layers[static_cast<std::size_t>(index)]; }
};

// The handle does not own what it points to, so borrowing adds the reference that the new layer
// will later give up. Stealing would release one reference too many.
PorkchopLayer layer_of(py::handle owner, int l) { return PorkchopLayer{py::reinterpret_borrow<py::object>(owner), l}; }

py::object find(py::handle owner, py::handle revs, py::handle branch) {
    const Porkchop& p = owner.cast<const Porkchop&>();
    AtlasLayer want;
    want.revs = int32_of(revs, "revs");
    // Only the exact string "search" selects the marker. Everything else, other strings included,
    // goes to int32_of under the argument's name.
    if (py::isinstance<py::str>(branch) && branch.cast<std::string>() == "search") want.branch = SEARCH_BRANCH;
    else want.branch = int32_of(branch, "branch");
    // A negative result means that no layer matches. The error then names both the layer asked for
    // and every layer the scan has, so the caller can see the valid choices.
    const int l = find_layer(p.atlas().layers, want);
    if (l < 0) {
        std::string list;
        for (const AtlasLayer& x : p.atlas().layers) list += (list.empty() ? "" : ", ") + layer_name(x);
        throw InputError("layer " + layer_name(want) + " is not computed: the layers of this scan are " + list);
    }
    return py::cast(layer_of(owner, l));
}

// An array property of one layer on both classes: get(self) gives (owner,
// layer), make(owner, layer) the array.
template <class Class, class Get, class Make>
void def_layer_array(Class& cls, Get get, const char* name, Make make, const char* doc) {
    // get and make are captured by value, since the property is called long after this function
    // has returned.
    cls.def_property_readonly(
        name,
        [get, make](py::object self) {
            // The pair holds its own reference to the owner, which keeps the Porkchop alive while
            // make runs, including the time computed spends without the GIL.
            const auto [owner, l] = get(self);
            return make(owner, l);
        },
        doc);
}

// The fields of one layer's cells, views of the scan's memory.
template <class Class, class Get>
void def_cell_fields(Class& cls, Get get) {
    auto field = [](std::size_t offset, const char* name, const char* doc) {
        return std::make_tuple(offset, name, doc);
    };
    for (const auto& [offset, name, doc] :
         {field(offsetof(PorkchopCell, launch_vinf), "vinf_launch",
                "Launch V-infinity magnitude, km/s (the magnitude of the Earth equator B1950 form, as the report)."),
          field(offsetof(PorkchopCell, arrival_vinf), "vinf_arrival", "Arrival V-infinity magnitude, km/s."),
          field(offsetof(PorkchopCell, dla_j2000), "dla_j2000",
                "Declination of the launch asymptote, degrees, Earth mean equator and equinox of J2000."),
          field(offsetof(PorkchopCell, rla_j2000), "rla_j2000",
                "Right ascension of the launch asymptote, degrees 0 to 360, Earth mean equator and equinox of J2000."),
          field(offsetof(PorkchopCell, dla_b1950), "dla_b1950",
                "Declination of the launch asymptote, degrees, Earth mean equator and equinox of B1950 (as the "
                "report)."),
          field(offsetof(PorkchopCell, rla_b1950), "rla_b1950",
                "Right ascension of the launch asymptote, degrees 0 to 360, Earth mean equator and equinox of "
                "B1950.")}) {
        // A plain copy for the lambda to capture: before C++20 a structured binding cannot be
        // captured, and the list it refers to is gone by the time the property is read.
        const std::size_t at = offset;
        def_layer_array(
            cls, get, name, [at](py::handle owner, int l) { return cell_field<double>(owner, l, at); }, doc);
    }
    // Separate from the loop above because this field is a 32-bit integer, and cell_field must be
    // given the type that is stored.
    def_layer_array(
        cls, get, "type",
        [](py::handle owner, int l) { return cell_field<std::int32_t>(owner, l, offsetof(PorkchopCell, type)); },
        "Transfer type, int32: 1 or 2; 0 where the cell has no transfer.");
    // The six values lie side by side in the cell and become the last axis: vinf[i, j, :3] is the
    // launch vector and vinf[i, j, 3:] the arrival vector.
    def_layer_array(
        cls, get, "vinf",
        [](py::handle owner, int l) { return cell_field<double>(owner, l, offsetof(PorkchopCell, vinf), 6); },
        "Launch then arrival V-infinity vectors, km/s, standard coordinates (x toward the J2000 equinox, z "
        "toward the J2000 ecliptic pole), shape (launch dates, arrival dates, 6).");
}

// The arrays of one layer, on both classes: the cells' fields and the
// arrays computed from them.
template <class Class, class Get>
void def_layer_arrays(Class& cls, Get get) {
    def_cell_fields(cls, get);
    // The computed arrays need no lambda: their makers already have the (owner, layer) signature
    // that def_layer_array calls.
    def_layer_array(cls, get, "c3", &layer_c3, "Launch C3 = vinf_launch**2, km^2/s^2 (a computed array, not a view).");
    def_layer_array(cls, get, "vinf_total", &layer_vinf_total,
                    "Total V-infinity, km/s: the lengths of both V-infinity vectors added, the objective \"total\" "
                    "(the table's total_vinf_kms; a computed array).");
    def_layer_array(cls, get, "feasible", &layer_feasible,
                    "bool: the cell has a transfer and meets every constraint given (the table's feasible column; "
                    "every transfer without constraints).");
    def_layer_array(cls, get, "branches", &layer_branches,
                    "int8: the branch of each cell's transfer (the table's branch column: 0 for 0:0, 1 or 2), 0 "
                    "where the cell has no transfer. For a layer of nrev > 0 the branch the date search's solver "
                    "reaches, cell by cell.");
    def_layer_array(
        cls, get, "near_180", [](py::handle owner, int) { return near_180(owner); },
        "bool: the angle between the two positions is within ridge degrees of 180 (the same for every layer).");
}

constexpr const char* CLASS_DOC = R"(The cells of a porkchop scan or atlas as NumPy arrays.

The arrays of shape (launch dates, arrival dates), row i for launch_jd[i] and column
j for arrival_jd[j], are those of the first layer: the zero-revolution transfer
(layer 0:0), or with revs=0 and nrev != 0 the transfer of nrev revolutions. layers
holds every layer with the same arrays. The fields of the cells (vinf_launch,
vinf_arrival, the asymptotes, type, vinf) are read-only views of the scan's own
memory (no copy; each keeps the scan alive); c3, vinf_total, feasible and near_180
are computed on first use. A cell without a transfer (arrival at or before launch,
no transfer with the revolutions asked for, or any condition that would end a run)
holds NaN in every float array and 0 in type.

The angles, the best cells and the launch period come with the scan; the envelope
and the summary are computed on first use, with the GIL released.

Names: the arrays also go by the names of the CSV table (launch_c3_km2s2 is c3,
launch_vinf_kms vinf_launch, arrival_vinf_kms vinf_arrival, total_vinf_kms
vinf_total, launch_dla_j2000_deg dla_j2000 and so on, transfer_type type), and so do
the keys of best, least_c3 and launch_period. tof_days is the time of flight of
every cell (2-D), launch_dates and arrival_dates the axes as numpy.datetime64[s],
and to_dataframe() the cells (or the launch period) as a pandas.DataFrame.)";

constexpr const char* LAYER_DOC = R"(One layer of a Porkchop: a revolution count and a branch.

revs and branch name it: 0:0 the zero-revolution transfer, k:1 the k-revolution
solution of the smaller semi-major axis and k:2 the larger; branch "search" for the
layer of nrev > 0 (the solution the date search reaches, see branches). The arrays
are those of Porkchop for this layer.)";

// The scan's dates and the angle between the positions.
void def_dates(py::class_<Porkchop>& cls) {
    cls.def_property_readonly(
           "launch_jd",
           [](Porkchop& p) {
               // Built on the first read and kept, so later reads return the same object. The
               // value at index i is the launch date of row i in every 2-D array.
               if (!p.launch_jd) {
                   py::array_t<double> out(p.atlas().launch.count);
                   for (std::int32_t k = 0; k < p.atlas().launch.count; ++k) out.mutable_at(k) = p.atlas().launch.at(k);
                   // The write flag is cleared only after the loop, because mutable_at refuses an
                   // array marked read-only.
                   p.launch_jd = read_only(out);
               }
               return p.launch_jd;
           },
           "Launch dates, Julian dates (UTC), shape (launch dates,).")
        .def_property_readonly(
            "arrival_jd",
            [](Porkchop& p) {
                // Cached in the same way as launch_jd; index j here is column j of the 2-D arrays.
                if (!p.arrival_jd) {
                    py::array_t<double> out(p.atlas().arrival.count);
                    for (std::int32_t k = 0; k < p.atlas().arrival.count; ++k)
                        out.mutable_at(k) = p.atlas().arrival.at(k);
                    p.arrival_jd = read_only(out);
                }
                return p.arrival_jd;
            },
            "Arrival dates, Julian dates (UTC), shape (arrival dates,).")
        .def_property_readonly("angle", &angles,
                               "The angle between the departure position at the launch date and the arrival "
                               "position at the arrival date, degrees 0 to 180 (NaN where the ephemeris gives no "
                               "state); a view.");
}

// What the scan is: its layers, shape, bodies and the arguments it ran with.
void def_scan(py::class_<Porkchop>& cls) {
    cls.def_property_readonly(
           "layers",
           [](py::object self) {
               // The property takes the Python object and not a Porkchop&, since each layer has to
               // store a reference to it. Each read builds a new tuple with new layer objects, so
               // layers should be compared by index and not by identity.
               const Porkchop& p = self.cast<const Porkchop&>();
               py::tuple out(p.atlas().layers.size());
               for (std::size_t l = 0; l < p.atlas().layers.size(); ++l)
                   out[l] = py::cast(layer_of(self, static_cast<int>(l)));
               return out;
           },
           "Every layer computed, a tuple of PorkchopLayer: 0:0, 1:1, 1:2, ... revs:2 (one layer with revs 0).")
        .def("layer", &find, py::arg("revs"), py::arg("branch"),
             "layer($self, /, revs, branch)\n--\n\nThe layer revs:branch (branch 0, 1, 2 or \"search\"); "
             "ValueError when it is not computed.")
        .def_property_readonly(
            "shape", [](const Porkchop& p) { return py::make_tuple(p.atlas().launch.count, p.atlas().arrival.count); },
            "(launch dates, arrival dates).")
        .def_property_readonly(
            "solved", [](const Porkchop& p) { return p.atlas().solved; }, "Cells with a transfer in some layer.")
        .def_property_readonly(
            "dep", [](const Porkchop& p) { return p.atlas().IP[0]; }, "Departure planet number.")
        .def_property_readonly(
            "arr", [](const Porkchop& p) { return p.atlas().IP[1]; }, "Destination planet number.")
        .def_property_readonly(
            "revs", [](const Porkchop& p) { return p.plan.revs; }, "The revs asked for: layers 0:0 to revs:2.")
        .def_property_readonly(
            "nrev", [](const Porkchop& p) { return p.atlas().nrev; }, "The nrev asked for (revs 0: the one layer's).")
        .def_property_readonly(
            "exact", [](const Porkchop& p) { return p.plan.exact; }, "True for the date search's own evaluation.")
        .def_property_readonly(
            "objective", [](const Porkchop& p) { return std::string(objective_name(p.plan.objective)); },
            "\"launch\", \"arrival\" or \"total\": what best, the envelope and the launch period minimise.")
        .def_property_readonly(
            "ridge", [](const Porkchop& p) { return p.atlas().ridge_deg; }, "The ridge of near_180, degrees.")
        .def_property_readonly(
            "constraints",
            [](const Porkchop& p) {
                const AtlasConstraints& k = p.atlas().constraints;
                py::dict d;
                // An absent constraint becomes None and is not left out, so all four keys are
                // present in every scan. Changing the dict has no effect on the scan.
                d["max_c3"] = maybe(k.max_c3);
                d["dla"] = bounds(k.dla);
                d["max_arrival_vinf"] = maybe(k.max_arrival_vinf);
                d["tof"] = bounds(k.tof);
                return d;
            },
            "The constraints as a new dict: max_c3 (km^2/s^2), dla ((min, max), degrees), max_arrival_vinf "
            "(km/s), tof ((min, max), days); None for those not given.")
        .def_property_readonly(
            "ephemeris", [](const Porkchop& p) { return provenance_dict(p.ephemeris); },
            "The ephemeris of the scan's planet states, as zelk.ephemeris() gave it when the scan ran (a dict: "
            "name, description, file, coverage, planets, frame, time_scale, time_argument).");
    // The layer count appears only when there is more than one, for example "<zelk.Porkchop 3 to
    // 4, 10 x 20 cells, 3 layers, 150 with a transfer>".
    cls.def("__repr__", [](const Porkchop& p) {
        const PorkchopAtlas& a = p.atlas();
        const std::size_t layers = a.layers.size();
        return "<zelk.Porkchop " + std::to_string(a.IP[0]) + " to " + std::to_string(a.IP[1]) + ", " +
               std::to_string(a.launch.count) + " x " + std::to_string(a.arrival.count) + " cells" +
               (layers > 1 ? ", " + std::to_string(layers) + " layers" : std::string()) + ", " +
               std::to_string(a.solved) + " with a transfer>";
    });
}

// The answers derived from the cells: the best cells, the envelope, the
// launch period and the summary.
void def_reductions(py::class_<Porkchop>& cls) {
    // best and least_c3 search nothing here: the picks are already in the result's summary, and
    // each read only formats one as a new dict.
    cls.def_property_readonly(
           "best", [](Porkchop& p) { return cell_dict(p, p.result.summary.best); },
           "The best feasible cell over every layer by the objective (the summary's best; without constraints "
           "and with the launch objective the least launch C3 of all cells), the first in launch-date, "
           "arrival-date, layer order on a tie, as a dict: index (i, j), launch_jd, arrival_jd, tof_days, c3, "
           "vinf_launch, vinf_arrival, dla_j2000, rla_j2000, dla_b1950, rla_b1950, type, vinf_total, layer (its "
           "index in layers), revs, branch, near_180; None when no cell is feasible.")
        .def_property_readonly(
            "least_c3", [](Porkchop& p) { return cell_dict(p, p.result.summary.least_c3); },
            "The feasible cell of least launch C3 over every layer (the summary's least_c3), a dict as best.")
        .def_property_readonly(
            "envelope_layer",
            [](py::object self) {
                // envelope() runs first, so the vector is filled before its address is taken. The
                // int16 must match the element type of that vector, because the view reads its
                // bytes directly.
                return grid_view<std::int16_t>(self, envelope(self.cast<Porkchop&>()).layer.data());
            },
            "int16: the envelope, each cell's layer (its index in layers) best by the objective among its "
            "feasible layers, or among all where none is feasible (ties: the first); -1 where no layer has a "
            "transfer. The layers the atlas plot draws.")
        .def_property_readonly(
            "envelope_feasible",
            [](py::object self) {
                // The flags are stored as one byte each, and the dtype argument presents the same
                // bytes as bool without a copy.
                return grid_view<std::uint8_t>(self, envelope(self.cast<Porkchop&>()).feasible.data(),
                                               py::dtype("bool"));
            },
            "bool: the envelope's layer is feasible at the cell.")
        .def("envelope", &envelope_field, py::arg("field") = "c3",
             "envelope($self, /, field=\"c3\")\n--\n\nA field of each cell's envelope layer (c3, vinf_launch, "
             "vinf_arrival, vinf_total, dla_j2000, rla_j2000, dla_b1950, rla_b1950 or type; NaN, type 0, where no "
             "layer has a transfer).")
        .def_property_readonly(
            "launch_period", &period_table,
            "The launch-period table (the rows of `zelk porkchop --period`) as a new dict of NumPy arrays of shape "
            "(launch dates,), one per column: launch_jd, arrival_jd, tof_days, vinf_launch, c3, dla_b1950, "
            "rla_b1950, dla_j2000, rla_j2000, vinf_arrival, c3_arrival, vinf_total (float64, NaN where the launch "
            "date has no feasible cell), type (int32, 0 there), revs, branch, layer (its index in layers), "
            "arrival_index (int32, -1 there), near_180 (bool). Each launch date's feasible cell best by the "
            "objective over every arrival date and layer (the earliest arrival, then the first layer, on a tie). "
            "pandas.DataFrame(p.launch_period) makes it a table; the summary's launch_period holds the first and "
            "last feasible launch and the longest run.")
        .def_property_readonly(
            "summary", [](Porkchop& p) { return py::module_::import("json").attr("loads")(summary_json(p)); },
            "The summary of `zelk porkchop --json` as a new dict: the grid, bodies, ephemeris, revs, objective, "
            "ridge_deg, constraints, least_c3 and best of the atlas and of every layer (layers), and the "
            "launch_period (first and last feasible launch, longest_run, each launch date's best cell); data_file "
            "is \"<inputs>\".");
}

void bind_layer_class(py::class_<PorkchopLayer>& layer) {
    layer
        .def_property_readonly(
            "revs", [](const PorkchopLayer& l) { return l.layer().revs; }, "Complete revolutions.")
        .def_property_readonly(
            "branch", [](const PorkchopLayer& l) { return branch_value(l.layer()); },
            "0 (revs 0), 1 (the smaller semi-major axis), 2 (the larger) or \"search\" (nrev > 0).")
        .def_property_readonly(
            "index", [](const PorkchopLayer& l) { return l.index; }, "Its index in Porkchop.layers.")
        .def_property_readonly(
            "porkchop", [](const PorkchopLayer& l) { return l.owner; }, "The Porkchop it belongs to.")
        .def_property_readonly(
            "solved",
            [](const PorkchopLayer& l) {
                // The summary's layers run parallel to the atlas's, so one index serves both.
                // complete() sees to it that the two have equal length, even for a grid without a
                // transfer.
                const Porkchop& p = l.scan();
                return p.result.summary.layers[static_cast<std::size_t>(l.index)].solved;
            },
            "Cells with a transfer in this layer.")
        .def_property_readonly(
            "feasible_cells",
            [](const PorkchopLayer& l) {
                const Porkchop& p = l.scan();
                return p.result.summary.layers[static_cast<std::size_t>(l.index)].feasible;
            },
            "Feasible cells of this layer.")
        .def_property_readonly(
            "best",
            [](const PorkchopLayer& l) {
                // The dict describes the layer's own pick, but its "layer" and "index" entries are
                // still positions in the whole scan.
                const Porkchop& p = l.scan();
                return cell_dict(p, p.result.summary.layers[static_cast<std::size_t>(l.index)].best);
            },
            "The layer's best feasible cell by the objective, a dict as Porkchop.best, or None.")
        .def_property_readonly(
            "least_c3",
            [](const PorkchopLayer& l) {
                const Porkchop& p = l.scan();
                return cell_dict(p, p.result.summary.layers[static_cast<std::size_t>(l.index)].least_c3);
            },
            "The layer's feasible cell of least launch C3, a dict as Porkchop.best, or None.")
        .def("__repr__", [](const PorkchopLayer& l) {
            const Porkchop& p = l.scan();
            return "<zelk.PorkchopLayer " + layer_name(l.layer()) + " of " + p.result.title + ">";
        });
    // Hands over the Porkchop and not the layer object. Views then have the Porkchop as base and
    // outlive the PorkchopLayer they were read from, and cached arrays are shared with every other
    // object for the same layer.
    def_layer_arrays(layer, [](py::object self) {
        const PorkchopLayer& l = self.cast<const PorkchopLayer&>();
        return std::make_pair(l.owner, l.index);
    });
}

}  // namespace

// Must run once the result and the atlas are in place and before Python reads any per-layer
// property. It makes the per-layer vectors match the atlas's layer count, which the accessors rely
// on without checking.
void Porkchop::complete() {
    // A grid without a transfer has no reductions from the run; they are
    // those of its empty cells.
    if (result.summary.layers.size() != atlas().layers.size()) {
        result.summary = atlas_summary(atlas(), plan.objective);
        // Recomputed together with the summary and with the same objective, since period_table
        // reads one entry of it for every launch date.
        result.period = launch_period(atlas(), plan.objective);
    }
    const std::size_t layers = atlas().layers.size();
    // Each new slot is an empty object, which the accessors take to mean not computed yet. The
    // arrays themselves are made only when they are asked for.
    c3.resize(layers);
    feasible.resize(layers);
    branches.resize(layers);
}

// Both classes are registered before any property is defined, so signatures that mention either
// one can show its Python name. Neither gets a constructor here; instances come from C++ code.
void bind_porkchop_result(py::module_& m) {
    py::class_<Porkchop> cls(m, "Porkchop", CLASS_DOC);
    py::class_<PorkchopLayer> layer(m, "PorkchopLayer", LAYER_DOC);
    def_dates(cls);
    // The getter pairs the Porkchop itself with layer 0, so p.c3 and p.layers[0].c3 go through the
    // same function and return the same cached array.
    def_layer_arrays(cls, [](py::object self) { return std::make_pair(self, 0); });
    def_scan(cls);
    def_reductions(cls);
    bind_layer_class(layer);
}

}  // namespace zelk::python
