#include "bodies/ephemeris.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "bodies/constants.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "bodies/tables.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "mechanics/conic.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/frames.hpp"

namespace zelk {

namespace {

// Days from 1950 January 1, 0h.
constexpr double kEpoch1950 = 2433282.5;

// Working storage of the ephemeris, per thread: the Sun's gm (fetched on the
// first call, after the constants file has been applied) and the last
// computed planet, date, state and elements. The elements are formed only
// when they are asked for (elements_due until then): most calls want the
// state alone, and CONIC costs as much as the rest of the ephemeris.
struct EphemerisWork {
    std::uint32_t source;  // the ephemeris selection the last state is of
    bool have_mu;
    double mu;
    int planet;
    double date;
    double state[6];
    double elements[6];
    bool elements_due;
};
constinit thread_local EphemerisWork t_work{0, false, 0.0, 0, 0.0, {}, {}, false};

// Recent states of the thread, in front of the computation (the last one
// stays in t_work): in a grid of launch and arrival dates the departure and
// destination planets take turns, so t_work alone would never hold the state
// that is asked for again. 64 sets of 4 on a hash of (planet, date bits),
// the oldest of a set replaced first. The porkchop scan sizes its tiles to
// this store (tile_side in search/porkchop.cpp: a 32 x 32 tile needs 64
// states): shrinking it, or growing the tiles, costs a scan its speed.
//
// A state is stored only once its computation has completed (elements
// included, or deferred as in t_work), and only with the trace off; it is
// looked up only with the trace off. A hit then gives exactly what computing
// again would give: the same bits (the state depends on the planet, the
// date, the Sun's gm of the thread, the tables and the fixed frames alone),
// no fatal error (the same computation has passed every check once) and no
// trace line. So the call sequence is the same as with t_work alone, only
// faster. The answers of PSCONS "exist" for planets 0 to 12 are kept the
// same way (with the trace off PSCONS writes nothing, and for "exist" it
// stops on nothing).
//
// The tables change only inside PLCON's once-only call, and every
// computation runs after PLCON has returned (PSCONS and body_tables() call
// it first), so no stored state can predate them. The cache still keeps the
// generation of the tables it was filled under and empties itself when it
// has moved on: every write access counts, so a state never outlives the
// tables it was computed from (tests change them by hand).
constexpr int kCacheSets = 64;  // a power of two
constexpr int kCacheWays = 4;
constexpr int kCacheShift = 64 - 6;
static_assert(kCacheSets == 1 << (64 - kCacheShift));

struct CacheKey {
    double date;
    std::int32_t planet;  // 0: an empty slot (the Sun is never stored)
    bool elements_due;    // as in t_work
};

struct CachedState {
    double state[6];
    double elements[6];
};

enum Existence : std::uint8_t { UNKNOWN = 0, EXISTS, NO_PLANET };

struct StateCache {
    std::uint32_t generation;
    std::uint32_t source;           // the ephemeris selection it was filled under
    Existence exists[NBODY];        // PSCONS "exist" of planets 0..12, as far as asked
    std::uint8_t next[kCacheSets];  // the slot of each set to be replaced next
    CacheKey keys[kCacheSets][kCacheWays];
    CachedState values[kCacheSets][kCacheWays];
};
constinit thread_local StateCache t_cache{};

// Empties a cache filled under other tables or another ephemeris.
inline void cache_sync(std::uint32_t source) {
    StateCache& c = t_cache;
    const std::uint32_t generation = detail::tables_generation();
    if (c.generation != generation || c.source != source) [[unlikely]] {
        for (Existence& e : c.exists) e = UNKNOWN;
        for (auto& s : c.keys)
            for (CacheKey& k : s) k.planet = 0;
        c.generation = generation;
        c.source = source;
    }
}

// Fibonacci hashing: the dates of a grid axis are nearly an arithmetic
// progression of bit patterns, which this spreads evenly over the sets.
inline int cache_set(double date, int planet) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(date) +
                               static_cast<std::uint64_t>(static_cast<std::uint32_t>(planet)) * 0xD6E8FEB86659FD93u;
    return static_cast<int>((bits * 0x9E3779B97F4A7C15u) >> kCacheShift);
}

// The slot of (planet, date) in its set, or -1.
inline int cache_find(int set, double date, int planet) {
    const CacheKey* keys = t_cache.keys[set];
    for (int k = 0; k < kCacheWays; ++k)
        if (keys[k].planet == planet && keys[k].date == date) return k;
    return -1;
}

enum class Out { Position, Velocity, Acceleration, Elements, State };

// True when a routine called now would write no trace line: BTRACE and FTRACE
// then take their silent path (they only clear TRACE.global).
bool trace_is_off() { return detail::t_trace_control.mode == -1 && !detail::t_trace_control.first_call; }

// Stops on a planet number that is not a planet of the tables; with `quiet`
// (the trace off, the cache in step with the tables) from the kept answer.
void check_planet(int planet, bool quiet) {
    Existence* known = quiet && planet >= 0 && planet < NBODY ? &t_cache.exists[planet] : nullptr;
    if (known == nullptr || *known == UNKNOWN) {
        double exist;
        PSCONS(exist, "exist", 0, planet);
        const Existence e = std::fabs(exist) <= 0.5 ? NO_PLANET : EXISTS;
        if (known != nullptr) *known = e;
        if (e == NO_PLANET) ERROUT(" ASTROD:  bad planet number");
    } else if (*known == NO_PLANET) {
        ERROUT(" ASTROD:  bad planet number");
    }
}

// Brings t_work up to date for the planet and date; with elements, also its
// elements.
void compute(double date, int planet, bool elements) {
    EphemerisWork& w = t_work;
    if (!w.have_mu) {
        PSCONS(w.mu, "gm", 0, 0);
        w.have_mu = true;
    }
    const std::uint32_t source = detail::ephemeris_source();
    if (w.source != source) [[unlikely]] {
        w.planet = 0;
        w.date = 0.0;
        w.source = source;
    }
    const bool quiet = trace_is_off();
    if (quiet) cache_sync(source);
    check_planet(planet, quiet);

    if (planet == 0) {
        for (int k = 0; k < 6; ++k) w.state[k] = w.elements[k] = 0.0;
        w.elements_due = false;
        w.planet = 0;
        w.date = 0.0;
        return;
    }
    const int set = cache_set(date, planet);
    if (planet == w.planet && date == w.date) {
        if (elements && w.elements_due) {
            conic_detail::quiet_conic(w.elements, w.mu, w.state);
            w.elements_due = false;
            // The stored copy, when there is one, gets them too.
            const int slot = quiet ? cache_find(set, date, planet) : -1;
            if (slot >= 0) {
                t_cache.keys[set][slot].elements_due = false;
                for (int k = 0; k < 6; ++k) t_cache.values[set][slot].elements[k] = w.elements[k];
            }
        }
        return;
    }

    // A recent state, as if computed again.
    if (quiet) {
        const int slot = cache_find(set, date, planet);
        if (slot >= 0) {
            CacheKey& key = t_cache.keys[set][slot];
            CachedState& v = t_cache.values[set][slot];
            if (elements && key.elements_due) {
                conic_detail::quiet_conic(v.elements, w.mu, v.state);
                key.elements_due = false;
            }
            for (int k = 0; k < 6; ++k) {
                w.state[k] = v.state[k];
                w.elements[k] = v.elements[k];
            }
            w.elements_due = key.elements_due;
            w.planet = planet;
            w.date = date;
            return;
        }
    }

    if (detail::is_mean_source(source)) [[likely]] {
        const double d = date - kEpoch1950;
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

        // The key is remembered only once the state is complete, so a failure
        // never leaves a stale state behind a valid-looking key.
        w.planet = 0;
        w.date = 0.0;
        CARTES(w.state, w.mu, a, e, i, node, argp, M);
        CTRANS(w.state, 10, w.state, 16);
        CTRANS(w.state + 3, 10, w.state + 3, 16);
    } else {
        // ERFA or a kernel: no date limit of the mean elements, their own
        // coverage instead.
        w.planet = 0;
        w.date = 0.0;
        detail::accurate_planet_state(w.state, date, planet);
    }
    // The elements wait only where that is invisible: CONIC would stop on
    // none of its errors (so every failure stays with the call that made the
    // state) and would write no trace lines. Later they are formed untraced,
    // as they would have been now.
    w.elements_due = !elements && trace_is_off() && conic_detail::cannot_stop(w.mu, w.state);
    if (!w.elements_due) {
        double* el = w.elements;
        CONIC(el[0], el[1], el[2], el[3], el[4], el[5], w.mu, w.state);
    } else {
        TRACE.global = false;  // as CONIC's BTRACE would leave it
    }
    w.planet = planet;
    w.date = date;

    if (quiet && trace_is_off()) {
        StateCache& c = t_cache;
        const int slot = c.next[set];
        c.next[set] = static_cast<std::uint8_t>((slot + 1) % kCacheWays);
        c.keys[set][slot] = CacheKey{date, planet, w.elements_due};
        CachedState& v = c.values[set][slot];
        for (int k = 0; k < 6; ++k) {
            v.state[k] = w.state[k];
            v.elements[k] = w.elements[k];
        }
    }
}

void copy_out(double* out, Out what, int planet) {
    const EphemerisWork& w = t_work;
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
                VUNITM(r, u, w.state, 3);
                const double s = -w.mu / (r * r);
                for (int k = 0; k < 3; ++k) out[k] = s * u[k];
            }
            break;
    }
}

constexpr int length(Out what) { return what == Out::Elements || what == Out::State ? 6 : 3; }

// One traced operation: entry with date and planet, exit with the output.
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

void ast(std::string_view name, double* out, Out what, double date, int planet) {
    traced(name, out, what, date, planet, [&] {
        compute(date, planet, what == Out::Elements);
        copy_out(out, what, planet);
    });
}

}  // namespace

void ASTPOS(double* position, double date, int planet) { ast("astpos", position, Out::Position, date, planet); }
void ASTVEL(double* velocity, double date, int planet) { ast("astvel", velocity, Out::Velocity, date, planet); }
void ASTACC(double* acceleration, double date, int planet) {
    ast("astacc", acceleration, Out::Acceleration, date, planet);
}
void ASTELM(double* elements, double date, int planet) { ast("astelm", elements, Out::Elements, date, planet); }
void ASTSTT(double* state, double date, int planet) { ast("aststt", state, Out::State, date, planet); }

void PLPOS(double* position, double date, int planet) {
    traced("plpos", position, Out::Position, date, planet, [&] { ASTPOS(position, date, planet); });
}
void PLVEL(double* velocity, double date, int planet) {
    traced("plvel", velocity, Out::Velocity, date, planet, [&] { ASTVEL(velocity, date, planet); });
}
void PLACC(double* acceleration, double date, int planet) {
    traced("placc", acceleration, Out::Acceleration, date, planet, [&] { ASTACC(acceleration, date, planet); });
}
void PLELEM(double* elements, double date, int planet) {
    traced("plelem", elements, Out::Elements, date, planet, [&] { ASTELM(elements, date, planet); });
}
void PLSTT(double* state, double date, int planet) {
    traced("plstt", state, Out::State, date, planet, [&] { ASTSTT(state, date, planet); });
}

}  // namespace zelk
