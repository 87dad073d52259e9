// record_outputs: takes the record that tests/recorded/recorded_outputs_test.cpp
// holds the library and the program to.
//
//   build/tests/record_outputs [--out DIR]
//
// (DIR defaults to tests/data/recorded of the source tree.) It writes
//   library.txt  a few thousand calls of the conic, Kepler, rotation and
//                ephemeris routines: inputs by their bits, outputs by their
//                bits, fatal messages and trace text (see
//                tests/support/recorded.hpp), from fixed random seeds;
//   runs.txt     the shipped examples and a few hundred generated data files
//                run through the built zelk: exit status and fingerprints of
//                the report, its standard error, the --json document and a
//                small porkchop CSV;
//   examples/    the full report, JSON document and CSV of each example.
// Each file's header says when and from which commit the record was taken.
// The tool refuses to run when src/ has uncommitted changes, so that the
// commit named is the code that made the record.
//
// The generated data files are ordinary transfers: every Lambert problem
// that their report (the date search included) and their porkchop cells
// solve is checked, through LAMBRT's trace, to be well away from the
// parabola (|T / Tp - 1| >= 0.1 in Lambert's normalised time) and from the
// transfer angles 0 and 2 pi (0.3 rad at least), where a more accurate
// Lambert solver may change the last digits on purpose.
//
// Take a new record only when an output changes on purpose, and say why in
// the commit.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "report/run.hpp"
#include "include/constants.hpp"
#include "grid/porkchop.hpp"
#include "support/recorded.hpp"
#include "time/calendar.hpp"

namespace fs = std::filesystem;
using namespace zelk;
using recorded::Arg;
using recorded::Call;
using recorded::Line;
using recorded::Outcome;

namespace {

// ---------------------------------------------------------------------------
// Random inputs, with a generous share of the values where floating-point
// code goes wrong: signed zeros, subnormals, huge values, infinities, NaNs
// and the neighbours of the multiples of pi/2.

double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

class Random {
public:
    explicit Random(std::uint64_t seed) : g_(seed) {}

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g_); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g_); }
    bool chance(double p) { return uniform(0.0, 1.0) < p; }
    double sign() { return chance(0.5) ? -1.0 : 1.0; }
    double log_uniform(double lo, double hi) { return std::pow(10.0, uniform(lo, hi)); }

    // x moved by up to `most` units in the last place, either way.
    double ulps(double x, int most) {
        const int n = integer(-most, most);
        for (int k = 0; k < n; ++k) x = std::nextafter(x, HUGE_VAL);
        for (int k = 0; k > n; --k) x = std::nextafter(x, -HUGE_VAL);
        return x;
    }

    double special() {
        static const double table[] = {0.0,
                                       -0.0,
                                       1.0,
                                       -1.0,
                                       DBL_MIN,
                                       -DBL_MIN,
                                       std::numeric_limits<double>::denorm_min(),
                                       -std::numeric_limits<double>::denorm_min(),
                                       1e-300,
                                       -1e-300,
                                       1e-160,
                                       1e150,
                                       1e300,
                                       -1e300,
                                       DBL_MAX,
                                       -DBL_MAX,
                                       HUGE_VAL,
                                       -HUGE_VAL,
                                       std::numeric_limits<double>::quiet_NaN(),
                                       -std::numeric_limits<double>::quiet_NaN(),
                                       from_bits(0x7FF80000DEADBEEFull),
                                       PI,
                                       -PI,
                                       TWOPI,
                                       -TWOPI,
                                       HALFPI,
                                       2.0 * TWOPI,
                                       -2.0 * TWOPI};
        return table[integer(0, static_cast<int>(sizeof table / sizeof table[0]) - 1)];
    }

    // An angle in radians: ordinary, near a multiple of pi/2, large, or special.
    double angle() {
        const double u = uniform(0.0, 1.0);
        if (u < 0.45) return uniform(-7.0, 7.0);
        if (u < 0.75) return ulps(integer(-12, 12) * HALFPI, 3);
        if (u < 0.82) return sign() * log_uniform(-20.0, -1.0);
        if (u < 0.9) return sign() * log_uniform(1.0, 7.0);
        if (u < 0.95) return sign() * log_uniform(7.0, 300.0);
        return special();
    }

    // An eccentricity: planetary, near 1 on either side, hyperbolic, or special.
    double eccentricity() {
        const double u = uniform(0.0, 1.0);
        if (u < 0.35) return uniform(0.0, 0.3);
        if (u < 0.5) return uniform(0.0, 1.0);
        if (u < 0.65) return ulps(1.0 - sign() * log_uniform(-16.0, -1.0), 2);
        if (u < 0.8) return uniform(1.0, 10.0);
        if (u < 0.85) return log_uniform(1.0, 300.0);
        if (u < 0.9) return log_uniform(-320.0, -3.0);
        if (u < 0.93) return chance(0.5) ? 0.0 : 1.0;
        return special();
    }

    // A length-like number of any sign and scale, sometimes a (signed) zero.
    double component(double lo_exp, double hi_exp) {
        const double u = uniform(0.0, 1.0);
        if (u < 0.08) return chance(0.5) ? 0.0 : -0.0;
        if (u < 0.12) return special();
        return sign() * log_uniform(lo_exp, hi_exp);
    }

private:
    std::mt19937_64 g_;
};

// ---------------------------------------------------------------------------
// The library record: sections of calls.

struct Section {
    std::string name;
    std::vector<Call> calls = {};
    void add(std::string op, std::vector<Arg> args = {}) { calls.push_back(Call{std::move(op), std::move(args)}); }
};

Arg D(double x) { return x; }
Arg I(std::int64_t n) { return n; }
Arg S(std::string s) { return s; }

std::string kind(Random& g) {
    static const char* valid[] = {"mean", "ecc", "true"};
    static const char* odd[] = {"MEAN", "Ecc", "true anomaly", "eccentric", "mea", "", "TRUEx", "ecc "};
    return g.chance(0.97) ? valid[g.integer(0, 2)] : odd[g.integer(0, 7)];
}

std::vector<Arg> kepler_args(Random& g) {
    const std::string out = kind(g), in = kind(g);
    const double e = g.eccentricity();
    const double u = g.uniform(0.0, 1.0);
    double x;
    if (u < 0.15) x = g.uniform(-1.0, 1.0);  // the series branches near periapsis
    else if (u < 0.25) x = g.sign() * g.log_uniform(-12.0, 0.0);
    else if (u < 0.35) x = g.sign() * g.log_uniform(0.0, 4.0);  // hyperbolic mean anomalies, many revolutions
    else x = g.angle();
    return {S(out), S(in), D(e), D(x)};
}

// gm, a, e, i, node, argp and an anomaly.
std::vector<Arg> element_args(Random& g) {
    const double u = g.uniform(0.0, 1.0);
    const double gm = u < 0.5    ? 1.32712440018e11
                      : u < 0.7  ? 398600.4418
                      : u < 0.95 ? g.log_uniform(-10.0, 25.0)
                                 : g.special();
    const double e = g.eccentricity();
    const double v = g.uniform(0.0, 1.0);
    double a;
    if (v < 0.8) a = (e < 1.0 ? 1.0 : -1.0) * g.log_uniform(3.0, 10.0);
    else if (v < 0.9) a = g.sign() * g.log_uniform(-300.0, 300.0);
    else a = g.special();
    const double i = g.chance(0.6) ? g.uniform(0.0, PI) : g.angle();
    const double node = g.angle();
    const double argp = g.angle();
    const double x = g.chance(0.8) ? g.angle() : g.sign() * g.log_uniform(-5.0, 4.0);
    return {D(gm), D(a), D(e), D(i), D(node), D(argp), D(x)};
}

// gm and a state: the state of random elements, a random vector pair, or a
// degenerate geometry (rectilinear, circular, planar, zero position).
std::vector<Arg> state_args(Random& g) {
    double s[6] = {};
    const double u = g.uniform(0.0, 1.0);
    const double gm = g.chance(0.9) ? 1.32712440018e11 : g.chance(0.7) ? g.log_uniform(-10.0, 25.0) : g.special();
    bool made = false;
    if (u < 0.45) {
        std::vector<Arg> el = element_args(g);
        el[0] = gm;
        auto d = [&](int k) { return std::get<double>(el[static_cast<std::size_t>(k)]); };
        try {
            QuietErrors quiet;
            CARTES(s, gm, d(1), d(2), d(3), d(4), d(5), d(6));
            made = true;
        } catch (const Fatal&) {}
    }
    if (!made) {
        for (int k = 0; k < 3; ++k) s[k] = g.component(-5.0, 12.0);
        for (int k = 3; k < 6; ++k) s[k] = g.component(-5.0, 3.0);
        const double w = g.uniform(0.0, 1.0);
        if (w < 0.1) {
            const double f = g.sign() * g.log_uniform(-12.0, -2.0);
            for (int k = 0; k < 3; ++k) s[k + 3] = s[k] * f;
        } else if (w < 0.2) {
            const double r = g.log_uniform(3.0, 10.0);
            const double c[6] = {r, 0.0, 0.0, 0.0, g.sign() * std::sqrt(gm / r), 0.0};
            for (int k = 0; k < 6; ++k) s[k] = c[k];
        } else if (w < 0.35) {
            s[2] = g.chance(0.5) ? 0.0 : -0.0;
            s[5] = g.chance(0.5) ? 0.0 : -0.0;
        } else if (w < 0.4) {
            s[0] = s[1] = s[2] = g.chance(0.5) ? 0.0 : -0.0;
        }
    }
    return {D(gm), D(s[0]), D(s[1]), D(s[2]), D(s[3]), D(s[4]), D(s[5])};
}

std::vector<Section> mechanics_sections() {
    std::vector<Section> out;
    {
        Section s{"kepler"};
        Random g(0x5eed0001);
        for (int k = 0; k < 640; ++k) {
            const std::vector<Arg> a = kepler_args(g);
            s.add("fkeplr", a);
            if (k % 16 == 0) s.add("kepler", a);  // the same conversion under its own name
        }
        Random h(0x5eed0002);
        for (int k = 0; k < 150; ++k) s.add("atanh", {D(h.chance(0.5) ? h.uniform(-1.0, 1.0) : h.ulps(h.sign(), 3))});
        out.push_back(std::move(s));
    }
    {
        Section s{"rotations"};
        Random g(0x5eed0003);
        for (int k = 0; k < 250; ++k) {
            // Vectors of every scale, some so small that the rotated
            // components underflow, where the signs of zeros decide.
            double v[3];
            const bool tiny = g.chance(0.2);
            for (double& x : v) x = tiny ? g.component(-323.0, -290.0) : g.component(-300.0, 300.0);
            if (g.chance(0.3)) v[g.integer(0, 2)] = g.chance(0.5) ? 0.0 : -0.0;
            const int axis = g.integer(1, 3);
            const double angle = g.angle();
            const int in_place = g.chance(0.5) ? 1 : 0;
            s.add("vrotax", {D(v[0]), D(v[1]), D(v[2]), I(axis), D(angle), I(in_place)});

            double w[3];
            for (double& x : w) x = g.chance(0.5) ? g.component(-300.0, 300.0) : g.component(-323.0, 20.0);
            if (g.chance(0.3)) w[g.integer(0, 2)] = g.chance(0.5) ? 0.0 : -0.0;
            s.add("rotpair", {D(v[0]), D(v[1]), D(v[2]), D(w[0]), D(w[1]), D(w[2]), I(axis), D(angle)});

            double pole[3];
            for (double& x : pole) x = g.chance(0.8) ? g.uniform(-2.0, 2.0) : g.component(-300.0, 300.0);
            if (g.chance(0.3)) pole[g.integer(0, 2)] = 0.0;
            s.add("vrotat", {D(v[0]), D(v[1]), D(v[2]), D(pole[0]), D(pole[1]), D(pole[2]), D(angle), I(in_place)});
        }
        out.push_back(std::move(s));
    }
    {
        Section s{"conics"};
        Random g(0x5eed0004);
        for (int k = 0; k < 250; ++k) {
            const std::vector<Arg> a = element_args(g);
            s.add("taxyz", a);
            s.add("cartes", a);
        }
        Random h(0x5eed0005);
        for (int k = 0; k < 400; ++k) {
            const std::vector<Arg> a = state_args(h);
            s.add("conic", a);
            // The ephemeris forms the elements of a state later, without the
            // trace, only where CONIC cannot stop on it.
            double st[6];
            for (int m = 0; m < 6; ++m) st[m] = std::get<double>(a[static_cast<std::size_t>(m + 1)]);
            if (conic_detail::cannot_stop(std::get<double>(a[0]), st)) s.add("quiet-conic", a);
        }
        out.push_back(std::move(s));
    }
    {
        // The routines traced at several depths, and the helpers with the
        // global flag alone.
        Section s{"mechanics-trace"};
        Random g(0x5eed0006);
        const struct {
            const char* name;
            int levels;
        } settings[] = {{"taxyz", 1},  {"taxyz", 2}, {"cartes", 3}, {"cartes", 30}, {"kepler", 30},
                        {"fkeplr", 2}, {"conic", 1}, {"conic", 2},  {"vrotax", 1},  {"", 0}};
        for (int round = 0; round < 6; ++round) {
            const std::vector<Arg> el = element_args(g);
            const std::vector<Arg> kp = kepler_args(g);
            const std::vector<Arg> st = state_args(g);
            const double v[3] = {g.component(-3.0, 9.0), g.component(-3.0, 9.0), g.component(-3.0, 9.0)};
            const std::vector<Arg> rot = {D(v[0]), D(v[1]), D(v[2]), I(1 + round % 3), el[4], I(0)};
            for (const auto& set : settings) {
                for (const auto& [op, args] : {std::pair{"taxyz", el}, std::pair{"cartes", el}, std::pair{"kepler", kp},
                                               std::pair{"conic", st}, std::pair{"vrotax", rot}}) {
                    if (*set.name) s.add("trace-arm", {S(set.name), I(set.levels)});
                    else s.add("trace-global");
                    s.add(op, args);
                    s.add("trace-reset");
                }
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

// Ephemeris calls.
const char* const kEphemerisOps[] = {"plstt",  "plpos",  "plvel",  "placc",  "plelem",
                                     "aststt", "astpos", "astvel", "astacc", "astelm"};
constexpr int kOps = 10;
constexpr double kEpoch1950 = 2433282.5;
constexpr double kLimit = 365250.0;  // days from the epoch of the tables

struct EphemerisCall {
    int op;
    double date;
    int planet;
};

void add(Section& s, const EphemerisCall& c) { s.add(kEphemerisOps[c.op], {D(c.date), I(c.planet)}); }

// A call that repeats the previous planet and date a third of the time (the
// one-entry cache), with the state operations most often and the elements
// often enough to follow every state with and without them.
EphemerisCall next_call(Random& g, const EphemerisCall& last) {
    EphemerisCall c{};
    const double u = g.uniform(0.0, 1.0);
    c.op = u < 0.3 ? 0 : u < 0.45 ? 4 : g.integer(0, kOps - 1);
    if (g.chance(0.35)) {
        c.date = last.date;
        c.planet = last.planet;
        return c;
    }
    const double v = g.uniform(0.0, 1.0);
    c.planet = v < 0.9 ? g.integer(1, 9) : v < 0.96 ? 0 : g.chance(0.5) ? 10 : -1;
    const double w = g.uniform(0.0, 1.0);
    if (w < 0.6) c.date = 2451545.0 + g.uniform(-20000.0, 20000.0);
    else if (w < 0.95) c.date = kEpoch1950 + g.uniform(-kLimit, kLimit);
    else c.date = kEpoch1950 + g.sign() * g.ulps(kLimit, 2);
    return c;
}

// Calls whose planet and date come back after other calls, more of them
// than the ephemeris keeps (so that states are dropped and computed again),
// mixed with the Sun, bad planets and dates out of range.
class ReturningCalls {
public:
    explicit ReturningCalls(Random& g) : g_(g) {}

    EphemerisCall next() {
        EphemerisCall c{};
        const double u = g_.uniform(0.0, 1.0);
        c.op = u < 0.3 ? 0 : u < 0.45 ? 4 : g_.integer(0, kOps - 1);
        const double v = g_.uniform(0.0, 1.0);
        if (v < 0.5 && made_ > 0) {
            const int n = static_cast<int>(std::min(made_, kCapacity));
            const int back = g_.chance(0.7) ? g_.integer(0, std::min(n, 40) - 1) : g_.integer(0, n - 1);
            const EphemerisCall& p = aged(static_cast<std::size_t>(back));
            c.planet = p.planet;
            c.date = p.date;
            return c;
        }
        const double last = made_ > 0 ? aged(0).date : 2451545.0;
        if (v < 0.56) {
            c.planet = 0;
            c.date = g_.chance(0.5) ? last : 2451545.0 + g_.uniform(-20000.0, 20000.0);
            return c;
        }
        if (v < 0.6) {
            const int bad[] = {10, 11, 12, 13, -1};
            c.planet = bad[g_.integer(0, 4)];
            c.date = last;
            return c;
        }
        c.planet = g_.integer(1, 9);
        const double w = g_.uniform(0.0, 1.0);
        if (w < 0.45) {
            // The axis of a grid, shared by all planets.
            c.date = 2453490.5 + 0.5 * g_.integer(0, 120);
        } else if (w < 0.85) {
            c.date = 2451545.0 + g_.uniform(-20000.0, 20000.0);
        } else if (w < 0.95) {
            c.date = kEpoch1950 + g_.sign() * g_.ulps(kLimit, 2);
        } else {
            const double odd[] = {0.0, -0.0, std::nan(""), HUGE_VAL, kEpoch1950 + 4.0e5};
            c.date = odd[g_.integer(0, 4)];
        }
        ring_[made_ % kCapacity] = c;
        ++made_;
        return c;
    }

private:
    static constexpr std::size_t kCapacity = 600;  // above the ephemeris's 256
    const EphemerisCall& aged(std::size_t back) const { return ring_[(made_ - 1 - back) % kCapacity]; }

    Random& g_;
    EphemerisCall ring_[kCapacity] = {};
    std::size_t made_ = 0;
};

std::vector<Section> ephemeris_sections() {
    std::vector<Section> out;
    {
        Section s{"ephemeris"};
        Random g(0x5eed0101);
        EphemerisCall c{0, 2451545.0, 3};
        for (int k = 0; k < 600; ++k) add(s, c = next_call(g, c));
        out.push_back(std::move(s));
    }
    {
        Section s{"ephemeris-trace"};
        Random g(0x5eed0102);
        const struct {
            const char* name;
            int levels;
        } settings[] = {{"plstt", 1},   {"plstt", 3}, {"plstt", 40}, {"plelem", 2}, {"plelem", 40}, {"astelm", 1},
                        {"aststt", 40}, {"conic", 1}, {"conic", 3},  {"cartes", 2}, {"placc", 40},  {"TRACE", 40}};
        EphemerisCall c{0, 2451545.0, 3};
        for (int round = 0; round < 96; ++round) {
            c = next_call(g, c);
            const auto& set = settings[round % 12];
            // Sometimes the state comes first with the trace off, so that
            // the traced call finds it kept.
            if (g.chance(0.3)) {
                s.add("trace-off");
                add(s, EphemerisCall{0, c.date, c.planet});
            }
            s.add("trace-arm", {S(set.name), I(set.levels)});
            add(s, c);
            s.add("trace-reset");
        }
        // A state computed with the trace off and its elements asked for
        // with the trace on: they were computed untraced.
        for (const char* name : {"plelem", "conic", "astelm"}) {
            s.add("trace-off");
            add(s, EphemerisCall{0, 2450394.5, 4});
            s.add("trace-arm", {S(name), I(40)});
            add(s, EphemerisCall{4, 2450394.5, 4});
            s.add("trace-reset");
        }
        out.push_back(std::move(s));
    }
    {
        Section s{"ephemeris-failures"};
        // A planet with a zero semi-major axis has a zero position: CONIC
        // stops the state call, and the call after it.
        Random g(0x5eed0103);
        s.add("tables", {S("zero-axis"), I(4)});
        for (int k = 0; k < 30; ++k) add(s, EphemerisCall{g.integer(0, kOps - 1), 2451545.0 + (k % 3), 4});
        s.add("tables-restore");
        // Hyperbolic states take CONIC's ATANH branch; far out on the
        // asymptote its argument rounds to 1 and the state call stops.
        Random h(0x5eed0104);
        for (double mean : {0.3, 2.0, 40.0, 1e6, 1e12, 1e16, 1e17, 3e17, 1e18, 1e19, 1e20}) {
            s.add("tables", {S("hyperbolic"), I(5), D(mean)});
            for (int k = 0; k < 8; ++k) add(s, EphemerisCall{h.integer(0, kOps - 1), 2451545.0 + h.integer(-3, 3), 5});
            s.add("tables-restore");
        }
        out.push_back(std::move(s));
    }
    // The Sun's gm is fetched once per thread: a zero or negative one stops
    // the first state call of a thread in CONIC.
    int n = 0;
    for (double gm : {0.0, -1.0, -0.0}) {
        Section s{"ephemeris-sun-gm-" + std::to_string(n++)};
        s.add("tables", {S("sun-gm"), D(gm)});
        add(s, EphemerisCall{0, 2451545.0, 3});
        add(s, EphemerisCall{4, 2451545.0, 3});
        add(s, EphemerisCall{0, 2451545.0, 0});
        s.add("tables-restore");
        out.push_back(std::move(s));
    }
    {
        Section s{"ephemeris-returning"};
        s.add("trace-off");
        Random g(0x5eed0105);
        ReturningCalls calls(g);
        for (int k = 0; k < 800; ++k) add(s, calls.next());
        out.push_back(std::move(s));
    }
    {
        // A porkchop's way through the ephemeris: the departure planet at
        // each launch date, the destination at each arrival date, cell after
        // cell, in tiles and in a whole row longer than the ephemeris keeps.
        Section s{"ephemeris-grids"};
        s.add("trace-off");
        struct Walk {
            int departure, destination;
            double launch, launch_step, arrival, arrival_step;
            int rows, columns, tile;
        } walks[] = {
            {3, 4, 2453490.5, 160.0 / 999.0, 2453690.5, 400.0 / 999.0, 10, 10, 8},
            {3, 4, 2453490.5, 1.0, 2453690.5, 1.0, 1, 300, 300},
            {2, 3, 2451545.0, 5.0, 2451600.0, 0.25, 10, 10, 4},
            {3, 5, kEpoch1950 + kLimit - 40.0, 4.0, kEpoch1950 + kLimit - 20.0, 1.0, 6, 20, 8},  // into the error
            {4, 4, 2453490.5, 3.0, 2453490.5, 3.0, 8, 8, 3},  // one planet at both ends
        };
        for (const Walk& w : walks)
            for (int i0 = 0; i0 < w.rows; i0 += w.tile)
                for (int j0 = 0; j0 < w.columns; j0 += w.tile)
                    for (int i = i0; i < std::min(w.rows, i0 + w.tile); ++i)
                        for (int j = j0; j < std::min(w.columns, j0 + w.tile); ++j) {
                            const double launch = w.launch + i * w.launch_step;
                            const double arrival = w.arrival + j * w.arrival_step;
                            add(s, EphemerisCall{1, launch, w.departure});
                            add(s, EphemerisCall{1, arrival, w.destination});
                            add(s, EphemerisCall{(i + j) % 7 == 0 ? 4 : 2, arrival, w.destination});
                        }
        out.push_back(std::move(s));
    }
    {
        // A state computed with the trace off and pushed out of the last
        // (planet, date) by other calls: traced, it is computed again with
        // every trace line; with the trace off again, the same bits.
        Section s{"ephemeris-kept-then-traced"};
        Random g(0x5eed0106);
        const struct {
            const char* name;
            int levels;
        } settings[] = {{"plstt", 40}, {"plpos", 3}, {"plelem", 40}, {"astelm", 1}, {"cartes", 2},
                        {"ctrans", 1}, {"conic", 3}, {"placc", 40},  {"TRACE", 40}};
        for (int round = 0; round < 90; ++round) {
            const auto& set = settings[round % 9];
            const EphemerisCall c{g.integer(0, kOps - 1), 2453490.5 + 0.5 * g.integer(0, 40), g.integer(1, 9)};
            const EphemerisCall other{0, 2453690.5 + 2.0 * g.integer(0, 40), g.integer(1, 9)};
            const int others = g.integer(1, 3);
            s.add("trace-off");
            add(s, EphemerisCall{0, c.date, c.planet});
            for (int k = 0; k < others; ++k) add(s, EphemerisCall{0, other.date + k, other.planet});
            s.add("trace-arm", {S(set.name), I(set.levels)});
            add(s, c);
            s.add("trace-off");
            add(s, c);
        }
        out.push_back(std::move(s));
    }
    {
        // States and planet answers kept before the tables change are not
        // taken afterwards, nor after the tables are put back.
        Section s{"ephemeris-changed-tables"};
        s.add("trace-off");
        const EphemerisCall before[] = {{0, 2453490.5, 4}, {0, 2453690.5, 3}, {4, 2453491.5, 4}, {0, 2453692.5, 5}};
        for (const char* change : {"moved-elements", "moved-planets"}) {
            const EphemerisCall planets[] = {
                {0, 2453490.5, 4}, {1, 2453490.5, 10}, {3, 2453691.5, 4}, {0, 2453692.5, 5}};
            const EphemerisCall* calls = std::string(change) == "moved-elements" ? before : planets;
            for (int k = 0; k < 4; ++k) add(s, calls[k]);
            s.add("tables", {S(change)});
            for (int k = 0; k < 4; ++k) add(s, calls[k]);
            s.add("tables-restore");
            for (int k = 0; k < 4; ++k) add(s, calls[k]);
        }
        out.push_back(std::move(s));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Provenance.

std::string command_output(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::string git(const std::string& args) {
    return command_output("git -C '" + std::string(ZELK_SOURCE_DIR) + "' " + args + " 2>/dev/null");
}

std::string today() {
    const std::time_t t = std::time(nullptr);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::gmtime(&t));
    return buf;
}

std::string provenance() {
    return "# Taken on " + today() + " (UTC) at commit " + git("rev-parse HEAD") + " (\"" +
           git("log -1 --format=%s HEAD") + "\");\n# the library sources (src/) are those of commit " +
           git("log -1 --format=%H -- src") + ".\n";
}

// ---------------------------------------------------------------------------
// The whole-program record.

// The Lambert problems a piece of work solves, as LAMBRT's trace writes
// them, and whether every one is ordinary.
struct Lambert {
    double r1, r2, theta, tf, nrev, gm;
};

std::vector<Lambert> lambert_problems(const std::function<void()>& work, bool& completed) {
    std::vector<Lambert> problems;
    std::string text;
    completed = false;
    std::thread t([&] {
        recorded::arm_trace("lambrt", 1);
        platform::ReportCapture capture;
        try {
            QuietErrors quiet;
            work();
            completed = true;
        } catch (const std::exception&) {}
        text = capture.text();
    });
    t.join();
    const std::string label = " r1, r2, theta, tf, nrev, gm";
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(label, 0) != 0) continue;
        std::string numbers = line.substr(label.size());
        for (char& ch : numbers)
            if (ch == 'D') ch = 'E';
        std::istringstream f(numbers);
        Lambert p{};
        f >> p.r1 >> p.r2 >> p.theta >> p.tf >> p.nrev >> p.gm;
        if (!f) throw std::runtime_error("cannot read the trace line '" + line + "'");
        problems.push_back(p);
    }
    return problems;
}

bool ordinary(const Lambert& p) {
    const double angle = std::fmin(p.theta, TWOPI - p.theta);
    if (!(angle >= 0.3) || !(p.tf > 0.0)) return false;
    if (p.nrev != 0.0) return true;
    const double c = std::sqrt(std::fabs(p.r1 * p.r1 + p.r2 * p.r2 - 2.0 * p.r1 * p.r2 * std::cos(p.theta)));
    const double s = (p.r1 + p.r2 + c) / 2.0;
    double lam = std::sqrt(1.0 - c / s);
    if (p.theta > PI) lam = -lam;
    const double T = 2.0 * p.tf * std::sqrt(2.0 * p.gm / s) / s;
    const double tp = (4.0 / 3.0) * (1.0 - lam * lam * lam);
    return std::fabs(T / tp - 1.0) >= 0.1;
}

Inputs inputs_of(const recorded::ProgramRun& r) {
    Inputs in;
    for (int k = 0; k < 2; ++k) in.IP[k] = r.IP[k];
    for (int k = 0; k < 6; ++k) {
        in.LDATE[k] = r.LDATE[k];
        in.ADATE[k] = r.ADATE[k];
    }
    in.NREV = r.NREV;
    in.IOPT = r.IOPT;
    return in;
}

double jd_of(const std::int32_t mdy[6]) {
    const std::int32_t cal[6] = {mdy[2], mdy[0], mdy[1], mdy[3], mdy[4], mdy[5]};
    return cal_to_jd(cal);
}

// Three dates two days apart starting at the midnight two days before the
// date.
std::string grid_range(double jd) {
    const double first = std::floor(jd - 0.5) + 0.5 - 2.0;
    return shortest(first) + ":" + shortest(first + 4.0) + ":2";
}

struct Range {
    double first, last, step;
};
Range parse_range(const std::string& s) {
    Range r{};
    std::sscanf(s.c_str(), "%lf:%lf:%lf", &r.first, &r.last, &r.step);
    return r;
}

// True when the report of the case and its porkchop cells solve only
// ordinary Lambert problems, and the report completes.
bool ordinary_case(const recorded::ProgramRun& r, std::string& why) {
    bool completed = false;
    const Inputs in = inputs_of(r);
    auto report = lambert_problems(
        [&] {
            RunOptions o;
            o.inputs = in;
            o.file = "case.dat";
            run_zelk(o);
        },
        completed);
    if (!completed) {
        why = "the report does not complete";
        return false;
    }
    for (const Lambert& p : report)
        if (!ordinary(p)) {
            why = "the report solves a Lambert problem near the parabola or a transfer angle of 0 or 2 pi";
            return false;
        }
    const Range la = parse_range(r.launch), ar = parse_range(r.arrival);
    auto cells = lambert_problems(
        [&] {
            for (double l = la.first; l <= la.last; l += la.step)
                for (double a = ar.first; a <= ar.last; a += ar.step) {
                    PorkchopCell cell;
                    if (!porkchop_cell(cell, l, a, r.IP, r.NREV)) throw std::runtime_error("a cell without transfer");
                }
        },
        completed);
    if (!completed) {
        why = "a porkchop cell has no transfer";
        return false;
    }
    for (const Lambert& p : cells)
        if (!ordinary(p)) {
            why = "a porkchop cell is near the parabola or a transfer angle of 0 or 2 pi";
            return false;
        }
    return true;
}

std::string fingerprint_text(const std::string& s) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%zu:%016llx", s.size(), static_cast<unsigned long long>(recorded::fingerprint(s)));
    return buf;
}

std::string list(const std::int32_t* v, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += (k ? "," : "") + std::to_string(v[k]);
    return s;
}

// A random ordinary case: two different planets, a launch between 1960 and
// 2040 and a time of flight of 0.5 to 1.5 times the Hohmann transfer's.
recorded::ProgramRun random_case(Random& g) {
    static const double kAu[10] = {0, 0.387, 0.723, 1.0, 1.524, 5.203, 9.537, 19.19, 30.07, 39.48};
    recorded::ProgramRun r{};
    r.IP[0] = g.integer(1, 9);
    do r.IP[1] = g.integer(1, 9);
    while (r.IP[1] == r.IP[0]);
    const std::int32_t year = g.integer(1960, 2040), month = g.integer(1, 12);
    const std::int32_t ldate[6] = {
        month, g.integer(1, days_in_month(year, month)), year, g.integer(0, 23), g.integer(0, 59), g.integer(0, 59)};
    for (int k = 0; k < 6; ++k) r.LDATE[k] = ldate[k];
    const double a = (kAu[r.IP[0]] + kAu[r.IP[1]]) / 2.0;
    const double hohmann_days = 0.5 * std::pow(a, 1.5) * 365.25;
    const double arrival = jd_of(r.LDATE) + g.uniform(0.5, 1.5) * hohmann_days;
    std::int32_t cal[6];
    jd_to_cal(cal, arrival);
    const std::int32_t adate[6] = {cal[1], cal[2], cal[0], cal[3], cal[4], cal[5]};
    for (int k = 0; k < 6; ++k) r.ADATE[k] = adate[k];
    r.NREV = 0;
    r.IOPT = g.integer(1, 4);
    r.launch = grid_range(jd_of(r.LDATE));
    r.arrival = grid_range(jd_of(r.ADATE));
    return r;
}

// The binary's outputs for one data file in a scratch directory.
struct Outputs {
    recorded::ProgramOutput report, json_run, porkchop;
    std::string json, csv;
};

Outputs run_outputs(const fs::path& dir, const std::string& file, const recorded::ProgramRun& r, bool separate_json,
                    bool exact) {
    Outputs o;
    fs::remove(dir / "run.json");
    fs::remove(dir / "run.csv");
    if (separate_json) {
        o.report = recorded::run_program(ZELK_BINARY, {"--batch", file}, dir);
        o.json_run = recorded::run_program(ZELK_BINARY, {"--json", "run.json", file}, dir);
    } else {
        o.report = recorded::run_program(ZELK_BINARY, {"--batch", "--json", "run.json", file}, dir);
    }
    o.json = recorded::read_file(dir / "run.json");
    std::vector<std::string> args = {"porkchop",  file,      "--launch", r.launch,
                                     "--arrival", r.arrival, "--csv",    "run.csv"};
    if (exact) args.push_back("--exact");
    o.porkchop = recorded::run_program(ZELK_BINARY, args, dir);
    o.csv = recorded::read_file(dir / "run.csv");
    return o;
}

recorded::ProgramRun read_example(const fs::path& path) {
    const Inputs in = read_inputs_file(path.string());
    recorded::ProgramRun r{};
    for (int k = 0; k < 2; ++k) r.IP[k] = in.IP[k];
    for (int k = 0; k < 6; ++k) {
        r.LDATE[k] = in.LDATE[k];
        r.ADATE[k] = in.ADATE[k];
    }
    r.NREV = in.NREV;
    r.IOPT = in.IOPT;
    r.launch = grid_range(jd_of(r.LDATE));
    r.arrival = grid_range(jd_of(r.ADATE));
    return r;
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + p.string());
}

void record_runs(const fs::path& out, const fs::path& scratch) {
    const bool exact = recorded::porkchop_has_exact(ZELK_BINARY, scratch);
    std::string text =
        "# Recorded whole-program outputs of zelk: the shipped examples and generated data files.\n" + provenance() +
        "# Written by tests/tools/record_outputs; checked by tests/recorded/recorded_outputs_test.cpp.\n"
        "# example: NAME, the data file under examples/ (with the j2000data beside it, if any), the porkchop\n"
        "#   ranges, and the exit statuses; the report, --json document and CSV are examples/NAME.*\n"
        "# run: the values of a generated data file (recorded::data_file), the porkchop ranges, and the exit\n"
        "#   status with LENGTH:FINGERPRINT of the report, its standard error, the --json document (the same\n"
        "#   run), then the porkchop status and CSV.\n";
    fs::create_directories(out / "examples");
    const fs::path examples = fs::path(ZELK_SOURCE_DIR) / "examples";
    const fs::path dir = scratch / "run";
    const std::string names[][2] = {
        {"earth_mars_1996", "earth_mars_1996.dat"},       {"earth_mars_2005", "earth_mars_2005.dat"},
        {"earth_mars_2020", "earth_mars_2020.dat"},       {"earth_venus_2005", "earth_venus_2005.dat"},
        {"earth_jupiter_2026", "earth_jupiter_2026.dat"}, {"new_body", "new_body/earth_asteroid.dat"}};
    for (const auto& [name, file] : names) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path src = examples / file;
        fs::copy_file(src, dir / src.filename());
        if (fs::exists(src.parent_path() / "j2000data"))
            fs::copy_file(src.parent_path() / "j2000data", dir / "j2000data");
        const recorded::ProgramRun r = read_example(src);
        if (!fs::exists(src.parent_path() / "j2000data")) {
            std::string why;
            if (!ordinary_case(r, why)) std::cerr << "record_outputs: note: example " << name << ": " << why << "\n";
        }
        const Outputs o = run_outputs(dir, src.filename().string(), r, true, exact);
        write_file(out / "examples" / (name + ".report"), o.report.out);
        write_file(out / "examples" / (name + ".json"), o.json);
        write_file(out / "examples" / (name + ".csv"), o.csv);
        text += "example " + name + " " + file + " " + r.launch + " " + r.arrival + " " +
                std::to_string(o.report.status) + " " + fingerprint_text(o.report.err) + " " +
                std::to_string(o.json_run.status) + " " + std::to_string(o.porkchop.status) + "\n";
    }

    Random g(0x5eed0201);
    int made = 0, refused = 0;
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int tries = 0; made < 300; ++tries) {
        if (tries == 3000) throw std::runtime_error("too few ordinary cases among 3000");
        const recorded::ProgramRun r = random_case(g);
        std::string why;
        if (!ordinary_case(r, why)) {
            ++refused;
            continue;
        }
        write_file(dir / "run.dat", recorded::data_file(r));
        const Outputs o = run_outputs(dir, "run.dat", r, false, exact);
        if (o.report.status != 0 || o.porkchop.status != 0) {
            ++refused;
            continue;
        }
        text += "run " + list(r.IP, 2) + " " + list(r.LDATE, 6) + " " + list(r.ADATE, 6) + " " +
                std::to_string(r.NREV) + " " + std::to_string(r.IOPT) + " " + r.launch + " " + r.arrival + " " +
                std::to_string(o.report.status) + " " + fingerprint_text(o.report.out) + " " +
                fingerprint_text(o.report.err) + " " + fingerprint_text(o.json) + " " +
                std::to_string(o.porkchop.status) + " " + fingerprint_text(o.csv) + "\n";
        ++made;
    }
    write_file(out / "runs.txt", text);
    std::cout << "record_outputs: " << made << " generated runs (" << refused
              << " candidates refused as not ordinary)\n";
}

void record_library(const fs::path& out) {
    std::vector<Section> sections = mechanics_sections();
    for (Section& s : ephemeris_sections()) sections.push_back(std::move(s));

    std::string text =
        "# Recorded outputs of library routines: Kepler's equation, rotations, conics, the planet ephemeris.\n" +
        provenance() +
        "# Written by tests/tools/record_outputs; checked by tests/recorded/recorded_outputs_test.cpp;\n"
        "# the format is described in tests/support/recorded.hpp.\n";
    recorded::Interpreter interpreter;
    long calls = 0;
    for (const Section& s : sections) {
        std::vector<Line> lines;
        for (const Call& c : s.calls) lines.push_back(Line{0, c, false, {}});
        std::vector<std::string> rows(lines.size());
        std::size_t k = 0;
        interpreter.run_section(lines, [&](const Line& l, const Outcome& o) {
            while (&lines[k] != &l) rows[k] = lines[k].call.text(), ++k;
            rows[k++] = l.call.text() + " " + o.text();
            ++calls;
        });
        for (; k < lines.size(); ++k) rows[k] = lines[k].call.text();
        text += "section " + s.name + "\n";
        for (const std::string& r : rows) text += r + "\n";
    }
    write_file(out / "library.txt", text);
    std::cout << "record_outputs: " << calls << " library calls\n";
}

}  // namespace

int main(int argc, char** argv) {
    fs::path out = fs::path(ZELK_SOURCE_DIR) / "tests" / "data" / "recorded";
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        if (a == "--out" && k + 1 < argc) out = argv[++k];
        else {
            std::cerr << "usage: record_outputs [--out DIR]\n";
            return 2;
        }
    }
    if (!git("status --porcelain -- src").empty()) {
        std::cerr << "record_outputs: src/ has uncommitted changes; commit them first, so that the record names the "
                     "code that made it\n";
        return 1;
    }
    out = fs::absolute(out);
    // A scratch working directory: no constants file of the caller's is read.
    const fs::path scratch = fs::temp_directory_path() / ("zelk-record-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    fs::current_path(scratch);
    try {
        fs::create_directories(out);
        record_library(out);
        record_runs(out, scratch);
    } catch (const std::exception& e) {
        std::cerr << "record_outputs: " << e.what() << "\n";
        fs::remove_all(scratch);
        return 1;
    }
    fs::current_path("/");
    fs::remove_all(scratch);
    return 0;
}
