// The porkchop command: a grid of launch and arrival dates around the
// first guess of a data file, written as CSV and drawn as a contour plot.
//
//   zelk porkchop FILE [--launch START:END:STEP] [--arrival START:END:STEP]
//                      [--csv PATH] [--plot PATH] [--threads N] [--optimise]
//
// Dates are ISO 8601 calendar dates, UTC (2005-04-30 or
// 2005-04-30T12:00:00) or Julian dates (2453490.5); steps are in days. By
// default each axis runs from 60 days before to 60 days after the file's
// first guess in steps of one day.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// Runs the command; args are the words after "porkchop". Returns the exit
// status: 0 done, 1 a fatal computation error, 2 bad usage or bad input
// (found before any computation starts).
int run_porkchop(const std::vector<std::string>& args);

// A date of the command line as a Julian date.
//   Given:    text  "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" (an optional
//                   trailing "Z"), or a Julian date as a decimal number
// Notes:
//   1) The year has four digits and is taken in full; month, day and time
//      must name a real instant (no 2005-02-29, no 24:00:00, no leap
//      seconds).
//   2) Only dates of the years 0100 to 9999 are accepted.
//   3) Anything else throws zelk::InputError saying what is wrong.
double parse_porkchop_date(std::string_view text);

// A range "START:END:STEP" (or "START:END" with a step of one day): dates
// START, START + STEP, ... up to END. Throws zelk::InputError for an END
// before START, a step that is not a positive number of days, or more than
// PORKCHOP_MAX_CELLS dates.
struct PorkchopRange {
    double start = 0.0;
    double end = 0.0;
    double step = 1.0;
    int count = 0;  // dates in the range, END included when it falls on a step
};
PorkchopRange parse_porkchop_range(std::string_view text);

// A Julian date as "YYYY-MM-DDTHH:MM:SS" (UTC, to the nearest second).
std::string porkchop_iso_date(double jd);

}  // namespace zelk
