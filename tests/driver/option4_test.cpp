// Option 4 end to end: one type-1 evaluation of the first guess and the two
// hyperbola pages, checked against the transfer evaluated in this process
// and rotated to the Earth equator and equinox of B1950 independently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "search/transfer.hpp"
#include "support/run.hpp"

namespace {

using zelk::test::run_zelk;
using zelk::test::ScratchDir;

// The fixed B1950 vectors in standard coordinates: Earth equator pole epv50
// and equinox eve50.
constexpr double EPV50[3] = {-0.0048590038153592, 0.3977475388210121, 0.9174820354882977};
constexpr double EVE50[3] = {0.9999256794956877, 0.0121916110004809, 0.0000103101986468};

// Rows of the rotation from standard coordinates to the B1950 equator:
// e3 along the pole, e1 the equinox with its component along e3 removed
// (Gram-Schmidt), e2 = e3 x e1.
struct B1950 {
    double e1[3], e2[3], e3[3];
    B1950() {
        const double n3 = std::sqrt(EPV50[0] * EPV50[0] + EPV50[1] * EPV50[1] + EPV50[2] * EPV50[2]);
        for (int i = 0; i < 3; ++i) e3[i] = EPV50[i] / n3;
        const double d = EVE50[0] * e3[0] + EVE50[1] * e3[1] + EVE50[2] * e3[2];
        double x[3];
        for (int i = 0; i < 3; ++i) x[i] = EVE50[i] - d * e3[i];
        const double n1 = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        for (int i = 0; i < 3; ++i) e1[i] = x[i] / n1;
        e2[0] = e3[1] * e1[2] - e3[2] * e1[1];
        e2[1] = e3[2] * e1[0] - e3[0] * e1[2];
        e2[2] = e3[0] * e1[1] - e3[1] * e1[0];
    }
    void to(double* out, const double* v) const {
        out[0] = v[0] * e1[0] + v[1] * e1[1] + v[2] * e1[2];
        out[1] = v[0] * e2[0] + v[1] * e2[1] + v[2] * e2[2];
        out[2] = v[0] * e3[0] + v[1] * e3[1] + v[2] * e3[2];
    }
};

// The numbers of a free-format record (D exponents accepted).
std::vector<double> numbers(std::string line) {
    for (char& c : line)
        if (c == 'D') c = 'E';
    std::vector<double> v;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string::npos) break;
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        v.push_back(std::stod(line.substr(start, end - start)));
        pos = end;
    }
    return v;
}

// The record after the line `label` (first occurrence after `from`).
std::vector<double> after(const std::vector<std::string>& lines, const std::string& label, std::size_t from = 0) {
    for (std::size_t i = from; i + 1 < lines.size(); ++i)
        if (lines[i] == " " + label) return numbers(lines[i + 1]);
    ADD_FAILURE() << "no line '" << label << "'";
    return {};
}

std::size_t find_line(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == text) return i;
    return lines.size();
}

struct Page {
    double v[3], magnitude, energy, ra, dec;
};

Page page(const std::vector<std::string>& lines, bool launch) {
    const std::string End = launch ? "Launch" : "Arrival";
    const std::string end = launch ? "launch" : "arrival";
    const std::size_t at = find_line(lines, launch ? " LAUNCH HYPERBOLA" : " ARRIVAL HYPERBOLA");
    EXPECT_LT(at, lines.size());
    Page p{};
    const auto v = after(lines, End + " V-infinity vector (kilometers/second)", at);
    EXPECT_EQ(v.size(), 3u);
    for (std::size_t i = 0; i < 3 && i < v.size(); ++i) p.v[i] = v[i];
    p.magnitude = after(lines, End + " V-infinity magnitude (kilometers/second)", at).at(0);
    p.energy = after(lines, End + " energy (kilometers/second)**2", at).at(0);
    p.ra = after(lines, "Right ascension of " + end + " asymptote (degrees)", at).at(0);
    p.dec = after(lines, "Declination of " + end + " asymptote (degrees)", at).at(0);
    return p;
}

// Checks a printed page against V (standard coordinates) rotated here.
void expect_page(const Page& p, const double* V) {
    static const B1950 frame;
    double b[3];
    frame.to(b, V);
    const double m = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.v[i], b[i], 1e-12 * m) << i;
    EXPECT_NEAR(p.magnitude, m, 1e-13 * m);
    EXPECT_NEAR(p.energy, m * m, 1e-13 * m * m);
    double ra = std::atan2(b[1], b[0]) * 180.0 / M_PI;
    if (ra < 0) ra += 360.0;
    EXPECT_NEAR(p.ra, ra, 1e-10);
    EXPECT_NEAR(p.dec, std::asin(b[2] / m) * 180.0 / M_PI, 1e-10);
}

std::vector<std::string> run_option4(const std::string& path) {
    const auto r = run_zelk(path + "\n" + std::string(10, '\n'));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    return r.lines();
}

// Each case's first guess, evaluated once as a type-1 transfer. Type 1 is the
// short way in the plane of r1 x r2, which for both geometries is retrograde
// (Jupiter arrives about 80 degrees behind the Earth's launch direction), so
// the launch excess speed must undo much of the Earth's 30 km/s.
struct Option4Case {
    const char* name;
    const char* data;  // the data file
    double X[2];       // its dates as Julian dates
    std::int32_t IP[2];
    double least_launch_vinf;  // km/s
};

const Option4Case kCases[] = {
    {"Earth to Mars, 1996-11-07 to 1997-09-12",
     "Earth to Mars, first guess only\n"
     "&INPUTS IP=3,4, LDATE=11,7,1996,0,0,0, ADATE=9,12,1997,0,0,0, NREV=0, IOPT=4 &END\n",
     {2450394.5, 2450703.5},
     {3, 4},
     20.0},
    {"Earth to Jupiter, 2026-07-01 to 2029-03-01",
     "&INPUTS IP=3,5 LDATE=7,1,2026,0,0,0 ADATE=3,1,2029,0,0,0 NREV=0 IOPT=4 &END\n",
     {2461222.5, 2462196.5},
     {3, 5},
     30.0},
};

TEST(Option4, TypeOneHyperbolaPagesOfTheFirstGuess) {
    for (const Option4Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const auto lines = run_option4(dir.write("case.dat", c.data).string());
        // The final dates are the first guess.
        const std::size_t first = find_line(lines, " INITIAL GUESS");
        const std::size_t final = find_line(lines, " FINAL SOLUTION - No optimization                  ");
        ASSERT_LT(first, lines.size());
        ASSERT_LT(final, lines.size());
        EXPECT_EQ(lines[first + 2], lines[final + 2]);
        EXPECT_EQ(lines[first + 3], lines[final + 3]);
        EXPECT_EQ(numbers(lines[first + 2].substr(22)).at(0), c.X[0]);
        EXPECT_EQ(numbers(lines[first + 3].substr(22)).at(0), c.X[1]);

        // The same evaluation here, rotated to B1950 independently.
        double V[6];
        zelk::SPARC(V, c.X, c.IP, 0, 1);
        const Page launch = page(lines, true), arrival = page(lines, false);
        expect_page(launch, V);
        expect_page(arrival, V + 3);
        EXPECT_GT(launch.magnitude, c.least_launch_vinf);
        const double total = after(lines, "Total energy (kilometers/second)**2").at(0);
        EXPECT_NEAR(total, arrival.magnitude * arrival.magnitude + launch.magnitude * launch.magnitude, 1e-12 * total);
    }
}

TEST(Option4, OneRevolutionInTooShortATimeEndsTheRun) {
    ScratchDir dir;
    // One heliocentric revolution at 1 to 1.5 AU takes more than 309 days.
    const auto file =
        dir.write("rev.dat", "&INPUTS IP=3,4, LDATE=11,7,1996,0,0,0, ADATE=9,12,1997,0,0,0, NREV=1, IOPT=4 &END\n");
    const auto r = run_zelk(file.string() + "\n" + std::string(10, '\n'));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err_lines(), std::vector<std::string>{"0orbfit error:  too many revs requested"});
    EXPECT_EQ(r.out.find("FINAL SOLUTION"), std::string::npos);
}

// The X, Y, Z distances (km) of the element page titled `title`.
std::vector<double> distances(const std::vector<std::string>& lines, const std::string& title) {
    std::vector<double> r;
    const std::size_t at = find_line(lines, title);
    for (std::size_t i = at; i < lines.size() && r.size() < 3; ++i)
        for (const char* axis : {" X Distance", " Y Distance", " Z Distance"})
            if (lines[i].rfind(axis, 0) == 0) r.push_back(std::stod(lines[i].substr(11)));
    EXPECT_EQ(r.size(), 3u) << title;
    r.resize(3);
    return r;
}

// The transfer page at launch starts where the departure planet page is.
void expect_transfer_starts_at_the_planet(const std::vector<std::string>& lines) {
    const auto planet = distances(lines, "  ORBITAL ELEMENTS OF THE DEPARTURE PLANET AT LAUNCH");
    const auto transfer = distances(lines, "  ORBITAL ELEMENTS OF THE TRANSFER TRAJECTORY AT LAUNCH");
    const double r = std::sqrt(planet[0] * planet[0] + planet[1] * planet[1] + planet[2] * planet[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(transfer[i], planet[i], 1e-12 * r) << i;
}

// Cases checked against a 40-digit computation of the same model (the
// mean-element ephemeris, a universal-variable Lambert solve, Kepler
// propagation): next to the parabola, where the arrival 33 s earlier used
// to end the run, and Earth back to Earth after a year, a transfer angle of
// 4e-6 rad, where the same happened 30 s later. The launch V-infinity to
// 1e-12. (The printed values differ from these by up to 2e-12 km/s, as a
// 34-digit solve of the program's own double-precision planet positions
// does, to a unit in the 15th digit: the rest lies in the positions.) The
// transfer page at launch starts at the planet.
TEST(Option4, NearParabolicAndNearRectilinearTransfersPrintTheIndependentValues) {
    struct Case {
        const char* ip;
        const char* adate;
        double launch_vinf;
    };
    const Case cases[] = {{"3,4", "3,1,2000,3,34,33", 72.749733424076},
                          {"3,4", "3,1,2000,3,34,0", 72.7500214282863},
                          {"3,3", "12,31,2000,6,9,0", 43.878902000906},
                          {"3,3", "12,31,2000,6,9,30", 43.8788462013867}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.adate);
        ScratchDir dir;
        const auto file =
            dir.write("case.dat", std::string("&INPUTS IP=") + k.ip + ", LDATE=1,1,2000,0,0,0, ADATE=" + k.adate +
                                      ", NREV=0, IOPT=4 &END\n");
        const auto lines = run_option4(file.string());
        const Page launch = page(lines, true);
        EXPECT_NEAR(launch.magnitude, k.launch_vinf, 1e-12 * k.launch_vinf);
        expect_transfer_starts_at_the_planet(lines);
    }
}

// Found by the whole-run fuzz target: Earth to Earth five minutes earlier as
// a type 2 transfer, once round the Sun the long way in 305 s. Its conic is a
// hyperbola with e - 1 = 5e-10 that swings round the Sun's centre; the
// transfer page at launch sits next to its asymptote, where p/(1 + e cos nu)
// came out infinite. Every number of the report is finite, and the page
// starts at the Earth.
TEST(Option4, OnceRoundTheSunInFiveMinutesPrintsFiniteNumbers) {
    ScratchDir dir;
    const auto file =
        dir.write("fast.dat", "&INPUTS IP=3,3, LDATE=1,1,2000,0,5,05 ADATE=1,1,2000,0,0,0, IOPT=4 &END\n");
    const auto r = run_zelk("", {"--batch", "--type", "2", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : r.lines()) {
        for (const char* bad : {"Infinity", "NaN", "nan", "inf "}) EXPECT_EQ(line.find(bad), std::string::npos) << line;
    }
    expect_transfer_starts_at_the_planet(r.lines());
}

}  // namespace
