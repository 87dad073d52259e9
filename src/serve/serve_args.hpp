// The arguments of `zelk serve`, the local explorer, validated before the
// server starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

struct ServeOptions {
    std::string host = "127.0.0.1";      // the address to listen on
    int port = 8080;                     // 0: any free port (the address printed says which)
    int threads = 0;                     // threads of one scan; 0: one per core
    std::int64_t max_cells = 1'000'000;  // cells of one grid: as many as a page draws
    int max_scans = 2;                   // scans running at once
    double time_limit = 10.0;            // seconds one scan may run
    std::string ephemeris = "mean";      // mean, erfa, gtop or a kernel's path, for the whole run
    bool help = false;
};

// The words after "serve". Throws zelk::InputError for an unknown option or
// a bad value.
ServeOptions parse_serve_args(const std::vector<std::string>& args);

// True for an address only this machine can reach: 127.0.0.0/8, ::1 and
// "localhost". Any other host gets a warning when the server starts.
bool is_loopback_host(std::string_view host);

// True when a request's Host header ("127.0.0.1:8080", "localhost:8080",
// "[::1]:8080"; no port means 80) names this machine and the port listened
// on. A page of another site can make a browser send requests here under a
// name of its own that points to 127.0.0.1; its Host header gives it away.
bool is_own_loopback_address(std::string_view host_header, int port);

extern const char* const SERVE_USAGE;

}  // namespace zelk
