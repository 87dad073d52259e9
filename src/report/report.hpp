// The console report: every line the main program writes, page by page.
// Values are computed by the driver; this module only lays them out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelk::report {

// The option captions, 33 characters each, indexed by IOPT 1 to 4.
std::string_view caption(int iopt);

// " Launch Calendar Date      Jan  5 1990     12 h 30 m 15 s  UT": the fixed
// calendar-date line; cal holds year, month, day, hour, minute, second.
std::string calendar_line(bool launch, const std::int32_t cal[6]);

// Clears the screen and writes the prompt page up to the blank line after
// the two prompt lines.
void prompt_page();

// Clears the screen and writes the solution page up to the first-guess
// arrival calendar-date line.
void first_guess(double jd_launch, double jd_arrival, const std::int32_t cal_launch[6],
                 const std::int32_t cal_arrival[6]);

// The rest of the solution page, from the two blank lines after the first
// guess to the arrival calendar-date line of the final solution, then the
// pause.
void final_solution(int iopt, double jd_launch, double jd_arrival, const std::int32_t cal_launch[6],
                    const std::int32_t cal_arrival[6]);

// A hyperbola page: vector (Earth equator and equinox of B1950, km/s),
// magnitude, energy, right ascension and declination of the asymptote
// (degrees). The arrival page ends with the total energy. Ends with the
// pause.
struct Hyperbola {
    double v[3];
    double magnitude;
    double declination;
    double right_ascension;
};
void launch_hyperbola(const Hyperbola& h);
void arrival_hyperbola(const Hyperbola& h, double total_energy);

// Clears the screen and writes the heading of an element page.
void element_page_heading(std::string_view title);

// " Transfer angle (degrees) " and the angle.
void transfer_angle(double degrees);

}  // namespace zelk::report
