// The porkchop command: a grid of launch and arrival dates around the
// first guess of a data file, written as CSV and drawn as a contour plot.
//
//   zelk porkchop FILE [--launch START:END:STEP] [--arrival START:END:STEP]
//                      [--csv PATH] [--plot PATH] [--html PATH] [--threads N]
//                      [--optimise] [--ephemeris mean|erfa|gtop|PATH] [--exact]
//                      [--revs N] [--max-c3 X] [--dla MIN:MAX] [--max-arrival-vinf X]
//                      [--tof MIN:MAX] [--objective launch|arrival|total]
//                      [--layer K:B] [--ridge DEG] [--period PATH] [--json PATH]
//
// Dates are ISO 8601 calendar dates, UTC (2005-04-30 or
// 2005-04-30T12:00:00) or Julian dates (2453490.5); steps are in days. By
// default each axis runs from 60 days before to 60 days after the file's
// first guess in steps of one day. With layers, constraints or a ridge the
// scan is an atlas (grid/atlas.hpp): the table gains its columns and the plot
// draws the best layer of every cell; --period and --json work on either.
#pragma once

#include <string>
#include <vector>

namespace zelk {

// Runs the command; args are the words after "porkchop". Returns the exit
// status: 0 done, 1 a fatal computation error, 2 bad usage or bad input
// (found before any computation starts).
int run_porkchop(const std::vector<std::string>& args);

}  // namespace zelk
