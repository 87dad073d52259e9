/*
 * Holds the out-of-line half of the vector library: rotations, angles, checked unit vectors, a
 * digit split and an integer search. Geometry is done by the inline vec_detail kernels, which do
 * not trace, so a routine built from several of them still writes one result line. Degenerate
 * input either stops through ERROUT before the result is traced or takes a defined fallback value.
 */
#include "mechanics/vector/vector.hpp"

#include "diag/errout.hpp"

namespace zelk {

namespace vec_detail {

void trace_scalar(std::string_view name, double value) { trace_values(name, value); }

// One record holds the name and then the n values; n <= 0 leaves the name alone.
void trace_vector(std::string_view name, const double* v, int n) {
    fmt::Record r;
    r.text(name);
    for (int i = 0; i < n; ++i) r.real(v[i]);
    trace_record(r.str());
}

void trace_ivector(std::string_view name, const std::int32_t* v, int n) {
    fmt::Record r;
    r.text(name);
    for (int i = 0; i < n; ++i) r.integer(v[i]);
    trace_record(r.str());
}

// Declared noreturn, so ERROUT must not come back: VROTAT relies on this to never use an unset p.
void fatal_vrotat() { ERROUT("0vrotat: zero pole vector"); }

void rotate_about_axis_general(double* vout, const double* vin, int k, double cosine, double sine) {
    double p[3] = {0.0, 0.0, 0.0};
    p[k] = 1.0;
    rotate_about_unit(vout, vin, p, cosine, sine);
}

}  // namespace vec_detail

void UCROSS(double* c, const double* a, const double* b) {
    double cmag;
    vec_detail::ucrosm(cmag, c, a, b);
    // The negated test also refuses a NaN length, which cmag == 0.0 would let through.
    if (!(cmag > 0.0)) ERROUT("0ucross error: cross product is zero");
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("ucross", c, 3);
}

void VUNIT(double* u, const double* x, int n) {
    double xmag;
    vec_detail::vunitm(xmag, u, x, n);
    // An n <= 0 also gives length 0 and ends here.
    if (xmag == 0.0) ERROUT("0vunit: input is zero");
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vunit", u, n);
}

void VROTAT(double* vout, const double* vin, const double* pole, double angle) {
    double p[3];
    double pmag;
    vec_detail::vunitm(pmag, p, pole, 3);
    // A NaN length (a NaN or infinite component) leaves p unset, so it is
    // refused like a zero pole rather than rotating about garbage.
    if (!(pmag > 0.0)) vec_detail::fatal_vrotat();
    // Only the direction of pole counts, since p is its unit vector; a vin along it comes back
    // unchanged.
    vec_detail::rotate_about_unit(vout, vin, p, std::cos(angle), std::sin(angle));
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vrotat", vout, 3);
}

void VROTAX(double* vout, const double* vin, int iaxis, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    switch (iaxis) {
        case 1:
            vec_detail::rotate_about_axis<0>(vout, vin, c, s);
            break;
        case 2:
            vec_detail::rotate_about_axis<1>(vout, vin, c, s);
            break;
        case 3:
            vec_detail::rotate_about_axis<2>(vout, vin, c, s);
            break;
        default: {
            // Not an axis: a zero pole, which leaves vin as it is (the axis is
            // not validated, but it must not write outside p).
            const double p[3] = {0.0, 0.0, 0.0};
            vec_detail::rotate_about_unit(vout, vin, p, c, s);
            break;
        }
    }
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_vector("vrotax", vout, 3);
}

double ANGV(const double* a, const double* b, std::string_view units) {
    double w[3];
    vec_detail::vcross(w, a, b);
    // Both arguments carry the factor |a||b|, so neither vector needs normalizing: (1,0,0) and
    // (0,2,0) give atan2(2, 0) = pi/2.
    const double angle = vec_detail::units_factor(std::atan2(vec_detail::absv(w, 3), vec_detail::dot(a, b, 3)), units);
    if (TRACE.global) [[unlikely]]
        trace_named("angv", &angle, 1);
    return angle;
}

double ANGVR(const double* a, const double* b, std::string_view units, const double* ref) {
    const double angle = vec_detail::units_factor(vec_detail::angvr_raw(a, b, ref), units);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_scalar("angvr", angle);
    return angle;
}

double ANGVR3(const double* a, const double* b, std::string_view units, const double* ref) {
    double w[3];
    vec_detail::vcross(w, a, b);
    // Only the sign of w . ref is used, so ref may have any length: a = x, b = y, ref = -z gives
    // sine -1 and the angle -pi/2.
    const double sine = std::copysign(vec_detail::absv(w, 3), vec_detail::dot(w, ref, 3));
    // A tiny negative sine with a negative cosine can still round to -pi here, hence the test that
    // follows.
    double raw = vec_detail::atan3(sine, vec_detail::dot(a, b, 3), 0.0);
    // The same range as ANGVR, (-pi, pi].
    if (raw == -PI) raw = PI;
    // Converted last, because the -pi test works in radians.
    const double angle = vec_detail::units_factor(raw, units);
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_scalar("angvr3", angle);
    return angle;
}

// Peels digits from the least significant end, each quotient becoming the next number to split.
// With bases 24, 60 and number 3661, n = 3: 3661 gives 61 and 1, then 61 gives 2 and 13, so id =
// 2, 13, 1.
void DCOMP(std::int32_t* id, int n, const std::int32_t* ibase, int m, std::int32_t number) {
    if (n <= 0) return;
    id[n - 1] = number;
    for (int k = n; k >= 2; --k) {
        // Past m the last base is reused; m must be at least 1 when n > 1.
        const int j = (k - 1 < m ? k - 1 : m);
        const std::int32_t base = ibase[j - 1];
        id[k - 2] = id[k - 1] / base;
        id[k - 1] = id[k - 1] - base * id[k - 2];
    }
    if (TRACE.global) [[unlikely]]
        vec_detail::trace_ivector("dcomp", id, n);
}

std::int32_t IGFIND(std::int32_t& ifound, std::int32_t ival, const std::int32_t* iarray, int n, int inc) {
    if (inc == 0) ERROUT("0igfind: increment must not be zero");
    const long stride = inc < 0 ? -static_cast<long>(inc) : inc;
    // Zero doubles as the loops' "not yet found" flag, which works because ordinals start at 1.
    ifound = 0;
    // Both directions visit the same elements, and the ordinal counts from the front either way: 7
    // in 5, 10, 20 gives 2 forward and 3 backward.
    if (inc > 0) {
        for (int i = 1; i <= n && ifound == 0; ++i)
            if (ival < iarray[(i - 1) * stride]) ifound = i;
    } else {
        for (int i = n; i >= 1 && ifound == 0; --i)
            if (ival < iarray[(i - 1) * stride]) ifound = i;
    }
    if (TRACE.global) [[unlikely]]
        trace_values("igfind", ifound);
    return ifound;
}

}  // namespace zelk
