// The built-in mean-element ephemeris against the ERFA planetary theories:
// for Mercury to Neptune, every ten days (UTC) from 1950 to 2050, the angle
// between the two heliocentric directions and the distance between the two
// positions, each ephemeris read as the program reads it at that date (ERFA
// at its TDB instant). Writes CSV on standard output:
//   jd,planet,angle_deg,distance_km
// scripts/plot_ephemeris_error draws it (docs/ephemeris_error.png).
#include <cmath>
#include <cstdio>
#include <vector>

#include "bodies/ephemeris.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "mechanics/vector/vector.hpp"

int main() {
    const double first = 2433282.5, last = 2469807.5, step = 10.0;  // 1950-01-01 to 2050-01-01
    std::vector<double> mean;
    zelk::select_ephemeris("mean");
    for (double jd = first; jd <= last; jd += step)
        for (int p = 1; p <= 8; ++p) {
            double s[6];
            zelk::PLSTT(s, jd, p);
            mean.insert(mean.end(), s, s + 3);
        }
    zelk::select_ephemeris("erfa");
    std::puts("jd,planet,angle_deg,distance_km");
    std::size_t i = 0;
    for (double jd = first; jd <= last; jd += step)
        for (int p = 1; p <= 8; ++p, i += 3) {
            double s[6];
            zelk::PLSTT(s, jd, p);
            const double* m = &mean[i];
            const double d[3] = {m[0] - s[0], m[1] - s[1], m[2] - s[2]};
            std::printf("%.1f,%d,%.6e,%.6e\n", jd, p, zelk::ANGV(m, s, "degree"),
                        std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
        }
    return 0;
}
