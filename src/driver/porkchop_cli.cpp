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

#include "bodies/constants.hpp"
#include "bodies/constants_file.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "diag/errout.hpp"
#include "driver/inputs.hpp"
#include "driver/porkchop_args.hpp"
#include "driver/porkchop_html.hpp"
#include "driver/porkchop_output.hpp"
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

DateAxis axis_of(const PorkchopRange& r) {
    DateAxis a;
    a.first = r.start;
    a.step = r.step;
    a.count = r.count;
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
        if (cells > kPorkchopHtmlMaxCells)
            throw InputError("--html: " + std::to_string(cells) + " cells is more than an HTML porkchop holds (" +
                             std::to_string(kPorkchopHtmlMaxCells) + "; use larger steps or shorter ranges)");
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
    const bool csv_to_stdout = req.csv == "-" || (req.csv.empty() && req.plot.empty() && req.html.empty());
    std::optional<platform::OutputFile> csv, plot, html;
    if (csv_to_stdout) csv.emplace("-", "CSV table");
    else if (!req.csv.empty()) csv.emplace(req.csv, "CSV file");
    if (!req.plot.empty()) plot.emplace(req.plot, "plot file");
    if (!req.html.empty()) html.emplace(req.html, "HTML file");

    // The tables must be complete before any worker reads them. A constants
    // file is echoed on the console unit: with the table on standard output
    // the console goes to standard error. A faulty file ends the command as
    // it ends a run (status 1, its message written).
    if (csv_to_stdout) platform::set_report_sink(platform::ReportSink::Stderr);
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
    if (csv_to_stdout) platform::flush_all();
    Progress progress;
    PorkchopOptions opt;
    opt.threads = req.threads;
    opt.exact = req.exact;
    opt.progress = [&progress](std::int64_t done, std::int64_t total) { progress(done, total); };
    if (csv) {
        opt.csv = [&csv](std::string_view bytes) {
            csv->write(bytes);  // throws platform::OutputError, which the scan passes on
            return true;
        };
        opt.csv_needs_a_transfer = true;  // no table from a grid whose evaluations all fail
    }
    opt.keep_cells = plot || html;  // only the plot and the page need the cells afterwards
    const auto t0 = std::chrono::steady_clock::now();
    try {
        porkchop_scan(grid, opt);
    } catch (...) {
        progress.finish();
        throw;
    }
    progress.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    const std::string title = body_name(grid.IP[0]) + " to " + body_name(grid.IP[1]) +
                              (grid.nrev == 0   ? std::string()
                               : grid.nrev == 1 ? std::string(", 1 revolution")
                               : grid.nrev > 1  ? ", " + std::to_string(grid.nrev) + " revolutions"
                                                : ", NREV " + std::to_string(grid.nrev));

    // A grid that could hold transfers but holds none says that the
    // constants or the evaluation fail; an old table or plot stays, and no
    // table went to standard output.
    if (const std::string why = porkchop_failure_reason(grid); !why.empty())
        return fail("no cell of the grid has a transfer (" + title + "): " + why, 1);

    // Every file is written before any replaces its old one (the table has
    // been written to its own during the scan).
    if (plot) write_porkchop_plot(plot->stream(), req.plot, grid, title, optimum ? &*optimum : nullptr);
    if (html) {
        PorkchopPage page;
        page.title = title;
        page.optimum = optimum;
        page.iopt = in.IOPT;
        page.optimum_c3 = optimum_c3;
        page.exact = req.exact;
        html->write(porkchop_html(porkchop_grid_json(grid, page), plotly, title));
    }
    if (csv) csv->commit();
    if (plot) plot->commit();
    if (html) html->commit();

    if (grid.solved == 0)
        std::fprintf(
            stderr,
            "zelk porkchop: no cell of the grid has a transfer (%s): every arrival is at or before its launch\n",
            title.c_str());
    if (!csv_to_stdout) {
        say(" " + title + ": " + std::to_string(grid.launch.count) + " launch x " + std::to_string(grid.arrival.count) +
            " arrival dates, " + std::to_string(grid.solved) + " of " + std::to_string(cells) +
            " cells with a transfer, " + fixed(seconds, 12, 2) + " s");
        if (grid.best_i >= 0) {
            const PorkchopCell& c = grid.best;
            say(" Least launch C3 " + fixed(c.launch_vinf * c.launch_vinf, 14, 3) +
                " km^2/s^2: " + cell_dates(grid.launch.at(grid.best_i), grid.arrival.at(grid.best_j)));
        }
        if (optimum)
            say(" Date search optimum (IOPT " + std::to_string(in.IOPT) + "), launch C3 " + fixed(optimum_c3, 14, 3) +
                " km^2/s^2: " + cell_dates(optimum->launch, optimum->arrival));
        say(" " + ephemeris_line());
        if (!req.csv.empty()) say(" CSV table: " + req.csv);
        if (!req.plot.empty()) say(" Plot: " + req.plot);
        if (!req.html.empty()) say(" HTML page: " + req.html);
        platform::flush_all();
    }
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
