#include "orbits/central_body.hpp"

#include <span>
#include <string_view>

#include "bodies/constants.hpp"
#include "diag/trace.hpp"
#include "include/cenbod.hpp"
#include "orbits/orientation.hpp"

namespace zelk {

namespace {

// Launch-site latitude for the Earth, degrees: 28.3 in single precision.
constexpr double kEarthSiteLatitude = 28.299999237060547;
static_assert(kEarthSiteLatitude == static_cast<double>(28.3f));

}  // namespace

void CPLANN(double date, int nplan) {
    bool tr;
    BTRACE(tr, "cplann");
    if (tr) [[unlikely]]
        trace_values(date, nplan);

    // Built aside and stored whole, so that a fatal error half way leaves the
    // previous selection intact.
    Cenbod cb = CENBOD;
    cb.epoch = date;
    cb.body = nplan;
    PSCONS(cb.gm, "gm", 0, nplan);
    PSCONS(cb.radius, "radius", 0, nplan);
    PSCONS(cb.j2, "j2", 0, nplan);
    PSNAME(cb.name, 0, nplan);
    PSCONS(cb.rotate, "rotate", 0, nplan);
    PSCONS(cb.inflnc, "inflnc", 0, nplan);
    PLCORD(cb.pole, cb.vern, cb.prim, date, nplan);
    PLOPOL(cb.opol, date, nplan);
    cb.sitlat = nplan == 3 ? kEarthSiteLatitude : 0.0;
    CENBOD = cb;

    FTRACE(tr, "cplann");
    if (tr) [[unlikely]] {
        const Cenbod& c = CENBOD;
        trace_values(c.body, std::string_view(c.name, sizeof c.name), c.gm, c.radius, c.j2,
                     std::span<const double>(c.pole, 3), std::span<const double>(c.vern, 3),
                     std::span<const double>(c.prim, 3), std::span<const double>(c.opol, 3), c.rotate, c.inflnc,
                     c.sitlat);
    }
}

}  // namespace zelk
