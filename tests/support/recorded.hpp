// Recorded outputs: the text format of the records under tests/data/recorded
// and the one interpreter of their lines, shared by the tool that writes them
// (tests/tools/record_outputs.cpp) and the test that checks them
// (tests/recorded/recorded_outputs_test.cpp).
//
// library.txt holds calls of library routines, one a line, in sections:
//
//   section NAME                      the lines up to the next section run on
//                                     a new thread (fresh per-thread records)
//   OP ARG ... = OUT ... [! "MSG"] [# "TRACE"]
//                                     a call and what it gave: its outputs as
//                                     the 16 hexadecimal digits of each
//                                     double, the message of the fatal error
//                                     that stopped it, the trace text it wrote
//   OP ARG ...                        a set-up step (trace, tables), no result
//
// An argument is d:HEX (a double by its bits), i:N (an integer) or "TEXT".
// Texts escape \, " and the bytes outside ' '..'~' (\n, \xHH).
//
// runs.txt holds whole-program runs through the built binary; see
// ProgramRun below.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "bodies/constants.hpp"
#include "bodies/ephemeris.hpp"
#include "bodies/tables.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/state.hpp"
#include "mechanics/conic.hpp"
#include "mechanics/kepler.hpp"
#include "mechanics/vector/vector.hpp"
#include "platform/console.hpp"
#include "platform/text.hpp"
#include "support/trace_arm.hpp"

namespace zelk::recorded {

// ---------------------------------------------------------------------------
// Text form of values.

inline std::string hex(double x) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
    return buf;
}

inline double from_hex(std::string_view s) {
    if (s.size() != 16) throw std::runtime_error("bad double '" + std::string(s) + "'");
    std::uint64_t b = 0;
    for (char c : s) {
        int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (v < 0) throw std::runtime_error("bad double '" + std::string(s) + "'");
        b = b << 4 | static_cast<std::uint64_t>(v);
    }
    return std::bit_cast<double>(b);
}

inline std::string quote(std::string_view s) {
    std::string q = "\"";
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c == '\n') {
            q += "\\n";
        } else if (c < 0x20 || c > 0x7e) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            q += buf;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "\"";
}

// The tokens of a line: words, and quoted texts (returned unescaped, marked
// by a leading '"').
inline std::vector<std::string> tokens(std::string_view line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        std::string t;
        if (line[i] == '"') {
            t = "\"";
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    const char e = line[i + 1];
                    if (e == 'n') {
                        t += '\n';
                        i += 2;
                    } else if (e == 'x' && i + 3 < line.size()) {
                        t += static_cast<char>(std::stoi(std::string(line.substr(i + 2, 2)), nullptr, 16));
                        i += 4;
                    } else {
                        t += e;
                        i += 2;
                    }
                } else {
                    t += line[i++];
                }
            }
            if (i >= line.size()) throw std::runtime_error("unterminated text");
            ++i;
        } else {
            while (i < line.size() && line[i] != ' ') t += line[i++];
        }
        out.push_back(std::move(t));
    }
    return out;
}

// 64-bit FNV-1a: a fingerprint of a whole output, to see that it is the same.
inline std::uint64_t fingerprint(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Equal bits, or both NaN: which NaN an operation on NaN operands gives
// depends on the order the compiler puts commutative operands in, so only
// that a NaN comes out belongs to the result.
inline bool same_double(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// ---------------------------------------------------------------------------
// Library calls.

using Arg = std::variant<double, std::int64_t, std::string>;

inline std::string arg_text(const Arg& a) {
    if (const double* d = std::get_if<double>(&a)) return "d:" + hex(*d);
    if (const std::int64_t* i = std::get_if<std::int64_t>(&a)) return "i:" + std::to_string(*i);
    return quote(std::get<std::string>(a));
}

inline Arg parse_arg(const std::string& t) {
    if (!t.empty() && t[0] == '"') return t.substr(1);
    if (t.rfind("d:", 0) == 0) return from_hex(std::string_view(t).substr(2));
    if (t.rfind("i:", 0) == 0) return static_cast<std::int64_t>(std::stoll(t.substr(2)));
    throw std::runtime_error("bad argument '" + t + "'");
}

// One line: an operation and its arguments.
struct Call {
    std::string op;
    std::vector<Arg> args;
    std::string text() const {
        std::string s = op;
        for (const Arg& a : args) s += " " + arg_text(a);
        return s;
    }
};

// What a call gave.
struct Outcome {
    int n = 0;  // outputs the operation writes
    double out[8];
    bool fatal = false;
    std::string message;
    std::string trace;

    std::string text() const {
        std::string s = "=";
        for (int k = 0; k < n; ++k) s += " " + hex(out[k]);
        if (fatal) s += " ! " + quote(message);
        if (!trace.empty()) s += " # " + quote(trace);
        return s;
    }
    bool same_as(const Outcome& o) const {
        if (n != o.n || fatal != o.fatal || message != o.message || trace != o.trace) return false;
        for (int k = 0; k < n; ++k)
            if (!same_double(out[k], o.out[k])) return false;
        return true;
    }
};

inline Outcome parse_outcome(const std::vector<std::string>& t, std::size_t from) {
    Outcome o;
    std::size_t i = from;
    while (i < t.size() && t[i] != "!" && t[i] != "#") o.out[o.n++] = from_hex(t[i++]);
    if (i < t.size() && t[i] == "!") {
        o.fatal = true;
        o.message = t.at(i + 1).substr(1);
        i += 2;
    }
    if (i < t.size() && t[i] == "#") o.trace = t.at(i + 1).substr(1);
    return o;
}

// A parsed line of library.txt.
struct Line {
    int number = 0;  // in the file, from 1
    Call call;
    bool has_outcome = false;
    Outcome want;
};

inline Line parse_line(const std::string& text, int number) {
    const std::vector<std::string> t = tokens(text);
    Line l;
    l.number = number;
    if (t.empty()) throw std::runtime_error("empty line");
    l.call.op = t[0];
    std::size_t i = 1;
    while (i < t.size() && t[i] != "=") l.call.args.push_back(parse_arg(t[i++]));
    if (i < t.size()) {
        l.has_outcome = true;
        l.want = parse_outcome(t, i + 1);
    }
    return l;
}

// Arms the trace of the calling thread for one routine name, with the
// trace on unit 6, which each call's ReportCapture takes.
inline void arm_trace(const std::string& name, int levels) { test::arm_trace(name, levels, 6); }

// Runs calls as the recorded lines name them. The same object runs every
// section, each on its own thread; the tables it changes are process-wide and
// are put back in order by "tables-restore".
class Interpreter {
public:
    // Runs one call. Returns false for a set-up step (no outcome).
    bool run(const Call& c, Outcome& o) {
        const auto& a = c.args;
        auto d = [&](std::size_t k) { return std::get<double>(a.at(k)); };
        auto i = [&](std::size_t k) { return static_cast<int>(std::get<std::int64_t>(a.at(k))); };
        auto s = [&](std::size_t k) -> const std::string& { return std::get<std::string>(a.at(k)); };
        const std::string& op = c.op;

        // Set-up steps.
        if (op == "trace-arm") {
            arm_trace(s(0), i(1));
            return false;
        }
        if (op == "trace-global") {
            test_support::reset_records(test_support::kTrace);
            detail::t_trace_control.first_call = false;
            TRACE.unit = 6;
            TRACE.global = true;
            return false;
        }
        if (op == "trace-off") {
            test_support::reset_records(test_support::kTrace);
            detail::t_trace_control.first_call = false;
            return false;
        }
        if (op == "trace-reset") {
            test_support::reset_records(test_support::kTrace);
            return false;
        }
        if (op == "tables") {
            change_tables(c);
            return false;
        }
        if (op == "tables-restore") {
            detail::tables_for_loader() = saved_.at(saved_.size() - 1);
            saved_.pop_back();
            return false;
        }

        // Calls.
        using Body = std::function<void(double*)>;
        Body body;
        int n = 0;
        if (op == "fkeplr" || op == "kepler") {
            n = 1;
            const bool k = op == "kepler";
            body = [&, k](double* out) { out[0] = (k ? KEPLER : FKEPLR)(s(0), d(2), d(3), s(1)); };
        } else if (op == "atanh") {
            n = 1;
            body = [&](double* out) { out[0] = ATANH(d(0)); };
        } else if (op == "vrotax" || op == "vrotat") {
            // vrotax v1 v2 v3 axis angle in-place; vrotat v1 v2 v3 p1 p2 p3
            // angle in-place.
            n = 3;
            const bool about_axis = op == "vrotax";
            body = [&, about_axis](double* out) {
                const double v[3] = {d(0), d(1), d(2)};
                const std::size_t last = about_axis ? 5 : 7;
                const double* in = v;
                if (i(last) != 0) {
                    for (int m = 0; m < 3; ++m) out[m] = v[m];
                    in = out;
                }
                if (about_axis) {
                    VROTAX(out, in, i(3), d(4));
                } else {
                    const double pole[3] = {d(3), d(4), d(5)};
                    VROTAT(out, in, pole, d(6));
                }
            };
        } else if (op == "rotpair") {
            // Two vectors turned about one axis by one angle (as TAXYZ does).
            n = 6;
            body = [&](double* out) {
                for (int m = 0; m < 6; ++m) out[m] = d(static_cast<std::size_t>(m));
                const double cs = std::cos(d(7)), sn = std::sin(d(7));
                if (i(6) == 1) vec_detail::rotate_pair_about_axis<0>(out, out + 3, cs, sn);
                if (i(6) == 2) vec_detail::rotate_pair_about_axis<1>(out, out + 3, cs, sn);
                if (i(6) == 3) vec_detail::rotate_pair_about_axis<2>(out, out + 3, cs, sn);
            };
        } else if (op == "taxyz" || op == "cartes") {
            n = 6;
            const bool t = op == "taxyz";
            body = [&, t](double* out) { (t ? TAXYZ : CARTES)(out, d(0), d(1), d(2), d(3), d(4), d(5), d(6)); };
        } else if (op == "conic" || op == "quiet-conic") {
            n = 6;
            const bool quiet = op == "quiet-conic";
            body = [&, quiet](double* out) {
                const double st[6] = {d(1), d(2), d(3), d(4), d(5), d(6)};
                if (quiet) conic_detail::quiet_conic(out, d(0), st);
                else CONIC(out[0], out[1], out[2], out[3], out[4], out[5], d(0), st);
            };
        } else if (const auto e = kEphemeris.find(op); e != kEphemeris.end()) {
            n = 6;
            const auto f = e->second;
            body = [&, f](double* out) { f(out, d(0), i(1)); };
        } else {
            throw std::runtime_error("unknown operation '" + op + "'");
        }

        o = Outcome{};
        o.n = n;
        std::memset(o.out, 0xA5, sizeof o.out);
        {
            platform::ReportCapture capture;
            QuietErrors quiet;
            try {
                body(o.out);
            } catch (const Fatal& f) {
                o.fatal = true;
                o.message = f.what();
            }
            o.trace = capture.text();
        }
        // Nothing beyond the outputs is written.
        double untouched;
        std::memset(&untouched, 0xA5, sizeof untouched);
        for (int k = n; k < 8; ++k)
            if (std::memcmp(&o.out[k], &untouched, sizeof untouched) != 0)
                throw std::runtime_error(op + " wrote more than its " + std::to_string(n) + " outputs");
        return true;
    }

    // Runs the lines of a section on a new thread; check is called with each
    // call's line and outcome, on that thread.
    void run_section(const std::vector<Line>& lines, const std::function<void(const Line&, const Outcome&)>& check) {
        std::string failure;
        std::thread t([&] {
            try {
                for (const Line& l : lines) {
                    Outcome o;
                    if (run(l.call, o)) check(l, o);
                }
            } catch (const std::exception& e) {
                failure = e.what();
            }
        });
        t.join();
        if (!failure.empty()) throw std::runtime_error(failure);
    }

private:
    using Ephemeris = void (*)(double*, double, int);
    inline static const std::map<std::string, Ephemeris> kEphemeris = {
        {"plstt", PLSTT},   {"plpos", PLPOS},   {"plvel", PLVEL},   {"placc", PLACC},   {"plelem", PLELEM},
        {"aststt", ASTSTT}, {"astpos", ASTPOS}, {"astvel", ASTVEL}, {"astacc", ASTACC}, {"astelm", ASTELM}};

    // tables CHANGE ARG...: one change of the body tables, after the
    // constants file has been applied; tables-restore puts them back.
    void change_tables(const Call& c) {
        double gm;
        PSCONS(gm, "gm", 0, 0);
        saved_.push_back(detail::tables_for_loader());
        BodyTables& t = detail::tables_for_loader();
        const std::string& what = std::get<std::string>(c.args.at(0));
        auto d = [&](std::size_t k) { return std::get<double>(c.args.at(k)); };
        auto k = [&](std::size_t n) { return static_cast<int>(std::get<std::int64_t>(c.args.at(n))) - 1; };
        if (what == "zero-axis") {  // planet: a zero semi-major axis
            t.aa[0][k(1)] = t.aa[1][k(1)] = 0.0;
        } else if (what == "hyperbolic") {  // planet, mean anomaly at the epoch
            t.aa[0][k(1)] = -7.7e8;
            t.ee[0][k(1)] = 1.5;
            t.mm[0][k(1)] = d(2);
            t.mm[1][k(1)] = d(2) * 1e-6;
        } else if (what == "sun-gm") {
            t.plgm[0] = d(1);
        } else if (what == "moved-elements") {
            t.aa[0][3] *= 1.5;  // Mars
            t.mm[0][2] += 1.0;  // the Earth
            t.ee[0][4] = 0.3;   // Jupiter
        } else if (what == "moved-planets") {
            t.nsatpl[0] -= (t.nsatpl[0] / 27 % 3) * 27;            // Mars (digit 4) goes
            t.nsatpl[0] += (1 - t.nsatpl[0] / 19683 % 3) * 19683;  // slot 10 (digit 10) comes
        } else {
            throw std::runtime_error("unknown table change '" + what + "'");
        }
    }

    std::vector<BodyTables> saved_;
};

// ---------------------------------------------------------------------------
// Whole-program runs.

// One data file of runs.txt and the grid of its small porkchop table.
struct ProgramRun {
    std::int32_t IP[2] = {};
    std::int32_t LDATE[6] = {}, ADATE[6] = {};  // month, day, year, h, m, s
    std::int32_t NREV = 0, IOPT = 0;
    std::string launch = {}, arrival = {};  // porkchop ranges START:END:STEP (Julian dates)
};

// The data file of a run, as the record's runs were made from it.
inline std::string data_file(const ProgramRun& r) {
    auto list = [](const std::int32_t* v, int n) {
        std::string s;
        for (int k = 0; k < n; ++k) s += (k ? ", " : "") + std::to_string(v[k]);
        return s;
    };
    return "A generated case of the recorded outputs.\n&inputs\n   ip    = " + list(r.IP, 2) +
           "\n   ldate = " + list(r.LDATE, 6) + "\n   adate = " + list(r.ADATE, 6) +
           "\n   nrev  = " + std::to_string(r.NREV) + "\n   iopt  = " + std::to_string(r.IOPT) + "\n/\n";
}

// What a run of a program gave.
struct ProgramOutput {
    int status = -1;  // exit status, -1 when it did not exit
    std::string out, err;
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return s;
}

// Runs the program with the arguments in the directory `dir`, standard
// input from /dev/null, standard output and error into files of dir.
// Thread-safe (no shell, no change of the caller's directory).
inline ProgramOutput run_program(const std::string& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& dir) {
    const std::filesystem::path base = std::filesystem::absolute(dir);
    const std::string out = (base / ".stdout").string(), err = (base / ".stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, base.c_str());
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ProgramOutput r;
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot run " + program + ": " + std::strerror(failed));
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("waitpid: " + std::string(std::strerror(errno)));
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

// True when the porkchop command offers --exact (every cell by the date
// search's own transfer evaluation): the mode the recorded CSV tables hold.
// dir is a scratch directory for the run's output files.
inline bool porkchop_has_exact(const std::string& program, const std::filesystem::path& dir) {
    const std::string help = run_program(program, {"porkchop", "--help"}, dir).out;
    return help.find("--exact") != std::string::npos;
}

}  // namespace zelk::recorded
