#include "driver/porkchop_cli.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bodies/constants.hpp"
#include "bodies/constants_file.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "diag/errout.hpp"
#include "driver/command_status.hpp"
#include "driver/porkchop_args.hpp"
#include "platform/console.hpp"
#include "platform/format.hpp"
#include "platform/output_file.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "porkchop/output.hpp"
#include "porkchop/page.hpp"
#include "porkchop/plot/scan_plot.hpp"
#include "porkchop/scan_run.hpp"
#include "porkchop/writers.hpp"
#include "report/inputs.hpp"
#include "report/json_report.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

// A number in fixed form (Fw.d) without its leading blanks.
std::string fixed(double v, int w, int d) { return std::string(trim_left(fmt::F(v, w, d))); }

// The first-guess date of the data file (month, day, year, h, m, s) as a
// Julian date.
double first_guess(const std::int32_t mdy[6], const std::string& file, const char* name) {
    // The file's order of month, day, year becomes year, month, day: {6, 5, 2005, 0, 0, 0} turns
    // into {2005, 6, 5, 0, 0, 0}.
    const std::int32_t cal[6] = {mdy[2], mdy[0], mdy[1], mdy[3], mdy[4], mdy[5]};
    try {
        QuietErrors quiet;
        return cal_to_jd(cal);
    } catch (const Fatal&) {
        // Turning Fatal into InputError names the file and the entry, and makes the command end
        // with status 2 instead of 1.
        throw InputError(file + ": " + name + " is not a date the calendar can convert");
    }
}

// A progress bar on standard error, drawn only when standard error is a
// terminal and the scan has run for a second.
class Progress {
public:
    // The clock starts at construction, so the object is created just before the scan.
    Progress() : start_(std::chrono::steady_clock::now()), tty_(::isatty(2) == 1) {}
    void operator()(std::int64_t done, std::int64_t total) {
        if (!tty_) return;
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // A scan that ends before a bar was ever drawn draws none. Once one is on the screen,
        // later calls go on updating it, the last one included.
        if (!drawn_ && (t < 1.0 || done >= total)) return;
        const int width = 40;
        // The product is formed in 64 bits, so it does not overflow for large grids. With 50 of
        // 200 cells, 40 * 50 / 200 gives 10 '#' and 30 dots, shown as 25.0%. A total of 0 counts
        // as full and avoids a division by zero.
        const int filled = total > 0 ? static_cast<int>(width * done / total) : width;
        std::string bar =
            "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
            std::string(static_cast<std::size_t>(width - filled), '.') + "] " +
            fixed(total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0, 5, 1) + "% of " +
            std::to_string(total) + " cells";
        std::fputs(bar.c_str(), stderr);
        std::fflush(stderr);
        drawn_ = true;
        platform::set_stderr_line_open(true);  // an interrupt ends the line
    }
    // Blanks the bar and returns to the start of the line, so that the next message begins on a
    // clean line. It does nothing if no bar is showing, so a second call has no effect. The bar
    // takes at most 59 characters plus the digits of the total, which the 72 blanks cover.
    void finish() {
        if (!drawn_) return;
        std::fputs(("\r" + std::string(72, ' ') + "\r").c_str(), stderr);
        std::fflush(stderr);
        drawn_ = false;
        platform::set_stderr_line_open(false);
    }

private:
    std::chrono::steady_clock::time_point start_;
    bool tty_;
    bool drawn_ = false;
};

void say(const std::string& line) { platform::write_record(6, line); }

// Both dates are Julian dates, so their difference is the time of flight in days.
std::string cell_dates(double launch, double arrival) {
    return "launch " + iso_datetime(launch) + " (JD " + shortest(launch) + "), arrival " + iso_datetime(arrival) +
           " (JD " + shortest(arrival) + "), " + fixed(arrival - launch, 12, 1) + " days";
}

int fail(const std::string& message, int status) { return command_failure("zelk porkchop", message, status); }

// A finished command whose summary could not be written on standard output
// ends with status 1.
int finish(int status) {
    platform::flush_all();
    // Flushing comes first because a write error may show only then. A status that is already
    // nonzero is kept; 0 becomes 1.
    if (const int err = platform::stdout_write_error())
        return fail(std::string("cannot write the summary on standard output: ") + std::strerror(err),
                    status == 0 ? 1 : status);
    return status;
}

// Layer 1:2 reads "1 revolution, branch 2" and layer 0:0 "0 revolutions", since without
// revolutions there is no branch to choose.
std::string layer_words(const AtlasLayer& l) {
    std::string out = std::to_string(l.revs) + (l.revs == 1 ? " revolution" : " revolutions");
    if (l.branch == SEARCH_BRANCH) return out + ", the branch NREV = " + std::to_string(l.revs) + " reaches";
    if (l.revs > 0) out += ", branch " + std::to_string(l.branch);
    return out;
}

std::string constraints_text(const AtlasConstraints& k) {
    std::string out;
    // Puts a comma before each part but the first; if none is added, the text is "none".
    auto add = [&out](const std::string& s) { out += (out.empty() ? "" : ", ") + s; };
    if (k.max_c3) add("launch C3 at most " + shortest(*k.max_c3) + " km^2/s^2");
    if (k.dla)
        add("launch declination (Earth equator of J2000) " + shortest(k.dla->min) + " to " + shortest(k.dla->max) +
            " deg");
    if (k.max_arrival_vinf) add("arrival V-infinity at most " + shortest(*k.max_arrival_vinf) + " km/s");
    if (k.tof) add("time of flight " + shortest(k.tof->min) + " to " + shortest(k.tof->max) + " days");
    return out.empty() ? "none" : out;
}

// "7.671 km^2/s^2 (layer 0:0): launch ..., arrival ..., 158.2 days".
std::string pick_text(const PorkchopAtlas& a, const AtlasPick& p, bool with_layer) {
    // p.layer is an index into a.layers, not a number of revolutions. The branch is asked of the
    // atlas for this very cell, so the name can differ from the layer's own entry.
    const std::int64_t k = static_cast<std::int64_t>(p.i) * a.arrival.count + p.j;
    const PorkchopCell& c = a.cell(p.layer, k);
    const AtlasLayer layer{a.layers[static_cast<std::size_t>(p.layer)].revs, a.branch(p.layer, k)};
    return fixed(c.launch_vinf * c.launch_vinf, 14, 3) + " km^2/s^2" +
           (with_layer ? " (layer " + layer_name(layer) + ")" : std::string()) + ": " +
           cell_dates(a.launch.at(p.i), a.arrival.at(p.j));
}

// The request's options that every scan takes.
void options_into(const PorkchopRequest& req, ScanSpec& plan) {
    plan.threads = req.threads;
    plan.exact = req.exact;
    plan.optimise = req.optimise;
    plan.revs = req.revs;
    plan.constraints = req.constraints;
    plan.ridge = req.ridge;
    plan.layer = req.layer;
    plan.fill = req.fill;
    plan.objective = req.objective;
    plan.reduce = !req.period.empty() || !req.json.empty();
}

// The scan the command asks for: the request's options and the data
// file's bodies, NREV, IOPT (unless --optimise names the objective) and
// first guess.
ScanSpec scan_spec_of(const PorkchopRequest& req, const Inputs& in) {
    ScanSpec plan;
    plan.source = req.file;
    plan.IP[0] = in.IP[0];
    plan.IP[1] = in.IP[1];
    plan.nrev = in.NREV;
    plan.iopt = req.optimise_by ? static_cast<std::int32_t>(*req.optimise_by) + 1 : in.IOPT;
    plan.guess[0] = first_guess(in.LDATE, req.file, "LDATE");
    plan.guess[1] = first_guess(in.ADATE, req.file, "ADATE");
    plan.launch = req.launch ? axis_of(*req.launch) : default_axis(plan.guess[0]);
    plan.arrival = req.arrival ? axis_of(*req.arrival) : default_axis(plan.guess[1]);
    options_into(req, plan);
    return plan;
}

// The scan of --from and --to: the options alone. The bodies are named
// later (bodies_into), once the console has its sink, since a name may be a
// constants file's.
ScanSpec scan_spec_of(const PorkchopRequest& req) {
    ScanSpec plan;
    plan.nrev = req.nrev.value_or(0);
    const AtlasObjective by = req.optimise_by.value_or(req.objective);
    plan.iopt = static_cast<std::int32_t>(by) + 1;  // launch 1, arrival 2, total 3
    plan.launch = axis_of(*req.launch);
    plan.arrival = axis_of(*req.arrival);
    options_into(req, plan);
    return plan;
}

void bodies_into(const PorkchopRequest& req, ScanSpec& plan) {
    if (!req.file.empty()) return;
    plan.IP[0] = porkchop_body(req.from, "--from");
    plan.IP[1] = porkchop_body(req.to, "--to");
    const std::string* word[2] = {&req.from, &req.to};
    for (int end = 0; end < 2; ++end)
        if (!body_exists(0, plan.IP[end]))
            throw InputError(std::string(end == 0 ? "--from '" : "--to '") + *word[end] + "': body " +
                             std::to_string(plan.IP[end]) +
                             " is not in the table (slots 10 to 12 are a constants file's)");
}

// The outputs' own conditions, before any work; returns plotly.js for a page.
std::string check_outputs(const PorkchopRequest& req, const ScanSpec& plan) {
    if (!req.json.empty() && !json_available())
        throw InputError("--json needs the JSON library: install nlohmann-json3-dev and build again");
    if (!req.plot.empty()) {
        if (porkchop_plot_format(req.plot).empty())
            throw InputError("--plot '" + req.plot + "': the file name must end in .svg or .png");
        if (!porkchop_plot_available())
            throw InputError(
                "this zelk was built without PLplot, so it cannot draw plots; install "
                "libplplot-dev and plplot-driver-cairo (apt-get install libplplot-dev "
                "plplot-driver-cairo) and build again");
        start_plotting();  // a $TMPDIR with no room for PLplot fails here, before the scan
    }
    if (req.html.empty()) return {};
    // An atlas's page holds every layer's cells.
    const bool atlas = plan.atlas();
    const std::size_t layers = plan.layers().size();
    if (page_cells(plan) > kPorkchopHtmlMaxCells)
        throw InputError(
            "--html: " + std::to_string(plan.cells()) + " cells" +
            (atlas ? " x " + std::to_string(layers) + " layers" : std::string()) +
            " is more than an HTML porkchop holds (" + std::to_string(kPorkchopHtmlMaxCells) +
            (atlas ? "; use larger steps, shorter ranges or fewer --revs)" : "; use larger steps or shorter ranges)"));
    return read_plotly_js();
}

// The command's files, opened before the work so that a bad path costs
// nothing; none may be a file the command reads or another of its outputs.
struct Outputs {
    std::optional<platform::OutputFile> csv, plot, html, period, json;
    bool stdout_taken = false;  // the table, the period or the summary goes to standard output
};

void open_outputs(const PorkchopRequest& req, Outputs& out) {
    platform::protect_input(req.file, "data file");
    if (!req.ephemeris.empty()) platform::protect_input(req.ephemeris, "ephemeris kernel");
    platform::protect_input(std::string(constants_file_name()), "constants file");
    const bool csv_to_stdout = req.csv == "-" || (req.csv.empty() && req.plot.empty() && req.html.empty() &&
                                                  req.period.empty() && req.json.empty());
    if (static_cast<int>(csv_to_stdout) + static_cast<int>(req.period == "-") + static_cast<int>(req.json == "-") > 1)
        throw InputError("only one of the CSV table, --period and --json can go to standard output ('-')");
    out.stdout_taken = csv_to_stdout || req.period == "-" || req.json == "-";
    if (!out.stdout_taken) platform::protect_standard_output("summary");
    if (csv_to_stdout) out.csv.emplace("-", "CSV table");
    else if (!req.csv.empty()) out.csv.emplace(req.csv, "CSV file");
    if (!req.plot.empty()) out.plot.emplace(req.plot, "plot file");
    if (!req.html.empty()) out.html.emplace(req.html, "HTML file");
    if (!req.period.empty()) out.period.emplace(req.period, "launch period file");
    if (!req.json.empty()) out.json.emplace(req.json, "JSON file");
}

// The scan, its table going to its safe writer while the workers run, in
// launch-date order; the file replaces an old one only when the command
// succeeds.
PorkchopResult run_scan_to(const ScanSpec& plan, Outputs& out) {
    Progress progress;
    ScanStreams streams;
    streams.progress = [&progress](std::int64_t done, std::int64_t total) { progress(done, total); };
    if (out.csv)
        streams.csv = [&out](std::string_view bytes) {
            out.csv->write(bytes);  // throws platform::OutputError, which the scan passes on
            return true;
        };
    streams.keep_cells = out.plot || out.html;  // only the plot and the page need the cells afterwards
    if (out.stdout_taken) streams.before_scan = [] { platform::flush_all(); };
    try {
        PorkchopResult r = in_words([&] { return scan_porkchop(plan, streams); });
        progress.finish();
        return r;
    } catch (...) {
        progress.finish();
        throw;
    }
}

// Every file is written before any replaces its old one (the table has been
// written to its own during the scan).
void write_outputs(const PorkchopRequest& req, const ScanSpec& plan, const PorkchopResult& r, const std::string& plotly,
                   Outputs& out) {
    if (out.plot) write_plot(out.plot->stream(), req.plot, plan, r);
    if (out.html)
        write_page_html(
            [&out](std::string_view bytes) {
                out.html->write(bytes);  // throws platform::OutputError
                return true;
            },
            plan, r, plotly);
    if (out.period) out.period->write(period_csv(r));
    if (out.json) out.json->write(summary_json(plan, r));
    if (out.csv) out.csv->commit();
    if (out.plot) out.plot->commit();
    if (out.html) out.html->commit();
    if (out.period) out.period->commit();
    if (out.json) out.json->commit();
}

void say_atlas(const ScanSpec& plan, const PorkchopResult& r) {
    const PorkchopAtlas& scan = r.scan;
    say(" Constraints: " + constraints_text(plan.constraints));
    for (const AtlasLayerSummary& ls : r.summary.layers) {
        std::string line = " Layer " + layer_name(ls.layer) + " (" + layer_words(ls.layer) +
                           "): " + std::to_string(ls.solved) + " cells with a transfer, " +
                           std::to_string(ls.feasible) + " feasible";
        line += ls.least_c3.found() ? ", least launch C3 " + pick_text(scan, ls.least_c3, false) : "";
        say(line);
    }
    if (r.summary.least_c3.found()) say(" Least feasible launch C3 " + pick_text(scan, r.summary.least_c3, true));
    else say(" No cell is feasible");
    if (plan.objective != AtlasObjective::Launch && r.summary.best.found()) {
        const AtlasPick& b = r.summary.best;
        const PorkchopCell& c = scan.cell(b.layer, static_cast<std::int64_t>(b.i) * scan.arrival.count + b.j);
        say(" Best feasible cell by " + std::string(objective_words(plan.objective)) + ", " +
            fixed(objective_value(c, plan.objective), 14, 4) + " km/s, launch C3 " + pick_text(scan, b, true));
    }
}

void say_period(const ScanSpec& plan, const LaunchPeriod& period) {
    const std::string by = " Launch period (" + std::string(objective_words(plan.objective)) + "): ";
    if (period.first < 0) {
        say(by + "no launch date has a feasible cell");
        return;
    }
    const DateAxis& launch = plan.launch;
    say(by + "first feasible launch " + iso_datetime(launch.at(period.first)) + ", last " +
        iso_datetime(launch.at(period.last)));
    say(" Longest run of feasible launch dates: " + iso_datetime(launch.at(period.run_first)) + " to " +
        iso_datetime(launch.at(period.run_last)) + ", " + std::to_string(period.run_dates()) + " launch dates, " +
        shortest(period.run_days) + " days, largest launch C3 " + fixed(period.run_max_c3, 14, 3) + " km^2/s^2");
}

// What the command warns of on standard error: a constrained launch period
// the grid may cut short, a date search without a feasible answer.
std::vector<std::string> warnings(const ScanSpec& plan, const PorkchopResult& r) {
    std::vector<std::string> out;
    if (plan.optimise && !r.search)
        out.push_back("no cell of the grid has a transfer, so the date search has no start and no optimum");
    else if (plan.optimise && !r.search->feasible)
        out.push_back("no cell of the grid meets the constraints (" + constraints_text(plan.constraints) +
                      "); the date search optimum does not meet them either");
    // Without a constraint every launch date of the grid is feasible, and the
    // period is the grid by definition: nothing to warn of.
    if (!plan.reduced() || !plan.constraints.any() || r.period.first < 0) return out;
    const DateAxis& l = plan.launch;
    const DateAxis& a = plan.arrival;
    const std::string first_launch = iso_datetime(l.first).substr(0, 10);
    const std::string last_launch = iso_datetime(l.at(l.count - 1)).substr(0, 10);
    if (r.period.by_launch.front().found())
        out.push_back("the launch period runs from the grid's first launch date " + first_launch +
                      "; widen --launch to see where it begins");
    if (r.period.by_launch.back().found())
        out.push_back("the launch period runs to the grid's last launch date " + last_launch +
                      "; widen --launch to see where it ends");
    bool low = false, high = false;
    for (const AtlasPick& p : r.period.by_launch) {
        low = low || (p.found() && p.j == 0);
        high = high || (p.found() && p.j == a.count - 1);
    }
    if (low)
        out.push_back("best cells of the launch period sit on the grid's first arrival date " +
                      iso_datetime(a.first).substr(0, 10) + "; widen --arrival to see beyond it");
    if (high)
        out.push_back("best cells of the launch period sit on the grid's last arrival date " +
                      iso_datetime(a.at(a.count - 1)).substr(0, 10) + "; widen --arrival to see beyond it");
    return out;
}

// The summary on the console unit.
void say_summary(const PorkchopRequest& req, const ScanSpec& plan, const PorkchopResult& r) {
    const std::size_t layers = r.scan.layers.size();
    say(" " + r.title + ": " + std::to_string(plan.launch.count) + " launch x " + std::to_string(plan.arrival.count) +
        " arrival dates, " +
        (r.atlas ? std::to_string(layers) + (layers == 1 ? " layer, " : " layers, ") : std::string()) +
        std::to_string(r.scan.solved) + " of " + std::to_string(plan.cells()) + " cells with a transfer, " +
        fixed(r.seconds, 12, 2) + " s");
    if (r.atlas) {
        say_atlas(plan, r);
    } else if (r.scan.best_i >= 0) {
        const PorkchopCell& c = r.scan.best;
        say(" Least launch C3 " + fixed(c.launch_vinf * c.launch_vinf, 14, 3) +
            " km^2/s^2: " + cell_dates(plan.launch.at(r.scan.best_i), plan.arrival.at(r.scan.best_j)));
    }
    if (r.search) {
        const DateSearchOptimum& o = *r.search;
        say(" Date search optimum (IOPT " + std::to_string(plan.iopt) + ")" + (o.feasible ? "" : " (infeasible)") +
            ", launch C3 " + fixed(r.optimum_c3, 14, 3) + " km^2/s^2: " + cell_dates(o.launch, o.arrival) + "; layer " +
            layer_name(o.layer) + ", launch declination (J2000) " + fixed(o.cell.dla_j2000, 14, 3) +
            " deg, arrival V-infinity " + fixed(o.cell.arrival_vinf, 14, 4) + " km/s" +
            (o.grid_cell ? ", the grid's cell" : ""));
    }
    if (plan.reduced()) say_period(plan, r.period);
    say(" " + ephemeris_line());
    if (!req.csv.empty()) say(" CSV table: " + req.csv);
    if (!req.plot.empty()) say(" Plot: " + req.plot);
    if (!req.html.empty()) say(" HTML page: " + req.html);
    if (!req.period.empty()) say(" Launch period table: " + req.period);
    if (!req.json.empty()) say(" JSON summary: " + req.json);
    platform::flush_all();
}

int run(const std::vector<std::string>& args) {
    const PorkchopRequest req = parse_porkchop_args(args);
    if (req.help) {
        std::fputs(PORKCHOP_USAGE, stdout);
        return 0;
    }
    if (req.file.empty() && req.from.empty())
        throw InputError("no data file given (or --from and --to)\n" + std::string(PORKCHOP_USAGE));
    if (!req.ephemeris.empty()) select_ephemeris(req.ephemeris);
    if (const std::string w = ephemeris_warning(); !w.empty())
        std::fprintf(stderr, "zelk porkchop: warning: %s\n", w.c_str());
    ScanSpec plan = req.file.empty() ? scan_spec_of(req) : scan_spec_of(req, read_inputs_file(req.file));
    in_words([&] { validate(plan); });
    const std::string plotly = check_outputs(req, plan);
    Outputs out;
    open_outputs(req, out);
    // A constants file is echoed on the console unit: with the table on
    // standard output the console goes to standard error.
    if (out.stdout_taken) platform::set_report_sink(platform::ReportSink::Stderr);
    bodies_into(req, plan);
    const PorkchopResult r = run_scan_to(plan, out);
    // A grid that could hold transfers but holds none says that the
    // constants or the evaluation fail; an old table or plot stays, and no
    // table went to standard output.
    if (!r.failure.empty()) return fail("no cell of the grid has a transfer (" + r.title + "): " + r.failure, 1);
    write_outputs(req, plan, r, plotly, out);
    if (r.scan.solved == 0)
        std::fprintf(
            stderr,
            "zelk porkchop: no cell of the grid has a transfer (%s): every arrival is at or before its launch\n",
            r.title.c_str());
    if (!out.stdout_taken) say_summary(req, plan, r);
    for (const std::string& w : warnings(plan, r)) std::fprintf(stderr, "zelk porkchop: warning: %s\n", w.c_str());
    return 0;
}

}  // namespace

int run_porkchop(const std::vector<std::string>& args) {
    // A std::runtime_error of its own is the plot's, which could not be made.
    return run_command({"zelk porkchop", "not enough memory for the grid", true}, [&] { return finish(run(args)); });
}

}  // namespace zelk
