// The date optimiser: launch and arrival dates near a first guess that
// minimise a V-infinity objective.
#pragma once

#include <cstdint>

namespace zelk {

// C3MIN(V, XF, IP, X, NREV, IOPT)
//   Given:    IP(2)  departure and destination body numbers
//             X(2)   first-guess launch and arrival Julian dates
//             NREV   complete revolutions of the transfer
//             IOPT   objective: 1 launch V-infinity, 2 arrival V-infinity,
//                    3 sqrt(v2.v2) + sqrt(v1.v1), 0 |v1| + |v2| (km/s)
//   Returned: V(6)   launch then arrival V-infinity vector at XF, km/s,
//                    standard coordinates
//             XF(2)  optimised launch and arrival Julian dates
// Notes:
//   1) The unknowns are day offsets from the first guess, searched by SIMPLX
//      from (0, 0) with steps of 5 tolerances; a planet's tolerance is the
//      time its mean anomaly takes to advance by 0.01 rad.
//   2) The first guess is evaluated once with transfer type 0; SPCTYP then
//      fixes type 1 or 2 from that geometry for the whole search.
//   3) Afterwards the current orbit is the transfer between the dates XF.
//   4) An IOPT outside 0 to 3 has no objective: fatal "0c3min: bad value for
//      option" before any evaluation.
void C3MIN(double V[6], double XF[2], const std::int32_t IP[2], const double X[2], std::int32_t NREV,
           std::int32_t IOPT);

// C3VINF(F, DX): the objective at the day offsets DX(2); valid only while a
// C3MIN call is active.
void C3VINF(double& F, const double* DX);

// What the last C3MIN call of this thread did: objective evaluations by the
// simplex (C3VINF calls), the minimum it returned, and the transfer type.
struct OptimiserSummary {
    int evaluations;
    double fmin;
    int type;
};
OptimiserSummary last_optimisation();

}  // namespace zelk
