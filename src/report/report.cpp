/*
 * Lays out the console report as a sequence of pages. Free-format lines go through say, while the
 * calendar dates are built as fixed-column records. first_guess opens the solution page and
 * final_solution continues it without clearing, so they must be called in that order. The final
 * solution and both hyperbola pages end with a pause; the other pages leave any wait to the
 * caller.
 */
#include "report/report.hpp"

#include "bodies/ephemeris_choice.hpp"
#include "platform/console.hpp"
#include "platform/format.hpp"

namespace zelk::report {
namespace {

// Shorter captions are padded to the length of the longest, the third, so a new one needs the same
// padding.
constexpr std::string_view kCaptions[4] = {
    "Minimized launch energy          ",
    "Minimized arrival energy         ",
    "Minimized launch + arrival energy",
    "No optimization                  ",
};
static_assert(kCaptions[2].size() == 33 && kCaptions[0].size() == 33);

constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";

// The items of one call form a single record, so values meant for one line must be passed
// together.
template <class... Items>
void say(const Items&... items) {
    platform::write_record(6, fmt::free_record(items...));
}
void blank() { say(" "); }

}  // namespace

// An option outside 1 to 4 gives blanks, which keeps the index inside the table; option 4 reads
// entry 3.
std::string_view caption(int iopt) {
    if (iopt < 1 || iopt > 4) return "                                 ";
    return kCaptions[iopt - 1];
}

std::string calendar_line(bool launch, const std::int32_t cal[6]) {
    const std::int32_t month = cal[1];
    // Month 11 starts at offset 30, "Nov". The range test must come first: month 0 would give a
    // negative offset, which substr would take as a huge position and throw.
    std::string_view abbr = month >= 1 && month <= 12 ? kMonths.substr(3 * (month - 1), 3) : "***";
    // Both labels are 22 characters long, so the date columns of the two lines match.
    std::string line(launch ? " Launch Calendar Date " : " Arrival Calendar Date");
    line += fmt::X(5) + fmt::A(abbr, 3) + fmt::X(1) + fmt::I(cal[2], 2) + fmt::X(1) + fmt::I(cal[0], 4) + fmt::X(5) +
            fmt::I(cal[3], 2) + " h " + fmt::I(cal[4], 2) + " m " + fmt::I(cal[5], 2) + " s  UT";
    return line;
}

namespace {
// The launch and arrival dates, as Julian dates and in the calendar.
void date_lines(double jd_launch, double jd_arrival, const std::int32_t cal_launch[6],
                const std::int32_t cal_arrival[6]) {
    say("Launch Julian Date    ", jd_launch);
    say("Arrival Julian Date   ", jd_arrival);
    blank();
    // This text is already a complete record, so it bypasses the free formatting of say.
    platform::write_record(6, calendar_line(true, cal_launch));
    blank();
    platform::write_record(6, calendar_line(false, cal_arrival));
}
}  // namespace

void prompt_page() {
    platform::clear_screen();
    say("                  Program ZELK");
    blank();
    say("     Orbexa");
    blank();
    blank();
    say("Please input the name of the ZELK data file");
    say("(be sure to include the filename extension)");
    blank();
}

// There is no pause at the end, because the search runs next and its result goes on the same page.
void first_guess(double jd_launch, double jd_arrival, const std::int32_t cal_launch[6],
                 const std::int32_t cal_arrival[6]) {
    platform::clear_screen();
    say("                       Program ZELK");
    say("          Orbexa");
    // Named only when it is not the built-in model the report was made for.
    if (selected_ephemeris() != EphemerisKind::Mean) say(ephemeris_line());
    blank();
    say("INITIAL GUESS");
    blank();
    date_lines(jd_launch, jd_arrival, cal_launch, cal_arrival);
}

void final_solution(int iopt, double jd_launch, double jd_arrival, const std::int32_t cal_launch[6],
                    const std::int32_t cal_arrival[6]) {
    blank();
    blank();
    say("FINAL SOLUTION - ", caption(iopt));
    blank();
    date_lines(jd_launch, jd_arrival, cal_launch, cal_arrival);
    platform::pause();
}

namespace {
// Leaves out the pause so that arrival_hyperbola can add the total energy to the same page before
// waiting.
void hyperbola_lines(bool launch, const Hyperbola& h) {
    const std::string_view end = launch ? "launch" : "arrival";
    const std::string_view End = launch ? "Launch" : "Arrival";
    platform::clear_screen();
    blank();
    say(launch ? "LAUNCH HYPERBOLA" : "ARRIVAL HYPERBOLA");
    blank();
    say("(Earth equator and equinox of B1950)");
    blank();
    blank();
    say(std::string(End) + " V-infinity vector (kilometers/second)");
    say(h.v[0], h.v[1], h.v[2]);
    blank();
    say(std::string(End) + " V-infinity magnitude (kilometers/second)");
    say(h.magnitude);
    blank();
    say(std::string(End) + " energy (kilometers/second)**2");
    // The energy is the squared magnitude, so 3 km/s prints as 9. run_zelk sums the same squares
    // for the total: 3 and 4 km/s give 25.
    say(h.magnitude * h.magnitude);
    blank();
    say("Right ascension of " + std::string(end) + " asymptote (degrees)");
    say(h.right_ascension);
    blank();
    say("Declination of " + std::string(end) + " asymptote (degrees)");
    say(h.declination);
}
}  // namespace

void launch_hyperbola(const Hyperbola& h) {
    hyperbola_lines(true, h);
    platform::pause();
}

void arrival_hyperbola(const Hyperbola& h, double total_energy) {
    hyperbola_lines(false, h);
    blank();
    say("Total energy (kilometers/second)**2");
    say(total_energy);
    platform::pause();
}

// The caller prints the orbit below this heading and then pauses, so pausing here would split the
// page.
void element_page_heading(std::string_view title) {
    platform::clear_screen();
    blank();
    say(title);
    blank();
}

void transfer_angle(double degrees) { say(" Transfer angle (degrees) ", degrees); }

}  // namespace zelk::report
