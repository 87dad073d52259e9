// Which ephemeris gives the planet states: the built-in mean elements, the
// ERFA planetary theories, a JPL SPK kernel, or the analytic elements of the
// GTOP trajectory benchmarks (bodies/gtop_elements.hpp).
//
// The choice is process-wide. It is made once, before any planet state is
// computed (before the worker threads of a scan start), and is read-only
// afterwards; every operation of the planet ephemeris (PLPOS ... PLSTT and
// ASTPOS ... ASTSTT) follows it, so every caller gets the same states.
// The default, the mean elements, is the model the report was built on.
//
// The dates are UTC under every choice. The mean elements take the date as
// given; ERFA and a kernel are read at its TDB instant (time/time_scales.hpp:
// TDB = UTC + (TAI - UTC) + 32.184 s + (TDB - TT), about 69 s later in
// 2020), and their states are rotated from the J2000 equator (ICRF) into
// standard coordinates with the program's own J2000 frame vectors, the ones
// the report's frame conversions use. The GTOP elements take the date as
// given and their states, of the mean ecliptic of date, are read as the
// J2000 ecliptic (standard coordinates) unrotated, as the benchmarks do. The
// Sun's state is zero, as with the mean elements.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zelk {

class SpkKernel;

enum class EphemerisKind { Mean, Erfa, Kernel, Gtop };

// What a result records about the ephemeris it was computed with.
struct EphemerisProvenance {
    EphemerisKind kind = EphemerisKind::Mean;
    std::string name;           // "mean", "erfa", "gtop", or the kernel's file name
    std::string description;    // what it is, in words
    std::string file;           // the kernel's path as given; empty otherwise
    double first_jd = 0.0;      // coverage, TDB Julian dates (the ephemeris's own time):
    double last_jd = 0.0;       //   the span over which every planet it holds can be given
    std::string frame;          // the frame of its states, and how they reach standard coordinates
    std::string time_scale;     // the time scale the dates are taken in: "UTC"
    std::string time_argument;  // what the ephemeris is read at for a date, in words
    std::string planets;        // the program's planets it gives, e.g. "1-8"
    // A kernel without the Earth (399), whose Earth is its Earth-Moon
    // barycentre (3).
    bool earth_from_barycentre = false;
};

// The words for a kernel whose Earth is the Earth-Moon barycentre, as the
// provenance line and the warning give them.
inline constexpr const char* kEarthFromBarycentreNote =
    "Earth: the Earth-Moon barycentre (NAIF 3); the kernel has no 399";

// Makes `choice` the ephemeris from now on: "mean", "erfa", "gtop" or the
// path of an SPK kernel (types 2 and 3). Throws zelk::InputError when ERFA is not built
// in or the kernel cannot be used (the message names the file and the
// fault). Not to be called while any thread computes planet states.
void select_ephemeris(std::string_view choice);

EphemerisKind selected_ephemeris();

// The provenance of the selected ephemeris.
EphemerisProvenance ephemeris_provenance();

// One line naming the selected ephemeris, for the first page of the report
// and the porkchop summary.
std::string ephemeris_line();

// What a front door warns of once, on standard error, when the selection is
// made: empty, or the kernel's Earth being the Earth-Moon barycentre.
std::string ephemeris_warning();

// True when the selected ephemeris gives `planet` (the Sun always; with the
// mean elements every planet number, which the ephemeris itself checks).
bool ephemeris_has_planet(int planet);

// Throws zelk::InputError "<where>: <what> = <planet> (<name>) is not in
// <ephemeris> ..." when the selected ephemeris does not give the planet;
// `what` names the value, e.g. "IP(2)". An empty `where` leaves out
// "<where>: ".
void require_ephemeris_planet(int planet, const std::string& where, const std::string& what);

// The kernel of the selection, or null with the mean elements or ERFA (for
// callers that want other bodies by NAIF number).
std::shared_ptr<const SpkKernel> selected_kernel();

namespace detail {

// The selection as one word, read on every planet state: the number of
// selections made so far times 4 plus the EphemerisKind. Per-thread caches
// of planet states keep the word they were filled under and empty
// themselves when it changes.
extern std::atomic<std::uint32_t> g_ephemeris_source;
inline std::uint32_t ephemeris_source() { return g_ephemeris_source.load(std::memory_order_acquire); }
inline bool is_mean_source(std::uint32_t source) { return (source & 3u) == 0; }

// The state of a planet (1 to 12) in standard coordinates from ERFA or the
// kernel at the TDB instant of the UTC date `jd`. Fatal " ASTROD: ..." when
// the ephemeris does not give the planet or that instant is outside its
// coverage.
void accurate_planet_state(double state[6], double jd, int planet);

}  // namespace detail

}  // namespace zelk
