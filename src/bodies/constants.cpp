#include "bodies/constants.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "bodies/constants_file.hpp"
#include "bodies/tables.hpp"
#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/constants.hpp"
#include "mechanics/vector/vector.hpp"
#include "platform/text.hpp"

namespace zelk {

namespace {

constexpr int kKeyLength = 6;
constexpr int kIndexGm = 1, kIndexRadius = 2, kIndexRotate = 3, kIndexJ2 = 4, kIndexInfluence = 5, kIndexExist = 6,
              kIndexPeriod = 7, kIndexFlat = 8;

// The keyword table in search order (index = position + 1).
constexpr char kKeywords[8][kKeyLength + 1] = {"gm    ", "radius", "rotate", "j2    ",
                                               "inflnc", "exist ", "period", "flat  "};

// The Sun's sphere of influence: 1e13 km as the single-precision constant.
constexpr double kSunInfluence = 9999999827968.0;
static_assert(kSunInfluence == static_cast<double>(1.0e13f));
// The exponent 0.4 of the sphere-of-influence law, held in single precision.
constexpr double kInfluenceExponent = 0.4000000059604645;
static_assert(kInfluenceExponent == static_cast<double>(0.4f));

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The first six characters of a keyword, A-Z lowered, blank padded.
void lower_key(char (&key)[kKeyLength], std::string_view text) { lower_keyword(key, kKeyLength, text); }

bool key_is(const char (&key)[kKeyLength], const char* word) { return std::memcmp(key, word, kKeyLength) == 0; }

int keyword_index(const char (&key)[kKeyLength]) {
    for (int i = 0; i < 8; ++i)
        if (key_is(key, kKeywords[i])) return i + 1;
    return 0;
}

void set_name(char* name, const char* text) {
    std::size_t n = std::strlen(text);
    if (n > NAMELEN) n = NAMELEN;
    std::memcpy(name, text, n);
    std::memset(name + n, ' ', NAMELEN - n);
}

// Digit `place` (1 = least significant) of code in base 3, truncating toward
// zero (a negative code gives a digit <= 0).
std::int32_t base3_digit(std::int32_t code, int place) {
    for (int i = 1; i < place; ++i) code /= 3;
    return code % 3;
}

double existence_answer(std::int32_t e) { return e > 1.5 ? -1.0 : static_cast<double>(e); }

bool valid_body(int planet, int sat) { return planet >= 0 && planet <= 12 && sat >= 0 && sat <= 16; }

// The existence code of planet p (0..12; the Sun always exists) or of its
// satellite s (1..16): 0 none, 1 exists, 2 exists on a retrograde orbit.
std::int32_t existence_code(const BodyTables& t, int p, int s = 0) {
    if (s == 0) return p == 0 ? 1 : base3_digit(t.nsatpl[0], p);
    return base3_digit(t.nsatpl[p], s);
}

// Entry k (1-based) of satellite s of planet p in the satellite table, and
// whether the table has it.
bool satellite_entry(std::int64_t& k, int p, int s) {
    k = static_cast<std::int64_t>(SATELLITE_FIRST[p - 1]) + s - 1;
    return k >= 1 && k <= NSATELLITE;
}

}  // namespace

void PLQUAN(char* name, double& value, std::string_view /*quantity*/, int index, int planet) {
    if (planet < 0 || planet > 12) ERROUT(" PSCONS: bad planet or satellite number");
    const BodyTables& t = body_tables();
    const int p = planet;
    std::memcpy(name, t.plname[p], NAMELEN);
    const std::int32_t e = existence_code(t, p);
    if (index == kIndexExist) {
        value = existence_answer(e);
        return;
    }
    if (e <= 0.5) ERROUT(" PSCONS: planet doesn't exist");
    switch (index) {
        case kIndexGm:
            value = t.plgm[p];
            break;
        case kIndexRadius:
            value = t.plr[p];
            break;
        case kIndexRotate:
            value = t.plrot[p] / 360.0;
            break;
        case kIndexJ2:
            value = j2_switched_off() ? 0.0 : t.plobl[p];
            break;
        case kIndexInfluence:
            value = p == 0 ? kSunInfluence : t.aa[0][p - 1] * std::pow(t.plgm[p] / t.plgm[0], kInfluenceExponent);
            break;
        case kIndexPeriod:
            if (p == 0) ERROUT(" PSCONS: period for Sun is undefined");
            value = TWOPI / t.mm[1][p - 1] * SECDAY;
            break;
        case kIndexFlat:
            value = t.plflat[p];
            break;
        default:
            break;  // the name only
    }
}

void SAQUAN(char* name, double& value, std::string_view /*quantity*/, int index, int sat, int planet) {
    if (planet < 1 || planet > 12 || sat < 1 || sat > 16) ERROUT(" PSCONS: bad planet or satellite number");
    const BodyTables& t = body_tables();
    const std::int32_t e = existence_code(t, planet, sat);
    // A constants file may mark a satellite as existing that the table has no
    // entry for (a planet without satellites, or one beyond the 38 entries):
    // such a satellite has no data, so it counts as not found.
    std::int64_t k = 0;
    const bool in_table = satellite_entry(k, planet, sat);
    if (e != 0 && in_table) std::memcpy(name, t.satnam[k - 1], NAMELEN);
    else set_name(name, " not found");
    if (index == kIndexExist) {
        value = existence_answer(e);
        return;
    }
    if (e <= 0.5 || !in_table) ERROUT(" PSCONS: satellite doesn't exist");
    const double* c = t.satcon[k - 1];
    switch (index) {
        case kIndexGm:
            value = c[2];
            break;
        case kIndexRadius:
            value = c[0];
            break;
        case kIndexRotate:
            value = SECDAY / c[1];
            break;
        case kIndexJ2:
        case kIndexFlat:
            value = 0.0;
            break;
        case kIndexInfluence: {
            const double q = c[1] / TWOPI;
            const double x = t.plgm[planet] * (q * q);
            const double as = std::copysign(std::pow(std::fabs(x), 1.0 / 3.0), x);
            value = as * std::pow(c[2] / t.plgm[planet], kInfluenceExponent);
            break;
        }
        case kIndexPeriod:
            value = c[1];
            break;
        default:
            break;  // the name only
    }
}

void PSCONS(double& value, std::string_view quantity, int sat, int planet) {
    bool tr;
    BTRACE(tr, "pscons");
    PLCON();
    char key[kKeyLength];
    lower_key(key, quantity);
    const int p = planet == 0 ? sat : planet;
    const int s = planet == 0 ? 0 : sat;
    char name[NAMELEN];
    std::memset(name, ' ', NAMELEN);
    if (!valid_body(p, s)) {
        if (!key_is(key, kKeywords[kIndexExist - 1])) ERROUT(" PSCONS: bad planet or satellite number");
        value = 0.0;
    } else {
        const int index = keyword_index(key);
        if (index == 0) ERROUT(" PSCONS: bad quantity name");
        if (s == 0) PLQUAN(name, value, quantity, index, p);
        else SAQUAN(name, value, quantity, index, s, p);
    }
    FTRACE(tr, "pscons");
    if (tr) [[unlikely]]
        trace_values(std::string_view(key, kKeyLength), std::string_view(name, NAMELEN), value);
}

void PSNAME(char* name, int sat, int planet) {
    bool tr;
    BTRACE(tr, "psname");
    PLCON();
    const int p = planet == 0 ? sat : planet;
    const int s = planet == 0 ? 0 : sat;
    if (!valid_body(p, s)) ERROUT(" PSNAME: bad body number");
    double unused = 0.0;
    if (s == 0) PLQUAN(name, unused, "name", 9, p);
    else SAQUAN(name, unused, "name", 9, s, p);
    FTRACE(tr, "psname");
    if (tr) [[unlikely]]
        trace_values(sat, planet, std::string_view(name, NAMELEN));
}

void PSNMBR(int& sat, int& planet, std::string_view name) {
    char key[NAMELEN];
    key[0] = ' ';
    for (int i = 1; i < NAMELEN; ++i) {
        const std::size_t j = static_cast<std::size_t>(i - 1);
        key[i] = j < name.size() ? lower_ascii(name[j]) : ' ';
    }
    key[1] = upper(key[1]);
    sat = -1;
    planet = -1;
    // A blank name names no body (it would otherwise find the first empty
    // planet slot, whose name is blank).
    bool blank = true;
    for (char c : key) blank = blank && c == ' ';
    if (blank) return;

    const BodyTables& t = body_tables_as_loaded();
    for (int i = 0; i < NBODY; ++i) {
        if (std::memcmp(key, t.plname[i], NAMELEN) == 0) {
            sat = 0;
            planet = i;
            return;
        }
    }
    for (int k = 1; k <= NSATELLITE; ++k) {
        if (std::memcmp(key, t.satnam[k - 1], NAMELEN) == 0) {
            std::int32_t found;
            const std::int32_t p = IGFIND(found, k, SATELLITE_FIRST, NPLANET, 1) - 1;
            planet = p;
            sat = k + 1 - SATELLITE_FIRST[p - 1];
            return;
        }
    }
}

bool body_exists(int sat, int planet) {
    const int p = planet == 0 ? sat : planet;
    const int s = planet == 0 ? 0 : sat;
    return valid_body(p, s) && existence_code(body_tables(), p, s) != 0;
}

std::string body_label(int sat, int planet) {
    const int p = planet == 0 ? sat : planet;
    const int s = planet == 0 ? 0 : sat;
    if (!valid_body(p, s)) return {};
    const BodyTables& t = body_tables();
    // Where PSNAME would stop, there is no label.
    if (existence_code(t, p, s) <= 0) return {};
    const char* name = t.plname[p];
    if (s != 0) {
        std::int64_t k = 0;
        if (!satellite_entry(k, p, s)) return {};
        name = t.satnam[k - 1];
    }
    return std::string(trim(std::string_view(name, NAMELEN)));
}

void SETJ2(std::string_view flag) {
    flag = trim_right(flag);
    char low[4] = {' ', ' ', ' ', ' '};
    if (flag.size() <= 3)
        for (std::size_t i = 0; i < flag.size(); ++i) low[i] = lower_ascii(flag[i]);
    if (flag.size() == 2 && low[0] == 'o' && low[1] == 'n') switch_j2(false);
    else if (flag.size() == 3 && low[0] == 'o' && low[1] == 'f' && low[2] == 'f') switch_j2(true);
    else ERROUT(" SETJ2: bad value for flag");
}

}  // namespace zelk
