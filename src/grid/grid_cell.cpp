#include "grid/grid_cell.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "bodies/ephemeris.hpp"
#include "diag/errout.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "mechanics/lambert_grid.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/central_body.hpp"
#include "orbits/frames.hpp"
#include "search/transfer.hpp"

namespace zelk {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void rotate(double out[3], const double m[3][3], const double v[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
}

// Magnitude, declination and right ascension (degrees, 0..360) of v as the
// spherical form of CTRANS gives them.
void spherical(double& magnitude, double& dec, double& ra, const double v[3]) {
    const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    magnitude = r;
    if (!(r > 0.0)) {
        dec = HALFPI * RADDEG;
        ra = 0.0;
        return;
    }
    double lon = vec_detail::atan3(v[1], v[0], 0.0);
    if (lon < 0.0) lon = lon + TWOPI;
    dec = std::asin(v[2] / r) * RADDEG;
    ra = lon * RADDEG;
}

// SPCTYP's choice from the same positions, bit for bit: type 2 when the
// angle ANGVR gives from r1 to r2 about the pole, atan2(+-|r1 x r2|, r1.r2)
// with the sign of (r1 x r2).pole, is negative. The cross and dot products
// are the vector library's own; the angle itself is needed only within
// about 1e-16 rad of 180 degrees, where atan2 may round to -pi, which
// ANGVR reads as +pi.
std::int32_t transfer_type(const double r1[3], const double r2[3], const double pole[3]) {
    double w[3];
    vec_detail::vcross(w, r1, r2);
    if (!(vec_detail::dot(w, pole, 3) < 0.0) || (w[0] == 0.0 && w[1] == 0.0 && w[2] == 0.0)) return 1;
    const double cosine = vec_detail::dot(r1, r2, 3);
    if (cosine < 0.0 && vec_detail::dot(w, w, 3) < 1e-20 * cosine * cosine)
        return vec_detail::angvr_raw(r1, r2, pole) * RADDEG >= 0.0 ? 1 : 2;
    return 2;
}

void clear(PorkchopCell& c) {
    for (double& v : c.vinf) v = kNaN;
    c.launch_vinf = c.arrival_vinf = kNaN;
    c.dla_b1950 = c.rla_b1950 = c.dla_j2000 = c.rla_j2000 = kNaN;
    c.type = 0;
}

// A transfer has finite numbers only, C3 included: constants that make no
// orbit can give NaN or infinities without a fatal condition.
bool all_finite(const PorkchopCell& c) {
    bool ok = true;
    for (double v : c.vinf) ok = ok && std::isfinite(v);
    for (double v : {c.launch_vinf, c.arrival_vinf, c.launch_vinf * c.launch_vinf, c.arrival_vinf * c.arrival_vinf,
                     c.dla_b1950, c.rla_b1950, c.dla_j2000, c.rla_j2000})
        ok = ok && std::isfinite(v);
    return ok;
}

}  // namespace

PorkchopCell PorkchopCell::empty() noexcept {
    PorkchopCell c;
    clear(c);
    return c;
}

void date_states(DateState* out, const DateAxis& axis, int planet, std::int32_t first, std::int32_t last) {
    QuietErrors quiet;
    for (std::int32_t k = first; k < last; ++k) {
        DateState& s = out[k - first];
        double state[6];
        try {
            PLSTT(state, axis.at(k), planet);
            for (int i = 0; i < 3; ++i) {
                s.r[i] = state[i];
                s.v[i] = state[i + 3];
            }
            s.ok = true;
        } catch (const Fatal&) {
            for (int i = 0; i < 3; ++i) s.r[i] = s.v[i] = kNaN;
            s.ok = false;
        }
    }
}

double position_angle(const DateState& a, const DateState& b) noexcept {
    if (!a.ok || !b.ok) return std::numeric_limits<double>::quiet_NaN();
    const double* p = a.r;
    const double* q = b.r;
    const double w[3] = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
    const double s = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    return std::atan2(s, p[0] * q[0] + p[1] * q[1] + p[2] * q[2]) * RADDEG;
}

GridFrames grid_frames() {
    GridFrames f;
    CPLANN(kJ2000, 0);
    f.mu = CENBOD.gm;
    for (int i = 0; i < 3; ++i) f.pole[i] = CENBOD.pole[i];
    f.sun_oblate = CENBOD.j2 > 0.0;
    // Column k of each rotation is the image of axis k.
    for (int k = 0; k < 3; ++k) {
        double axis[3] = {0.0, 0.0, 0.0}, b[3], j[3];
        axis[k] = 1.0;
        CTRANS(b, 11, axis, 10);
        CTRANS(j, 15, axis, 10);
        for (int r = 0; r < 3; ++r) {
            f.b1950[r][k] = b[r];
            f.j2000[r][k] = j[r];
        }
    }
    return f;
}

bool try_grid_frames(GridFrames& out) {
    QuietErrors quiet;
    try {
        out = grid_frames();
        return true;
    } catch (const Fatal&) {
        return false;
    }
}

namespace {

Vec3 position(const DateState& s) { return {s.r[0], s.r[1], s.r[2]}; }

LambertWay way_of(std::int32_t type) { return type == 1 ? LambertWay::Short : LambertWay::Long; }

}  // namespace

// The type is SPCTYP's (transfer_type) only where both states exist;
// the Lambert geometry is then that of grid_cell_solution's lambert_way.
GridCellTransfer::GridCellTransfer(const DateState& launch, const DateState& arrival, double tof,
                                   const GridFrames& f) noexcept
    : launch_(launch),
      arrival_(arrival),
      frames_(f),
      states_ok_(launch.ok && arrival.ok),
      type_(states_ok_ ? transfer_type(launch.r, arrival.r, f.pole) : 1),
      lambert_(position(launch), position(arrival), tof, f.mu, way_of(type_)) {}

int GridCellTransfer::lambrt_branch(std::int32_t nrev) const noexcept {
    const int revs = std::abs(nrev);
    if (revs == 0) return 0;
    // LAMBRT starts its Newton iteration at x = 0 for NREV < 0, left of the
    // least time, and at 1/(2N + 1) for NREV > 0; on the convex T(x) it
    // stays on the side where it starts.
    if (nrev < 0) return 1;
    if (!lambert_.ok()) return 1;
    return lambert_time_slope(1.0 / (2.0 * revs + 1.0), lambert_.lambda(), revs) > 0.0 ? 2 : 1;
}

bool GridCellTransfer::grid_cell_solution(PorkchopCell& cell, int revs, int branch, bool* below_least_time) noexcept {
    if (below_least_time) *below_least_time = false;
    if (!states_ok_) {
        clear(cell);
        return true;
    }
    const LambertSolution s = lambert_.solve(revs, branch);
    if (!s.ok) {
        // No plane (exactly parallel or opposite positions) is the fit's to
        // choose; any other failure is a time below the least time of the
        // revolutions.
        if (!lambert_.ok()) return false;
        if (below_least_time) *below_least_time = s.below_least_time;
        clear(cell);
        return true;
    }
    double* V = cell.vinf;
    for (int k = 0; k < 3; ++k) {
        V[k] = s.v1[k] - launch_.v[k];
        V[k + 3] = s.v2[k] - arrival_.v[k];
    }
    double b[3], j[3], unused;
    rotate(b, frames_.b1950, V);
    rotate(j, frames_.j2000, V);
    spherical(cell.launch_vinf, cell.dla_b1950, cell.rla_b1950, b);
    spherical(unused, cell.dla_j2000, cell.rla_j2000, j);
    cell.arrival_vinf = std::sqrt(V[3] * V[3] + V[4] * V[4] + V[5] * V[5]);
    cell.type = type_;
    if (!all_finite(cell)) clear(cell);
    return true;
}

bool GridCellTransfer::grid_cell(PorkchopCell& cell, std::int32_t nrev, bool* below_least_time) noexcept {
    const int branch = states_ok_ ? lambrt_branch(nrev) : 0;
    return grid_cell_solution(cell, std::abs(nrev), branch, below_least_time);
}

int lambrt_branch(const DateState& launch, const DateState& arrival, double tof, std::int32_t nrev,
                  const GridFrames& f) noexcept {
    if (std::abs(nrev) == 0 || nrev < 0) return nrev < 0 ? 1 : 0;
    return GridCellTransfer(launch, arrival, tof, f).lambrt_branch(nrev);
}

bool grid_cell_solution(PorkchopCell& cell, const DateState& launch, const DateState& arrival, double tof, int revs,
                        int branch, const GridFrames& f, bool* below_least_time) noexcept {
    return GridCellTransfer(launch, arrival, tof, f).grid_cell_solution(cell, revs, branch, below_least_time);
}

bool grid_cell(PorkchopCell& cell, const DateState& launch, const DateState& arrival, double tof, std::int32_t nrev,
               const GridFrames& f, bool* below_least_time) noexcept {
    return GridCellTransfer(launch, arrival, tof, f).grid_cell(cell, nrev, below_least_time);
}

std::int32_t exact_cell(PorkchopCell& cell, const double X[2], const std::int32_t IP[2], std::int32_t nrev,
                        std::int32_t guess) {
    // The positions SPCTYP reads are stored by SPARC before its fit, so they
    // are this cell's even when the fit failed.
    bool ok = false;
    try {
        SPARC(cell.vinf, X, IP, nrev, guess);
        ok = true;
    } catch (const Fatal&) {}
    std::int32_t type = guess;
    SPCTYP(type);
    if (type != guess) {
        ok = false;
        try {
            SPARC(cell.vinf, X, IP, nrev, type);
            ok = true;
        } catch (const Fatal&) {}
    }
    if (!ok) {
        clear(cell);
        return type;
    }
    try {
        // The launch asymptote in the Earth equator of B1950 and of J2000,
        // and both speeds as the report takes them (B1950 spherical form).
        double b[3], sph[3];
        CTRANS(b, 11, cell.vinf, 10);
        CTRANS(sph, 1, b, 11);
        cell.launch_vinf = sph[0];
        cell.dla_b1950 = sph[1];
        cell.rla_b1950 = sph[2];
        CTRANS(b, 15, cell.vinf, 10);
        CTRANS(sph, 5, b, 15);
        cell.dla_j2000 = sph[1];
        cell.rla_j2000 = sph[2];
        CTRANS(b, 11, cell.vinf + 3, 10);
        CTRANS(sph, 1, b, 11);
        cell.arrival_vinf = sph[0];
        cell.type = type;
        if (!all_finite(cell)) clear(cell);
    } catch (const Fatal&) {
        clear(cell);
    }
    return type;
}

}  // namespace zelk
