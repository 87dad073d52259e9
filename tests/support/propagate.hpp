// Two-body propagation for tests that check a conic by flying it: Kepler's
// equation in universal variables (Stumpff functions), in long double, with
// a bracketed Newton iteration, so that it converges for ellipses,
// parabolas and hyperbolas alike. Independent of the library's conics.
#pragma once

#include <array>
#include <cmath>

namespace zelk::test {

namespace propagate_detail {

inline long double stumpff_c(long double z) {
    if (z > 1e-4L) return (1.0L - cosl(sqrtl(z))) / z;
    if (z < -1e-4L) return (coshl(sqrtl(-z)) - 1.0L) / -z;
    return 0.5L - z / 24.0L + z * z / 720.0L - z * z * z / 40320.0L + z * z * z * z / 3628800.0L;
}
inline long double stumpff_s(long double z) {
    if (z > 1e-4L) {
        const long double s = sqrtl(z);
        return (s - sinl(s)) / (s * s * s);
    }
    if (z < -1e-4L) {
        const long double s = sqrtl(-z);
        return (sinhl(s) - s) / (s * s * s);
    }
    return 1.0L / 6.0L - z / 120.0L + z * z / 5040.0L - z * z * z / 362880.0L + z * z * z * z / 39916800.0L;
}

}  // namespace propagate_detail

// Position t after (r0, v0) on the conic about a body of parameter mu.
inline std::array<double, 3> propagate(const std::array<double, 3>& r0, const std::array<double, 3>& v0, double t,
                                       double mu) {
    using namespace propagate_detail;
    using L = long double;
    const L R0 = sqrtl(L(r0[0]) * r0[0] + L(r0[1]) * r0[1] + L(r0[2]) * r0[2]);
    const L vr0 = (L(r0[0]) * v0[0] + L(r0[1]) * v0[1] + L(r0[2]) * v0[2]) / R0;
    const L V2 = L(v0[0]) * v0[0] + L(v0[1]) * v0[1] + L(v0[2]) * v0[2];
    const L alpha = 2.0L / R0 - V2 / mu, smu = sqrtl(L(mu));
    // F(chi) rises monotonically (dF/dchi = r > 0).
    auto F = [&](L chi) {
        const L z = alpha * chi * chi;
        return R0 * vr0 / smu * chi * chi * stumpff_c(z) + (1.0L - alpha * R0) * chi * chi * chi * stumpff_s(z) +
               R0 * chi - smu * t;
    };
    auto dF = [&](L chi) {
        const L z = alpha * chi * chi;
        return R0 * vr0 / smu * chi * (1.0L - z * stumpff_s(z)) + (1.0L - alpha * R0) * chi * chi * stumpff_c(z) + R0;
    };
    L lo = 0.0L, hi = smu * t / R0;
    while (F(hi) < 0.0L) {
        lo = hi;
        hi *= 2.0L;
    }
    L chi = 0.5L * (lo + hi);
    for (int i = 0; i < 400; ++i) {
        const L f = F(chi);
        if (f < 0.0L) lo = chi;
        else hi = chi;
        L next = chi - f / dF(chi);
        if (!(next > lo && next < hi)) next = 0.5L * (lo + hi);
        const L step = fabsl(next - chi);
        chi = next;
        if (step <= 1e-19L * chi) break;
    }
    const L z = alpha * chi * chi;
    const L f = 1.0L - chi * chi / R0 * stumpff_c(z), g = t - chi * chi * chi / smu * stumpff_s(z);
    return {double(f * r0[0] + g * v0[0]), double(f * r0[1] + g * v0[1]), double(f * r0[2] + g * v0[2])};
}

}  // namespace zelk::test
