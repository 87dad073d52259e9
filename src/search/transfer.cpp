/*
 * Evaluates one transfer by recording both planets' states and the flight time, fitting a conic
 * through the two positions, and subtracting the planet velocities from the conic's at each end.
 * The fit passes its result to ORBVEL through the current orbit, not through an argument, so no
 * other fit may come between them. SPCTYP reads the recorded positions and so needs an earlier
 * SPARC call on the same thread.
 */
#include "search/transfer.hpp"

#include <cmath>
#include <span>

#include "bodies/ephemeris.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "mechanics/orbit_fit.hpp"
#include "mechanics/orbit_state.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/central_body.hpp"

namespace zelk {
namespace {

// The pair of the last SPARC call, read by SPCTYP.
struct TransferPair {
    double r[2][3];  // departure and arrival planet positions, km
    double v[2][3];  // their velocities, km/s
    double tof;      // time of flight, s
    std::int32_t itype;
};
constinit thread_local TransferPair t_pair{};

}  // namespace

void SPARC(double V[6], const double X[2], const std::int32_t IP[2], std::int32_t nrev, std::int32_t itype) {
    bool tr;
    BTRACE(tr, "sparc");
    if (tr) [[unlikely]]
        trace_values(X[0], X[1], IP[0], IP[1], nrev);

    if (CENBOD.body != 0) CPLANN(kJ2000, 0);
    TransferPair& pair = t_pair;
    for (int end = 0; end < 2; ++end) {
        PLPOS(pair.r[end], X[end], IP[end]);
        PLVEL(pair.v[end], X[end], IP[end]);
    }
    const double tof = flight_seconds(X[0], X[1]);
    pair.tof = tof;

    // ERROUT is fatal here, so the default branch below is reached by type 3 alone.
    if (itype < 0 || itype > 3) ERROUT("0sparc: bad value for type");
    pair.itype = itype;
    char stop[4] = {'s', 't', 'o', 'p'};
    const std::span<char> status(stop, 4);
    switch (itype) {
        case 0:
            ORBFIT(pair.r[0], pair.r[1], tof, nrev, status);
            break;
        case 1:
            ORBFND(pair.r[0], pair.r[1], tof, nrev, status);
            break;
        case 2:
            ORBFND(pair.r[0], pair.r[1], -tof, nrev, status);
            break;
        default:
            ORBFIT(pair.r[0], pair.r[1], -tof, nrev, status);
            break;
    }

    // end is 0 at launch and 1 at arrival: a 200-day flight is sampled at 0 and +17 280 000 s,
    // even if the fit was given -17 280 000.
    for (int end = 0; end < 2; ++end) {
        double w[3];
        ORBVEL(w, static_cast<double>(end) * tof);
        VDIF(V + 3 * end, w, pair.v[end], 3);
    }

    FTRACE(tr, "sparc");
    if (tr) [[unlikely]]
        trace_values(std::span<const double>(V, 6));
}

void SPCTYP(std::int32_t& itype) {
    const double angle = ANGVR(t_pair.r[0], t_pair.r[1], "degree", CENBOD.pole);
    itype = angle >= 0.0 ? 1 : 2;
}

}  // namespace zelk
