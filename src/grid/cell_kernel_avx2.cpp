// The vector kernel of grid/cell_kernel.hpp: four zero-revolution cells of
// a launch row at a time. Compiled with -mavx2 -mfma (CMake sets them for
// this file only); run only where the processor has both.
//
// The arithmetic is lambert_grid.cpp's and grid_cell.cpp's, lane by lane:
// the same geometry, starting values, bracket, step tolerance and
// velocity reconstruction, so that a lane differs from the scalar kernel in
// rounding only (fused multiply-adds, libmvec's functions). Lanes are
// grouped on arrival indices that are multiples of four, and a lane's
// result depends on its own inputs only, so that the cells do not depend on
// how a scan cuts its rows into chunks.
#include "grid/cell_kernel.hpp"

#if defined(ZELK_CELL_KERNEL_AVX2)

#include <immintrin.h>

#include <cmath>
#include <limits>

#include "include/constants.hpp"
#include "search/transfer.hpp"

// glibc's libmvec, AVX2 variants (the vector function ABI: four doubles in
// and out in a ymm register). glibc documents their error as at most 4 ulp.
extern "C" {
__m256d _ZGVdN4v_acos(__m256d);
__m256d _ZGVdN4v_asin(__m256d);
__m256d _ZGVdN4v_log(__m256d);
__m256d _ZGVdN4v_exp(__m256d);
__m256d _ZGVdN4vv_atan2(__m256d, __m256d);
}

namespace zelk::cell_kernel_detail {
namespace {

using V = __m256d;

constexpr int kLanes = 4;
// Householder passes a lane may take before the scalar kernel takes it
// over (the scalar kernel allows 16; zero-revolution cells take 2 to 5).
constexpr int kVectorPasses = 8;
// Halley passes for the least time of the revolutions (the scalar kernel allows 30).
constexpr int kLeastTimePasses = 16;
constexpr double kBattinRange = 0.01;     // as lambert_grid.cpp
constexpr double kStepTolerance = 1e-5;   // as lambert_grid.cpp
// |ir1 x ir2| below this (about 0.06 degree from 0 or 180): the scalar kernel.
constexpr double kLeastSine = 1e-3;
// |(r1 x r2).pole| below this times |r1 x r2|: the type is the scalar kernel's to decide.
constexpr double kLeastPoleShare = 1e-8;

inline V splat(double x) { return _mm256_set1_pd(x); }
inline V fmadd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }   // a b + c
inline V fmsub(V a, V b, V c) { return _mm256_fmsub_pd(a, b, c); }   // a b - c
inline V fnmadd(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); } // c - a b
inline V lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
inline V le(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
inline V eq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
inline V both(V a, V b) { return _mm256_and_pd(a, b); }
inline V either(V a, V b) { return _mm256_or_pd(a, b); }
inline V but_not(V a, V b) { return _mm256_andnot_pd(b, a); }  // a and not b
inline V invert(V mask) { return _mm256_xor_pd(mask, _mm256_castsi256_pd(_mm256_set1_epi64x(-1))); }
inline V pick(V mask, V yes, V no) { return _mm256_blendv_pd(no, yes, mask); }
inline int lanes(V mask) { return _mm256_movemask_pd(mask); }
inline V vabs(V a) { return _mm256_andnot_pd(splat(-0.0), a); }
inline V vsqrt(V a) { return _mm256_sqrt_pd(a); }
// Finite: |a| < infinity (false for NaN).
inline V finite(V a) { return lt(vabs(a), splat(std::numeric_limits<double>::infinity())); }

struct V3 {
    V x, y, z;
};
inline V dot(const V3& a, const V3& b) { return fmadd(a.x, b.x, fmadd(a.y, b.y, a.z * b.z)); }
inline V3 cross(const V3& a, const V3& b) {
    return {fmsub(a.y, b.z, a.z * b.y), fmsub(a.z, b.x, a.x * b.z), fmsub(a.x, b.y, a.y * b.x)};
}
inline V3 scaled(const V3& a, V s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 splat3(const double* v) { return {splat(v[0]), splat(v[1]), splat(v[2])}; }

// What the lanes' transfers share with lambert_grid.cpp's Geometry.
struct Shape {
    V R2, s, iR2, ic;
    V lam, lam2, omega, T;
    V Mpi;  // revolutions times pi
    V3 ir2, it1, it2;
};

// The normalised time and its first three derivatives (Lancaster's form)
// at x, for the lanes of `active`; the other lanes hold
// numbers that are not used.
struct Time {
    V T, d1, d2, d3;
};
[[gnu::always_inline]] inline Time lancaster(V x, const Shape& g, V active) {
    const V one = splat(1.0);
    const V E = (x - one) * (x + one);
    const V y = vsqrt(fmadd(g.lam2 * x, x, g.omega));
    const V z = vsqrt(vabs(E));
    const V f = z * fnmadd(g.lam, x, y);
    const V gg = fnmadd(g.lam, E, x * y);
    // Ellipse: acos(g) where it is well conditioned, else asin(f) (f^2 +
    // g^2 = 1); hyperbola: log(f + g). Each is called only when a lane needs it.
    const V ellipse = both(active, lt(E, _mm256_setzero_pd()));
    const V by_acos = both(ellipse, lt(vabs(gg), splat(0.7)));
    const V by_asin = but_not(ellipse, by_acos);
    const V hyperbola = but_not(active, ellipse);
    V d = _mm256_setzero_pd();
    if (lanes(by_acos)) d = pick(by_acos, _ZGVdN4v_acos(gg), d);
    if (lanes(by_asin)) {
        const V a = _ZGVdN4v_asin(f);
        d = pick(by_asin, pick(lt(_mm256_setzero_pd(), gg), a, splat(PI) - a), d);
    }
    d = pick(ellipse, d + g.Mpi, d);
    if (lanes(hyperbola)) d = pick(hyperbola, _ZGVdN4v_log(f + gg), d);
    const V iE = one / E, iy = one / y, iy2 = iy * iy, lam3 = g.lam2 * g.lam;
    Time t;
    t.T = (fnmadd(g.lam, y, x) - d / z) * iE;
    t.d1 = -(fmadd(splat(3.0) * t.T, x, splat(-2.0)) + splat(2.0) * lam3 * x * iy) * iE;
    t.d2 = -(fmadd(splat(5.0) * x, t.d1, splat(3.0) * t.T) + splat(2.0) * g.omega * lam3 * iy * iy2) * iE;
    t.d3 = -(fmadd(splat(7.0) * x, t.d2, splat(8.0) * t.d1) -
             splat(6.0) * g.omega * lam3 * g.lam2 * x * iy * iy2 * iy2) *
           iE;
    return t;
}

// Izzo's starting value for zero revolutions (lambert_grid.cpp's solve_x).
V start(const Shape& g) {
    const V one = splat(1.0);
    const V T00 = _ZGVdN4v_acos(g.lam) + g.lam * vsqrt(g.omega);
    const V T1 = splat(2.0 / 3.0) * fnmadd(g.lam2, g.lam, one);
    const V ahead = le(T00, g.T);      // T >= T(0): x <= 0
    const V past = lt(g.T, T1);        // below the parabola's time: hyperbola
    const V L0 = _ZGVdN4v_log(T00 / g.T);
    const V L1 = _ZGVdN4v_log(T1 / T00);
    const V power = pick(ahead, splat(2.0 / 3.0) * L0, splat(-0.6931471805599453) * L0 / L1);
    V x0 = _ZGVdN4v_exp(power) - one;
    const V hyper = splat(2.5) * T1 / g.T * (T1 - g.T) / fnmadd(g.lam2 * g.lam2, g.lam, one) + one;
    x0 = pick(but_not(past, ahead), hyper, x0);
    return pick(lt(splat(-1.0), x0), x0, splat(-0.5));
}

// Householder's iteration on T(x) = T from x0 within the bracket (lo, hi),
// as lambert_grid.cpp's iterate: where `lo_above` (the lanes where T
// decreases) T(x) > T moves the lower end, elsewhere the upper. Lanes that
// converge leave `todo`; those that meet the parabola's range (with
// `battin`, zero revolutions) or do not converge join `hard`.
V iterate(const Shape& g, V x, V lo, V hi, V lo_above, bool battin, V& todo, V& hard) {
    const V one = splat(1.0), inf = splat(std::numeric_limits<double>::infinity());
    for (int pass = 0; pass < kVectorPasses && lanes(todo); ++pass) {
        if (battin) {
            const V near = both(todo, lt(vabs(x - one), splat(kBattinRange)));
            hard = either(hard, near);
            todo = but_not(todo, near);
        }
        const Time t = lancaster(x, g, todo);
        const V f = t.T - g.T;
        todo = but_not(todo, eq(f, _mm256_setzero_pd()));  // on the root
        const V to_lo = _mm256_xor_pd(lt(_mm256_setzero_pd(), f), invert(lo_above));
        lo = pick(both(todo, to_lo), x, lo);
        hi = pick(but_not(todo, to_lo), x, hi);
        const V f1 = t.d1;
        const V f1sq = f1 * f1;
        const V num = f * fnmadd(splat(0.5) * f, t.d2, f1sq);
        const V den = fmadd(t.d3 * f, f * splat(1.0 / 6.0), f1 * fnmadd(f, t.d2, f1sq));
        const V next = x - num / den;
        const V small = both(todo, le(vabs(next - x), splat(kStepTolerance) * (one + vabs(x))));
        const V inside = both(lt(lo, next), lt(next, hi));
        const V away = pick(lt(hi, inf), splat(0.5) * (lo + hi), x + splat(2.0) * (one + vabs(x)));
        x = pick(small, next, pick(todo, pick(inside, next, away), x));
        todo = but_not(todo, small);
    }
    hard = either(hard, todo);
    return x;
}

// x of the least time of the revolutions (lambert_grid.cpp's least_time:
// Halley's method on dT/dx in (0, 1)) for the lanes of `todo`; lanes that
// do not converge join `hard`.
V least_time(const Shape& g, V todo, V& hard) {
    V x = _mm256_setzero_pd(), lo = x, hi = splat(1.0);
    for (int pass = 0; pass < kLeastTimePasses && lanes(todo); ++pass) {
        const Time t = lancaster(x, g, todo);
        const V down = lt(t.d1, _mm256_setzero_pd());
        lo = pick(both(todo, down), x, lo);
        hi = pick(but_not(todo, down), x, hi);
        const V next = x - splat(2.0) * t.d1 * t.d2 / fmsub(splat(2.0) * t.d2, t.d2, t.d1 * t.d3);
        const V small = both(todo, le(vabs(next - x), splat(1e-13)));
        const V inside = both(lt(lo, next), lt(next, hi));
        x = pick(small, next, pick(todo, pick(inside, next, splat(0.5) * (lo + hi)), x));
        todo = but_not(todo, small);
    }
    hard = either(hard, todo);
    return x;
}

// The least time of one revolution count for the lanes of `lanes`, kept
// for the other branch of the same cells: a lane's least time depends on
// its own inputs alone.
struct LeastTime {
    int revs = -1;
    V lanes, x, T, stuck;
};

// x of revs >= 1 revolutions (lambert_grid.cpp's solve_x), branch 2 where
// `second` (the larger semi-major axis), else branch 1. Lanes without a
// transfer join `none`; those too near the edge of having one (the least
// time, T = revs pi) or T(0) join `hard`. The least time comes from `least`
// when it holds these revolutions for every lane that needs it.
V solve_revolutions(const Shape& g, int revs, V second, V& todo, V& hard, V& none, LeastTime& least) {
    const V one = splat(1.0), zero = _mm256_setzero_pd();
    const V margin = splat(1e-9) * g.T;
    hard = either(hard, both(todo, lt(vabs(g.T - g.Mpi), margin)));
    none = either(none, but_not(both(todo, lt(g.T, g.Mpi)), hard));
    todo = but_not(but_not(todo, hard), none);
    const V T0 = _ZGVdN4v_acos(g.lam) + g.lam * vsqrt(g.omega) + g.Mpi;  // T(0)
    hard = either(hard, both(todo, lt(vabs(g.T - T0), margin)));
    todo = but_not(todo, hard);
    // T(0) <= T: branch 1 in (-1, 0), branch 2 in (0, 1); else either side
    // of the least time.
    const V right = le(T0, g.T);
    V lo = pick(second, zero, splat(-1.0)), hi = pick(second, one, zero);
    const V need = but_not(todo, right);
    if (lanes(need)) {
        if (least.revs != revs || lanes(but_not(need, least.lanes))) {
            least.revs = revs;
            least.lanes = need;
            least.stuck = _mm256_setzero_pd();
            least.x = least_time(g, need, least.stuck);
            least.T = lancaster(least.x, g, need).T;
        }
        const V stuck = both(need, least.stuck);
        const V xm = least.x, Tm = least.T;
        hard = either(hard, stuck);
        todo = but_not(todo, stuck);
        const V found = both(need, invert(stuck));
        hard = either(hard, both(found, lt(vabs(Tm - g.T), margin)));
        todo = but_not(todo, hard);
        const V above = both(but_not(found, hard), lt(g.T, Tm));
        none = either(none, above);
        todo = but_not(todo, above);
        lo = pick(need, pick(second, xm, zero), lo);
        hi = pick(need, pick(second, one, xm), hi);
    }
    // The paper's starting values.
    const V q = _ZGVdN4v_exp(splat(2.0 / 3.0) *
                             _ZGVdN4v_log(pick(second, splat(8.0) * g.T / g.Mpi, (g.Mpi + splat(PI)) / (splat(8.0) * g.T))));
    V x0 = (q - one) / (q + one);
    x0 = pick(both(lt(lo, x0), lt(x0, hi)), x0, splat(0.5) * (lo + hi));
    return iterate(g, x0, lo, hi, invert(second), false, todo, hard);
}

// The cells of one group of four lanes.
struct Lanes {
    alignas(32) double vinf[6][kLanes];
    alignas(32) double launch_vinf[kLanes], arrival_vinf[kLanes];
    alignas(32) double dla_b[kLanes], rla_b[kLanes], dla_j[kLanes], rla_j[kLanes];
    alignas(32) double type[kLanes];
};

// b = m v, m by rows.
inline V3 rotate(const double m[3][3], const V3& v) {
    return {fmadd(splat(m[0][0]), v.x, fmadd(splat(m[0][1]), v.y, splat(m[0][2]) * v.z)),
            fmadd(splat(m[1][0]), v.x, fmadd(splat(m[1][1]), v.y, splat(m[1][2]) * v.z)),
            fmadd(splat(m[2][0]), v.x, fmadd(splat(m[2][1]), v.y, splat(m[2][2]) * v.z))};
}

// Declination and right ascension (degrees, 0..360) of b with |b| = r;
// lanes where atan3's conventions matter (b.y = 0) join `hard`.
inline void angles(V& dec, V& ra, const V3& b, V r, V& hard) {
    dec = _ZGVdN4v_asin(b.z / r) * splat(RADDEG);
    V lon = _ZGVdN4vv_atan2(b.y, b.x);
    lon = pick(lt(lon, _mm256_setzero_pd()), lon + splat(TWOPI), lon);
    ra = lon * splat(RADDEG);
    hard = either(hard, eq(b.y, _mm256_setzero_pd()));
}

// What the layers of four cells share: the transfer geometry of their
// positions and times and the pieces of the velocities that do not depend
// on x. `hard`: the lanes the scalar kernel takes in every layer.
struct Transfer {
    Shape g;
    V3 ir1, v2;
    V R1, iR1, longway, gamma, rho, sigma, hard;
    const double* v1;  // the launch velocity
};

// The lanes' transfers: r2, v2 the arrival states, tof the times of
// flight, `valid` the lanes to compute.
void transfer_geometry(Transfer& t, const DateState& launch, const V3& r2, const V3& v2, V tof, V valid,
                       const GridFrames& f) {
    const V one = splat(1.0), zero = _mm256_setzero_pd();
    V hard = invert(valid);
    const double* r1s = launch.r;
    const V3 r1 = splat3(r1s);
    const double R1s = std::sqrt(r1s[0] * r1s[0] + r1s[1] * r1s[1] + r1s[2] * r1s[2]);
    const V R1 = splat(R1s), iR1 = splat(1.0 / R1s);

    // The transfer type: 2 where the angular momentum r1 x r2 points against the pole.
    const V3 w = cross(r1, r2);
    const V wp = dot(w, splat3(f.pole));
    const V wabs = vsqrt(dot(w, w));
    hard = either(hard, le(vabs(wp), splat(kLeastPoleShare) * wabs));
    const V longway = lt(wp, zero);
    const V sgn = pick(longway, splat(-1.0), one);

    Shape& g = t.g;
    g.R2 = vsqrt(dot(r2, r2));
    const V3 chord = {r2.x - r1.x, r2.y - r1.y, r2.z - r1.z};
    const V c = vsqrt(dot(chord, chord));
    g.s = splat(0.5) * (R1 + g.R2 + c);
    g.iR2 = one / g.R2;
    g.ic = one / c;
    const V3 ir1 = scaled(r1, iR1);
    g.ir2 = scaled(r2, g.iR2);
    V3 ih = cross(ir1, g.ir2);
    const V sine = vsqrt(dot(ih, ih));
    hard = either(hard, le(sine, splat(kLeastSine)));
    ih = scaled(ih, one / sine);
    const V3 bisector = {ir1.x + g.ir2.x, ir1.y + g.ir2.y, ir1.z + g.ir2.z};
    const V is = one / g.s;
    V lam = vsqrt(R1 * g.R2 * dot(bisector, bisector)) * (splat(0.5) * is);
    lam = _mm256_min_pd(lam, one);
    g.lam2 = lam * lam;
    g.omega = c * is;
    g.lam = lam * sgn;
    // The long way: the transverse directions turn over.
    g.it1 = scaled(cross(ih, ir1), sgn);
    g.it2 = scaled(cross(ih, g.ir2), sgn);
    g.T = vsqrt(splat(2.0 * f.mu) * is * is * is) * tof;
    hard = either(hard, _mm256_cmp_pd(g.T, zero, _CMP_NGT_UQ));  // not positive, or NaN

    // The pieces of lambert_grid.cpp's velocities that do not depend on x.
    t.gamma = vsqrt(splat(0.5 * f.mu) * g.s);
    t.rho = (R1 - g.R2) * g.ic;
    t.sigma = vsqrt((one - t.rho) * (one + t.rho));
    t.ir1 = ir1;
    t.v2 = v2;
    t.R1 = R1;
    t.iR1 = iR1;
    t.longway = longway;
    t.hard = hard;
    t.v1 = launch.v;
}

// The x of the lanes of `todo` for the signed revolutions nrev and branch
// (CellRow's); lanes without a transfer join `none`, those left to the
// scalar kernel `hard`.
V solve_x(Shape& g, std::int32_t nrev, std::int32_t branch, V& todo, V& hard, V& none, LeastTime& least) {
    const V one = splat(1.0), zero = _mm256_setzero_pd();
    const int revs = nrev < 0 ? -nrev : nrev;
    g.Mpi = splat(revs * PI);
    if (revs == 0)
        return iterate(g, start(g), splat(-1.0), splat(std::numeric_limits<double>::infinity()), invert(zero), true,
                       todo, hard);
    // The branch given, or the one the search's solver reaches
    // (grid_cell.cpp's lambrt_branch): 1 for nrev < 0; for nrev > 0 the
    // side of the least time where x = 1/(2 revs + 1) lies.
    V second = branch == 2 ? invert(zero) : zero;
    if (branch == 0 && nrev > 0) {
        const Time t = lancaster(splat(1.0 / (2.0 * revs + 1.0)), g, todo);
        second = lt(zero, t.d1);
        hard = either(hard, both(todo, le(vabs(t.d1), splat(1e-9) * (one + g.T))));
        todo = but_not(todo, hard);
    }
    return solve_revolutions(g, revs, second, todo, hard, none, least);
}

// One layer's cells of the lanes of `valid` (among the transfers' lanes;
// type 0: no transfer). Returns the mask of lanes left to the scalar
// kernel.
V solve_layer(Lanes& out, Transfer& t, V valid, const GridFrames& f, std::int32_t nrev, std::int32_t branch,
              LeastTime& least) {
    const V one = splat(1.0), zero = _mm256_setzero_pd();
    Shape& g = t.g;
    V hard = either(t.hard, invert(valid));
    V todo = invert(hard), none = zero;
    const V x = solve_x(g, nrev, branch, todo, hard, none, least);

    // The velocities (lambert_grid.cpp's velocities).
    const V y = vsqrt(fmadd(g.lam2 * x, x, g.omega));
    const V a = fmsub(g.lam, y, x), b = fmadd(g.lam, y, x);
    const V vr1 = t.gamma * fnmadd(t.rho, b, a) * t.iR1;
    const V vr2 = -(t.gamma * fmadd(t.rho, b, a)) * g.iR2;
    const V vt = t.gamma * t.sigma * fmadd(g.lam, x, y);
    const V vt1 = vt * t.iR1, vt2 = vt * g.iR2;
    const V3 V1 = {fmadd(vr1, t.ir1.x, vt1 * g.it1.x) - splat(t.v1[0]),
                   fmadd(vr1, t.ir1.y, vt1 * g.it1.y) - splat(t.v1[1]),
                   fmadd(vr1, t.ir1.z, vt1 * g.it1.z) - splat(t.v1[2])};
    const V3 V2 = {fmadd(vr2, g.ir2.x, vt2 * g.it2.x) - t.v2.x, fmadd(vr2, g.ir2.y, vt2 * g.it2.y) - t.v2.y,
                   fmadd(vr2, g.ir2.z, vt2 * g.it2.z) - t.v2.z};

    // V-infinity, its speeds and the launch asymptote (grid_cell.cpp).
    const V3 b1950 = rotate(f.b1950, V1), j2000 = rotate(f.j2000, V1);
    const V launch_vinf = vsqrt(dot(b1950, b1950));
    const V arrival_vinf = vsqrt(dot(V2, V2));
    V dla_b, rla_b, dla_j, rla_j;
    angles(dla_b, rla_b, b1950, launch_vinf, hard);
    angles(dla_j, rla_j, j2000, vsqrt(dot(j2000, j2000)), hard);

    V ok = finite(launch_vinf * launch_vinf);
    for (V v : {arrival_vinf * arrival_vinf, dla_b, rla_b, dla_j, rla_j, V1.x, V1.y, V1.z, V2.x, V2.y, V2.z})
        ok = both(ok, finite(v));
    hard = either(hard, but_not(invert(ok), none));

    _mm256_store_pd(out.vinf[0], V1.x);
    _mm256_store_pd(out.vinf[1], V1.y);
    _mm256_store_pd(out.vinf[2], V1.z);
    _mm256_store_pd(out.vinf[3], V2.x);
    _mm256_store_pd(out.vinf[4], V2.y);
    _mm256_store_pd(out.vinf[5], V2.z);
    _mm256_store_pd(out.launch_vinf, launch_vinf);
    _mm256_store_pd(out.arrival_vinf, arrival_vinf);
    _mm256_store_pd(out.dla_b, dla_b);
    _mm256_store_pd(out.rla_b, rla_b);
    _mm256_store_pd(out.dla_j, dla_j);
    _mm256_store_pd(out.rla_j, rla_j);
    _mm256_store_pd(out.type, pick(none, zero, pick(t.longway, splat(2.0), one)));
    return hard;
}

inline V lane_mask(const bool on[kLanes]) {
    return _mm256_castsi256_pd(_mm256_setr_epi64x(on[0] ? -1 : 0, on[1] ? -1 : 0, on[2] ? -1 : 0, on[3] ? -1 : 0));
}

// The transfers of the group of arrivals from g0: a lane outside [j0, j1)
// or without a transfer to compute borrows a computable lane's inputs, and
// is not written. False when no lane has one.
bool group_transfer(Transfer& t, bool valid[kLanes], const CellRow& row, std::int32_t g0, std::int32_t j0,
                    std::int32_t j1) {
    const double l = row.launch_jd;
    const DateState* states[kLanes];
    double tofs[kLanes];
    int model = -1;
    for (int k = 0; k < kLanes; ++k) {
        const std::int32_t j = g0 + k;
        valid[k] = false;
        if (j < j0 || j >= j1) continue;
        const double a = row.arrival_axis->at(j);
        states[k] = &row.arrival[j];
        tofs[k] = flight_seconds(l, a);
        valid[k] = a > l && row.launch->ok && states[k]->ok;
        if (valid[k] && model < 0) model = k;
    }
    if (model < 0) return false;
    for (int k = 0; k < kLanes; ++k)
        if (!valid[k]) {
            states[k] = states[model];
            tofs[k] = tofs[model];
        }
    const V3 r2 = {_mm256_setr_pd(states[0]->r[0], states[1]->r[0], states[2]->r[0], states[3]->r[0]),
                   _mm256_setr_pd(states[0]->r[1], states[1]->r[1], states[2]->r[1], states[3]->r[1]),
                   _mm256_setr_pd(states[0]->r[2], states[1]->r[2], states[2]->r[2], states[3]->r[2])};
    const V3 v2 = {_mm256_setr_pd(states[0]->v[0], states[1]->v[0], states[2]->v[0], states[3]->v[0]),
                   _mm256_setr_pd(states[0]->v[1], states[1]->v[1], states[2]->v[1], states[3]->v[1]),
                   _mm256_setr_pd(states[0]->v[2], states[1]->v[2], states[2]->v[2], states[3]->v[2])};
    transfer_geometry(t, *row.launch, r2, v2, _mm256_loadu_pd(tofs), lane_mask(valid), *row.frames);
    return true;
}

// The group's cells of one layer (cell j at out[j - j0]): the lanes', or
// the scalar kernel's for the lanes of `hard`.
void write_layer(const Lanes& lanes_out, int hard, const CellRow& row, std::int32_t g0, std::int32_t j0,
                 std::int32_t j1, PorkchopCell* out) {
    for (int k = 0; k < kLanes; ++k) {
        const std::int32_t j = g0 + k;
        if (j < j0 || j >= j1) continue;
        PorkchopCell& cell = out[j - j0];
        if (hard & (1 << k)) {
            scalar_cell(cell, row, j);
            continue;
        }
        if (lanes_out.type[k] == 0.0) {
            // Type 0 from the lanes is a time below the least time.
            note_below_least_time(row, j);
            cell = PorkchopCell::empty();
            continue;
        }
        for (int c = 0; c < 6; ++c) cell.vinf[c] = lanes_out.vinf[c][k];
        cell.launch_vinf = lanes_out.launch_vinf[k];
        cell.arrival_vinf = lanes_out.arrival_vinf[k];
        cell.dla_b1950 = lanes_out.dla_b[k];
        cell.rla_b1950 = lanes_out.rla_b[k];
        cell.dla_j2000 = lanes_out.dla_j[k];
        cell.rla_j2000 = lanes_out.rla_j[k];
        cell.type = static_cast<std::int32_t>(lanes_out.type[k]);
    }
}

}  // namespace

void solve_row_layers_avx2(const CellRow& row, const CellLayer* layers, std::size_t count, std::int32_t j0,
                           std::int32_t j1) {
    static const PorkchopCell kEmpty = PorkchopCell::empty();
    CellRow rows[kMaxCellLayers];
    for (std::size_t n = 0; n < count; ++n) {
        rows[n] = row;
        rows[n].nrev = layers[n].nrev;
        rows[n].branch = layers[n].branch;
    }
    for (std::int32_t g0 = j0 & ~(kLanes - 1); g0 < j1; g0 += kLanes) {
        Transfer t;
        bool valid[kLanes];
        const bool any = group_transfer(t, valid, row, g0, j0, j1);
        LeastTime least;
        for (std::size_t n = 0; n < count; ++n) {
            const CellRow& r = rows[n];
            PorkchopCell* out = layers[n].out;
            // A cell known to be empty goes to scalar_cell, which writes it.
            bool on[kLanes];
            bool some = false;
            for (int k = 0; k < kLanes; ++k) {
                on[k] = any && valid[k] && !known_empty(r, g0 + k);
                some = some || on[k];
            }
            if (!some) {
                // Each cell is empty: known to be, or without a transfer to compute.
                for (std::int32_t j = std::max(g0, j0); j < std::min(g0 + kLanes, j1); ++j) out[j - j0] = kEmpty;
                continue;
            }
            Lanes lanes_out;
            const int hard = lanes(solve_layer(lanes_out, t, lane_mask(on), *row.frames, r.nrev, r.branch, least));
            write_layer(lanes_out, hard, r, g0, j0, j1, out);
        }
    }
}

void solve_row_avx2(const CellRow& row, std::int32_t j0, std::int32_t j1, PorkchopCell* out) {
    const CellLayer layer{row.nrev, row.branch, out};
    solve_row_layers_avx2(row, &layer, 1, j0, j1);
}

}  // namespace zelk::cell_kernel_detail

#endif  // ZELK_CELL_KERNEL_AVX2
