/*
 * Computes the unit vectors that orient a body at a date: pole, vernal direction, prime meridian
 * and orbit pole. Each public routine passes a mask of the vectors it wants to orient, with null
 * pointers for the rest, and traces the results afterwards. Numbers -3 to -1 select fixed
 * reference frames that ignore the date, while 0 to 12 are evaluated from the body tables. The
 * pole is found first because the vernal direction and prime meridian are built from it.
 */
#include "orbits/orientation.hpp"

#include <cmath>
#include <span>
#include <string_view>

#include "bodies/constants.hpp"
#include "bodies/tables.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/constants.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/frames.hpp"

namespace zelk {

namespace {

// Galactic frame, standard coordinates (fixed, not in the constants file).
constexpr double kGalacticPole[3] = {-0.867666136, -0.000351597, 0.497147215};
constexpr double kGalacticCentre[3] = {-0.055040927, -0.993811955, -0.096479502};

constexpr double kXAxis[3] = {1.0, 0.0, 0.0};
constexpr double kZAxis[3] = {0.0, 0.0, 1.0};

// Bit flags, combined with |. An output pointer may be null exactly when its bit is clear, since
// orient writes through it only under that bit.
enum Want : unsigned { POLE = 1, VERN = 2, PRIM = 4, OPOL = 8 };

void copy3(double* dst, const double* src) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
}

// The shared computation: fills the wanted vectors (unit length) of body
// nplan at the date.
void orient(double* pole, double* vern, double* prim, double* opol, unsigned want, double date, int nplan) {
    if (nplan < -3 || nplan > 12) ERROUT(" plcord: bad planet number");
    const BodyTables& t = body_tables();

    if (nplan < 0) {
        const double* p = nullptr;
        const double* v = nullptr;
        const double* o = nullptr;
        if (nplan == -1) {
            p = t.epv;
            v = t.eve;
            o = kZAxis;
        } else if (nplan == -2) {
            p = kGalacticPole;
            v = kGalacticCentre;
            o = kGalacticPole;
        } else {
            p = t.epv50;
            v = t.eve50;
            o = t.ecl50;
        }
        if (want & POLE) VUNIT(pole, p, 3);
        if (want & VERN) VUNIT(vern, v, 3);
        if (want & PRIM) VUNIT(prim, kXAxis, 3);
        if (want & OPOL) VUNIT(opol, o, 3);
        return;
    }

    // Days and centuries from J2000.
    const double d = date - kJ2000;
    const double T = d / 36525.0;
    if (std::fabs(T) > 10.0) ERROUT("0plcord usage: date more than 10 centuries from 2000.");

    // Pole from its right ascension and declination on the Earth J2000 equator.
    const double* rr = t.rr[nplan];
    const double* dd = t.dd[nplan];
    const double alpha = std::fmod((rr[2] * T + rr[1]) * T + rr[0], 360.0);
    double Q[3];
    // Turning the equinox by the right ascension plus 90 degrees gives the node of the body's
    // equator on the Earth's equator. Q is kept because the prime meridian of bodies other than
    // the Earth is measured from it.
    VROTAT(Q, t.eve, t.epv, alpha * DEGRAD + HALFPI);
    const double delta = std::fmod((dd[2] * T + dd[1]) * T + dd[0], 360.0);
    double p[3];
    // Tilting the Earth's pole about that node by 90 degrees less the declination yields the
    // body's pole; a declination of 90 leaves it on the Earth's pole.
    VROTAT(p, t.epv, Q, HALFPI - delta * DEGRAD);

    const bool earth = nplan == 3;
    // The orbit pole is also needed for the Earth's prime meridian, which is measured from the
    // vernal direction. For other bodies a PRIM request skips this work.
    const bool need_opol = (want & (VERN | OPOL)) || ((want & PRIM) && earth);
    double o[3] = {0.0, 0.0, 0.0};
    double v[3] = {0.0, 0.0, 0.0};
    if (need_opol) {
        // Orbit pole from the mean node and inclination on the B1950
        // ecliptic, carried into standard coordinates.
        const double Tp = T + 0.5;
        // The orbit tables start at body 1, so the column is the number less one. Body 0 borrows
        // the column of body 3.
        const int k = (nplan == 0 ? 3 : nplan) - 1;
        const double node = std::fmod((t.oo[2][k] * Tp + t.oo[1][k]) * Tp + t.oo[0][k], TWOPI);
        const double incl = std::fmod((t.ii[2][k] * Tp + t.ii[1][k]) * Tp + t.ii[0][k], TWOPI);
        double n[3];
        VROTAT(n, kXAxis, kZAxis, node);
        VROTAT(o, kZAxis, n, incl);
        VTRANS(o, o, "from", t.eve50, t.ecl50);
    }
    if ((want & VERN) || ((want & PRIM) && earth)) UCROSS(v, p, o);

    if (want & PRIM) {
        double r;
        PSCONS(r, "rotate", 0, nplan);
        // Whole turns are dropped before scaling, which keeps precision over long spans: 1000.25
        // turns leave 0.25, or 90 degrees. The table's offset in degrees is then added.
        const double W = std::fmod(r * d, 1.0) * TWOPI + t.vv[nplan] * DEGRAD;
        double ref[3];
        // The Earth's rotation angle starts from the direction opposite the vernal one, the
        // others' from the equator node Q.
        if (earth) VNEG(ref, v, 3);
        else copy3(ref, Q);
        double w[3];
        VROTAT(w, ref, p, W);
        VUNIT(prim, w, 3);
    }
    if (want & POLE) VUNIT(pole, p, 3);
    if (want & VERN) VUNIT(vern, v, 3);
    if (want & OPOL) VUNIT(opol, o, 3);
}

void trace_entry(int nplan, double date) { trace_values(nplan, date); }

void trace_vector(const double* v) { trace_values(std::span<const double>(v, 3)); }

}  // namespace

void PLCORD(double* pole, double* vern, double* prim, double date, int nplan) {
    bool tr;
    BTRACE(tr, "plcord");
    if (tr) [[unlikely]]
        trace_entry(nplan, date);
    orient(pole, vern, prim, nullptr, POLE | VERN | PRIM, date, nplan);
    FTRACE(tr, "plcord");
    if (tr) [[unlikely]]
        trace_values(std::span<const double>(pole, 3), std::span<const double>(vern, 3),
                     std::span<const double>(prim, 3));
}

void PLPOLE(double* pole, double date, int nplan) {
    bool tr;
    BTRACE(tr, "plpole");
    if (tr) [[unlikely]]
        trace_entry(nplan, date);
    orient(pole, nullptr, nullptr, nullptr, POLE, date, nplan);
    FTRACE(tr, "plpole");
    if (tr) [[unlikely]]
        trace_vector(pole);
}

void PLVERN(double* vern, double date, int nplan) {
    bool tr;
    BTRACE(tr, "plvern");
    if (tr) [[unlikely]]
        trace_entry(nplan, date);
    orient(nullptr, vern, nullptr, nullptr, VERN, date, nplan);
    FTRACE(tr, "plvern");
    if (tr) [[unlikely]]
        trace_vector(vern);
}

void PLPRIM(double* prim, double date, int nplan) {
    bool tr;
    BTRACE(tr, "plprim");
    if (tr) [[unlikely]]
        trace_entry(nplan, date);
    orient(nullptr, nullptr, prim, nullptr, PRIM, date, nplan);
    FTRACE(tr, "plprim");
    if (tr) [[unlikely]]
        trace_vector(prim);
}

void PLOPOL(double* opol, double date, int nplan) {
    bool tr;
    BTRACE(tr, "plopol");
    if (tr) [[unlikely]]
        trace_entry(nplan, date);
    orient(nullptr, nullptr, nullptr, opol, OPOL, date, nplan);
    FTRACE(tr, "plopol");
    if (tr) [[unlikely]]
        trace_vector(opol);
}

}  // namespace zelk
