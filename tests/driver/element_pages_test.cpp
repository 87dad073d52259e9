// The element pages of the report end to end: the exact printout blocks of
// every page, the planets' elements against the ephemeris state reduced
// here with textbook formulas in the B1950 ecliptic, the transfer orbit
// through both planets, and the transfer angle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bodies/constants.hpp"
#include "bodies/ephemeris.hpp"
#include "support/run.hpp"

namespace zelk {
namespace {

using test::run_zelk;

// The B1950 ecliptic pole and equinox in standard coordinates.
constexpr double kEcl50[3] = {-0.0000089276210242, -0.0001134584314632, 0.9999999935237412};
constexpr double kEve50[3] = {0.9999256794956877, 0.0121916110004809, 0.0000103101986468};

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross(double* c, const double* a, const double* b) {
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}
double norm(const double* a) { return std::sqrt(dot(a, a)); }
double deg(double r) { return r * 180.0 / M_PI; }
double wrap180(double d) {
    while (d > 180) d -= 360;
    while (d <= -180) d += 360;
    return d;
}

// Into the B1950 ecliptic: e3 = ecl50, e2 = unit(e3 x eve50), e1 = e2 x e3.
void to_b1950_ecliptic(double* out, const double* v) {
    double e2[3], e1[3];
    cross(e2, kEcl50, kEve50);
    const double m = norm(e2);
    for (double& c : e2) c /= m;
    cross(e1, e2, kEcl50);
    const double x = dot(v, e1), y = dot(v, e2), z = dot(v, kEcl50) / norm(kEcl50);
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// A Fortran G or D field as a number ("0.1D+01", "0.1+101", "-.5").
double field_value(std::string f) {
    for (char& c : f)
        if (c == 'D') c = 'E';
    const auto p = f.find_first_not_of(' ');
    f = f.substr(p);
    if (f.find('E') == std::string::npos) {
        const auto sign = f.find_last_of("+-");
        if (sign != std::string::npos && sign > 0) f.insert(sign, "E");
    }
    return std::strtod(f.c_str(), nullptr);
}

// The lines of one printout block and its six values.
struct Block {
    std::vector<std::string> lines;
    double v[6];
};

const std::string kBodyLine = "    Sun         centered, Earth ecliptic and equinox of B1950        ";
const char* kClassical[6][2] = {{"Semi-major Axis", "km"}, {"Eccentricity", ""},        {"Inclination", "deg"},
                                {"Node Angle", "deg"},     {"Arg of Periapsis", "deg"}, {"True Anomaly", "deg"}};
const char* kCartesian[6][2] = {{"X Distance", "km"},   {"Y Distance", "km"},   {"Z Distance", "km"},
                                {"X Velocity", "km/s"}, {"Y Velocity", "km/s"}, {"Z Velocity", "km/s"}};

std::string pad(const std::string& s, std::size_t n) {
    std::string out = s.substr(0, n);
    out.resize(n, ' ');
    return out;
}

// Checks the fixed text of a block (layout and names) and reads its values.
Block read_block(const std::vector<std::string>& lines, std::size_t at, bool classical) {
    Block b{};
    EXPECT_LE(at + 9, lines.size());
    if (at + 9 > lines.size()) return b;
    b.lines.assign(lines.begin() + at, lines.begin() + at + 9);
    EXPECT_EQ(b.lines[0], " ");
    EXPECT_EQ(b.lines[1],
              classical ? "    Classical Orbital Elements          " : "    Position & Velocity Elements        ");
    EXPECT_EQ(b.lines[2], kBodyLine);
    const auto& names = classical ? kClassical : kCartesian;
    for (int i = 0; i < 6; ++i) {
        const std::string& l = b.lines[3 + i];
        EXPECT_EQ(l.size(), 47u) << l;
        EXPECT_EQ(l.substr(0, 19), " " + pad(names[i][0], 18));
        EXPECT_EQ(l.substr(40), " " + pad(names[i][1], 6));
        b.v[i] = field_value(l.substr(19, 21));
    }
    return b;
}

struct Page {
    Block classical, cartesian;
};

// The page under the title: blank, title, blank, two blocks, the pause.
Page read_page(const std::vector<std::string>& lines, const std::string& title) {
    Page p{};
    std::size_t t = 0;
    while (t < lines.size() && lines[t] != "  " + title.substr(1)) ++t;
    EXPECT_LT(t, lines.size()) << "no page " << title;
    if (t >= lines.size()) return p;
    EXPECT_EQ(lines[t - 1], "  ");
    EXPECT_EQ(lines[t + 1], "  ");
    p.classical = read_block(lines, t + 2, true);
    p.cartesian = read_block(lines, t + 11, false);
    // Then the pause (on the last page after the transfer angle line).
    std::size_t end = t + 20;
    if (title.find("TRAJECTORY AT ARRIVAL") != std::string::npos) {
        EXPECT_LT(end, lines.size());
        if (end < lines.size()) {
            EXPECT_EQ(lines[end].rfind("  Transfer angle (degrees) ", 0), 0u) << lines[end];
        }
        ++end;
    }
    EXPECT_LT(end + 1, lines.size());
    if (end + 1 < lines.size()) {
        EXPECT_EQ(lines[end], "");
        EXPECT_EQ(lines[end + 1], "Press Enter to Continue.");
    }
    return p;
}

double line_value(const std::vector<std::string>& lines, const std::string& start, int which = 0) {
    int seen = 0;
    for (const std::string& l : lines)
        if (l.rfind(start, 0) == 0 && seen++ == which) return field_value(l.substr(start.size()));
    ADD_FAILURE() << "no line " << start;
    return 0;
}

// The planet's state at a date, rotated into the B1950 ecliptic.
void planet_b1950(double* r, double* v, int planet, double jd) {
    double s[6];
    PLSTT(s, jd, planet);
    to_b1950_ecliptic(r, s);
    to_b1950_ecliptic(v, s + 3);
}

// The date of the page: the printed Julian date carries 8 decimals, so the
// date the program used is found near it, first by the along-track offset
// of the printed position, then among the neighbouring doubles.
double page_date(const Page& p, int planet, double printed_jd) {
    const double* pr = p.cartesian.v;
    double jd = printed_jd, r[3], v[3];
    for (int i = 0; i < 3; ++i) {
        planet_b1950(r, v, planet, jd);
        const double d[3] = {pr[0] - r[0], pr[1] - r[1], pr[2] - r[2]};
        jd += dot(d, v) / dot(v, v) / 86400.0;
    }
    double best = jd, best_miss = 1e300;
    double cand = jd;
    for (int k = 0; k < 8; ++k) cand = std::nextafter(cand, 0.0);
    for (int k = 0; k <= 16; ++k, cand = std::nextafter(cand, 1e300)) {
        planet_b1950(r, v, planet, cand);
        const double d[3] = {pr[0] - r[0], pr[1] - r[1], pr[2] - r[2]};
        if (norm(d) < best_miss) {
            best_miss = norm(d);
            best = cand;
        }
    }
    EXPECT_NEAR(best, printed_jd, 6e-9);  // within the rounding of the printed date
    return best;
}

// The planet's classical elements and B1950 ecliptic state, from its
// ephemeris state with textbook formulas (Vallado's RV2COE).
void expect_planet_page(const Page& p, int planet, double printed_jd) {
    SCOPED_TRACE(planet);
    const double jd = page_date(p, planet, printed_jd);
    double r[3], v[3];
    planet_b1950(r, v, planet, jd);
    double mu;
    PSCONS(mu, "gm", 0, 0);

    double h[3], n[3], ev[3];
    cross(h, r, v);
    const double zk[3] = {0, 0, 1};
    cross(n, zk, h);
    const double rm = norm(r), vm = norm(v);
    for (int j = 0; j < 3; ++j) ev[j] = ((vm * vm - mu / rm) * r[j] - dot(r, v) * v[j]) / mu;
    const double e = norm(ev), p_ = dot(h, h) / mu, a = p_ / (1 - e * e);
    const double inc = std::acos(h[2] / norm(h));
    double node = std::atan2(n[1], n[0]);
    double argp = std::acos(dot(n, ev) / (norm(n) * e));
    if (ev[2] < 0) argp = 2 * M_PI - argp;
    double nu = std::acos(dot(ev, r) / (e * rm));
    if (dot(r, v) < 0) nu = -nu;

    const double* k = p.classical.v;
    EXPECT_NEAR(k[0], a, 2e-14 * a);
    EXPECT_NEAR(k[1], e, 1e-13);
    EXPECT_NEAR(k[2], deg(inc), 1e-10);
    if (inc <= 1e-4) {
        EXPECT_EQ(k[3], 0.0);
        EXPECT_NEAR(k[4], wrap180(deg(node + argp)), 1e-8);
    } else {
        EXPECT_NEAR(k[3], wrap180(deg(node)), 1e-8);
        EXPECT_NEAR(k[4], wrap180(deg(argp)), 1e-8);
    }
    EXPECT_NEAR(k[5], deg(nu), 1e-10);
    const double* c = p.cartesian.v;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], r[i], 1e-14 * rm) << "position " << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[3 + i], v[i], 1e-14 * vm) << "velocity " << i;
}

double angle_deg(const double* a, const double* b) {
    double w[3];
    cross(w, a, b);
    return deg(std::atan2(norm(w) * (w[2] < 0 ? -1 : 1), dot(a, b)));
}

struct Report {
    Page pages[4];
    double jd[2];
    double vinf[2];
    double angle;
};

Report read_report(const test::RunResult& r) {
    Report rep{};
    const auto lines = r.lines();
    const char* titles[4] = {" ORBITAL ELEMENTS OF THE DEPARTURE PLANET AT LAUNCH",
                             " ORBITAL ELEMENTS OF THE DESTINATION PLANET AT ARRIVAL",
                             " ORBITAL ELEMENTS OF THE TRANSFER TRAJECTORY AT LAUNCH",
                             " ORBITAL ELEMENTS OF THE TRANSFER TRAJECTORY AT ARRIVAL"};
    for (int i = 0; i < 4; ++i) rep.pages[i] = read_page(lines, titles[i]);
    // The final dates: the second of each Julian-date line.
    rep.jd[0] = line_value(lines, " Launch Julian Date    ", 1);
    rep.jd[1] = line_value(lines, " Arrival Julian Date   ", 1);
    for (int end = 0; end < 2; ++end) {
        const std::string caption = end == 0 ? " Launch V-infinity magnitude (kilometers/second)"
                                             : " Arrival V-infinity magnitude (kilometers/second)";
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == caption) rep.vinf[end] = field_value(lines[i + 1].substr(1));
    }
    rep.angle = line_value(lines, "  Transfer angle (degrees) ");
    return rep;
}

void expect_consistent_report(const Report& rep, int from, int to) {
    expect_planet_page(rep.pages[0], from, rep.jd[0]);
    expect_planet_page(rep.pages[1], to, rep.jd[1]);
    const double* r1 = rep.pages[0].cartesian.v;
    const double* r2 = rep.pages[1].cartesian.v;
    // The transfer angle from the departure to the destination planet
    // about the B1950 ecliptic pole.
    EXPECT_NEAR(rep.angle, angle_deg(r1, r2), 1e-10);
    // The transfer orbit starts at the departure planet and ends at the
    // destination planet; its velocity there less the planet's is the
    // excess velocity of the hyperbola pages.
    const double* t1 = rep.pages[2].cartesian.v;
    const double* t2 = rep.pages[3].cartesian.v;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t1[i], r1[i], 1e-9 * norm(r1)) << "launch position " << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t2[i], r2[i], 1e-6 * norm(r2)) << "arrival position " << i;
    double dv[3];
    for (int i = 0; i < 3; ++i) dv[i] = t1[3 + i] - r1[3 + i];
    EXPECT_NEAR(norm(dv), rep.vinf[0], 1e-9);
    for (int i = 0; i < 3; ++i) dv[i] = t2[3 + i] - r2[3 + i];
    EXPECT_NEAR(norm(dv), rep.vinf[1], 1e-6);
    // Both transfer pages describe one conic: same size and shape.
    EXPECT_NEAR(rep.pages[3].classical.v[0], rep.pages[2].classical.v[0],
                1e-9 * std::fabs(rep.pages[2].classical.v[0]));
    EXPECT_NEAR(rep.pages[3].classical.v[1], rep.pages[2].classical.v[1], 1e-9);
}

TEST(ElementPages, EarthMars1996Optimised) {
    const auto r = run_zelk("examples/earth_mars_1996.dat\n", {}, ZELK_SOURCE_DIR);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Report rep = read_report(r);
    expect_consistent_report(rep, 3, 4);
}

TEST(ElementPages, EarthJupiterOptimised) {
    const auto r = run_zelk("examples/earth_jupiter_2026.dat\n", {}, ZELK_SOURCE_DIR);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_consistent_report(read_report(r), 3, 5);
}

TEST(ElementPages, EarthMars2020SingleEvaluation) {
    const auto r = run_zelk("examples/earth_mars_2020.dat\n", {}, ZELK_SOURCE_DIR);
    ASSERT_EQ(r.status, 0) << r.err;
    const Report rep = read_report(r);
    EXPECT_EQ(rep.jd[0], 2459061.0);                            // 2020 July 30, 12h
    EXPECT_NEAR(rep.jd[1], 2459263.5 + 75300.0 / 86400, 5e-9);  // 2021 February 18, 20h 55m
    expect_consistent_report(rep, 3, 4);
}

// An arrival date before the launch date: the transfer is fitted and its
// arrival velocity taken over the absolute time of flight, so the page at
// arrival shows the transfer at the destination planet, |tof| after launch.
TEST(ElementPages, ArrivalBeforeLaunch) {
    test::ScratchDir dir;
    dir.write("case.dat", "&INPUTS IP=3,4, LDATE=9,12,1997,0,0,0, ADATE=11,6,1996,0,0,0, IOPT=4 &END\n");
    const auto r = run_zelk("case.dat\n", {}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Report rep = read_report(r);
    EXPECT_GT(rep.jd[0], rep.jd[1]);
    expect_consistent_report(rep, 3, 4);
}

}  // namespace
}  // namespace zelk
