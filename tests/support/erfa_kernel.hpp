// A test kernel laid out like a DE kernel whose heliocentric planet states
// are those of the ERFA theories: the Sun on a made-up circle about the
// solar-system barycentre, each planet's barycentre relative to the
// solar-system barycentre, and the Earth relative to the Earth-Moon
// barycentre on a made-up monthly circle (type 2), the barycentre taking the
// rest. The chains add up to the ERFA states within the fit's error (a few
// metres with 13 coefficients over 16 days). The planets are fitted in
// position and velocity (type 3): eraPlan94's velocity is not quite the
// rate of its position (by up to a few m/s).
#pragma once

#include <cmath>
#include <vector>

#include "bodies/erfa_states.hpp"
#include "bodies/spk.hpp"
#include "support/spk_writer.hpp"

namespace zelk::test {

// The Sun about the barycentre, km and km/s, J2000 equator.
inline void sun_wobble(double t, double s[6]) {
    const double w = 2 * 3.14159265358979323846 / (11.86 * 365.25 * 86400.0), r = 7.4e5;
    s[0] = r * std::cos(w * t);
    s[1] = r * std::sin(w * t);
    s[2] = 0.02 * r * std::sin(w * t);
    s[3] = -r * w * std::sin(w * t);
    s[4] = r * w * std::cos(w * t);
    s[5] = 0.02 * r * w * std::cos(w * t);
}

// The Earth about the Earth-Moon barycentre.
inline void earth_wobble(double t, double s[6]) {
    const double w = 2 * 3.14159265358979323846 / (27.32 * 86400.0), r = 4671.0;
    s[0] = r * std::cos(w * t);
    s[1] = r * std::sin(w * t);
    s[2] = 0.1 * r * std::cos(w * t);
    s[3] = -r * w * std::sin(w * t);
    s[4] = r * w * std::cos(w * t);
    s[5] = -0.1 * r * w * std::sin(w * t);
}

// The ERFA state of a planet as the kernel gives it (J2000 equator).
inline void erfa_equatorial(double t, int planet, double s[6]) {
    if (!erfa_heliocentric(s, spk_julian_date(t), planet))
        for (int k = 0; k < 6; ++k) s[k] = NAN;
}

// A kernel of the planets from first_jd for `days` days (a multiple of 16).
inline SpkLayout erfa_kernel(const std::vector<int>& planets, double first_jd, int days, bool big = false) {
    SpkLayout layout;
    layout.big_endian = big;
    layout.internal_name = "ZELK TEST KERNEL FROM ERFA";
    const double init = spk_seconds(first_jd), interval = 16 * 86400.0;
    const int count = days / 16;
    layout.segments.push_back(fitted_segment(kNaifSun, kNaifSsb, 3, init, interval, count, 9, sun_wobble));
    for (int p : planets) {
        layout.segments.push_back(fitted_segment(p, kNaifSsb, 3, init, interval, count, 13, [p](double t, double* s) {
            double e[6], sun[6], w[6] = {0, 0, 0, 0, 0, 0};
            erfa_equatorial(t, p, e);
            sun_wobble(t, sun);
            if (p == 3) earth_wobble(t, w);
            for (int k = 0; k < 6; ++k) s[k] = e[k] + sun[k] - w[k];
        }));
        if (p == 3) layout.segments.push_back(fitted_segment(399, 3, 2, init, interval, count, 13, earth_wobble));
    }
    return layout;
}

// The layout without the segments of one body (a kernel of the barycentres
// alone, without 399, say).
inline SpkLayout without_target(SpkLayout layout, int target) {
    std::erase_if(layout.segments, [target](const ChebSegment& s) { return s.target == target; });
    return layout;
}

}  // namespace zelk::test
