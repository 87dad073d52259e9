// zelk serve: the porkchop explorer, a small web server on this machine.
//
//   zelk serve [--port P] [--host H] [--threads N] [--max-cells N]
//              [--max-scans N] [--time-limit S]
//
// It serves one page: a form for a grid (bodies, launch and arrival dates
// and steps, revolutions, the objective), the grid computed on the server
// with its progress and a cancel button, the interactive plot, and for a
// clicked cell the full report and the JSON document; downloads of the CSV
// table, the PNG plot and the JSON document.
#pragma once

#include <string>
#include <vector>

namespace zelk {

// Runs the server until SIGINT or SIGTERM; args are the words after
// "serve". Returns the exit status: 0 stopped by a signal, 1 a fatal error
// of the constants file, 2 bad usage, an address that cannot be listened
// on, or a build without the libraries the server needs.
int run_serve(const std::vector<std::string>& args);

}  // namespace zelk
