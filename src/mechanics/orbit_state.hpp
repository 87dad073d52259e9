// Position, velocity, acceleration and state on the current orbit CURORB at
// a time or a true anomaly, with the secular drift of node and periapsis
// caused by the central body's J2.
//
// The orientation (P, W) stored in CURORB is the reference orientation, the
// one at true anomaly 0 (the periapsis passage preceding the epoch by tau).
// At true anomaly nu it has drifted by the J2 angles of NODPRE for nu; for an
// ellipse nu keeps whole revolutions, so the drift grows with each one.
// Central body (gm, radius, j2, pole) from CENBOD. Standard coordinates, km,
// km/s, s, radians.
#pragma once

namespace zelk {

// Time entries: t is seconds from the orbit epoch.
//   ORBPOS position (km), ORBVEL velocity (km/s), ORBACC acceleration
//   (km/s^2), ORBSTT position then velocity (6 values).
// Anomaly entries: t is the true anomaly (radians).
//   TRUPOS, TRUVEL, TRUACC, TRUSTT as above.
// Notes:
//   1) The time entries go through FKEPLR and raise its errors (an orbit
//      with e = 1 stops with " Fkeplr: eccentricity = 1").
//   2) No checks of their own: the orbit must have been set and the central
//      body selected.
//   3) Far from periapsis on a near-rectilinear conic (far_on_rectilinear)
//      the time entries take the state from the eccentric (hyperbolic)
//      anomaly instead of the true anomaly, which there sits next to pi or
//      the asymptote: r = a (1 - e cos E), position a (cos E - e) P' +
//      sqrt(a p) sin E Q', velocity (h cos E Q' - sqrt(gm a) sin E P')/r
//      with Q' = W' x P', the J2 drift as for the true anomaly.
void ORBPOS(double* out, double t);
void ORBVEL(double* out, double t);
void ORBACC(double* out, double t);
void ORBSTT(double* out, double t);
void TRUPOS(double* out, double t);
void TRUVEL(double* out, double t);
void TRUACC(double* out, double t);
void TRUSTT(double* out, double t);

// The eccentric-anomaly form of Note 3, for every reader of a conic at a
// time (the orbit state here, the element output conversion):
//   near_rectilinear   |1 - e^2| < 1/2048;
//   far_on_rectilinear near-rectilinear, and r above the semi-minor axis
//                      sqrt(|a| p) (so r > 45 p): there the state is taken
//                      from the eccentric anomaly;
//   eccentric_radius   r at eccentric (hyperbolic, e > 1) anomaly ecc;
//   eccentric_state    position (km) and velocity (km/s) at ecc on the conic
//                      (a, e, p, h = sqrt(gm p)) of periapsis direction P and
//                      unit normal W, about a body of gm.
bool near_rectilinear(double e);
bool far_on_rectilinear(double r, double a, double e, double p);
double eccentric_radius(double a, double e, double ecc);
void eccentric_state(double pos[3], double vel[3], const double P[3], const double W[3], double a, double e, double p,
                     double h, double gm, double ecc);

// J2OUT: orientation (P2, W2) at true anomaly nu of the reference orientation
// (P, W) of an orbit with eccentricity e and semi-latus rectum p (km).
//   W2 = W rotated by dnode about the pole; P2 = P rotated by dnode about the
//   pole, then by dargp about W2.
// J2IN: the inverse, the reference orientation (P2, W2) of an orbit whose
// orientation at nu is (P, W).
// Notes:
//   1) The drift applies only when j2 > 0, e <= 1 and p > radius; otherwise
//      P2 = P and W2 = W.
//   2) Outputs may be the same arrays as the inputs.
void J2OUT(double P2[3], double W2[3], double nu, double e, double p, const double P[3], const double W[3]);
void J2IN(double P2[3], double W2[3], double nu, double e, double p, const double P[3], const double W[3]);

// NODPRE: node and periapsis drift (radians) over true anomaly nu for an orbit
// of unit normal W and semi-latus rectum p (km):
//   cos i = W . pole, q = (radius/p)^2, k = 1.5 j2 q nu,
//   dnode = -k cos i, dargp = k (5 cos^2 i - 1) / 2.
void NODPRE(double& dnode, double& dargp, const double W[3], double nu, double p);

}  // namespace zelk
