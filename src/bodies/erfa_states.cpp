/*
 * Computes heliocentric planet states by passing a two-part date to ERFA and scaling its au and
 * au/day to km and km/s. Without ZELK_HAVE_ERFA the same functions compile to stubs: no version,
 * no states.
 */
#include "bodies/erfa_states.hpp"

#ifdef ZELK_HAVE_ERFA
#include <erfa.h>
#include <erfaextra.h>
#include <erfam.h>
#endif

namespace zelk {

#ifdef ZELK_HAVE_ERFA

bool erfa_available() { return true; }

std::string erfa_version() { return std::string("ERFA ") + eraVersion(); }

bool erfa_heliocentric(double state[6], double jd, double jd_part, int planet) {
    // The range test is written positively and then negated, so a NaN date is refused too.
    if (!erfa_has_planet(planet) || !(jd + jd_part >= kErfaFirstJd && jd + jd_part <= kErfaLastJd)) return false;
    double pv[2][3];
    if (planet == 3) {
        double barycentric[2][3];
        // Status +1 only warns of a date outside 1900 to 2100, so that state is kept.
        if (eraEpv00(jd, jd_part, pv, barycentric) < 0) return false;
    } else {
        // Status 1 (outside 1000 to 3000) cannot happen within the span.
        if (eraPlan94(jd, jd_part, planet, pv) != 0) return false;
    }
    // au and au/day, with ERFA's own astronomical unit.
    constexpr double KM_PER_AU = ERFA_DAU / 1000.0;
    constexpr double KMS_PER_AU_DAY = KM_PER_AU / ERFA_DAYSEC;
    for (int k = 0; k < 3; ++k) {
        state[k] = pv[0][k] * KM_PER_AU;
        state[k + 3] = pv[1][k] * KMS_PER_AU_DAY;
    }
    return true;
}

#else

bool erfa_available() { return false; }
std::string erfa_version() { return {}; }
bool erfa_heliocentric(double*, double, double, int) { return false; }

#endif

}  // namespace zelk
