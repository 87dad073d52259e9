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
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "bodies/constants.hpp"
#include "bodies/constants_file.hpp"
#include "diag/errout.hpp"
#include "driver/inputs.hpp"
#include "driver/porkchop_output.hpp"
#include "orbits/frames.hpp"
#include "platform/console.hpp"
#include "platform/format.hpp"
#include "search/optimiser.hpp"
#include "search/porkchop.hpp"
#include "time/calendar.hpp"

namespace zelk {
namespace {

constexpr const char* USAGE =
    "Usage: zelk porkchop FILE [--launch START:END:STEP] [--arrival START:END:STEP]\n"
    "                          [--csv PATH] [--plot PATH] [--threads N] [--optimise]\n"
    "\n"
    "Scans launch and arrival dates around the first guess of the data file FILE\n"
    "and writes launch C3, arrival V-infinity and the launch asymptote of every\n"
    "pair of dates as CSV (--csv PATH, '-' for standard output) and as a contour\n"
    "plot (--plot PATH, .svg or .png). Without --csv and --plot the CSV goes to\n"
    "standard output.\n"
    "\n"
    "  --launch, --arrival  dates START to END in steps of STEP days; dates are\n"
    "                       2005-04-30, 2005-04-30T12:00:00 (UTC) or Julian dates\n"
    "                       (2453490.5). Default: 60 days either side of the\n"
    "                       first guess, one-day steps.\n"
    "  --threads N          worker threads (default: one per core)\n"
    "  --optimise           also run the date search (IOPT 1 to 3 of FILE) and\n"
    "                       mark its optimum on the plot\n";

// Julian dates of 0100-01-01T00:00:00 and of 9999-12-31T23:59:59: the years
// the calendar output writes as four digits that read back as themselves.
constexpr double JD_FIRST = 1757582.5;
constexpr double JD_LAST = 5373484.499988426;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int digits(std::string_view s, std::size_t pos, std::size_t n) {
    int v = 0;
    for (std::size_t k = 0; k < n; ++k) v = v * 10 + (s[pos + k] - '0');
    return v;
}

bool all_digits(std::string_view s, std::size_t pos, std::size_t n) {
    if (pos + n > s.size()) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (!is_digit(s[pos + k])) return false;
    return true;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

[[noreturn]] void bad_date(std::string_view text, const std::string& why) {
    throw InputError("bad date '" + std::string(text) + "': " + why);
}

// Length of the date at the start of text (for splitting a range, whose
// separators are the same colons a time of day uses).
std::size_t date_length(std::string_view text) {
    if (all_digits(text, 0, 4) && text.size() > 4 && text[4] == '-') {
        std::size_t n = 10;
        if (text.size() > n && text[n] == 'T') n += 9;
        if (text.size() > n && text[n] == 'Z') n += 1;
        return std::min(n, text.size());
    }
    const std::size_t colon = text.find(':');
    return colon == std::string_view::npos ? text.size() : colon;
}

double to_number(std::string_view s, const char* what) {
    double v = 0.0;
    const char* end = s.data() + s.size();
    const auto r = std::from_chars(s.data(), end, v);
    if (s.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        throw InputError(std::string(what) + " '" + std::string(s) + "' is not a number");
    return v;
}

std::string jd_text(double jd) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, jd);
    return std::string(buf, r.ptr);
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b);
}

// Everything the command line asks for.
struct Request {
    std::string file;
    std::optional<PorkchopRange> launch, arrival;
    std::string csv, plot;
    int threads = 0;
    bool optimise = false;
    bool help = false;
};

const std::string& option_value(const std::vector<std::string>& args, std::size_t& k, const std::string& name,
                                const std::string* inline_value, std::string& storage) {
    if (inline_value) return *inline_value;
    // No value of these options starts with "--": that is the next option.
    if (k + 1 >= args.size() || args[k + 1].rfind("--", 0) == 0) throw InputError("option " + name + " needs a value");
    storage = args[++k];
    return storage;
}

Request parse_args(const std::vector<std::string>& args) {
    Request r;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a == "--help" || a == "-h") {
            r.help = true;
            continue;
        }
        if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::string name = a, inline_value;
            const std::string* iv = nullptr;
            if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
                name = a.substr(0, eq);
                inline_value = a.substr(eq + 1);
                iv = &inline_value;
            }
            std::string storage;
            if (name == "--launch") r.launch = parse_porkchop_range(option_value(args, k, name, iv, storage));
            else if (name == "--arrival") r.arrival = parse_porkchop_range(option_value(args, k, name, iv, storage));
            else if (name == "--csv") r.csv = option_value(args, k, name, iv, storage);
            else if (name == "--plot") r.plot = option_value(args, k, name, iv, storage);
            else if (name == "--threads") {
                const std::string& v = option_value(args, k, name, iv, storage);
                int n = 0;
                const auto res = std::from_chars(v.data(), v.data() + v.size(), n);
                if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size() || n < 1 || n > 4096)
                    throw InputError("--threads '" + v + "' is not a number of threads from 1 to 4096");
                r.threads = n;
            } else if ((name == "--optimise" || name == "--optimize") && !iv) r.optimise = true;
            else throw InputError("unknown option '" + a + "'");
            if (name == "--csv" && r.csv.empty()) throw InputError("--csv needs a file name");
            if (name == "--plot" && r.plot.empty()) throw InputError("--plot needs a file name");
            continue;
        }
        if (!r.file.empty()) throw InputError("more than one data file given ('" + r.file + "' and '" + a + "')");
        r.file = a;
    }
    return r;
}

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
    if (!(a.first >= JD_FIRST) || !(last <= JD_LAST))
        throw InputError("the " + name + " dates (" + jd_text(a.first) + " to " + jd_text(last) +
                         ") must lie in the years 0100 to 9999");
}

std::string body_name(int planet) {
    try {
        QuietErrors quiet;
        char name[12];
        PSNAME(name, 0, planet);
        const std::string n(name, 12);
        const auto b = n.find_first_not_of(' '), e = n.find_last_not_of(' ');
        if (b != std::string::npos) return n.substr(b, e - b + 1);
    } catch (const Fatal&) {}
    return "body " + std::to_string(planet);
}

bool is_planet(int planet) {
    if (planet < 1 || planet > 12) return false;
    try {
        QuietErrors quiet;
        double exist = 0.0;
        PSCONS(exist, "exist", 0, planet);
        return exist != 0.0;
    } catch (const Fatal&) {
        return false;
    }
}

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
            trim(fmt::F(total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0, 5, 1)) +
            "% of " + std::to_string(total) + " cells";
        std::fputs(bar.c_str(), stderr);
        std::fflush(stderr);
        drawn_ = true;
    }
    void finish() {
        if (!drawn_) return;
        std::fputs(("\r" + std::string(72, ' ') + "\r").c_str(), stderr);
        std::fflush(stderr);
        drawn_ = false;
    }

private:
    std::chrono::steady_clock::time_point start_;
    bool tty_;
    bool drawn_ = false;
};

void say(const std::string& line) { platform::write_record(6, line); }

std::string cell_dates(double launch, double arrival) {
    return "launch " + porkchop_iso_date(launch) + " (JD " + jd_text(launch) + "), arrival " +
           porkchop_iso_date(arrival) + " (JD " + jd_text(arrival) + "), " + trim(fmt::F(arrival - launch, 12, 1)) +
           " days";
}

int fail(const std::string& message, int status) {
    platform::flush_all();
    std::fprintf(stderr, "zelk porkchop: %s\n", message.c_str());
    return status;
}

int run(const std::vector<std::string>& args) {
    const Request req = parse_args(args);
    if (req.help) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (req.file.empty()) throw InputError("no data file given\n" + std::string(USAGE));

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

    // The tables must be complete before any worker reads them. A constants
    // file is echoed on the console unit: with the table on standard output
    // the console goes to standard error. A faulty file ends the command as
    // it ends a run (status 1, its message written).
    const bool csv_to_stdout = req.csv == "-" || (req.csv.empty() && req.plot.empty());
    if (csv_to_stdout) platform::set_report_sink(platform::ReportSink::Stderr);
    PLCON();
    for (int end = 0; end < 2; ++end)
        if (!is_planet(grid.IP[end]))
            throw InputError(req.file + ": IP(" + std::to_string(end + 1) + ") = " + std::to_string(grid.IP[end]) +
                             " is not a planet (1 Mercury to 9 Pluto)");

    if (!req.plot.empty()) {
        if (porkchop_plot_format(req.plot).empty())
            throw InputError("--plot '" + req.plot + "': the file name must end in .svg or .png");
        if (!porkchop_plot_available())
            throw InputError(
                "this zelk was built without PLplot, so it cannot draw plots; install "
                "libplplot-dev and plplot-driver-cairo (apt-get install libplplot-dev "
                "plplot-driver-cairo) and build again");
    }
    if (req.optimise) {
        if (in.IOPT < 1 || in.IOPT > 3)
            throw InputError(req.file + ": --optimise needs IOPT 1, 2 or 3 in the data file (IOPT = " +
                             std::to_string(in.IOPT) + ")");
    }

    // Open the outputs before the work, so a bad path costs nothing.
    std::FILE* csv = nullptr;
    if (!req.csv.empty() && req.csv != "-") {
        csv = std::fopen(req.csv.c_str(), "wb");
        if (!csv) throw InputError("cannot create CSV file '" + req.csv + "': " + std::strerror(errno));
    }
    struct Closer {
        std::FILE*& f;
        ~Closer() {
            if (f) std::fclose(f);
        }
    } closer{csv};
    if (!req.plot.empty()) {
        // A trial open; a file made only for the trial is removed again, so
        // a plot that fails later leaves nothing behind.
        const bool existed = std::filesystem::exists(req.plot);
        std::FILE* p = std::fopen(req.plot.c_str(), "ab");
        if (!p) throw InputError("cannot create plot file '" + req.plot + "': " + std::strerror(errno));
        std::fclose(p);
        if (!existed) std::remove(req.plot.c_str());
    }

    std::optional<PorkchopMark> optimum;
    double optimum_v[6] = {};
    if (req.optimise) {
        double XF[2];
        C3MIN(optimum_v, XF, in.IP, guess, in.NREV, in.IOPT);  // a fatal error ends the command
        optimum = PorkchopMark{XF[0], XF[1]};
    }

    Progress progress;
    PorkchopOptions opt;
    opt.threads = req.threads;
    opt.progress = [&progress](std::int64_t done, std::int64_t total) { progress(done, total); };
    const auto t0 = std::chrono::steady_clock::now();
    porkchop_scan(grid, opt);
    progress.finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    const std::string title = body_name(grid.IP[0]) + " to " + body_name(grid.IP[1]) +
                              (grid.nrev == 0   ? std::string()
                               : grid.nrev == 1 ? std::string(", 1 revolution")
                               : grid.nrev > 1  ? ", " + std::to_string(grid.nrev) + " revolutions"
                                                : ", NREV " + std::to_string(grid.nrev));

    if (csv_to_stdout) {
        platform::flush_all();
        if (!write_porkchop_csv(stdout, grid, req.threads))
            return fail("error writing the CSV table on standard output", 1);
    } else if (csv) {
        const bool ok = write_porkchop_csv(csv, grid, req.threads);
        const bool closed = std::fclose(csv) == 0;
        csv = nullptr;
        if (!ok || !closed) return fail("error writing the CSV file '" + req.csv + "'", 1);
    }
    if (!req.plot.empty()) {
        try {
            write_porkchop_plot(req.plot, grid, title, optimum ? &*optimum : nullptr);
        } catch (const std::runtime_error& e) {
            return fail(e.what(), 1);
        }
    }

    if (grid.solved == 0)
        std::fprintf(stderr, "zelk porkchop: no cell of the grid has a transfer (%s)\n", title.c_str());
    if (!csv_to_stdout) {
        say(" " + title + ": " + std::to_string(grid.launch.count) + " launch x " + std::to_string(grid.arrival.count) +
            " arrival dates, " + std::to_string(grid.solved) + " of " + std::to_string(cells) +
            " cells with a transfer, " + trim(fmt::F(seconds, 12, 2)) + " s");
        std::int32_t i, j;
        porkchop_min_c3(i, j, grid);
        if (i >= 0) {
            const PorkchopCell& c = grid.at(i, j);
            say(" Least launch C3 " + trim(fmt::F(c.launch_vinf * c.launch_vinf, 14, 3)) +
                " km^2/s^2: " + cell_dates(grid.launch.at(i), grid.arrival.at(j)));
        }
        if (optimum) {
            // Magnitude squared, the magnitude taken as the report takes it.
            double b[3], sph[3];
            CTRANS(b, 11, optimum_v, 10);
            CTRANS(sph, 1, b, 11);
            const double c3 = sph[0] * sph[0];
            say(" Date search optimum (IOPT " + std::to_string(in.IOPT) + "), launch C3 " + trim(fmt::F(c3, 14, 3)) +
                " km^2/s^2: " + cell_dates(optimum->launch, optimum->arrival));
        }
        if (!req.csv.empty()) say(" CSV table: " + req.csv);
        if (!req.plot.empty()) say(" Plot: " + req.plot);
        platform::flush_all();
    }
    return 0;
}

}  // namespace

double parse_porkchop_date(std::string_view text) {
    if (text.empty()) bad_date(text, "empty");
    double jd = 0.0;
    if (all_digits(text, 0, 4) && text.size() > 4 && text[4] == '-') {
        // YYYY-MM-DD[THH:MM:SS][Z]
        const bool shape = text.size() >= 10 && text[7] == '-' && all_digits(text, 5, 2) && all_digits(text, 8, 2);
        std::size_t n = 10;
        int h = 0, mi = 0, s = 0;
        if (shape && text.size() > 10 && text[10] == 'T') {
            if (!(text.size() >= 19 && all_digits(text, 11, 2) && text[13] == ':' && all_digits(text, 14, 2) &&
                  text[16] == ':' && all_digits(text, 17, 2)))
                bad_date(text, "the time must be THH:MM:SS");
            h = digits(text, 11, 2);
            mi = digits(text, 14, 2);
            s = digits(text, 17, 2);
            n = 19;
        }
        if (shape && text.size() == n + 1 && text[n] == 'Z') n += 1;
        if (!shape || text.size() != n) bad_date(text, "expected YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS");
        const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
        static constexpr int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (y < 100) bad_date(text, "the year must be 0100 or later");
        if (mo < 1 || mo > 12) bad_date(text, "no month " + std::to_string(mo));
        const int last = month_days[mo - 1] + (mo == 2 && leap(y) ? 1 : 0);
        if (d < 1 || d > last) bad_date(text, "the month has no day " + std::to_string(d));
        if (h > 23 || mi > 59 || s > 59) bad_date(text, "no such time of day");
        const std::int32_t cal[6] = {y, mo, d, h, mi, s};
        QuietErrors quiet;
        jd = cal_to_jd(cal);
    } else {
        jd = to_number(text, "date");
        if (!(jd >= JD_FIRST && jd <= JD_LAST)) bad_date(text, "Julian dates must lie in the years 0100 to 9999");
    }
    return jd;
}

PorkchopRange parse_porkchop_range(std::string_view text) {
    const std::string whole(text);
    auto bad = [&](const std::string& why) -> InputError {
        return InputError("bad range '" + whole + "': " + why + " (expected START:END:STEP)");
    };
    const std::size_t n1 = date_length(text);
    if (n1 >= text.size() || text[n1] != ':') throw bad("no END date");
    PorkchopRange r;
    r.start = parse_porkchop_date(text.substr(0, n1));
    std::string_view rest = text.substr(n1 + 1);
    const std::size_t n2 = date_length(rest);
    r.end = parse_porkchop_date(rest.substr(0, n2));
    if (n2 < rest.size()) {
        if (rest[n2] != ':') throw bad("unexpected '" + std::string(rest.substr(n2)) + "'");
        r.step = to_number(rest.substr(n2 + 1), "step");
    }
    if (!(r.step > 0.0)) throw bad("the step must be a positive number of days");
    if (r.end < r.start) throw bad("END is before START");
    const double q = (r.end - r.start) / r.step;
    if (!(q < static_cast<double>(PORKCHOP_MAX_CELLS)))
        throw bad("more than " + std::to_string(PORKCHOP_MAX_CELLS) + " dates");
    // END counts when it falls on a step, allowing for the rounding of a
    // step such as 0.1 day.
    r.count = static_cast<int>(std::floor(q * (1.0 + 1e-12) + 1e-9)) + 1;
    return r;
}

std::string porkchop_iso_date(double jd) {
    std::int32_t cal[6];
    {
        QuietErrors quiet;
        jd_to_cal(cal, jd);
    }
    return fmt::I(cal[0], 4, 4) + "-" + fmt::I(cal[1], 2, 2) + "-" + fmt::I(cal[2], 2, 2) + "T" + fmt::I(cal[3], 2, 2) +
           ":" + fmt::I(cal[4], 2, 2) + ":" + fmt::I(cal[5], 2, 2);
}

int run_porkchop(const std::vector<std::string>& args) {
    try {
        return run(args);
    } catch (const InputError& e) {
        return fail(e.what(), 2);
    } catch (const Fatal&) {
        platform::flush_all();
        return 1;  // ERROUT has written the message
    } catch (const std::bad_alloc&) {
        return fail("not enough memory for the grid", 1);
    } catch (const std::exception& e) {
        return fail(std::string("internal error: ") + e.what(), 1);
    }
}

}  // namespace zelk
