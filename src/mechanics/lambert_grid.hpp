// Lambert's problem for grids of transfers: the velocities at both ends of
// the conic through two positions flown in a given time, with any number of
// complete revolutions and both solutions of each, from a stateless,
// allocation-free routine that may run on any number of threads at once.
//
// Method: D. Izzo, "Revisiting Lambert's problem", Celestial Mechanics and
// Dynamical Astronomy 121 (2015) 1-15. The geometry parameter lambda and the
// free variable x (a = (s/2) / (1 - x^2); -1 < x < 1 ellipse, x = 1
// parabola, x > 1 hyperbola) with the normalised time T = sqrt(2 mu / s^3)
// tof; the paper's starting values; Householder's fourth-order iteration on
// T(x) = T; T(x) by Lancaster's expression, or near x = 1 by Battin's series
// (a hypergeometric function); the velocities reconstructed directly from
// x. The report's LAMBRT is a different method and shares nothing with this
// one.
#pragma once

#include <array>

namespace zelk {

using Vec3 = std::array<double, 3>;

// The velocities at both ends, or ok = false (and zero velocities) when
// there is no solution.
struct LambertSolution {
    Vec3 v1{};  // velocity at r1, km/s, the frame of r1 and r2
    Vec3 v2{};  // velocity at r2 (tof later)
    bool ok = false;
    int iterations = 0;  // Householder passes taken (0 when there is no solution)
    // No solution because the time is below the least time of revs
    // revolutions: then no larger revs has one either (the least time grows
    // with the revolutions, by pi / (1 - x^2)^(3/2) >= pi at every x).
    bool below_least_time = false;
};

// Which way round the plane of r1 and r2 the transfer goes.
enum class LambertWay {
    Short,  // about unit(r1 x r2): a transfer angle of at most 180 degrees
    Long,   // about -unit(r1 x r2): a transfer angle of 180 degrees or more
};

// lambert: the transfer from r1 to r2 in tof.
//   Given:    r1, r2    positions, km, any inertial frame (both in the same)
//             tof       time of flight, s (> 0)
//             mu        gravitational parameter of the central body,
//                       km^3/s^2 (> 0)
//             revs      complete revolutions, 0 or more
//             branch    for revs >= 1: 1 the solution with the smaller
//                       semi-major axis, 2 the one with the larger (Note 2);
//                       ignored for revs = 0
//             prograde  true: the transfer's angular momentum has a z
//                       component of 0 or more in the frame of r1 and r2;
//                       false: the other way round
//   Returned: v1, v2 (km/s, same frame) and ok
// Notes:
//   1) No solution (ok = false, zero velocities): tof, mu, |r1| or |r2| not
//      positive and finite; r1 and r2 parallel or opposite (the plane is not
//      defined); revs < 0; branch other than 1 or 2 with revs >= 1; a time
//      below the least time of revs revolutions; no convergence in 16
//      passes. No exception, no NaN.
//   2) The two solutions of revs >= 1 lie either side of the x of least
//      time: branch 1 at the smaller x, which is also the smaller a.
//   3) Near x = 1 (|x - 1| < 0.01, revs = 0) T(x) and its derivatives come
//      from Battin's series, so near-parabolic transfers keep full
//      precision.
//   4) With r1 x r2 in the xy plane (z component 0) the prograde transfer
//      is the short way.
LambertSolution lambert(const Vec3& r1, const Vec3& r2, double tof, double mu, int revs, int branch,
                        bool prograde) noexcept;

// The same, with the way round given directly.
LambertSolution lambert_way(const Vec3& r1, const Vec3& r2, double tof, double mu, int revs, int branch,
                            LambertWay way) noexcept;

// The normalised geometry of a transfer: lambda (negative the long way) and
// T = sqrt(2 mu / s^3) tof, s the semi-perimeter of the triangle of the
// centre and the two positions. ok = false for the inputs of Note 1 that
// make lambert fail before its iteration.
struct LambertShape {
    double lambda = 0.0;
    double T = 0.0;
    bool ok = false;
};
LambertShape lambert_shape(const Vec3& r1, const Vec3& r2, double tof, double mu, LambertWay way) noexcept;

// The transfer triangle of r1 and r2 and the unit vectors of the velocity
// reconstruction, as lambert_way finds them.
struct LambertTriangle {
    double R1, R2, c, s;
    double iR1, iR2, ic;            // 1/R1, 1/R2, 1/c
    double lambda, lambda2, omega;  // omega = 1 - lambda^2 = c / s
    double T;
    Vec3 ir1, ir2, it1, it2;  // radial and transverse unit vectors at both ends
};

// One transfer for several revolution counts and branches, as the layers
// of a grid cell take it: the geometry found once, and the least time of a
// revolution count once for both its branches (the last count asked is
// kept). solve(revs, branch) is lambert_way(r1, r2, tof, mu, revs, branch,
// way), bit for bit.
class LambertTransfer {
public:
    LambertTransfer(const Vec3& r1, const Vec3& r2, double tof, double mu, LambertWay way) noexcept;
    // lambert_shape's ok: false where lambert_way fails before its iteration.
    bool ok() const { return ok_; }
    double lambda() const { return g_.lambda; }
    LambertSolution solve(int revs, int branch) noexcept;

    // The least time of one revolution count: x, T(x), and whether it was found.
    struct LeastTime {
        int revs = -1;
        bool ok = false;
        double x = 0.0, T = 0.0;
    };

private:
    LambertTriangle g_;
    double mu_;
    bool ok_;
    LeastTime least_;
};

// dT/dx of the normalised time of revs revolutions at x (-1 < x < 1 for
// revs >= 1), for callers that tell the two solutions apart by which side
// of the least time a point lies on (dT/dx < 0: the side of branch 1).
double lambert_time_slope(double x, double lambda, int revs) noexcept;

}  // namespace zelk
