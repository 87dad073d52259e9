#include "orbits/frames.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <span>

#include "bodies/constants_file.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/cenbod.hpp"
#include "include/constants.hpp"
#include "mechanics/vector/vector.hpp"
#include "orbits/orientation.hpp"

namespace zelk {

namespace {

// Clears the global trace flag for the lifetime of the guard (the inner
// operations of VTRANS and SPHERE stay silent) and tells whether it was on.
class QuietInner {
public:
    QuietInner() : was_on_(TRACE.global) { TRACE.global = false; }
    ~QuietInner() { TRACE.global = was_on_; }
    QuietInner(const QuietInner&) = delete;
    QuietInner& operator=(const QuietInner&) = delete;
    bool was_on() const { return was_on_; }

private:
    bool was_on_;
};

void trace_line(std::string_view name, const double* v) {
    fmt::Record r;
    r.text(name);
    for (int i = 0; i < 3; ++i) r.real(v[i]);
    trace_record(r.str());
}

bool starts_with(std::string_view text, char lower_letter) {
    return !text.empty() && (text.front() == lower_letter || text.front() == lower_letter - 'a' + 'A');
}

// The basis (e1, e2, e3) of the frame with pole zref and reference xref.
struct Basis {
    double e1[3], e2[3], e3[3];
};

void make_basis(Basis& b, const double* xref, const double* zref) {
    VUNIT(b.e3, zref, 3);
    UCROSS(b.e2, b.e3, xref);
    VCROSS(b.e1, b.e2, b.e3);
}

void apply_basis(double* vout, const double* vin, bool into, const Basis& b) {
    if (into) {
        const double x = vec_detail::dot(vin, b.e1, 3);
        const double y = vec_detail::dot(vin, b.e2, 3);
        const double z = vec_detail::dot(vin, b.e3, 3);
        vout[0] = x;
        vout[1] = y;
        vout[2] = z;
    } else {
        const double v1 = vin[0], v2 = vin[1], v3 = vin[2];
        VCOMB3(vout, b.e1, v1, b.e2, v2, b.e3, v3, 3);
    }
}

// VTRANS over a basis already made (the fixed frames keep theirs): the same
// arithmetic and the same trace as VTRANS itself.
void vtrans_basis(double* vout, const double* vin, bool into, const Basis& b) {
    QuietInner quiet;
    apply_basis(vout, vin, into, b);
    if (quiet.was_on()) [[unlikely]]
        trace_line("vtrans", vout);
}

bool is_into(std::string_view dir) { return starts_with(dir, 't'); }

// The fixed frames, fetched once per process from the planet orientation
// after the constants file has been applied; read-only afterwards.
struct FixedFrames {
    double epv50[3], eve50[3], ecl50[3];    // B1950 Earth equator pole, equinox; ecliptic pole
    double gpole[3], gcentre[3];            // galactic north pole, galactic centre
    double epv[3], eve[3];                  // J2000 Earth equator pole, equinox
    Basis b1950, galactic, j2000, ecl1950;  // frames 1, 4, 5, 6
};

FixedFrames g_frames;
std::atomic<bool> g_frames_ready{false};
std::mutex g_frames_mutex;

// A failure while fetching leaves the frames unfetched: the next call tries
// again (and meets the same error).
const FixedFrames& fixed_frames() {
    if (!g_frames_ready.load(std::memory_order_acquire)) [[unlikely]] {
        std::lock_guard<std::mutex> lock(g_frames_mutex);
        if (!g_frames_ready.load(std::memory_order_relaxed)) {
            PLCON();
            FixedFrames& f = g_frames;
            double prim[3];
            PLCORD(f.epv50, f.eve50, prim, 0.0, -3);
            PLOPOL(f.ecl50, 0.0, -3);
            PLCORD(f.gpole, f.gcentre, prim, 0.0, -2);
            PLCORD(f.epv, f.eve, prim, 0.0, -1);
            QuietInner quiet;
            make_basis(f.b1950, f.eve50, f.epv50);
            make_basis(f.galactic, f.gcentre, f.gpole);
            make_basis(f.j2000, f.eve, f.epv);
            make_basis(f.ecl1950, f.eve50, f.ecl50);
            g_frames_ready.store(true, std::memory_order_release);
        }
    }
    return g_frames;
}

// Carries v between standard coordinates and frame u of a code with sign s
// (into the frame when `into`, else out of it).
void change_frame(double* v, int u, int s, bool into, const FixedFrames& f) {
    const std::string_view dir = into ? "to" : "from";
    switch (u) {
        case 0:
        case 8:
            return;
        case 1:
            vtrans_basis(v, v, into, f.b1950);
            return;
        case 4:
            vtrans_basis(v, v, into, f.galactic);
            return;
        case 5:
            vtrans_basis(v, v, into, f.j2000);
            return;
        case 6:
            vtrans_basis(v, v, into, f.ecl1950);
            return;
        default:
            break;
    }
    // The central body's frames.
    const Cenbod& cb = CENBOD;
    const bool reverse = s < 0 && (cb.body == 2 || cb.body == 7 || cb.body == 9);
    const double sign = reverse ? -1.0 : 1.0;
    const double pole[3] = {cb.pole[0] * sign, cb.pole[1] * sign, cb.pole[2] * sign};
    if (u == 2) {
        const double vern[3] = {cb.vern[0] * sign, cb.vern[1] * sign, cb.vern[2] * sign};
        VTRANS(v, v, dir, vern, pole);
    } else if (u == 3) {
        VTRANS(v, v, dir, cb.prim, pole);
    } else if (s >= 0) {  // u == 7: orbit plane
        VTRANS(v, v, dir, cb.vern, cb.opol);
    } else if (cb.body == 3) {  // u == 7, c < 0: equator, from the J2000 equinox
        VTRANS(v, v, dir, f.eve, pole);
    } else {  // u == 7, c < 0: equator, from its crossing of the J2000 equator
        double crossing[3];
        UCROSS(crossing, f.epv, pole);
        VTRANS(v, v, dir, crossing, pole);
    }
}

}  // namespace

void VTRANS(double* vout, const double* vin, std::string_view dir, const double* xref, const double* zref) {
    QuietInner quiet;
    Basis b;
    make_basis(b, xref, zref);
    apply_basis(vout, vin, is_into(dir), b);
    if (quiet.was_on()) [[unlikely]]
        trace_line("vtrans", vout);
}

void SPHERE(double* vout, const double* vin, std::string_view dir, std::string_view form, std::string_view units) {
    QuietInner quiet;
    const bool polar = starts_with(form, 'p');
    const bool altazm = starts_with(form, 'a');
    const bool degrees = starts_with(units, 'd');
    const bool hours = starts_with(units, 'h');
    if (is_into(dir)) {
        const double r = ABSV(vin, 3);
        double w[3];
        if (r <= 0.0) {
            w[0] = 0.0;
            w[1] = HALFPI;
            w[2] = 0.0;
        } else {
            w[0] = r;
            w[1] = std::asin(vin[2] / r);
            w[2] = ATAN3(vin[1], vin[0], 0.0);
        }
        if (polar) w[1] = HALFPI - w[1];
        else if (altazm) w[2] = -w[2];
        if (w[2] < 0.0) w[2] = w[2] + TWOPI;
        if (degrees) {
            w[1] = w[1] * RADDEG;
            w[2] = w[2] * RADDEG;
        } else if (hours) {
            w[2] = w[2] * 12.0 / PI;
            w[1] = w[1] * RADDEG;
        }
        vout[0] = w[0];
        vout[1] = w[1];
        vout[2] = w[2];
    } else {
        double w[3] = {vin[0], vin[1], vin[2]};
        if (hours) {
            w[2] = w[2] * PI / 12.0;
            w[1] = w[1] * DEGRAD;
        } else if (degrees) {
            w[2] = w[2] * DEGRAD;
            w[1] = w[1] * DEGRAD;
        }
        if (altazm) w[2] = -w[2];
        else if (polar) w[1] = HALFPI - w[1];
        const double r = w[0], beta = w[1], lambda = w[2];
        vout[0] = r * std::cos(beta) * std::cos(lambda);
        vout[1] = r * std::cos(beta) * std::sin(lambda);
        vout[2] = r * std::sin(beta);
    }
    if (quiet.was_on()) [[unlikely]]
        trace_line("sphere", vout);
}

void CTRANS(double* vout, int cout, const double* vin, int cin) {
    bool tr;
    BTRACE(tr, "ctrans");
    if (tr) [[unlikely]]
        trace_values(std::span<const double>(vin, 3), cin);
    PLCON();
    const FixedFrames& f = fixed_frames();

    vout[0] = vin[0];
    vout[1] = vin[1];
    vout[2] = vin[2];
    if (cin != cout) {
        const std::int64_t ain = std::llabs(static_cast<std::int64_t>(cin));
        const std::int64_t aout = std::llabs(static_cast<std::int64_t>(cout));
        const int uin = static_cast<int>(ain % 10), tin = static_cast<int>(ain / 10 % 10);
        const int uout = static_cast<int>(aout % 10), tout = static_cast<int>(aout / 10 % 10);
        const int sin_ = cin < 0 ? -1 : 1;
        const int sout = cout < 0 ? -1 : 1;

        // Input form to Cartesian.
        if (tin == 0) {
            SPHERE(vout, vout, "from", "latlon", "degree");
        } else if (tin == 2) {
            const double rho = vout[0], z = vout[1], phi = vout[2] * DEGRAD;
            vout[0] = rho * std::cos(phi);
            vout[1] = rho * std::sin(phi);
            vout[2] = z;
        }
        // Input frame to standard coordinates, then to the output frame.
        if (uin == 9) ERROUT("0CTRANS: bad input flag");
        change_frame(vout, uin, sin_, false, f);
        if (uout == 9) ERROUT("0CTRANS: bad output flag");
        change_frame(vout, uout, sout, true, f);
        // Cartesian to the output form.
        if (tout == 0) {
            SPHERE(vout, vout, "to", "latlon", "degree");
        } else if (tout == 2) {
            const double phi = ATAN3(vout[1], vout[0], 0.0) * RADDEG;
            const double rho = ABSV(vout, 2);
            const double z = vout[2];
            vout[0] = rho;
            vout[1] = z;
            vout[2] = phi;
        }
    }
    FTRACE(tr, "ctrans");
    if (tr) [[unlikely]]
        trace_values(std::span<const double>(vout, 3), cout);
}

void XYZAZG(double* out, const double* in, std::string_view units) {
    bool tr;
    BTRACE(tr, "xyzazg");
    if (tr) [[unlikely]]
        trace_values(units, std::span<const double>(in, 6));
    static constexpr double kZAxis[3] = {0.0, 0.0, 1.0};
    // Velocity in the local (north, west, up) frame of the position.
    VTRANS(out + 3, in + 3, "to", kZAxis, in);
    SPHERE(out + 3, out + 3, "to", "altazm", units);
    SPHERE(out, in, "to", "latlon", units);
    FTRACE(tr, "xyzazg");
    if (tr) [[unlikely]]
        trace_values(std::span<const double>(out, 6));
}

}  // namespace zelk
