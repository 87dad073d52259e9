// The pieces of a porkchop cell: the planet states of the grid dates and
// the frames every cell shares, computed once per scan, and one cell from
// them by the grid path or by the exact path. A further layer of cells
// (another revolution count or branch) reuses the states and the frames.
#pragma once

#include <cstdint>

#include "grid/porkchop.hpp"
#include "mechanics/lambert_grid.hpp"

namespace zelk {

// A planet's heliocentric state at a grid date, standard coordinates; ok is
// false where the ephemeris refuses the body or the date (every cell with
// that date is then empty, as the search's evaluation would fail there).
struct DateState {
    double r[3];  // km
    double v[3];  // km/s
    bool ok;
};

// out[k - first] = the state of planet at axis date k, for first <= k <
// last, from PLSTT (the states SPARC takes from PLPOS and PLVEL, bit for
// bit). On the calling thread, which must not trace.
void date_states(DateState* out, const DateAxis& axis, int planet, std::int32_t first, std::int32_t last);

// The angle between the two states' positions, degrees, 0 to 180; NaN
// when either state is missing. The angle of an atlas's 180-degree flag.
double position_angle(const DateState& a, const DateState& b) noexcept;

// What every cell shares.
struct GridFrames {
    double mu;           // the Sun's gm, km^3/s^2, as the search's fit takes it
    double pole[3];      // the Sun's pole at J2000 (JD 2451545.0), standard coordinates
                         // (the reference of the search's transfer type)
    double b1950[3][3];  // standard coordinates to the Earth equator and
                         // equinox of B1950, by rows
    double j2000[3][3];  // ... and of J2000
    bool sun_oblate;     // the Sun has a J2: the search's transfer orbits
                         // drift, and cells go the exact way
};

// The frames, on the calling thread, which must not trace: selects the Sun
// as its central body (CPLANN at J2000, as SPARC does) and takes the
// rotations from CTRANS once (its images of the three axes). Fatal
// conditions propagate as zelk::Fatal.
GridFrames grid_frames();

// The same, quietly: false, `out` untouched, where there is no Sun to fly
// about (CPLANN's fatal condition), so that every cell fails as SPARC's
// would.
bool try_grid_frames(GridFrames& out);

// The cell of a launch and an arrival state tof seconds apart (tof > 0) by
// the grid path, for revs complete revolutions and, for revs >= 1, branch 1
// (the solution of the smaller semi-major axis) or 2 (the larger): the
// transfer type as SPCTYP decides it, the grid Lambert solver, V-infinity,
// the speeds and the launch asymptote; no solution (a time below the least
// time of the revolutions) or a result with a number that is not finite is
// an empty cell, as on the exact path. Returns false, leaving the cell
// alone, when the cell must go the exact way (positions exactly parallel or
// opposite, where the fit chooses a plane of its own). One layer of an
// atlas of revolutions and branches. below_least_time, when given, is set
// to whether the cell is empty because tof is below the least time of revs
// revolutions (so that no larger revs has a transfer there either).
bool grid_cell_solution(PorkchopCell& cell, const DateState& launch, const DateState& arrival, double tof, int revs,
                        int branch, const GridFrames& frames, bool* below_least_time = nullptr) noexcept;

// The branch (0 without revolutions, else 1 or 2 as above) of the solution
// the search's Lambert solver reaches for the signed nrev of a data file:
// for nrev < 0 branch 1; for nrev = N > 0 the branch on the side of the
// least time where x = 1/(2N + 1) lies.
int lambrt_branch(const DateState& launch, const DateState& arrival, double tof, std::int32_t nrev,
                  const GridFrames& frames) noexcept;

// The porkchop cell of a data file's nrev: grid_cell_solution with |nrev|
// revolutions and lambrt_branch.
bool grid_cell(PorkchopCell& cell, const DateState& launch, const DateState& arrival, double tof, std::int32_t nrev,
               const GridFrames& frames, bool* below_least_time = nullptr) noexcept;

// One cell's transfer for all its layers: the transfer type and the Lambert
// geometry of the two states found once, and the least time of a
// revolution count once for both branches. Each call gives, bit for bit,
// what the function of the same name gives for these states.
class GridCellTransfer {
public:
    GridCellTransfer(const DateState& launch, const DateState& arrival, double tof, const GridFrames& frames) noexcept;
    bool grid_cell_solution(PorkchopCell& cell, int revs, int branch, bool* below_least_time = nullptr) noexcept;
    bool grid_cell(PorkchopCell& cell, std::int32_t nrev, bool* below_least_time = nullptr) noexcept;
    int lambrt_branch(std::int32_t nrev) const noexcept;

private:
    const DateState& launch_;
    const DateState& arrival_;
    const GridFrames& frames_;
    const bool states_ok_;
    std::int32_t type_ = 0;
    LambertTransfer lambert_;
};

// The cell at dates X by the exact path (SPARC), with QuietErrors held by
// the caller: the type tried first is guess (a neighbouring cell's); when
// SPCTYP names another type for these positions the cell is evaluated again
// with that one. A fatal condition, or a result with a number that is not
// finite, makes the cell empty. Returns the type
// SPCTYP chose, the guess for the next cell.
std::int32_t exact_cell(PorkchopCell& cell, const double X[2], const std::int32_t IP[2], std::int32_t nrev,
                        std::int32_t guess);

}  // namespace zelk
