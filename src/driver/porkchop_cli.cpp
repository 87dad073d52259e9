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
#include "report/inputs.hpp"
#include "report/json_report.hpp"
#include "driver/porkchop_args.hpp"
#include "porkchop/page.hpp"
#include "porkchop/summary_json.hpp"
#include "porkchop/output.hpp"
#include "orbits/frames.hpp"
#include "platform/console.hpp"
#include "platform/format.hpp"
#include "platform/output_file.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "search/optimiser.hpp"
#include "search/porkchop.hpp"
#include "search/transfer.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

// A number in fixed form (Fw.d) without its leading blanks.
std::string fixed(double v, int w, int d) { return std::string(trim_left(fmt::F(v, w, d))); }

// The first-guess date of the data file (month, day, year, h, m, s) as a
// Julian date.
double first_guess(const std::int32_t mdy[6], const std::string& file, const char* name) {
    const std::int32_t cal[6] = {mdy[2], mdy[0], mdy[1], mdy[3], mdy[4], mdy[5]};
    try {
        QuietErrors quiet;
        return cal_to_jd(cal);
    } catch (const Fatal&) {
        throw InputError(file + ": " + name + " is not a date the calendar can convert");
    }
}

DateAxis default_axis(double guess) {
    DateAxis a;
    a.first = guess - 60.0;
    a.step = 1.0;
    a.count = 121;
    return a;
}

void check_axis_dates(const DateAxis& a, const std::string& name) {
    const double last = a.at(a.count - 1);
    if (!(a.first >= PORKCHOP_JD_FIRST) || !(last <= PORKCHOP_JD_LAST))
        throw InputError("the " + name + " dates (" + shortest(a.first) + " to " + shortest(last) +
                         ") must lie in the years 0100 to 9999");
}

std::string body_name(int planet) {
    const std::string label = body_label(0, planet);
    return label.empty() ? "body " + std::to_string(planet) : label;
}

bool is_planet(int planet) { return planet >= 1 && planet <= 12 && body_exists(0, planet); }

// A progress bar on standard error, drawn only when standard error is a
// terminal and the scan has run for a second.
class Progress {
public:
    Progress() : start_(std::chrono::steady_clock::now()), tty_(::isatty(2) == 1) {}
    void operator()(std::int64_t done, std::int64_t total) {
        if (!tty_) return;
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (!drawn_ && (t < 1.0 || done >= total)) return;
        const int width = 40;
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

std::string cell_dates(double launch, double arrival) {
    return "launch " + iso_datetime(launch) + " (JD " + shortest(launch) + "), arrival " + iso_datetime(arrival) +
           " (JD " + shortest(arrival) + "), " + fixed(arrival - launch, 12, 1) + " days";
}

int fail(const std::string& message, int status) {
    platform::flush_all();
    std::fprintf(stderr, "zelk porkchop: %s\n", message.c_str());
    return status;
}

// A finished command whose summary could not be written on standard output
// ends with status 1.
int finish(int status) {
    platform::flush_all();
    if (const int err = platform::stdout_write_error())
        return fail(std::string("cannot write the summary on standard output: ") + std::strerror(err),
                    status == 0 ? 1 : status);
    return status;
}

// "1:2", the --layer form; a layer of the search's branch "1:*".
std::string layer_name(const AtlasLayer& l) {
    return std::to_string(l.revs) + ":" + (l.branch == SEARCH_BRANCH ? std::string("*") : std::to_string(l.branch));
}

std::string layer_list(const std::vector<AtlasLayer>& layers) {
    std::string out;
    for (const AtlasLayer& l : layers) out += (out.empty() ? "" : ", ") + layer_name(l);
    return out;
}

std::string layer_words(const AtlasLayer& l) {
    std::string out = std::to_string(l.revs) + (l.revs == 1 ? " revolution" : " revolutions");
    if (l.branch == SEARCH_BRANCH) return out + ", the branch NREV = " + std::to_string(l.revs) + " reaches";
    if (l.revs > 0) out += ", branch " + std::to_string(l.branch);
    return out;
}

std::string constraints_text(const AtlasConstraints& k) {
    std::string out;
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
    const std::int64_t k = static_cast<std::int64_t>(p.i) * a.arrival.count + p.j;
    const PorkchopCell& c = a.cell(p.layer, k);
    const AtlasLayer layer{a.layers[static_cast<std::size_t>(p.layer)].revs, a.branch(p.layer, k)};
    return fixed(c.launch_vinf * c.launch_vinf, 14, 3) + " km^2/s^2" +
           (with_layer ? " (layer " + layer_name(layer) + ")" : std::string()) + ": " +
           cell_dates(a.launch.at(p.i), a.arrival.at(p.j));
}

// The first cell whose arrival is after its launch, if any: the cells
// before it have no transfer by their dates alone.
std::optional<std::pair<std::int32_t, std::int32_t>> first_possible_cell(const PorkchopGrid& g) {
    for (std::int32_t j = 0; j < g.arrival.count; ++j)
        if (g.arrival.at(j) > g.launch.first) return std::make_pair(std::int32_t{0}, j);
    return std::nullopt;
}

int run(const std::vector<std::string>& args) {
    const PorkchopRequest req = parse_porkchop_args(args);
    if (req.help) {
        std::fputs(PORKCHOP_USAGE, stdout);
        return 0;
    }
    if (req.file.empty()) throw InputError("no data file given\n" + std::string(PORKCHOP_USAGE));

    if (!req.ephemeris.empty()) select_ephemeris(req.ephemeris);
    if (const std::string w = ephemeris_warning(); !w.empty())
        std::fprintf(stderr, "zelk porkchop: warning: %s\n", w.c_str());
    Inputs in = read_inputs_file(req.file);
    PorkchopGrid grid;
    grid.IP[0] = in.IP[0];
    grid.IP[1] = in.IP[1];
    grid.nrev = in.NREV;
    const double guess[2] = {first_guess(in.LDATE, req.file, "LDATE"), first_guess(in.ADATE, req.file, "ADATE")};
    grid.launch = req.launch ? axis_of(*req.launch) : default_axis(guess[0]);
    grid.arrival = req.arrival ? axis_of(*req.arrival) : default_axis(guess[1]);
    check_axis_dates(grid.launch, "launch");
    check_axis_dates(grid.arrival, "arrival");
    const std::int64_t cells = static_cast<std::int64_t>(grid.launch.count) * grid.arrival.count;
    if (cells > PORKCHOP_MAX_CELLS)
        throw InputError(std::to_string(grid.launch.count) + " x " + std::to_string(grid.arrival.count) + " = " +
                         std::to_string(cells) + " cells is more than the limit of " +
                         std::to_string(PORKCHOP_MAX_CELLS) + " (use larger steps or shorter ranges)");

    // The layers (checked against the data file's NREV) and the atlas's
    // outputs, before any work.
    const bool atlas = req.atlas();
    const bool reduced = atlas || !req.period.empty() || !req.json.empty();
    const std::vector<AtlasLayer> layers =
        req.revs > 0 ? atlas_layers(req.revs) : std::vector<AtlasLayer>{nrev_layer(in.NREV)};
    int plot_layer = -1;
    if (req.layer) {
        plot_layer = find_layer(layers, *req.layer);
        if (plot_layer < 0)
            throw InputError("--layer " + layer_name(*req.layer) + " is not computed: the layers of this scan are " +
                             layer_list(layers) +
                             (req.revs > 0 ? std::string()
                                           : " (the data file's NREV = " + std::to_string(in.NREV) +
                                                 "; --revs N computes 0:0 to N:2)"));
    }
    if (reduced && cells * static_cast<std::int64_t>(layers.size()) > ATLAS_MAX_ROWS)
        throw InputError(std::to_string(cells) + " cells x " + std::to_string(layers.size()) +
                         " layers is more than the limit of " + std::to_string(ATLAS_MAX_ROWS) +
                         " (use larger steps, shorter ranges or fewer --revs)");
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
    }
    std::string plotly;
    if (!req.html.empty()) {
        // An atlas's page holds every layer's cells.
        const std::int64_t page_cells = atlas ? cells * static_cast<std::int64_t>(layers.size()) : cells;
        if (page_cells > kPorkchopHtmlMaxCells)
            throw InputError("--html: " + std::to_string(cells) + " cells" +
                             (atlas ? " x " + std::to_string(layers.size()) + " layers" : std::string()) +
                             " is more than an HTML porkchop holds (" + std::to_string(kPorkchopHtmlMaxCells) +
                             (atlas ? "; use larger steps, shorter ranges or fewer --revs)"
                                    : "; use larger steps or shorter ranges)"));
        plotly = read_plotly_js();
    }
    if (req.optimise) {
        if (in.IOPT < 1 || in.IOPT > 3)
            throw InputError(req.file + ": --optimise needs IOPT 1, 2 or 3 in the data file (IOPT = " +
                             std::to_string(in.IOPT) + ")");
    }

    // The outputs are opened before the work, so a bad path costs nothing;
    // none may be a file the command reads or another of its outputs.
    platform::protect_input(req.file, "data file");
    if (!req.ephemeris.empty()) platform::protect_input(req.ephemeris, "ephemeris kernel");
    platform::protect_input(std::string(constants_file_name()), "constants file");
    const bool csv_to_stdout = req.csv == "-" || (req.csv.empty() && req.plot.empty() && req.html.empty() &&
                                                  req.period.empty() && req.json.empty());
    if (static_cast<int>(csv_to_stdout) + static_cast<int>(req.period == "-") + static_cast<int>(req.json == "-") > 1)
        throw InputError("only one of the CSV table, --period and --json can go to standard output ('-')");
    const bool stdout_taken = csv_to_stdout || req.period == "-" || req.json == "-";
    std::optional<platform::OutputFile> csv, plot, html, period_file, json_file;
    if (csv_to_stdout) csv.emplace("-", "CSV table");
    else if (!req.csv.empty()) csv.emplace(req.csv, "CSV file");
    if (!req.plot.empty()) plot.emplace(req.plot, "plot file");
    if (!req.html.empty()) html.emplace(req.html, "HTML file");
    if (!req.period.empty()) period_file.emplace(req.period, "launch period file");
    if (!req.json.empty()) json_file.emplace(req.json, "JSON file");

    // The tables must be complete before any worker reads them. A constants
    // file is echoed on the console unit: with the table on standard output
    // the console goes to standard error. A faulty file ends the command as
    // it ends a run (status 1, its message written).
    if (stdout_taken) platform::set_report_sink(platform::ReportSink::Stderr);
    PLCON();
    for (int end = 0; end < 2; ++end)
        if (!is_planet(grid.IP[end]))
            throw InputError(req.file + ": IP(" + std::to_string(end + 1) + ") = " + std::to_string(grid.IP[end]) +
                             " is not a planet (1 Mercury to 9 Pluto)");
    for (int end = 0; end < 2; ++end)
        require_ephemeris_planet(grid.IP[end], req.file, "IP(" + std::to_string(end + 1) + ")");

    std::optional<PorkchopMark> optimum;
    double optimum_c3 = 0.0;
    if (req.optimise) {
        double XF[2], v[6];
        C3MIN(v, XF, in.IP, guess, in.NREV, in.IOPT);  // a fatal error ends the command
        optimum = PorkchopMark{XF[0], XF[1]};
        // Magnitude squared, the magnitude taken as the report takes it.
        double b[3], sph[3];
        CTRANS(b, 11, v, 10);
        CTRANS(sph, 1, b, 11);
        optimum_c3 = sph[0] * sph[0];
    }

    // The table goes to its safe writer while the scan runs, in launch-date
    // order; the file replaces an old one only when the command succeeds.
    if (stdout_taken) platform::flush_all();
    Progress progress;
    auto on_progress = [&progress](std::int64_t done, std::int64_t total) { progress(done, total); };
    ByteSink table;
    if (csv)
        table = [&csv](std::string_view bytes) {
            csv->write(bytes);  // throws platform::OutputError, which the scan passes on
            return true;
        };
    PorkchopAtlas scan;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        if (!reduced) {
            PorkchopOptions opt;
            opt.threads = req.threads;
            opt.exact = req.exact;
            opt.progress = on_progress;
            opt.csv = table;
            opt.csv_needs_a_transfer = true;  // no table from a grid whose evaluations all fail
            opt.keep_cells = plot || html;    // only the plot and the page need the cells afterwards
            porkchop_scan(grid, opt);
        } else {
            scan.launch = grid.launch;
            scan.arrival = grid.arrival;
            scan.IP[0] = grid.IP[0];
            scan.IP[1] = grid.IP[1];
            scan.nrev = grid.nrev;
            scan.layers = layers;
            scan.constraints = req.constraints;
            if (req.ridge) scan.ridge_deg = *req.ridge;
            AtlasScanOptions opt;
            opt.threads = req.threads;
            opt.exact = req.exact;
            opt.progress = on_progress;
            opt.csv = table;
            opt.plain_csv = !atlas;  // --period or --json alone keep the table as it is
            opt.csv_needs_a_transfer = true;
            atlas_scan(scan, opt);
            grid.solved = scan.solved;
        }
    } catch (...) {
        progress.finish();
        throw;
    }
    progress.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    const std::string title = body_name(grid.IP[0]) + " to " + body_name(grid.IP[1]) +
                              (req.revs > 0     ? ", 0 to " + std::to_string(req.revs) + " revolutions"
                               : grid.nrev == 0 ? std::string()
                               : grid.nrev == 1 ? std::string(", 1 revolution")
                               : grid.nrev > 1  ? ", " + std::to_string(grid.nrev) + " revolutions"
                                                : ", NREV " + std::to_string(grid.nrev));

    // A grid that could hold transfers but holds none says that the
    // constants or the evaluation fail; an old table or plot stays, and no
    // table went to standard output.
    // With --revs the reason is that of the first cell's zero-revolution
    // transfer.
    const std::int32_t file_nrev = grid.nrev;
    if (req.revs > 0) grid.nrev = 0;
    const std::string why = porkchop_failure_reason(grid);
    grid.nrev = file_nrev;
    if (!why.empty()) return fail("no cell of the grid has a transfer (" + title + "): " + why, 1);

    // The reductions of an atlas, then the cells of a plain scan back into
    // the grid for its plot and page.
    AtlasSummary summary;
    LaunchPeriod period;
    std::string period_text, json_text;
    if (reduced) {
        summary = atlas_summary(scan, req.objective);
        period = launch_period(scan, req.objective);
        if (period_file) period_text = launch_period_csv(scan, period);
        if (json_file) {
            PorkchopSummaryInfo info;
            info.title = title;
            info.data_file = req.file;
            info.revs = req.revs;
            info.atlas = atlas;
            info.exact = req.exact;
            info.optimum = optimum ? &*optimum : nullptr;
            info.iopt = in.IOPT;
            info.optimum_c3 = optimum_c3;
            json_text = porkchop_summary_json(scan, summary, period, info);
        }
        // A plain scan's least-C3 cell (every transfer is feasible), and its
        // cells for the plain plot and page: nothing reads the atlas's after
        // this.
        if (!atlas && summary.least_c3.found()) {
            grid.best_i = summary.least_c3.i;
            grid.best_j = summary.least_c3.j;
            grid.best = scan.cell(0, static_cast<std::int64_t>(grid.best_i) * grid.arrival.count + grid.best_j);
        }
        if (!atlas && (plot || html)) grid.cells = std::move(scan.cells[0]);
    }

    // Every file is written before any replaces its old one (the table has
    // been written to its own during the scan).
    if (plot) {
        if (atlas) {
            AtlasPlot what;
            what.title = title;
            what.layer = plot_layer;
            what.objective = req.objective;
            what.optimum = optimum ? &*optimum : nullptr;
            write_atlas_plot(plot->stream(), req.plot, scan, what);
        } else {
            write_porkchop_plot(plot->stream(), req.plot, grid, title, optimum ? &*optimum : nullptr);
        }
    }
    if (html) {
        PorkchopPage page;
        page.title = title;
        page.optimum = optimum;
        page.iopt = in.IOPT;
        page.optimum_c3 = optimum_c3;
        page.exact = req.exact;
        if (atlas) {
            AtlasPage what;
            what.page = page;
            what.revs = req.revs;
            what.layer = plot_layer;
            html->write(porkchop_html(porkchop_atlas_json(scan, summary, period, what), plotly, title));
        } else {
            html->write(porkchop_html(porkchop_grid_json(grid, page), plotly, title));
        }
    }
    if (period_file) period_file->write(period_text);
    if (json_file) json_file->write(json_text);
    if (csv) csv->commit();
    if (plot) plot->commit();
    if (html) html->commit();
    if (period_file) period_file->commit();
    if (json_file) json_file->commit();

    if (grid.solved == 0)
        std::fprintf(
            stderr,
            "zelk porkchop: no cell of the grid has a transfer (%s): every arrival is at or before its launch\n",
            title.c_str());
    if (stdout_taken) return 0;
    say(" " + title + ": " + std::to_string(grid.launch.count) + " launch x " + std::to_string(grid.arrival.count) +
        " arrival dates, " +
        (atlas ? std::to_string(layers.size()) + (layers.size() == 1 ? " layer, " : " layers, ") : std::string()) +
        std::to_string(grid.solved) + " of " + std::to_string(cells) + " cells with a transfer, " +
        fixed(seconds, 12, 2) + " s");
    if (!atlas) {
        if (grid.best_i >= 0) {
            const PorkchopCell& c = grid.best;
            say(" Least launch C3 " + fixed(c.launch_vinf * c.launch_vinf, 14, 3) +
                " km^2/s^2: " + cell_dates(grid.launch.at(grid.best_i), grid.arrival.at(grid.best_j)));
        }
    } else {
        say(" Constraints: " + constraints_text(req.constraints));
        for (const AtlasLayerSummary& ls : summary.layers) {
            std::string line = " Layer " + layer_name(ls.layer) + " (" + layer_words(ls.layer) +
                               "): " + std::to_string(ls.solved) + " cells with a transfer, " +
                               std::to_string(ls.feasible) + " feasible";
            line += ls.least_c3.found() ? ", least launch C3 " + pick_text(scan, ls.least_c3, false) : "";
            say(line);
        }
        if (summary.least_c3.found()) say(" Least feasible launch C3 " + pick_text(scan, summary.least_c3, true));
        else say(" No cell is feasible");
        if (req.objective != AtlasObjective::Launch && summary.best.found()) {
            const AtlasPick& b = summary.best;
            const PorkchopCell& c = scan.cell(b.layer, static_cast<std::int64_t>(b.i) * scan.arrival.count + b.j);
            say(" Best feasible cell by " + std::string(objective_words(req.objective)) + ", " +
                fixed(objective_value(c, req.objective), 14, 4) + " km/s, launch C3 " + pick_text(scan, b, true));
        }
    }
    if (optimum)
        say(" Date search optimum (IOPT " + std::to_string(in.IOPT) + "), launch C3 " + fixed(optimum_c3, 14, 3) +
            " km^2/s^2: " + cell_dates(optimum->launch, optimum->arrival));
    if (reduced) {
        if (period.first < 0) {
            say(" Launch period (" + std::string(objective_words(req.objective)) +
                "): no launch date has a feasible cell");
        } else {
            say(" Launch period (" + std::string(objective_words(req.objective)) + "): first feasible launch " +
                iso_datetime(grid.launch.at(period.first)) + ", last " + iso_datetime(grid.launch.at(period.last)));
            say(" Longest run of feasible launch dates: " + iso_datetime(grid.launch.at(period.run_first)) + " to " +
                iso_datetime(grid.launch.at(period.run_last)) + ", " + std::to_string(period.run_dates()) +
                " launch dates, " + shortest(period.run_days) + " days, largest launch C3 " +
                fixed(period.run_max_c3, 14, 3) + " km^2/s^2");
        }
    }
    say(" " + ephemeris_line());
    if (!req.csv.empty()) say(" CSV table: " + req.csv);
    if (!req.plot.empty()) say(" Plot: " + req.plot);
    if (!req.html.empty()) say(" HTML page: " + req.html);
    if (!req.period.empty()) say(" Launch period table: " + req.period);
    if (!req.json.empty()) say(" JSON summary: " + req.json);
    platform::flush_all();
    return 0;
}

}  // namespace

std::string porkchop_failure_reason(const PorkchopGrid& g) {
    const auto first = first_possible_cell(g);
    if (g.solved > 0 || !first) return {};
    const auto [i, j] = *first;
    const double X[2] = {g.launch.at(i), g.arrival.at(j)};
    const std::int32_t IP[2] = {g.IP[0], g.IP[1]};
    std::string why = "its numbers are not finite";
    try {
        QuietErrors quiet;
        double V[6];
        std::int32_t type = 1;
        SPARC(V, X, IP, g.nrev, type);
        SPCTYP(type);
        if (type != 1) SPARC(V, X, IP, g.nrev, type);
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

int run_porkchop(const std::vector<std::string>& args) {
    try {
        return finish(run(args));
    } catch (const InputError& e) {
        return fail(e.what(), 2);
    } catch (const Fatal&) {
        platform::flush_all();
        return 1;  // ERROUT has written the message
    } catch (const platform::OutputError& e) {
        return fail(e.what(), e.status());
    } catch (const std::runtime_error& e) {  // the plot could not be made
        return fail(e.what(), 1);
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for the grid", 1);
    } catch (const std::exception& e) {
        return fail(std::string("internal error: ") + e.what(), 1);
    }
}

}  // namespace zelk
