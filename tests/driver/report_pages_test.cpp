// The console report end to end: the built zelk run on a data file with
// piped input, page by page, and the calendar-date line on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "report/report.hpp"
#include "support/run.hpp"

namespace zelk {
namespace {

using test::run_zelk;

// One expected console line, or a gap of any number of lines (the element
// printouts, whose lines belong to the orbit printout).
struct Expect {
    enum Kind { Exact, Values, Prefix, Shape, Gap } kind;
    std::string text;  // Exact: the line; Prefix: its start; Shape: a regex
    int n = 0;         // Values: number of 25-character double fields
};

Expect line(std::string s) { return {Expect::Exact, std::move(s)}; }
// A free-format record of one text item.
Expect rec(const std::string& s) { return line(" " + s); }
Expect blank() { return line("  "); }
// A free-format record of n doubles (their values are not checked here).
Expect values(int n) { return {Expect::Values, "", n}; }
Expect prefix(std::string s) { return {Expect::Prefix, std::move(s)}; }
Expect shape(std::string re) { return {Expect::Shape, std::move(re)}; }
Expect gap() { return {Expect::Gap, ""}; }

bool is_value_record(const std::string& l, std::size_t start, int n) {
    if (l.size() != start + 25 * static_cast<std::size_t>(n)) return false;
    for (std::size_t i = start; i < l.size(); i += 25) {
        const std::string field = l.substr(i, 25);
        if (field.find_first_not_of(' ') == std::string::npos) return false;
        if (field.find_first_not_of(" 0123456789.D+-") != std::string::npos) return false;
    }
    return true;
}

bool matches(const Expect& e, const std::string& l) {
    switch (e.kind) {
        case Expect::Exact:
            return l == e.text;
        case Expect::Values:
            return l.size() > 0 && l[0] == ' ' && is_value_record(l, 1, e.n);
        case Expect::Prefix:
            return l.rfind(e.text, 0) == 0 && is_value_record(l, e.text.size(), 1);
        case Expect::Shape:
            return std::regex_match(l, std::regex(e.text));
        case Expect::Gap:
            return true;
    }
    return false;
}

// Matches the whole output against the expectations; on failure tells the
// furthest line reached.
class Matcher {
public:
    Matcher(const std::vector<std::string>& lines, const std::vector<Expect>& pattern)
        : lines_(lines), pattern_(pattern) {}
    bool run() { return at(0, 0); }
    std::string where() const {
        std::ostringstream s;
        s << "matched up to output line " << best_line_ + 1 << " (pattern item " << best_item_ << ")";
        if (best_line_ < lines_.size()) s << ": \"" << lines_[best_line_] << "\"";
        if (best_item_ < pattern_.size()) s << " expected \"" << pattern_[best_item_].text << "\"";
        return s.str();
    }

private:
    bool at(std::size_t li, std::size_t pi) {
        if (li > best_line_ || (li == best_line_ && pi > best_item_)) {
            best_line_ = li;
            best_item_ = pi;
        }
        if (pi == pattern_.size()) return li == lines_.size();
        if (pattern_[pi].kind == Expect::Gap) {
            for (std::size_t k = li; k <= lines_.size(); ++k)
                if (at(k, pi + 1)) return true;
            return false;
        }
        return li < lines_.size() && matches(pattern_[pi], lines_[li]) && at(li + 1, pi + 1);
    }
    const std::vector<std::string>& lines_;
    const std::vector<Expect>& pattern_;
    std::size_t best_line_ = 0, best_item_ = 0;
};

void append(std::vector<Expect>& v, std::initializer_list<Expect> more) { v.insert(v.end(), more); }

void pause(std::vector<Expect>& v) { append(v, {line(""), line("Press Enter to Continue.")}); }

std::vector<Expect> prompt_page() {
    return {rec("                  Program ZELK"),
            blank(),
            rec("     Orbexa"),
            blank(),
            blank(),
            rec("Please input the name of the ZELK data file"),
            rec("(be sure to include the filename extension)"),
            blank()};
}

// The G25.15 field of a Julian date with seven integer digits: 15
// significant digits, 8 decimals, right-justified in 20, then 5 blanks.
std::string jd_field(const std::string& digits) { return "    " + digits + "     "; }

const std::string kCalendarShape =
    "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}     [ 12][0-9] h [ 1-5][0-9] m "
    "[ 1-5][0-9] s  UT";

// Every page after the solution page: fixed lines, value records, the gaps
// where the element printouts go, the pauses, and nothing after the last.
void later_pages(std::vector<Expect>& v) {
    for (const char* end : {"Launch", "Arrival"}) {
        const std::string End = end, low = End == "Launch" ? "launch" : "arrival";
        const std::string caps = End == "Launch" ? "LAUNCH HYPERBOLA" : "ARRIVAL HYPERBOLA";
        append(v, {blank(),
                   rec(caps),
                   blank(),
                   rec("(Earth equator and equinox of B1950)"),
                   blank(),
                   blank(),
                   rec(End + " V-infinity vector (kilometers/second)"),
                   values(3),
                   blank(),
                   rec(End + " V-infinity magnitude (kilometers/second)"),
                   values(1),
                   blank(),
                   rec(End + " energy (kilometers/second)**2"),
                   values(1),
                   blank(),
                   rec("Right ascension of " + low + " asymptote (degrees)"),
                   values(1),
                   blank(),
                   rec("Declination of " + low + " asymptote (degrees)"),
                   values(1)});
        if (End == "Arrival") append(v, {blank(), rec("Total energy (kilometers/second)**2"), values(1)});
        pause(v);
    }
    for (const char* title : {" ORBITAL ELEMENTS OF THE DEPARTURE PLANET AT LAUNCH",
                              " ORBITAL ELEMENTS OF THE DESTINATION PLANET AT ARRIVAL",
                              " ORBITAL ELEMENTS OF THE TRANSFER TRAJECTORY AT LAUNCH",
                              " ORBITAL ELEMENTS OF THE TRANSFER TRAJECTORY AT ARRIVAL"}) {
        append(v, {blank(), rec(title), blank(), gap()});
        if (std::string(title).find("TRAJECTORY AT ARRIVAL") != std::string::npos)
            v.push_back(prefix("  Transfer angle (degrees) "));
        pause(v);
    }
}

void expect_output(const test::RunResult& r, const std::vector<Expect>& pattern) {
    const std::vector<std::string> lines = r.lines();
    Matcher m(lines, pattern);
    EXPECT_TRUE(m.run()) << m.where() << "\n--- output ---\n" << r.out;
}

// Earth to Mars 1996: the whole run. The first guess 1996 November 6 and
// 1997 September 12, 0h, as Julian dates derived from Vallado's Example 3-4
// (1996 October 26, 14h 20m = 2450383.0972222, so its midnight is
// 2450382.5): November 6 is 11 days later, 2450393.5; September 12, 1997 is
// 6 + 30 + 31 (rest of 1996) + 243 (January to August 1997) + 11 = 321 days
// later, 2450703.5.
TEST(ReportPages, EarthMars1996WholeRun) {
    const auto r = run_zelk("examples/earth_mars_1996.dat\n", {}, ZELK_SOURCE_DIR);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::vector<Expect> v = prompt_page();
    append(v, {rec("                       Program ZELK"),
               rec("          Orbexa"),
               blank(),
               rec("INITIAL GUESS"),
               blank(),
               rec("Launch Julian Date    " + jd_field("2450393.50000000")),
               rec("Arrival Julian Date   " + jd_field("2450703.50000000")),
               blank(),
               line(" Launch Calendar Date      Nov  6 1996      0 h  0 m  0 s  UT"),
               blank(),
               line(" Arrival Calendar Date     Sep 12 1997      0 h  0 m  0 s  UT"),
               blank(),
               blank(),
               rec("FINAL SOLUTION - Minimized launch + arrival energy"),
               blank(),
               prefix(" Launch Julian Date    "),
               prefix(" Arrival Julian Date   "),
               blank(),
               shape(" Launch Calendar Date      " + kCalendarShape),
               blank(),
               shape(" Arrival Calendar Date     " + kCalendarShape)});
    pause(v);
    later_pages(v);
    expect_output(r, v);
}

// Option 4 keeps the first guess: the final lines repeat the first-guess
// lines. Times of day with single-digit fields. 1990 January 1 is Meeus's
// 1988 January 27 (2447187.5) + 340 + 365 days = 2447892.5; 12h 30m 15s is
// 45015 s; 1991 March 9 is 365 + 31 + 28 + 8 days later, 7h 5m 3s is 25503 s.
TEST(ReportPages, NoOptimizationRepeatsTheFirstGuess) {
    test::ScratchDir dir;
    dir.write("case.dat",
              "Option 4 with times of day\n"
              "&INPUTS IP=3,4, LDATE=1,5,1990,12,30,15, ADATE=3,9,1991,7,5,3, IOPT=4 &END\n");
    const auto r = run_zelk("case.dat\n", {}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string launch_jd = rec("Launch Julian Date    " + jd_field("2447897.02100694")).text;
    const std::string arrival_jd = rec("Arrival Julian Date   " + jd_field("2448324.79517361")).text;
    const std::string launch_cal = " Launch Calendar Date      Jan  5 1990     12 h 30 m 15 s  UT";
    const std::string arrival_cal = " Arrival Calendar Date     Mar  9 1991      7 h  5 m  3 s  UT";
    std::vector<Expect> v = prompt_page();
    append(v, {rec("                       Program ZELK"),
               rec("          Orbexa"),
               blank(),
               rec("INITIAL GUESS"),
               blank(),
               line(launch_jd),
               line(arrival_jd),
               blank(),
               line(launch_cal),
               blank(),
               line(arrival_cal),
               blank(),
               blank(),
               rec("FINAL SOLUTION - No optimization                  "),
               blank(),
               line(launch_jd),
               line(arrival_jd),
               blank(),
               line(launch_cal),
               blank(),
               line(arrival_cal)});
    pause(v);
    later_pages(v);
    expect_output(r, v);
}

// A first guess whose year cannot be held ends the run with the calendar's
// message on the trace unit (standard error) before the solution page.
TEST(ReportPages, UnrepresentableDateEndsTheRun) {
    test::ScratchDir dir;
    dir.write("case.dat", "&INPUTS IP=3,4, LDATE=1,1,2147483647,0,0,0, ADATE=1,1,2000,0,0,0, IOPT=4 &END\n");
    const auto r = run_zelk("case.dat\n", {}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, " Calndr: date out of range\n");
    std::vector<Expect> v = prompt_page();
    expect_output(r, v);
}

// ---------------------------------------------------------------------------
// The calendar-date line: (' Launch Calendar Date ',5X,A3,1X,I2,1X,I4,5X,I2,
// 1X,'h',1X,I2,1X,'m',1X,I2,1X,'s  UT').

TEST(CalendarLine, Layout) {
    const std::int32_t example[6] = {1990, 1, 5, 12, 30, 15};
    EXPECT_EQ(report::calendar_line(true, example), " Launch Calendar Date      Jan  5 1990     12 h 30 m 15 s  UT");
    const std::int32_t small[6] = {2001, 3, 9, 7, 5, 3};
    EXPECT_EQ(report::calendar_line(false, small), " Arrival Calendar Date     Mar  9 2001      7 h  5 m  3 s  UT");
    const std::int32_t zero_time[6] = {1997, 12, 31, 0, 0, 0};
    EXPECT_EQ(report::calendar_line(false, zero_time), " Arrival Calendar Date     Dec 31 1997      0 h  0 m  0 s  UT");
}

TEST(CalendarLine, MonthAbbreviations) {
    const char* names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) {
        const std::int32_t cal[6] = {2000, m, 1, 0, 0, 0};
        EXPECT_EQ(report::calendar_line(true, cal).substr(27, 3), names[m - 1]);
    }
}

TEST(CalendarLine, TooWideFieldsShowAsterisks) {
    struct Case {
        std::int32_t cal[6];
        const char* line;
    };
    const Case cases[] = {
        {{12345, 1, 5, 12, 30, 15}, " Launch Calendar Date      Jan  5 ****     12 h 30 m 15 s  UT"},
        {{1990, 1, 100, 12, 30, 15}, " Launch Calendar Date      Jan ** 1990     12 h 30 m 15 s  UT"},
        {{1990, 1, 5, 124, -10, 150}, " Launch Calendar Date      Jan  5 1990     ** h ** m ** s  UT"},
        {{-999, 1, -5, -1, 0, 0}, " Launch Calendar Date      Jan -5 -999     -1 h  0 m  0 s  UT"},
        {{-1000, 1, 5, 0, 0, 0}, " Launch Calendar Date      Jan  5 ****      0 h  0 m  0 s  UT"},
        {{1990, 13, 5, 0, 0, 0}, " Launch Calendar Date      ***  5 1990      0 h  0 m  0 s  UT"},
        {{1990, 0, 5, 0, 0, 0}, " Launch Calendar Date      ***  5 1990      0 h  0 m  0 s  UT"},
    };
    for (const Case& c : cases) EXPECT_EQ(report::calendar_line(true, c.cal), c.line);
}

}  // namespace
}  // namespace zelk
