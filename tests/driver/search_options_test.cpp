// Options 1 to 3 end to end: the final solution lowers the option's
// objective below the first guess's, and the hyperbola pages are those of
// the final dates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/format.hpp"
#include "search/optimiser.hpp"
#include "search/transfer.hpp"
#include "support/run.hpp"
#include "time/calendar.hpp"

using zelk::test::run_zelk;
using zelk::test::ScratchDir;

namespace {

// A label line is the label after exactly one leading character, whatever that is, and the value
// is read from the start of the next line. The whole line must match, so a longer label does not.
// If none is found, the test is marked failed and 0 is returned.
double value_after(const std::vector<std::string>& lines, const std::string& label, std::size_t from = 0) {
    for (std::size_t i = from; i + 1 < lines.size(); ++i)
        if (lines[i].size() == label.size() + 1 && lines[i].compare(1, std::string::npos, label) == 0)
            return std::strtod(lines[i + 1].c_str(), nullptr);
    ADD_FAILURE() << "no line " << label;
    return 0.0;
}

// NTH counts matching lines from 0; the counter moves only when the prefix matches. Too few
// matches give an empty string.
std::string field_after(const std::vector<std::string>& lines, const std::string& prefix, int nth) {
    int seen = 0;
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0 && seen++ == nth) return l.substr(prefix.size());
    return "";
}

}  // namespace

TEST(SearchOptions, FinalSolutionLowersTheObjective) {
    ScratchDir dir;
    const std::int32_t IP[2] = {3, 4};
    // These arrays run year, month, day, while LDATE and ADATE in the data file below run month,
    // day, year. Both must name the same dates.
    const std::int32_t L[6] = {1996, 11, 6, 0, 0, 0}, A[6] = {1997, 9, 12, 0, 0, 0};
    const double X[2] = {zelk::cal_to_jd(L), zelk::cal_to_jd(A)};
    double V0[6];
    // SPCTYP is given nothing but the variable it fills, so it has to come after a SPARC call; the
    // second SPARC then uses that type.
    zelk::SPARC(V0, X, IP, 0, 0);
    std::int32_t type;
    zelk::SPCTYP(type);
    zelk::SPARC(V0, X, IP, 0, type);
    const double l0 = std::hypot(V0[0], V0[1], V0[2]), a0 = std::hypot(V0[3], V0[4], V0[5]);

    for (int iopt : {1, 2, 3}) {
        std::string name = "o", text = "&INPUTS IP=3,4, LDATE=11,6,1996,0,0,0, ADATE=9,12,1997,0,0,0, NREV=0, IOPT=";
        name.append(std::to_string(iopt)).append(".dat");
        text.append(std::to_string(iopt)).append(" &END\n");
        const auto file = dir.write(name, text);
        const auto r = run_zelk(file.string() + "\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = r.lines();
        const double l = value_after(lines, "Launch V-infinity magnitude (kilometers/second)");
        const double a = value_after(lines, "Arrival V-infinity magnitude (kilometers/second)");
        const double f = iopt == 1 ? l : iopt == 2 ? a : l + a;
        const double f0 = iopt == 1 ? l0 : iopt == 2 ? a0 : l0 + a0;
        EXPECT_LT(f, f0) << iopt;

        // The same search in this process: the printed dates and vectors are
        // those of its result, to the printed digits.
        double V[6], XF[2];
        zelk::C3MIN(V, XF, IP, X, 0, iopt);
        // Index 1 takes the second line with this prefix, the final solution's, as the first guess
        // is printed before it.
        EXPECT_EQ(field_after(lines, " Launch Julian Date    ", 1), zelk::fmt::g25(XF[0]));
        EXPECT_EQ(field_after(lines, " Arrival Julian Date   ", 1), zelk::fmt::g25(XF[1]));
        EXPECT_NEAR(l, std::hypot(V[0], V[1], V[2]), 1e-13 * l);
        EXPECT_NEAR(a, std::hypot(V[3], V[4], V[5]), 1e-13 * a);
    }
}
