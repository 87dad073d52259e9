/*
 * Labels six orbital elements from their type code and prints them as a block, without converting
 * any value. naming_code splits the code and settles the B-plane pair, quantity_of looks the
 * element up in kNames, and the resulting index gives both name and unit through kQuantities.
 * print_block and element_labels share this path, so printed and returned labels agree. The output
 * unit is kept per thread and is read at each printout, so ORBUNT must be called before the
 * printout it is meant to affect.
 */
#include "orbits/orbit_print.hpp"

#include <span>
#include <string>

#include "bodies/constants_file.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/cenbod.hpp"
#include "orbits/element_code.hpp"
#include "platform/console.hpp"
#include "platform/format.hpp"

namespace zelk {
namespace {

constexpr std::string_view kTitles[4] = {
    "Classical Orbital Elements",
    "Position & Velocity Elements",
    "Hyperbolic Elements",
    "Launch Planet, Date, and V-infinity",
};

// By frame digit + 1; entry 10 is the negative-code variant of frame 7.
constexpr std::string_view kPhrases[10] = {
    " centered, Vector standard coordinates",         " centered, Earth equator and equinox of B1950",
    " centered, equator and equinox of epoch",        " centered, equator and prime meridian of epoch",
    " centered, equator and prime meridian of date",  " centered, Earth equator and equinox of J2000",
    " centered, Earth ecliptic and equinox of B1950", " centered, orbit and equinox of epoch",
    " centered, Earth ecliptic and equinox of J2000", " centered, equator and equator crossing of epoch",
};

// Unit indexes of the quantities.
enum Unit : int { kNone = 0, kDeg = 1, kKm = 2, kSec = 3, kKmS = 4, kC3 = 5 };

// A printable name and the index of its unit in a six-entry unit list, which may hold the default
// names or the caller's.
struct Quantity {
    std::string_view name;
    int unit;
};

// kNames and kVinf refer to these entries by position, so inserting or reordering one relabels
// elements elsewhere. Entry 0 must stay "undefined", since it is the fallback for a digit that has
// no name.
constexpr Quantity kQuantities[50] = {
    {"undefined", kNone},
    {"Apoapsis Altitude", kKm},
    {"Apoapsis Radius", kKm},
    {"Arg of Periapsis", kDeg},
    {"Azm (B dot R < 0)", kDeg},
    {"Azm (B dot R > 0)", kDeg},
    {"B dot R", kKm},
    {"B dot T", kKm},
    {"B Plane Angle", kDeg},
    {"B Plane Radius", kKm},
    {"C3 (energy)", kC3},
    {"Date (CAL19)", kNone},
    {"Days since 50", kNone},
    {"Decl V-infinity", kDeg},
    {"Eccentricity", kNone},
    {"Flight Path Angle", kDeg},
    {"Flight Path Azm", kDeg},
    {"Inc (B dot R < 0)", kDeg},
    {"Inc (B dot R > 0)", kDeg},
    {"Inclination", kDeg},
    {"Julian Date", kNone},
    {"Latitude", kDeg},
    {"Long of Periapsis", kDeg},
    {"Longitude", kDeg},
    {"Mean Anomaly", kDeg},
    {"Node Angle", kDeg},
    {"Periapsis Altitude", kKm},
    {"Periapsis radius", kKm},
    {"Period", kSec},
    {"Planet Number", kNone},
    {"Radius", kKm},
    {"Radius Incoming", kKm},
    {"Radius Outgoing", kKm},
    {"Rt Asc V-infinity", kDeg},
    {"Semi-major Axis", kKm},
    {"Time wrt Periapsis", kSec},
    {"Time (HHMMSS)", kNone},
    {"True Anomaly", kDeg},
    {"Velocity", kKmS},
    {"V-infinity", kKmS},
    {"X Distance", kKm},
    {"X Velocity", kKmS},
    {"X V-infinity", kKmS},
    {"Y Distance", kKm},
    {"Y Velocity", kKmS},
    {"Y V-infinity", kKmS},
    {"Z Distance", kKm},
    {"Z Velocity", kKmS},
    {"Z V-infinity", kKmS},
    {"+ Part of Day", kNone},
};

// Which digit of the type code selects an element's name (index into
// TypeCode::d), or none for a fixed name.
enum Selector : int {
    // The other selectors are positions in TypeCode::d, with the highest digit first, so they must
    // follow that array's layout. kFixed lies outside it and has to be tested before indexing.
    kFixed = -1,
    kMillions = 0,
    kHundredThousands = 1,
    kTenThousands = 2,
    kThousands = 3,
    kHundreds = 4
};

// One element's possible names. A zero entry means that the digit has no name and prints as
// "undefined".
struct NameChoice {
    int selector;
    int names[6];  // quantity index for digit values 0..5 (names[0] when fixed)
};

// Shared by sets 3 and 4, whose last three elements are the same. Hundreds digit 1 switches all
// three to x, y, z; digit 2 changes just the first, to C3.
constexpr NameChoice kVinf[3] = {
    {kHundreds, {39, 42, 10, 0, 0, 0}},  // V-infinity, X V-infinity, C3 (energy)
    {kHundreds, {13, 45, 13, 0, 0, 0}},  // Decl V-infinity, Y V-infinity
    {kHundreds, {33, 48, 33, 0, 0, 0}},  // Rt Asc V-infinity, Z V-infinity
};

// Indexed by set digit less one, then by element. For type code 1201 the set is 1, hundreds digit
// 2 makes E1 entry 10, "C3 (energy)", and thousands digit 1 makes E2 entry 26, "Periapsis
// Altitude".
constexpr NameChoice kNames[4][6] = {
    {
        {kHundreds, {34, 28, 10, 1, 2, 0}},
        {kThousands, {14, 26, 27, 0, 0, 0}},
        {kFixed, {19}},
        {kFixed, {25}},
        {kTenThousands, {3, 22, 0, 0, 0, 0}},
        {kHundredThousands, {24, 35, 37, 0, 0, 0}},
    },
    {
        {kHundreds, {30, 40, 0, 0, 0, 0}},
        {kHundreds, {21, 43, 0, 0, 0, 0}},
        {kHundreds, {23, 46, 0, 0, 0, 0}},
        {kHundreds, {38, 41, 0, 0, 0, 0}},
        {kHundreds, {15, 44, 0, 0, 0, 0}},
        {kHundreds, {16, 47, 0, 0, 0, 0}},
    },
    {
        {kTenThousands, {26, 27, 9, 7, 30, 0}},
        {kThousands, {8, 17, 18, 4, 5, 6}},
        {kMillions, {35, 15, 37, 31, 32, 0}},
        kVinf[0],
        kVinf[1],
        kVinf[2],
    },
    {
        {kFixed, {29}},
        {kThousands, {11, 20, 12, 0, 0, 0}},
        {kThousands, {36, 49, 49, 0, 0, 0}},
        kVinf[0],
        kVinf[1],
        kVinf[2],
    },
};

// The quantity index that names element i (0..5) of a split type code
// whose set-3 B.T rule has been applied; 0 ("undefined") outside the tables.
int quantity_of(const orbit_code::TypeCode& c, int i) {
    const int set = c.set();
    if (set < 1 || set > 4) return 0;
    const NameChoice& choice = kNames[set - 1][i];
    if (choice.selector == kFixed) return choice.names[0];
    const std::int32_t digit = c.d[choice.selector];
    // The names array has six slots, while decimal digits run to 9 and the millions field can be
    // larger still, so the range is checked before indexing.
    return digit >= 0 && digit <= 5 ? choice.names[digit] : 0;
}

orbit_code::TypeCode naming_code(std::int32_t itype) {
    orbit_code::TypeCode c = orbit_code::split(itype);
    // E1 = B.T goes with E2 = B.R whatever the thousands digit says.
    if (c.set() == 3 && c.ten_thousands() == 3) c.thousands() = 5;
    return c;
}

// Output unit of the printouts.
constinit thread_local int t_unit = 6;

// The units array must follow the order of the Unit enum, because each line picks its unit by that
// index.
void print_block(const double orb[6], std::int32_t itype, const std::string (&units)[6], std::string_view name) {
    bool trace;
    BTRACE(trace, name);
    OPNUNT(6);
    if (trace)
        trace_values(std::span<const double>(orb, 6), itype, units[0], units[1], units[2], units[3], units[4],
                     units[5]);
    PLCON();

    const orbit_code::TypeCode c = naming_code(itype);
    const int set = c.set();
    // Refused before any line is written. Slot 9 of the phrase table belongs to the negative
    // variant of frame 7, so an unchecked digit 9 would print that phrase.
    if (c.frame() == 9) ERROUT("0orbprt: illegal coordinate system specified");

    std::string title = set >= 1 && set <= 4 ? std::string(kTitles[set - 1]) : std::string("undefined");
    if (set == 3) {
        // Padding first puts the direction word at a fixed column; 24 + 8 characters still fit the
        // 36 of the title field.
        title = fmt::pad(title, 24);
        title += c.hundred_thousands() == 0 ? "incoming" : "outgoing";
    }

    // The name is a fixed-size character field, so its length is passed explicitly instead of
    // relying on a terminator.
    const std::string_view body =
        CENBOD.body == -1 ? std::string_view("planet") : std::string_view(CENBOD.name, sizeof CENBOD.name);

    const int frame = c.frame();
    const bool iau = itype < 0 && (frame == 2 || frame == 3 || frame == 4 || frame == 7);
    // A negative code with frame digit 7 takes slot 9; otherwise the frame digit is itself the
    // index, 0 to 8 after the check above.
    const int phrase = itype < 0 && frame == 7 ? 9 : frame;

    const int unit = t_unit;
    platform::write_record(unit, " ");
    std::string line = fmt::X(4);
    line += fmt::pad(title, 36);
    platform::write_record(unit, line);
    line = fmt::X(3);
    line += fmt::pad(body, 12);
    line += fmt::pad(kPhrases[phrase], 48);
    line += fmt::pad(iau ? " (IAU)" : "", 6);
    platform::write_record(unit, line);

    for (int i = 0; i < 6; ++i) {
        const int q = quantity_of(c, i);
        line = fmt::X(1);
        line += fmt::pad(kQuantities[q].name, 18);
        line += fmt::G(orb[i], 21, 15);
        line += ' ';
        line += units[kQuantities[q].unit];
        platform::write_record(unit, line);
    }

    FTRACE(trace, name);
    if (trace) trace_values(set, c.d[0], c.d[1], c.d[2], c.d[3], c.d[4], c.d[5], c.d[6]);
}

}  // namespace

void ORBPRT(const double orb[6], std::int32_t itype) {
    const std::string units[6] = {fmt::pad("", 6),    fmt::pad("deg", 6),  fmt::pad("km", 6),
                                  fmt::pad("sec", 6), fmt::pad("km/s", 6), fmt::pad("km2/s2", 6)};
    print_block(orb, itype, units, "orbprt");
}

void URBPRT(const double orb[6], std::int32_t itype, const std::string_view units[4]) {
    // The caller's four names land in slots 1 to 4 of the Unit order. The blank and the C3 unit
    // stay fixed, as C3 is not rescaled.
    const std::string names[6] = {fmt::pad("", 6),       fmt::pad(units[0], 6), fmt::pad(units[1], 6),
                                  fmt::pad(units[2], 6), fmt::pad(units[3], 6), fmt::pad("km2/s2", 6)};
    print_block(orb, itype, names, "urbprt");
}

// Affects the calling thread alone; other threads keep their own unit.
void ORBUNT(int unit) { t_unit = unit; }

// The returned views refer to static text and stay valid after the call. Unlike the printout, this
// neither pads the units nor refuses frame digit 9.
void element_labels(std::string_view names[6], std::string_view units[6], std::int32_t itype) {
    static constexpr std::string_view kUnitNames[6] = {"", "deg", "km", "sec", "km/s", "km2/s2"};
    const orbit_code::TypeCode c = naming_code(itype);
    for (int i = 0; i < 6; ++i) {
        const int q = quantity_of(c, i);
        names[i] = kQuantities[q].name;
        units[i] = kUnitNames[kQuantities[q].unit];
    }
}

}  // namespace zelk
