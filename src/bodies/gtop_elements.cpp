#include "bodies/gtop_elements.hpp"

#include <cmath>

namespace zelk {

namespace {

// c0 + c1 T + c2 T^2 + c3 T^3 per element; a in AU, angles in degrees.
struct GtopElements {
    double a;
    double e[4], i[4], node[4], argp[4], M[4];
};

constexpr GtopElements kElements[kGtopPlanets] = {
    // Mercury
    {0.38709860,
     {0.205614210, 2.046e-5, -3.0e-8, 0.0},
     {7.00288055555555556, 1.86083333333333333e-3, -1.83333333333333333e-5, 0.0},
     {47.1459444444444444, 1.18520833333333333, 1.73888888888888889e-4, 0.0},
     {28.7537527777777778, 0.370280555555555556, 1.20833333333333333e-4, 0.0},
     {102.279380555555556, 149472.515288888889, 6.38888888888888889e-6, 0.0}},
    // Venus
    {0.72333160,
     {0.006820690, -4.774e-5, 9.1e-8, 0.0},
     {3.39363055555555556, 1.00583333333333333e-3, -9.72222222222222222e-7, 0.0},
     {75.7796472222222222, 0.89985, 4.1e-4, 0.0},
     {54.3841861111111111, 0.508186111111111111, -1.38638888888888889e-3, 0.0},
     {212.603219444444444, 58517.803875, 1.28605555555555556e-3, 0.0}},
    // Earth
    {1.000000230,
     {0.016751040, -4.18e-5, -1.26e-7, 0.0},
     {0.0, 0.0, 0.0, 0.0},
     {0.0, 0.0, 0.0, 0.0},
     {101.220833333333333, 1.7191750, 4.52777777777777778e-4, 3.33333333333333333e-6},
     {358.475844444444444, 35999.04975, -1.50277777777777778e-4, -3.33333333333333333e-6}},
    // Mars
    {1.5236883990,
     {0.093312900, 9.2064e-5, -7.7e-8, 0.0},
     {1.85033333333333333, -6.75e-4, 1.26111111111111111e-5, 0.0},
     {48.7864416666666667, 0.770991666666666667, -1.38888888888888889e-6, -5.33333333333333333e-6},
     {285.431761111111111, 1.06976666666666667, 1.3125e-4, 4.13888888888888889e-6},
     {319.529425, 19139.8585, 1.80805555555555556e-4, 1.19444444444444444e-6}},
    // Jupiter
    {5.2025610,
     {0.048334750, 1.6418e-4, -4.676e-7, -1.7e-9},
     {1.30873611111111111, -5.69611111111111111e-3, 3.88888888888888889e-6, 0.0},
     {99.4433861111111111, 1.010530, 3.52222222222222222e-4, -8.51111111111111111e-6},
     {273.277541666666667, 0.599431666666666667, 7.0405e-4, 5.07777777777777778e-6},
     {225.328327777777778, 3034.69202388888889, -7.21588888888888889e-4, 1.78444444444444444e-6}},
    // Saturn
    {9.5547470,
     {0.055892320, -3.455e-4, -7.28e-7, 7.4e-10},
     {2.49251944444444444, -3.91888888888888889e-3, -1.54888888888888889e-5, 4.44444444444444444e-8},
     {112.790388888888889, 0.873195138888888889, -1.52180555555555556e-4, -5.30555555555555556e-6},
     {338.307772222222222, 1.08522069444444444, 9.78541666666666667e-4, 9.91666666666666667e-6},
     {175.466216666666667, 1221.55146777777778, -5.01819444444444444e-4, -5.19444444444444444e-6}},
    // Uranus
    {19.218140,
     {0.04634440, -2.658e-5, 7.7e-8, 0.0},
     {0.772463888888888889, 6.25277777777777778e-4, 3.95e-5, 0.0},
     {73.4770972222222222, 0.498667777777777778, 1.31166666666666667e-3, 0.0},
     {98.0715527777777778, 0.985765, -1.07447222222222222e-3, -6.05555555555555556e-7},
     {72.6488194444444444, 428.379113055555556, 7.88444444444444444e-5, 1.11111111111111111e-9}},
    // Neptune
    {30.109570,
     {0.008997040, 6.33e-6, -2.0e-9, 0.0},
     {1.77924166666666667, -9.54361111111111111e-3, -9.11111111111111111e-6, 0.0},
     {130.681358333333333, 1.0989350, 2.49866666666666667e-4, -4.71777777777777778e-6},
     {276.045966666666667, 0.325639444444444444, 1.4095e-4, 4.11333333333333333e-6},
     {37.7306694444444444, 218.461339722222222, -7.03333333333333333e-5, 0.0}},
};

constexpr double kRad = 3.14159265358979323846 / 180.0;


inline double poly(const double c[4], double T) { return ((c[3] * T + c[2]) * T + c[1]) * T + c[0]; }

// The sine s and cosine c of an angle turned into those of the angle plus
// d, |d| < 0.07, by the series of d (exact to 1e-17).
inline void turn(double& c, double& s, double d) {
    const double d2 = d * d;
    const double cd = 1.0 - d2 * (0.5 - d2 * (1.0 / 24.0 - d2 * (1.0 / 720.0 - d2 * (1.0 / 40320.0))));
    const double sd = d * (1.0 - d2 * (1.0 / 6.0 - d2 * (1.0 / 120.0 - d2 * (1.0 / 5040.0 - d2 * (1.0 / 362880.0)))));
    const double c1 = c * cd - s * sd;
    s = s * cd + c * sd;
    c = c1;
}

// Made once, read-only after: each planet's mean motion (of its constant
// semi-major axis, rad/s), and the orientation angles at MJD2000 0 with
// their cosines and sines. The angles move by about a degree a century, so
// within four centuries of 2000 their sines and cosines follow from these by
// turn() without a call.
struct Angle {
    double at2000, c, s;
};
struct PlanetConstants {
    double n[kGtopPlanets];
    Angle node[kGtopPlanets], i[kGtopPlanets], argp[kGtopPlanets];
};
const PlanetConstants kConstants = [] {
    PlanetConstants m{};
    auto angle = [](const double coef[4]) {
        const double x = poly(coef, 1.0) * kRad;
        return Angle{x, std::cos(x), std::sin(x)};
    };
    for (int k = 0; k < kGtopPlanets; ++k) {
        const double a = kElements[k].a * kGtopAu;
        m.n[k] = std::sqrt(kGtopMuSun / (a * a * a));
        m.node[k] = angle(kElements[k].node);
        m.i[k] = angle(kElements[k].i);
        m.argp[k] = angle(kElements[k].argp);
    }
    return m;
}();

// The cosine and sine of x, from a nearby angle's when x is within 0.07.
inline void cos_sin(double x, const Angle& near, double& c, double& s) {
    const double d = x - near.at2000;
    if (std::fabs(d) < 0.07) {
        c = near.c;
        s = near.s;
        turn(c, s, d);
    } else {
        c = std::cos(x);
        s = std::sin(x);
    }
}

}  // namespace

bool gtop_planet_state(int planet, double mjd2000, double r[3], double v[3]) noexcept {
    if (planet < 1 || planet > kGtopPlanets || !std::isfinite(mjd2000)) return false;
    const GtopElements& el = kElements[planet - 1];
    const double T = (mjd2000 + 36525.0) / 36525.0;
    const double a = el.a * kGtopAu;
    const double e = poly(el.e, T);
    const double i = poly(el.i, T) * kRad;
    const double node = poly(el.node, T) * kRad;
    const double argp = poly(el.argp, T) * kRad;
    double M = std::fmod(poly(el.M, T) * kRad, 2.0 * 3.14159265358979323846);
    if (M < 0.0) M += 2.0 * 3.14159265358979323846;

    // Kepler's equation by Newton's method from a second-order start. The
    // sine and cosine of each iterate follow from those of M by the
    // angle-sum rule with the step's series, so only M's are computed
    // (unless a step is large, as Mercury's may be). A step below 3e-7
    // leaves an error below 1e-14.
    const double cM = std::cos(M), sM = std::sin(M);
    const double d = e * sM * (1.0 + e * cM);
    double E = M + d, cE = cM, sE = sM;
    if (std::fabs(d) < 0.07) {
        turn(cE, sE, d);
    } else {
        cE = std::cos(E);
        sE = std::sin(E);
    }
    for (int pass = 0; pass < 50; ++pass) {
        const double step = (E - e * sE - M) / (1.0 - e * cE);
        E -= step;
        if (std::fabs(step) < 0.07) {
            turn(cE, sE, -step);
        } else {
            cE = std::cos(E);
            sE = std::sin(E);
        }
        if (std::fabs(step) < 3e-7) break;
    }
    const double b = std::sqrt(1.0 - e * e);
    const double n = kConstants.n[planet - 1];
    const double xp = a * (cE - e), yp = a * b * sE;
    const double k = a * n / (1.0 - e * cE);
    const double vxp = -k * sE, vyp = k * b * cE;

    // Perifocal to ecliptic: Rz(node) Rx(i) Rz(argp).
    double cO, sO, ci, si, cw, sw;
    cos_sin(node, kConstants.node[planet - 1], cO, sO);
    cos_sin(i, kConstants.i[planet - 1], ci, si);
    cos_sin(argp, kConstants.argp[planet - 1], cw, sw);
    const double p[3] = {cO * cw - sO * sw * ci, sO * cw + cO * sw * ci, sw * si};
    const double q[3] = {-cO * sw - sO * cw * ci, -sO * sw + cO * cw * ci, cw * si};
    for (int c = 0; c < 3; ++c) {
        r[c] = p[c] * xp + q[c] * yp;
        v[c] = p[c] * vxp + q[c] * vyp;
    }
    return true;
}

}  // namespace zelk
