// The ephemeris against a frozen copy of the version that computed the
// elements of every state at once: the same bits from every operation, the
// same fatal message from the same call, the same trace lines, over random
// sequences of planets, dates and operations (with repeats that hit the
// one-entry cache, and with dates that come back after others, as in a
// date grid, which the library takes from its recent states) and with
// tables that make CONIC fail.
//
// ZELK_BITEXACT_CASES=5000000 ./test_bodies --gtest_filter='EphemerisBitExact*'
// runs a long comparison by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "bodies/constants.hpp"
#include "bodies/ephemeris.hpp"
#include "bodies/tables.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "orbits/frames.hpp"
#include "support/bitexact.hpp"
#include "support/reference_mechanics.hpp"

namespace zelk {

// ---------------------------------------------------------------------------
// The ephemeris as it was (frozen copy; PSCONS and CTRANS are the library's).
namespace ref {
namespace ephemeris {

constexpr double EPOCH_1950 = 2433282.5;

struct EphemerisWork {
    bool have_mu;
    double mu;
    int planet;
    double date;
    double state[6];
    double elements[6];
};
constinit thread_local EphemerisWork WORK{false, 0.0, 0, 0.0, {}, {}};

enum class Out { Position, Velocity, Acceleration, Elements, State };

inline void compute(double date, int planet) {
    EphemerisWork& w = WORK;
    if (!w.have_mu) {
        PSCONS(w.mu, "gm", 0, 0);
        w.have_mu = true;
    }
    double exist;
    PSCONS(exist, "exist", 0, planet);
    if (std::fabs(exist) <= 0.5) ERROUT(" ASTROD:  bad planet number");

    if (planet == 0) {
        for (int k = 0; k < 6; ++k) w.state[k] = w.elements[k] = 0.0;
        w.planet = 0;
        w.date = 0.0;
        return;
    }
    if (planet == w.planet && date == w.date) return;

    const double d = date - EPOCH_1950;
    const double T = d / 36525.0;
    if (std::fabs(T) > 10.0) ERROUT(" ASTROD: date more than 10 centuries from 1950");

    const BodyTables& t = body_tables();
    const int k = planet - 1;
    const double a = t.aa[0][k] + t.aa[1][k] * T;
    const double e = (t.ee[2][k] * T + t.ee[1][k]) * T + t.ee[0][k];
    const double i = (t.ii[2][k] * T + t.ii[1][k]) * T + t.ii[0][k];
    const double node = (t.oo[2][k] * T + t.oo[1][k]) * T + t.oo[0][k];
    const double argp = (t.ww[2][k] * T + t.ww[1][k]) * T + t.ww[0][k];
    const double M = t.mm[1][k] * d + t.mm[2][k] * (T * T) + t.mm[0][k];

    w.planet = 0;
    w.date = 0.0;
    ref::CARTES(w.state, w.mu, a, e, i, node, argp, M);
    CTRANS(w.state, 10, w.state, 16);
    CTRANS(w.state + 3, 10, w.state + 3, 16);
    double* el = w.elements;
    ref::CONIC(el[0], el[1], el[2], el[3], el[4], el[5], w.mu, w.state);
    w.planet = planet;
    w.date = date;
}

inline void copy_out(double* out, Out what, int planet) {
    const EphemerisWork& w = WORK;
    switch (what) {
        case Out::Position:
            for (int k = 0; k < 3; ++k) out[k] = w.state[k];
            break;
        case Out::Velocity:
            for (int k = 0; k < 3; ++k) out[k] = w.state[k + 3];
            break;
        case Out::State:
            for (int k = 0; k < 6; ++k) out[k] = w.state[k];
            break;
        case Out::Elements:
            for (int k = 0; k < 6; ++k) out[k] = w.elements[k];
            break;
        case Out::Acceleration:
            if (planet == 0) {
                out[0] = out[1] = out[2] = 0.0;
            } else {
                double u[3];
                double r;
                ref::VUNITM(r, u, w.state, 3);
                const double s = -w.mu / (r * r);
                for (int k = 0; k < 3; ++k) out[k] = s * u[k];
            }
            break;
    }
}

constexpr int length(Out what) { return what == Out::Elements || what == Out::State ? 6 : 3; }

template <class Body>
void traced(std::string_view name, double* out, Out what, double date, int planet, Body body) {
    bool tr;
    BTRACE(tr, name);
    if (tr) [[unlikely]]
        trace_values(date, planet);
    body();
    FTRACE(tr, name);
    if (tr) [[unlikely]]
        trace_values(std::span<const double>(out, static_cast<std::size_t>(length(what))));
}

inline void ast(std::string_view name, double* out, Out what, double date, int planet) {
    traced(name, out, what, date, planet, [&] {
        compute(date, planet);
        copy_out(out, what, planet);
    });
}

}  // namespace ephemeris

inline void ASTPOS(double* p, double d, int n) { ephemeris::ast("astpos", p, ephemeris::Out::Position, d, n); }
inline void ASTVEL(double* v, double d, int n) { ephemeris::ast("astvel", v, ephemeris::Out::Velocity, d, n); }
inline void ASTACC(double* a, double d, int n) { ephemeris::ast("astacc", a, ephemeris::Out::Acceleration, d, n); }
inline void ASTELM(double* e, double d, int n) { ephemeris::ast("astelm", e, ephemeris::Out::Elements, d, n); }
inline void ASTSTT(double* s, double d, int n) { ephemeris::ast("aststt", s, ephemeris::Out::State, d, n); }
inline void PLPOS(double* p, double d, int n) {
    ephemeris::traced("plpos", p, ephemeris::Out::Position, d, n, [&] { ASTPOS(p, d, n); });
}
inline void PLVEL(double* v, double d, int n) {
    ephemeris::traced("plvel", v, ephemeris::Out::Velocity, d, n, [&] { ASTVEL(v, d, n); });
}
inline void PLACC(double* a, double d, int n) {
    ephemeris::traced("placc", a, ephemeris::Out::Acceleration, d, n, [&] { ASTACC(a, d, n); });
}
inline void PLELEM(double* e, double d, int n) {
    ephemeris::traced("plelem", e, ephemeris::Out::Elements, d, n, [&] { ASTELM(e, d, n); });
}
inline void PLSTT(double* s, double d, int n) {
    ephemeris::traced("plstt", s, ephemeris::Out::State, d, n, [&] { ASTSTT(s, d, n); });
}

}  // namespace ref

namespace {

using test::Comparisons;
using test::hex;
using test::Inputs;
using test::Outcome;
using test::run_quietly;

constexpr double EPOCH_1950 = 2433282.5;
constexpr double LIMIT = 365250.0;  // days from the epoch of the tables

using Operation = void (*)(double*, double, int);

struct Pair {
    const char* name;
    Operation ref;
    Operation lib;
};

const Pair OPERATIONS[] = {
    {"PLSTT", ref::PLSTT, PLSTT},    {"PLPOS", ref::PLPOS, PLPOS},    {"PLVEL", ref::PLVEL, PLVEL},
    {"PLACC", ref::PLACC, PLACC},    {"PLELEM", ref::PLELEM, PLELEM}, {"ASTSTT", ref::ASTSTT, ASTSTT},
    {"ASTPOS", ref::ASTPOS, ASTPOS}, {"ASTVEL", ref::ASTVEL, ASTVEL}, {"ASTACC", ref::ASTACC, ASTACC},
    {"ASTELM", ref::ASTELM, ASTELM},
};
constexpr int NOPERATIONS = sizeof OPERATIONS / sizeof OPERATIONS[0];

struct Call {
    int op;
    double date;
    int planet;
};

// A call that repeats the previous planet and date a third of the time (the
// cache), with the state operations most often and the elements often
// enough to follow every state with and without them.
Call next_call(Inputs& g, const Call& last) {
    Call c{};
    const double u = g.uniform(0.0, 1.0);
    c.op = u < 0.3 ? 0 : u < 0.45 ? 4 : g.integer(0, NOPERATIONS - 1);
    if (g.chance(0.35)) {
        c.date = last.date;
        c.planet = last.planet;
        return c;
    }
    const double v = g.uniform(0.0, 1.0);
    c.planet = v < 0.9 ? g.integer(1, 9) : v < 0.96 ? 0 : g.chance(0.5) ? 10 : -1;
    const double w = g.uniform(0.0, 1.0);
    if (w < 0.6) c.date = 2451545.0 + g.uniform(-20000.0, 20000.0);
    else if (w < 0.95) c.date = EPOCH_1950 + g.uniform(-LIMIT, LIMIT);
    else c.date = EPOCH_1950 + g.sign() * g.ulps(LIMIT, 2);
    return c;
}

std::string describe(const Call& c) {
    return std::string(OPERATIONS[c.op].name) + "(date " + hex(c.date) + ", planet " + std::to_string(c.planet) + ")";
}

void compare_sequence(Inputs& g, Comparisons& cmp, long n) {
    Call c{0, 2451545.0, 3};
    for (long k = 0; k < n; ++k) {
        c = next_call(g, c);
        const Pair& op = OPERATIONS[c.op];
        const Outcome want = run_quietly([&](double* out) { op.ref(out, c.date, c.planet); });
        const Outcome got = run_quietly([&](double* out) { op.lib(out, c.date, c.planet); });
        if (!cmp.check(want, got, 6, [&] { return describe(c); })) break;
    }
}

// Arms the trace for one name as the set-up dialogue would (console).
void arm(std::string_view name, int levels) {
    trace_reset();
    detail::TraceControl& t = detail::TRACE_CONTROL;
    t.first_call = false;
    std::memset(t.names, ' ', sizeof t.names);
    std::memcpy(t.names[0], name.data(), name.size() < 6 ? name.size() : 6);
    t.nnames = 1;
    t.levels = levels;
    t.mode = 0;
    TRACE.unit = 0;
}

// The tables with one change, restored afterwards.
class ChangedTables {
public:
    explicit ChangedTables(const std::function<void(BodyTables&)>& change) {
        double gm;
        PSCONS(gm, "gm", 0, 0);  // the constants file is applied before the change
        saved_ = detail::tables_for_loader();
        change(detail::tables_for_loader());
    }
    ~ChangedTables() { detail::tables_for_loader() = saved_; }
    ChangedTables(const ChangedTables&) = delete;
    ChangedTables& operator=(const ChangedTables&) = delete;

private:
    BodyTables saved_;
};

// Runs f on a new thread: a fresh ephemeris cache that fetches the Sun's gm
// again.
void on_new_thread(const std::function<void()>& f) {
    std::thread t(f);
    t.join();
}

// Trace off, as after the first traced call of a run without -Q: the state
// in which the library keeps recent states.
void trace_off() {
    trace_reset();
    detail::TRACE_CONTROL.first_call = false;
}

// Calls whose planet and date come back after other calls, more of them
// than the library keeps (so that states are also dropped and computed
// again), mixed with the Sun, bad planets and dates out of range.
class ReturningCalls {
public:
    explicit ReturningCalls(Inputs& g) : g_(g) {}

    Call next() {
        Call c{};
        const double u = g_.uniform(0.0, 1.0);
        c.op = u < 0.3 ? 0 : u < 0.45 ? 4 : g_.integer(0, NOPERATIONS - 1);
        const double v = g_.uniform(0.0, 1.0);
        if (v < 0.5 && made_ > 0) {
            // Mostly one of the last few dozen, sometimes an old one.
            const int n = static_cast<int>(std::min(made_, CAPACITY));
            const int back = g_.chance(0.7) ? g_.integer(0, std::min(n, 40) - 1) : g_.integer(0, n - 1);
            const Call& p = aged(static_cast<std::size_t>(back));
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
            // The axis of a grid, shared by all planets: the same date for
            // several planets, and about a hundred dates for each planet.
            c.date = 2453490.5 + 0.5 * g_.integer(0, 120);
        } else if (w < 0.85) {
            c.date = 2451545.0 + g_.uniform(-20000.0, 20000.0);
        } else if (w < 0.95) {
            c.date = EPOCH_1950 + g_.sign() * g_.ulps(LIMIT, 2);
        } else {
            const double odd[] = {0.0, -0.0, std::nan(""), HUGE_VAL, EPOCH_1950 + 4.0e5};
            c.date = odd[g_.integer(0, 4)];
        }
        ring_[made_ % CAPACITY] = c;
        ++made_;
        return c;
    }

private:
    static constexpr std::size_t CAPACITY = 600;  // above the library's 256

    // The call made `back` new calls ago (0: the last one).
    const Call& aged(std::size_t back) const { return ring_[(made_ - 1 - back) % CAPACITY]; }

    Inputs& g_;
    Call ring_[CAPACITY] = {};
    std::size_t made_ = 0;
};

}  // namespace

TEST(EphemerisBitExact, RandomCallsMatchTheReference) {
    Inputs g(0x5eed0101);
    Comparisons cmp("ephemeris");
    compare_sequence(g, cmp, test::bitexact_cases(60000));
}

TEST(EphemerisBitExact, TraceLinesMatchTheReference) {
    Inputs g(0x5eed0102);
    const struct {
        std::string_view name;
        int levels;
    } settings[] = {{"plstt", 1},   {"plstt", 3}, {"plstt", 40}, {"plelem", 2}, {"plelem", 40}, {"astelm", 1},
                    {"aststt", 40}, {"conic", 1}, {"conic", 3},  {"cartes", 2}, {"placc", 40},  {"TRACE", 40}};
    long compared = 0;
    long traced = 0;
    Call c{0, 2451545.0, 3};
    for (int round = 0; round < 400; ++round) {
        c = next_call(g, c);
        const auto& set = settings[round % (sizeof settings / sizeof settings[0])];
        const Pair& op = OPERATIONS[c.op];
        // Sometimes the state comes first with the trace off, so that the
        // traced call finds it in the cache.
        const bool warm = g.chance(0.3);
        auto lines = [&](bool reference) {
            if (warm) {
                trace_reset();
                detail::TRACE_CONTROL.first_call = false;
                const Operation state = reference ? ref::PLSTT : PLSTT;
                run_quietly([&](double* out) { state(out, c.date, c.planet); });
            }
            arm(set.name, set.levels);
            testing::internal::CaptureStderr();
            const Operation f = reference ? op.ref : op.lib;
            run_quietly([&](double* out) { f(out, c.date, c.planet); });
            const std::string text = testing::internal::GetCapturedStderr();
            trace_reset();
            return text;
        };
        const std::string want = lines(true);
        const std::string got = lines(false);
        EXPECT_EQ(want, got) << describe(c) << " traced as \"" << set.name << "\", " << set.levels << " levels"
                             << (warm ? ", state cached" : "");
        ++compared;
        if (!want.empty()) ++traced;
    }
    std::printf("[ bitexact ] ephemeris trace: %ld comparisons of trace output, %ld with trace lines\n", compared,
                traced);
    EXPECT_GT(traced, compared / 5);  // the others check that nothing is written
}

// The state is computed with the trace off and its elements asked for with
// the trace on: no CONIC lines then, as before (they were computed untraced).
TEST(EphemerisBitExact, ElementsOfACachedStateAreNotTraced) {
    for (const char* name : {"plelem", "conic", "astelm"}) {
        auto lines = [&](Operation state, Operation elements) {
            trace_reset();
            detail::TRACE_CONTROL.first_call = false;
            double s[6];
            state(s, 2450394.5, 4);
            arm(name, 40);
            testing::internal::CaptureStderr();
            elements(s, 2450394.5, 4);
            const std::string text = testing::internal::GetCapturedStderr();
            trace_reset();
            return text;
        };
        const std::string want = lines(ref::PLSTT, ref::PLELEM);
        EXPECT_EQ(lines(PLSTT, PLELEM), want) << name;
        EXPECT_EQ(want.find("conic"), std::string::npos) << name;
    }
}

// A planet whose semi-major axis is zero has a zero position: CONIC stops
// the state call, and the call after it, the same way as before.
TEST(EphemerisBitExact, ZeroRadiusStopsTheStateCall) {
    ChangedTables changed([](BodyTables& t) { t.aa[0][3] = t.aa[1][3] = 0.0; });
    Inputs g(0x5eed0103);
    Comparisons cmp("ephemeris, zero radius");
    for (int k = 0; k < 200; ++k) {
        const Call c{g.integer(0, NOPERATIONS - 1), 2451545.0 + (k % 3), 4};
        const Outcome want = run_quietly([&](double* out) { OPERATIONS[c.op].ref(out, c.date, c.planet); });
        const Outcome got = run_quietly([&](double* out) { OPERATIONS[c.op].lib(out, c.date, c.planet); });
        EXPECT_EQ(want.message, " CONIC: Radius is zero");
        if (!cmp.check(want, got, 6, [&] { return describe(c); })) break;
    }
}

// Hyperbolic states: CONIC takes the ATANH branch. Far out on the
// asymptote the argument of ATANH rounds to 1 and the state call stops.
TEST(EphemerisBitExact, HyperbolicStatesStopOrPassAsBefore) {
    Inputs g(0x5eed0104);
    Comparisons cmp("ephemeris, hyperbolic");
    long stopped = 0;
    for (double mean : {0.3, 2.0, 40.0, 1e6, 1e12, 1e16, 1e17, 3e17, 1e18, 1e19, 1e20}) {
        ChangedTables changed([&](BodyTables& t) {
            t.aa[0][4] = -7.7e8;
            t.ee[0][4] = 1.5;
            t.mm[0][4] = mean;
            t.mm[1][4] = mean * 1e-6;
        });
        for (int k = 0; k < 40; ++k) {
            const Call c{g.integer(0, NOPERATIONS - 1), 2451545.0 + g.integer(-3, 3), 5};
            const Outcome want = run_quietly([&](double* out) { OPERATIONS[c.op].ref(out, c.date, c.planet); });
            const Outcome got = run_quietly([&](double* out) { OPERATIONS[c.op].lib(out, c.date, c.planet); });
            if (want.message == " ATANH: abs(arg)>1") ++stopped;
            if (!cmp.check(want, got, 6, [&] { return describe(c) + " with M = " + hex(mean); })) break;
        }
    }
    EXPECT_GT(stopped, 0) << "no state reached the ATANH error";
}

// The Sun's gm is fetched once per thread; a zero or negative gm stops the
// first state call in CONIC, as before.
TEST(EphemerisBitExact, NonPositiveSunGmStopsInConic) {
    for (double gm : {0.0, -1.0, -0.0}) {
        ChangedTables changed([&](BodyTables& t) { t.plgm[0] = gm; });
        Outcome want[3];
        Outcome got[3];
        on_new_thread([&] {
            want[0] = run_quietly([&](double* out) { ref::PLSTT(out, 2451545.0, 3); });
            want[1] = run_quietly([&](double* out) { ref::PLELEM(out, 2451545.0, 3); });
            want[2] = run_quietly([&](double* out) { ref::PLSTT(out, 2451545.0, 0); });
        });
        on_new_thread([&] {
            got[0] = run_quietly([&](double* out) { PLSTT(out, 2451545.0, 3); });
            got[1] = run_quietly([&](double* out) { PLELEM(out, 2451545.0, 3); });
            got[2] = run_quietly([&](double* out) { PLSTT(out, 2451545.0, 0); });
        });
        EXPECT_EQ(want[0].message, " CONIC: GM is zero");
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(test::same(want[k], got[k])) << "gm " << gm << ", call " << k;
    }
}

TEST(EphemerisBitExact, ReturningDatesMatchTheReference) {
    trace_off();
    Inputs g(0x5eed0105);
    Comparisons cmp("ephemeris, returning dates");
    ReturningCalls calls(g);
    const long n = test::bitexact_cases(60000);
    for (long k = 0; k < n; ++k) {
        const Call c = calls.next();
        const Pair& op = OPERATIONS[c.op];
        const Outcome want = run_quietly([&](double* out) { op.ref(out, c.date, c.planet); });
        const Outcome got = run_quietly([&](double* out) { op.lib(out, c.date, c.planet); });
        if (!cmp.check(want, got, 6, [&] { return describe(c) + ", call " + std::to_string(k); })) break;
    }
}

// A porkchop's way through the ephemeris: the departure planet at each
// launch date, the destination at each arrival date, cell after cell, in
// tiles and in whole rows longer than the library keeps.
TEST(EphemerisBitExact, DateGridWalksMatchTheReference) {
    trace_off();
    Comparisons cmp("ephemeris, date grids");
    struct Walk {
        int departure, destination;
        double launch, launch_step, arrival, arrival_step;
        int rows, columns, tile;
    } walks[] = {
        {3, 4, 2453490.5, 160.0 / 999.0, 2453690.5, 400.0 / 999.0, 40, 40, 32},
        {3, 4, 2453490.5, 1.0, 2453690.5, 1.0, 12, 300, 300},
        {2, 3, 2451545.0, 5.0, 2451600.0, 0.25, 64, 64, 16},
        {3, 5, EPOCH_1950 + LIMIT - 40.0, 4.0, EPOCH_1950 + LIMIT - 20.0, 1.0, 20, 30, 8},  // into the error
        {4, 4, 2453490.5, 3.0, 2453490.5, 3.0, 30, 30, 7},                                  // one planet at both ends
    };
    for (const Walk& w : walks) {
        for (int i0 = 0; i0 < w.rows; i0 += w.tile) {
            for (int j0 = 0; j0 < w.columns; j0 += w.tile) {
                for (int i = i0; i < std::min(w.rows, i0 + w.tile); ++i) {
                    for (int j = j0; j < std::min(w.columns, j0 + w.tile); ++j) {
                        const Call cs[] = {{1, w.launch + i * w.launch_step, w.departure},
                                           {2, w.launch + i * w.launch_step, w.departure},
                                           {1, w.arrival + j * w.arrival_step, w.destination},
                                           {2, w.arrival + j * w.arrival_step, w.destination},
                                           {(i + j) % 7 == 0 ? 4 : 3, w.arrival + j * w.arrival_step, w.destination}};
                        for (const Call& c : cs) {
                            const Pair& op = OPERATIONS[c.op];
                            const Outcome want = run_quietly([&](double* out) { op.ref(out, c.date, c.planet); });
                            const Outcome got = run_quietly([&](double* out) { op.lib(out, c.date, c.planet); });
                            if (!cmp.check(want, got, 6, [&] { return describe(c); })) return;
                        }
                    }
                }
            }
        }
    }
}

// A state computed with the trace off and then pushed out of the last
// (planet, date) by other calls: traced, it is computed again with every
// trace line, as before, and with the trace off again it gives the same bits.
TEST(EphemerisBitExact, TracedCallsOfRecentStatesMatchTheReference) {
    Inputs g(0x5eed0106);
    const struct {
        std::string_view name;
        int levels;
    } settings[] = {{"plstt", 40}, {"plpos", 3}, {"plelem", 40}, {"astelm", 1}, {"cartes", 2},
                    {"ctrans", 1}, {"conic", 3}, {"placc", 40},  {"TRACE", 40}};
    Comparisons cmp("ephemeris, recent states after a trace");
    long traced = 0;
    for (int round = 0; round < 300; ++round) {
        const auto& set = settings[round % (sizeof settings / sizeof settings[0])];
        const Call c{g.integer(0, NOPERATIONS - 1), 2453490.5 + 0.5 * g.integer(0, 40), g.integer(1, 9)};
        const Call other{0, 2453690.5 + 2.0 * g.integer(0, 40), g.integer(1, 9)};
        const int others = g.integer(1, 3);
        auto lines = [&](bool reference) {
            const Operation state = reference ? ref::PLSTT : PLSTT;
            trace_off();
            run_quietly([&](double* out) { state(out, c.date, c.planet); });
            for (int k = 0; k < others; ++k)
                run_quietly([&](double* out) { state(out, other.date + k, other.planet); });
            arm(set.name, set.levels);
            testing::internal::CaptureStderr();
            const Operation f = reference ? OPERATIONS[c.op].ref : OPERATIONS[c.op].lib;
            const Outcome traced_call = run_quietly([&](double* out) { f(out, c.date, c.planet); });
            const std::string text = testing::internal::GetCapturedStderr();
            trace_off();
            const Outcome after = run_quietly([&](double* out) { f(out, c.date, c.planet); });
            return std::make_tuple(text, traced_call, after);
        };
        const auto [want_text, want, want_after] = lines(true);
        const auto [got_text, got, got_after] = lines(false);
        EXPECT_EQ(want_text, got_text) << describe(c) << " traced as \"" << set.name << "\", " << set.levels
                                       << " levels";
        if (!want_text.empty()) ++traced;
        if (!cmp.check(want, got, 6, [&] { return describe(c) + " traced"; })) break;
        if (!cmp.check(want_after, got_after, 6, [&] { return describe(c) + " after the trace"; })) break;
    }
    trace_reset();
    EXPECT_GT(traced, 100);
}

// States computed before the tables change are not taken afterwards: the
// next call computes from the new tables, as the reference does, and so
// after the tables are put back.
TEST(EphemerisBitExact, RecentStatesDoNotOutliveTheTables) {
    trace_off();
    Comparisons cmp("ephemeris, changed tables");
    const Call before[] = {{0, 2453490.5, 4}, {0, 2453690.5, 3}, {4, 2453491.5, 4}, {0, 2453692.5, 5}};
    auto compare = [&](const Call& c, const char* when) {
        const Outcome want = run_quietly([&](double* out) { OPERATIONS[c.op].ref(out, c.date, c.planet); });
        const Outcome got = run_quietly([&](double* out) { OPERATIONS[c.op].lib(out, c.date, c.planet); });
        return cmp.check(want, got, 6, [&] { return describe(c) + " " + when; });
    };
    for (const Call& c : before) compare(c, "before the change");
    {
        ChangedTables changed([](BodyTables& t) {
            t.aa[0][3] *= 1.5;  // Mars
            t.mm[0][2] += 1.0;  // the Earth
            t.ee[0][4] = 0.3;   // Jupiter
        });
        for (const Call& c : before) compare(c, "with the changed tables");
    }
    for (const Call& c : before) compare(c, "with the tables back");
    // Which planets exist is kept too: Mars taken out, slot 10 filled.
    const Call planets[] = {{0, 2453490.5, 4}, {1, 2453490.5, 10}, {3, 2453691.5, 4}, {0, 2453692.5, 5}};
    for (const Call& c : planets) compare(c, "before the change of planets");
    {
        ChangedTables changed([](BodyTables& t) {
            t.nsatpl[0] -= (t.nsatpl[0] / 27 % 3) * 27;            // Mars (digit 4)
            t.nsatpl[0] += (1 - t.nsatpl[0] / 19683 % 3) * 19683;  // slot 10 (digit 10)
        });
        for (const Call& c : planets) compare(c, "with Mars gone and slot 10 filled");
    }
    for (const Call& c : planets) compare(c, "with the planets back");
    EXPECT_EQ(cmp.count(), 24);
}

}  // namespace zelk
