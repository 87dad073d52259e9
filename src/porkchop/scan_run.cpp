#include "porkchop/scan_run.hpp"

#include <chrono>
#include <string_view>

#include "bodies/constants.hpp"
#include "bodies/constants_file.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "diag/errout.hpp"
#include "platform/console.hpp"
#include "platform/text.hpp"
#include "search/transfer.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

std::string body_name(int planet) {
    const std::string label = body_label(0, planet);
    return label.empty() ? "body " + std::to_string(planet) : label;
}

bool is_planet(int planet) { return planet >= 1 && planet <= 12 && body_exists(0, planet); }

// Both ends are planets of the tables (complete by now) that the ephemeris
// gives.
void check_bodies(const ScanSpec& plan) {
    const ScanField field[2] = {ScanField::Departure, ScanField::Destination};
    const std::string where = plan.source.empty() ? std::string() : plan.source + ": ";
    for (int end = 0; end < 2; ++end)
        if (!is_planet(plan.IP[end]))
            throw ScanSpecError(
                field[end], where + "{} = " + std::to_string(plan.IP[end]) + " is not a planet (1 Mercury to 9 Pluto)");
    for (int end = 0; end < 2; ++end) {
        try {
            require_ephemeris_planet(plan.IP[end], plan.source, "{}");
        } catch (const InputError& e) {
            throw ScanSpecError(field[end], e.what());
        }
    }
}

// The date search from the grid's best cell, held to the constraints.
void find_optimum(const ScanSpec& plan, PorkchopResult& r) {
    r.search = grid_date_search(r.scan, plan.iopt, plan.nrev);
    if (!r.search) return;
    r.optimum = PorkchopMark{r.search->launch, r.search->arrival, r.search->feasible};
    r.optimum_c3 = r.search->cell.launch_vinf * r.search->cell.launch_vinf;
}

// The record to fill: the ScanSpec's axes, bodies and layers.
void set_up_record(const ScanSpec& plan, PorkchopAtlas& scan) {
    scan.launch = plan.launch;
    scan.arrival = plan.arrival;
    scan.IP[0] = plan.IP[0];
    scan.IP[1] = plan.IP[1];
    scan.nrev = plan.nrev;
    scan.layers = plan.layers();
    scan.constraints = plan.constraints;
    if (plan.ridge) scan.ridge_deg = *plan.ridge;
}

void run_scan_of(const ScanSpec& plan, const ScanStreams& streams, PorkchopResult& r) {
    AtlasScanOptions opt;
    opt.threads = plan.threads;
    opt.exact = plan.exact;
    opt.progress = streams.progress;
    opt.csv = streams.csv;
    opt.plain_csv = !r.atlas;
    // A scan keeps its cells only when asked (the plot and the page need
    // them) or for the date search, which starts from a cell; one that is
    // reduced otherwise reduces as it goes and keeps the cells it picks.
    opt.keep_cells = streams.keep_cells || plan.optimise;
    opt.angles = plan.reduced();
    if (!opt.keep_cells && plan.reduced()) opt.reduce = plan.objective;
    opt.csv_needs_a_transfer = true;  // no table from a grid whose evaluations all fail
    opt.stop = streams.stop;
    const auto t0 = std::chrono::steady_clock::now();
    atlas_scan(r.scan, opt);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The first cell whose arrival is after its launch, if any: the cells before
// it have no transfer by their dates alone.
bool first_possible_cell(const PorkchopAtlas& s, std::int32_t& i, std::int32_t& j) {
    for (j = 0; j < s.arrival.count; ++j)
        if (s.arrival.at(j) > s.launch.first) {
            i = 0;
            return true;
        }
    return false;
}

}  // namespace

std::int32_t porkchop_body(std::string_view text, std::string_view what) {
    const std::string name(trim(text));
    const std::string quoted = std::string(what) + " '" + std::string(text) + "'";
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
        if (name.size() > 2 || std::stoi(name) < 1 || std::stoi(name) > 12)
            throw InputError(quoted + " is not a body number of the table (1 to 12)");
        return std::stoi(name);
    }
    int sat = -1, planet = -1;
    PLCON();  // the names of a constants file's bodies
    if (!name.empty()) PSNMBR(sat, planet, name);
    if (planet < 1) {
        std::string names;
        for (int p = 1; p <= 12; ++p)
            if (const std::string label = body_label(0, p); !label.empty())
                names += (names.empty() ? "" : ", ") + label;
        throw InputError(quoted + ": no planet of the table has that name (" + names + ", or a number 1 to 12)");
    }
    if (sat > 0) throw InputError(quoted + " is a satellite, not a planet");
    return planet;
}

std::string porkchop_title(const ScanSpec& plan) {
    const std::int32_t nrev = plan.nrev;
    return body_name(plan.IP[0]) + " to " + body_name(plan.IP[1]) +
           (plan.revs > 0 ? ", 0 to " + std::to_string(plan.revs) + " revolutions"
            : nrev == 0   ? std::string()
            : nrev == 1   ? std::string(", 1 revolution")
            : nrev > 1    ? ", " + std::to_string(nrev) + " revolutions"
                          : ", NREV " + std::to_string(nrev));
}

std::string porkchop_failure_reason(const PorkchopAtlas& s, std::int32_t nrev) {
    std::int32_t i = 0, j = 0;
    if (s.solved > 0 || !first_possible_cell(s, i, j)) return {};
    const double X[2] = {s.launch.at(i), s.arrival.at(j)};
    const std::int32_t IP[2] = {s.IP[0], s.IP[1]};
    std::string why = "its numbers are not finite";
    try {
        QuietErrors quiet;
        double V[6];
        std::int32_t type = 1;
        SPARC(V, X, IP, nrev, type);
        SPCTYP(type);
        if (type != 1) SPARC(V, X, IP, nrev, type);
    } catch (const Fatal& e) {
        // Without the printer control character of the library's message.
        std::string_view m = e.what();
        if (!m.empty() && (m[0] == '0' || m[0] == '1' || m[0] == ' ')) m.remove_prefix(1);
        why = std::string(m);
    }
    std::string text =
        "the evaluation at launch " + iso_datetime(X[0]) + ", arrival " + iso_datetime(X[1]) + " fails: " + why;
    if (platform::file_exists(constants_file_name()))
        text += " (the constants file '" + std::string(constants_file_name()) + "' is in use)";
    return text;
}

PorkchopResult scan_porkchop(const ScanSpec& plan, const ScanStreams& streams) {
    validate(plan);
    PorkchopResult r;
    r.atlas = plan.atlas();
    // The tables must be complete before any worker reads them; a faulty
    // constants file ends the run as it ends a report (zelk::Fatal).
    PLCON();
    check_bodies(plan);
    set_up_record(plan, r.scan);
    if (plan.layer) r.plot_layer = find_layer(r.scan.layers, *plan.layer);
    if (streams.before_scan) streams.before_scan();
    run_scan_of(plan, streams, r);
    r.title = plan.title.empty() ? porkchop_title(plan) : plan.title;
    // With revolutions the reason is that of the first cell's
    // zero-revolution transfer.
    r.failure = porkchop_failure_reason(r.scan, plan.revs > 0 ? 0 : plan.nrev);
    if (r.failure.empty() && plan.optimise) find_optimum(plan, r);
    if (!r.failure.empty() || !plan.reduced()) return r;
    r.summary = atlas_summary(r.scan, plan.objective);
    r.period = launch_period(r.scan, plan.objective);
    return r;
}

}  // namespace zelk
