#include "bodies/ephemeris.hpp"

#include <cmath>
#include <span>
#include <string_view>

#include "bodies/constants.hpp"
#include "bodies/tables.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "mechanics/conic.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/frames.hpp"

namespace zelk {

namespace {

// Days from 1950 January 1, 0h.
constexpr double EPOCH_1950 = 2433282.5;

// Working storage of the ephemeris, per thread: the Sun's gm (fetched on the
// first call, after the constants file has been applied) and the last
// computed planet, date, state and elements. The elements are formed only
// when they are asked for (elements_due until then): most calls want the
// state alone, and CONIC costs as much as the rest of the ephemeris.
struct EphemerisWork {
    bool have_mu;
    double mu;
    int planet;
    double date;
    double state[6];
    double elements[6];
    bool elements_due;
};
constinit thread_local EphemerisWork WORK{false, 0.0, 0, 0.0, {}, {}, false};

enum class Out { Position, Velocity, Acceleration, Elements, State };

// True when a routine called now would write no trace line: BTRACE and FTRACE
// then take their silent path (they only clear TRACE.global).
bool trace_is_off() { return detail::TRACE_CONTROL.mode == -1 && !detail::TRACE_CONTROL.first_call; }

// Brings WORK up to date for the planet and date; with elements, also its
// elements.
void compute(double date, int planet, bool elements) {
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
        w.elements_due = false;
        w.planet = 0;
        w.date = 0.0;
        return;
    }
    if (planet == w.planet && date == w.date) {
        if (elements && w.elements_due) {
            conic_detail::quiet_conic(w.elements, w.mu, w.state);
            w.elements_due = false;
        }
        return;
    }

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

    // The key is remembered only once the state is complete, so a failure
    // never leaves a stale state behind a valid-looking key.
    w.planet = 0;
    w.date = 0.0;
    CARTES(w.state, w.mu, a, e, i, node, argp, M);
    CTRANS(w.state, 10, w.state, 16);
    CTRANS(w.state + 3, 10, w.state + 3, 16);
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
}

void copy_out(double* out, Out what, int planet) {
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
            VUNITM(r, u, w.state, 3);
            const double s = -w.mu / (r * r);
            for (int k = 0; k < 3; ++k) out[k] = s * u[k];
        }
        break;
    }
}

constexpr int length(Out what) { return what == Out::Elements || what == Out::State ? 6 : 3; }

// One traced operation: entry with date and planet, exit with the output.
template <class Body> void traced(std::string_view name, double* out, Out what, double date, int planet, Body body) {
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
