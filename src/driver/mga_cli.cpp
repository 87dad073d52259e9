/*
 * Runs the gravity-assist command from its argument words to its written outputs. run_mga wraps
 * run, which parses the request, builds the problem and then either hands over to run_atlas for a
 * grid of dates or treats a single trajectory, whose decision vector comes from the user or from
 * the optimiser. Both paths keep one order: check the request, open every output, compute, write
 * everything, and only then commit. The text report goes to standard output last, and only when
 * neither the CSV nor the JSON was sent there.
 */
#include "driver/mga_cli.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>

#include "bodies/ephemeris_choice.hpp"
#include "diag/errout.hpp"
#include "driver/command_status.hpp"
#include "report/json_report.hpp"
#include "mga_request/request.hpp"
#include "mga/atlas_table.hpp"
#include "mga/evaluate.hpp"
#include "mga/flyby_atlas.hpp"
#include "mga/optimiser.hpp"
#include "mga/trajectory_json.hpp"
#include "platform/console.hpp"
#include "platform/output_file.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "porkchop/mga_page.hpp"
#include "porkchop/output.hpp"
#include "porkchop/page.hpp"
#include "porkchop/plot/trajectory_plot.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

// Degrees per radian; turn angles are held in radians and multiplied by this only when they are
// printed.
constexpr double kDeg = 180.0 / 3.14159265358979323846;

// v with d decimals, right-aligned in w columns (0: no padding).
std::string fixed(double v, int w, int d) {
    // snprintf cuts the text at 63 characters, so the buffer can't overflow. As an example,
    // fixed(1.5, 7, 2) gives three spaces and "1.50". A number wider than w is not cut to w but
    // pushes the rest of its row to the right.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
    return buf;
}
// Left-aligns s by adding spaces up to w characters. A longer text is returned whole, so a long
// body name shifts its row instead of losing letters.
std::string pad(const std::string& s, std::size_t w) { return s.size() >= w ? s : s + std::string(w - s.size(), ' '); }

// These words appear both in the printed table and in the first column of the CSV, so changing one
// also changes the file format.
const char* event_word(mga::EventKind k) {
    return k == mga::EventKind::Departure ? "departure" : k == mga::EventKind::Flyby ? "flyby" : "arrival";
}

// The gtop elements belong to the problem, so they are recognised from it. Any other ephemeris is
// described by ephemeris_line, which takes no argument, so run selects the kernel before this is
// called.
std::string ephemeris_text(const mga::Problem& p) {
    if (p.ephemeris.kind == mga::Ephemeris::Kind::Gtop)
        return "Ephemeris: gtop, the analytic mean elements of the GTOP benchmarks (elements of date, read at the date as given)";
    return ephemeris_line();
}

std::string ephemeris_record(const mga::Problem& p) {
    // Without the JSON library there is no record to build, and the callers pass the empty string
    // on.
    if (!json_available()) return {};
    return p.ephemeris.kind == mga::Ephemeris::Kind::Gtop ? mga::gtop_ephemeris_json()
                                                          : ephemeris_document(ephemeris_provenance());
}

// The events, the legs and the totals.
std::string report_text(const mga::Problem& p, const mga::Trajectory& t, const std::vector<double>& x) {
    // The text is built whole and returned, so nothing is printed here. The field widths below
    // must agree with the two heading lines above each table.
    std::string out;
    auto line = [&](const std::string& s) { out += s + "\n"; };
    line(" Gravity-assist trajectory " + p.name + ": " + mga::sequence_text(p) + ", " +
         (p.legs == mga::LegKind::Lambert ? "Lambert legs, powered flybys" : "one deep-space manoeuvre per leg, unpowered flybys"));
    // An infeasible result is still reported in full, with the mark "(not feasible)" or, when a
    // reason is known, "(not feasible: reason)".
    line(" Objective (" + std::string(mga::objective_word(p.objective)) + "): " + fixed(t.objective, 0, 6) + " " +
         mga::objective_unit(p.objective) + (t.feasible ? "" : "  (not feasible" + (t.failure.empty() ? std::string(")") : ": " + t.failure + ")")));
    line("");
    line(" Event      Body      Date (UTC)           Vinf in  Vinf out   Turn  Periapsis alt    Delta-v");
    line("                                              km/s      km/s    deg             km       km/s");
    for (const mga::Event& e : t.events) {
        // A departure has no incoming speed, an arrival no outgoing one, and only a flyby has a
        // turn angle. These flags decide which cells show a dash.
        const bool flyby = e.kind == mga::EventKind::Flyby;
        // A periapsis altitude means something for a flyby and for an arrival that ends in
        // capture; other events show a dash there.
        const bool periapsis = flyby || (e.kind == mga::EventKind::Arrival && p.arrival.kind == mga::Arrival::Kind::Capture);
        // Each dash is padded to the width of the number it replaces: ten spaces and "-" fill the
        // 11 columns of fixed(..., 11, 4). Change the two together or the columns no longer line
        // up.
        line(" " + pad(event_word(e.kind), 10) + " " + pad(e.name, 9) + " " + pad(mga::date_utc(e.mjd2000), 19) +
             (e.kind == mga::EventKind::Departure ? std::string(10, ' ') + "-" : fixed(e.vinf_in_mag, 11, 4)) +
             (e.kind == mga::EventKind::Arrival ? std::string(9, ' ') + "-" : fixed(e.vinf_out_mag, 10, 4)) +
             (flyby ? fixed(e.turn_angle * kDeg, 7, 2) : std::string(6, ' ') + "-") +
             (periapsis ? fixed(e.periapsis_altitude, 15, 1) : std::string(14, ' ') + "-") + fixed(e.dv, 11, 4) +
             (e.penalty > 0.0 ? "  penalty " + fixed(e.penalty, 0, 4) : ""));
    }
    line("");
    line(" Leg                  Time of flight  Revs  Manoeuvre date (UTC)   Delta-v");
    line("                                days                                 km/s");
    // Leg k joins event k to event k + 1, so the loop also stops while a next event still exists.
    // This keeps both name lookups in range if there are fewer events than the legs call for.
    for (std::size_t k = 0; k < t.legs.size() && k + 1 < t.events.size(); ++k) {
        const mga::Leg& l = t.legs[k];
        // Only a leg with a deep-space manoeuvre has a date and delta-v for it; a Lambert leg
        // shows dashes in both columns.
        const bool dsm = l.kind == mga::LegKind::Dsm;
        line(" " + pad(t.events[k].name + " - " + t.events[k + 1].name, 20) + fixed(l.tof_days, 16, 3) +
             fixed(l.revs, 6, 0) + "  " + pad(dsm ? mga::date_utc(l.dsm_mjd2000) : "-", 19) +
             (dsm ? fixed(l.dsm_dv, 10, 4) : std::string(9, ' ') + "-"));
    }
    line("");
    line(" Launch " + fixed(t.launch_dv, 0, 4) + " km/s, flybys " + fixed(t.flyby_dv, 0, 4) + " km/s, manoeuvres " +
         fixed(t.dsm_dv, 0, 4) + " km/s, arrival " + fixed(t.arrival_dv, 0, 4) + " km/s");
    // Years are Julian years of 365.25 days, so 730.5 days prints as 2.00 years. The two penalty
    // parts appear only when they are above zero.
    line(" Total delta-v " + fixed(t.total_dv, 0, 6) + " km/s, time of flight " + fixed(t.tof_days, 0, 3) + " days (" +
         fixed(t.tof_days / 365.25, 0, 2) + " years)" +
         (t.penalty > 0.0 ? ", periapsis penalties " + fixed(t.penalty, 0, 4) + " km/s" : "") +
         (t.constraint_violation > 0.0 ? ", constraint penalties " + fixed(t.constraint_violation, 0, 4) : ""));
    // The values are joined by commas without spaces, in the order of the decision vector.
    std::string v;
    for (double xi : x) v += (v.empty() ? "" : ",") + shortest(xi);
    line(" Decision vector: " + v);
    return out;
}

std::string optimiser_text(const mga::OptimiserResult& r) {
    // The returned text already ends in a newline, unlike the lines of report_text, which get
    // theirs from the lambda there.
    return " Optimiser: " + std::to_string(r.islands.size()) + " islands (pagmo), seed " + std::to_string(r.seed) + ", " +
           std::to_string(r.evaluations) + " evaluations in " + fixed(r.seconds, 0, 2) + " s, " +
           std::to_string(r.rounds) + " rounds, " + std::to_string(r.restarts) + " restarts; best found after " +
           fixed(r.best_seconds, 0, 2) + " s, " + std::to_string(r.best_evaluations) + " evaluations\n";
}

// One row per event, with the same 16 columns in each. Values that do not apply to an event are
// written as stored, not as the dashes of the printed table.
std::string events_csv(const mga::Trajectory& t) {
    std::string out =
        "event,body,name,date_utc,mjd2000,vinf_in_kms,vinf_out_kms,turn_angle_deg,periapsis_radius_km,"
        "periapsis_altitude_km,dv_kms,penalty_kms,leg_tof_days,leg_revolutions,dsm_date_utc,dsm_dv_kms\n";
    for (std::size_t k = 0; k < t.events.size(); ++k) {
        const mga::Event& e = t.events[k];
        out += std::string(event_word(e.kind)) + "," + std::to_string(e.body) + "," + e.name + "," + mga::date_utc(e.mjd2000) +
               "," + shortest(e.mjd2000) + "," + shortest(e.vinf_in_mag) + "," + shortest(e.vinf_out_mag) + "," +
               shortest(e.turn_angle * kDeg) + "," + shortest(e.periapsis_radius) + "," +
               shortest(e.periapsis_altitude) + "," + shortest(e.dv) + "," + shortest(e.penalty);
        // The leg that follows the event.
        if (k < t.legs.size()) {
            // Columns 13 to 16 describe the leg that leaves this event. A Lambert leg fills the
            // first two and leaves the manoeuvre's date and delta-v empty.
            const mga::Leg& l = t.legs[k];
            const bool dsm = l.kind == mga::LegKind::Dsm;
            out += "," + shortest(l.tof_days) + "," + std::to_string(l.revs) + "," +
                   (dsm ? mga::date_utc(l.dsm_mjd2000) : "") + "," + (dsm ? shortest(l.dsm_dv) : "");
        } else {
            // The last event has no following leg: four commas give the four empty fields that
            // bring its 12 values up to the header's 16.
            out += ",,,,";
        }
        out += "\n";
    }
    return out;
}

// A progress line on standard error, when it is a terminal.
class Progress {
public:
    // Descriptor 2 is standard error. When it goes to a file or a pipe, wanted() is false and
    // optimise passes no callback at all.
    Progress() : tty_(::isatty(2) == 1) {}
    bool wanted() const { return tty_; }
    void operator()(const mga::OptimiserProgress& p) {
        // The carriage return moves back to the start of the line, so each update overwrites the
        // one before without scrolling.
        std::string s = "\r best " + fixed(p.best, 0, 6) + "  " + std::to_string(p.evaluations) + " evaluations  " +
                        fixed(p.seconds, 0, 1) + " s";
        if (p.time_limit > 0.0) s += " of " + fixed(p.time_limit, 0, 0);
        // The trailing spaces wipe the end of a slightly longer earlier line.
        s += "  " + std::to_string(p.restarts) + " restarts   ";
        std::fputs(s.c_str(), stderr);
        std::fflush(stderr);
        // The destructor relies on this mark to know that there is a line to erase, and the
        // platform is told that the cursor stands in an unfinished line.
        drawn_ = true;
        platform::set_stderr_line_open(true);
    }
    ~Progress() {
        // Erasing runs on normal return and also while an exception unwinds to its handler, so a
        // later message starts on a clean line. If nothing was drawn, standard error is left
        // untouched.
        if (!drawn_) return;
        std::fputs(("\r" + std::string(79, ' ') + "\r").c_str(), stderr);
        std::fflush(stderr);
        platform::set_stderr_line_open(false);
    }

private:
    bool tty_;
    bool drawn_ = false;
};

// The plot's and the page's own conditions, before any work; returns
// plotly.js for a page.
std::string check_pictures(const MgaRequest& req) {
    // An unusable file name, a build without plotting or an unreadable plotly.js ends the run
    // here, before outputs are opened and before a long search is spent. With no page asked for,
    // the result is an empty string.
    if (!req.plot.empty()) {
        if (porkchop_plot_format(req.plot).empty())
            throw InputError("--plot '" + req.plot + "': the file name must end in .svg or .png");
        if (!porkchop_plot_available()) throw InputError(kNoPlplot);
        start_plotting();
    }
    return req.html.empty() ? std::string() : read_plotly_js();
}

// The plot and the page, opened before the work and written after it.
struct Pictures {
    // Each is empty when its option was not given, and the callers test for that before writing.
    std::optional<platform::OutputFile> plot, html;
    explicit Pictures(const MgaRequest& req) {
        if (!req.plot.empty()) plot.emplace(req.plot, "plot file");
        if (!req.html.empty()) html.emplace(req.html, "HTML file");
    }
    // Kept apart from writing so that the caller can finish every output first; an exception
    // during writing then leaves none of them committed.
    void commit() {
        if (plot) plot->commit();
        if (html) html->commit();
    }
};

std::string picture_title(const mga::Problem& p, const mga::Trajectory& t) {
    return p.name + ": " + mga::sequence_text(p) + ", " + std::string(mga::objective_word(p.objective)) + " " +
           fixed(t.objective, 0, 6) + " " + mga::objective_unit(p.objective) + (t.feasible ? "" : " (not feasible)");
}

mga::OptimiserResult optimise(const MgaRequest& req, const mga::Problem& problem) {
    mga::OptimiserSettings s;
    // seed_given tells an explicit --seed 0 from no seed at all, as both leave the value 0 in
    // seed.
    s.seed_given = req.seed.has_value();
    s.seed = req.seed.value_or(0);
    s.threads = req.threads;
    s.time_limit = req.time_limit;
    s.evaluations = req.evaluations;
    // Declared before the call and captured by reference, so it outlives every update and erases
    // its line when this function returns.
    Progress progress;
    if (!progress.wanted()) return mga::optimise(problem, s);
    return mga::optimise(problem, s, [&](const mga::OptimiserProgress& p) { progress(p); });
}

int run_atlas(const MgaRequest& req, const mga::Problem& problem) {
    mga::FlybyAtlasSettings s;
    s.launch = atlas_launch_axis(req, problem);
    s.arrival = atlas_arrival_axis(req);
    s.threads = req.threads;
    s.seed = req.seed.value_or(1);
    // The product is taken in 64 bits because two int counts could overflow an int. A grid of 2000
    // by 2000 is exactly the limit and passes; 2001 by 2000 is refused before any file is opened.
    const std::int64_t cells = static_cast<std::int64_t>(s.launch.count) * s.arrival.count;
    if (cells > 4'000'000) throw InputError("--atlas: " + std::to_string(cells) + " cells, more than 4000000");
    const std::string plotly = check_pictures(req);
    std::optional<platform::OutputFile> csv, json;
    if (!req.csv.empty()) csv.emplace(req.csv, "CSV file");
    if (!req.json.empty()) json.emplace(req.json, "JSON file");
    Pictures pictures(req);
    const mga::FlybyAtlas a = mga::flyby_atlas(problem, s);
    if (csv) csv->write(mga::flyby_atlas_csv(problem, a));
    // The problem name "sequence" is left out of the title, where the body sequence follows
    // anyway.
    const std::string title = "Flyby atlas " + (problem.name == "sequence" ? std::string() : problem.name + " ") +
                              mga::sequence_text(problem) + ": least " + mga::objective_word(problem.objective);
    // Built even when no JSON file was asked for, because the HTML page embeds the same summary.
    const std::string summary = flyby_atlas_summary_json(problem, a, title, ephemeris_record(problem));
    if (json) json->write(summary);
    const std::string subtitle = ephemeris_text(problem);
    if (pictures.plot) write_flyby_atlas_plot(pictures.plot->stream(), req.plot, problem, a, {title, subtitle});
    if (pictures.html)
        pictures.html->write(mga_html(flyby_atlas_page_json(problem, a, summary, title, subtitle), plotly, title));
    if (csv) csv->commit();
    if (json) json->commit();
    pictures.commit();
    // Standard output already carries a document, so text added here would corrupt it.
    if (req.csv == "-" || req.json == "-") return 0;
    // bi = -1 means that no feasible cell has been seen; bi and bj are set together.
    int feasible = 0, bi = -1, bj = -1;
    for (int i = 0; i < a.launch.count; ++i)
        for (int j = 0; j < a.arrival.count; ++j) {
            const mga::FlybyAtlasCell& c = a.cell(i, j);
            if (!c.feasible) continue;
            ++feasible;
            // The strict comparison keeps the first cell on a tie, meaning the lowest launch index
            // and then the lowest arrival index. Testing bi < 0 first keeps a.cell(-1, -1) from
            // being read.
            if (bi < 0 || c.objective < a.cell(bi, bj).objective) bi = i, bj = j;
        }
    std::string text = " Flyby atlas " + problem.name + ": " + mga::sequence_text(problem) + ", " +
                       std::to_string(a.launch.count) + " launch x " + std::to_string(a.arrival.count) +
                       " arrival dates, " + std::to_string(feasible) + " feasible cells, " +
                       std::to_string(a.evaluations) + " evaluations in " + fixed(a.seconds, 0, 2) + " s on " +
                       std::to_string(a.threads) + " threads\n";
    // With no feasible cell there is nothing to index, so the line is dropped and the count above
    // shows 0.
    if (bi >= 0)
        text += " Best cell: " + fixed(a.cell(bi, bj).objective, 0, 6) + " " + mga::objective_unit(problem.objective) +
                ", launch " + mga::date_utc(a.launch.at(bi)) + ", arrival " + mga::date_utc(a.arrival.at(bj)) + "\n";
    text += " " + ephemeris_text(problem) + "\n";
    if (!req.csv.empty()) text += " CSV table: " + req.csv + "\n";
    if (!req.json.empty()) text += " JSON summary: " + req.json + "\n";
    if (!req.plot.empty()) text += " Plot: " + req.plot + "\n";
    if (!req.html.empty()) text += " HTML page: " + req.html + "\n";
    std::fputs(text.c_str(), stdout);
    return 0;
}

int run(const std::vector<std::string>& args) {
    const MgaRequest req = parse_mga_args(args);
    if (req.help) {
        std::fputs(MGA_USAGE, stdout);
        return 0;
    }
    if (!req.json.empty() && !json_available())
        throw InputError("--json needs the JSON library: install nlohmann-json3-dev and rebuild");
    // The kernel is selected before the problem is built, and it is registered as an input before
    // any output is opened. The word gtop is neither a kernel nor a file, so it skips both calls.
    if (!req.ephemeris.empty() && req.ephemeris != "gtop") {
        select_ephemeris(req.ephemeris);
        platform::protect_input(req.ephemeris, "ephemeris kernel");
    }
    if (!req.problem_file.empty()) platform::protect_input(req.problem_file, "problem file");
    const mga::Problem problem = mga_problem(req);
    if (req.evaluate) check_decision_vector(problem, *req.evaluate, "--evaluate");
    if (req.atlas) return run_atlas(req, problem);
    // Only a search needs pagmo. A given decision vector gets past this test, and an atlas run has
    // already returned.
    if (!req.evaluate && !mga::optimiser_available())
        throw InputError("optimising needs pagmo: install libpagmo-dev (scripts/setup) and rebuild; --evaluate works without it");

    const std::string plotly = check_pictures(req);
    std::optional<platform::OutputFile> json, csv;
    if (!req.json.empty()) json.emplace(req.json, "JSON file");
    if (!req.csv.empty()) csv.emplace(req.csv, "CSV file");
    Pictures pictures(req);
    const bool stdout_taken = req.json == "-" || req.csv == "-";

    std::optional<mga::OptimiserResult> opt;
    std::vector<double> x;
    if (req.evaluate) {
        x = *req.evaluate;
    } else {
        opt = optimise(req, problem);
        x = opt->x;
    }
    // Both paths evaluate x afresh, so the report, files and pictures describe the same trajectory
    // whether x was given or found.
    const mga::Trajectory t = mga::evaluate_detailed(problem, x);
    mga::TrajectoryDocument doc;
    // The document holds plain pointers to problem, t and the optimiser's result, so these must
    // stay alive until trajectory_json has returned. A null optimiser stands for a run that only
    // evaluated.
    doc.problem = &problem;
    doc.x = x;
    doc.trajectory = &t;
    doc.optimiser = opt ? &*opt : nullptr;
    doc.ephemeris_json = ephemeris_record(problem);
    // Skipped when neither the JSON file nor the page needs it; the page embeds the very text the
    // JSON file gets.
    const std::string document = json || pictures.html ? mga::trajectory_json(doc) : std::string();
    if (json) json->write(document);
    if (csv) csv->write(events_csv(t));
    const std::string title = picture_title(problem, t), subtitle = ephemeris_text(problem);
    if (pictures.plot) write_trajectory_plot(pictures.plot->stream(), req.plot, problem, t, {title, subtitle});
    if (pictures.html)
        pictures.html->write(mga_html(mga_trajectory_page_json(problem, t, document, title, subtitle), plotly, title));
    // Commits start only after the last write above has succeeded, so a plot or page that throws
    // leaves the JSON and CSV uncommitted too.
    if (json) json->commit();
    if (csv) csv->commit();
    pictures.commit();
    if (!stdout_taken) {
        std::string text = report_text(problem, t, x);
        if (opt) text += optimiser_text(*opt);
        text += " " + ephemeris_text(problem) + "\n";
        if (!req.json.empty()) text += " JSON document: " + req.json + "\n";
        if (!req.csv.empty()) text += " CSV of the events: " + req.csv + "\n";
        if (!req.plot.empty()) text += " Plot: " + req.plot + "\n";
        if (!req.html.empty()) text += " HTML page: " + req.html + "\n";
        std::fputs(text.c_str(), stdout);
    }
    return 0;
}

int fail(const std::string& message, int status) { return command_failure("zelk mga", message, status); }

}  // namespace

int run_mga(const std::vector<std::string>& args) {
    // A std::runtime_error of its own is a plot's, which could not be made.
    return run_command({"zelk mga", "not enough memory", true}, [&] {
        const int status = run(args);
        // Output to a file or pipe is buffered, so a full disk may show up only at this flush.
        // Without it the command could return 0 for a report that was never stored.
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            return fail(std::string("cannot write the report on standard output: ") + std::strerror(errno), 1);
        return status;
    });
}

}  // namespace zelk
