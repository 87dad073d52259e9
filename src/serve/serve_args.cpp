/*
 * Reads the options of the serve command into a ServeOptions, and tells whether an address or a
 * Host header means this machine's loopback. Options come as "--name value" or "--name=value";
 * both forms end in the same range checks, and the first bad one throws InputError. The Host
 * header check splits off the port, then relies on the plain address check for the rest. The
 * functions share no state and can be called in any order.
 */
#include "serve/serve_args.hpp"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>

#include "diag/errout.hpp"
#include "grid/porkchop.hpp"

namespace zelk {

// The ranges here are plain text. The ones enforced are in parse_serve_args (threads 1 to 4096,
// for example), so a change to either needs the other.
const char* const SERVE_USAGE =
    "Usage: zelk serve [--port P] [--host H] [--threads N] [--max-cells N]\n"
    "                  [--max-scans N] [--time-limit S] [--ephemeris mean|erfa|gtop|PATH]\n"
    "\n"
    "Serves the porkchop explorer, a page for computing and exploring porkchop\n"
    "grids in a web browser, at the address it prints. Ctrl-C (SIGINT) or SIGTERM\n"
    "stops it.\n"
    "\n"
    "  --port P         the port, 1 to 65535, or 0 for any free one (default 8080)\n"
    "  --host H         the address to listen on (default 127.0.0.1, this machine\n"
    "                   only; any other address lets other machines in)\n"
    "  --threads N      threads of one scan, 1 to 4096 (default: one per core)\n"
    "  --max-cells N    cells of one grid, at most (default 1000000)\n"
    "  --max-scans N    scans running at once, at most (default 2)\n"
    "  --time-limit S   seconds one scan may run (default 10)\n"
    "  --ephemeris E    the planet ephemeris of every grid and report: mean\n"
    "                   (default, the built-in mean elements), erfa, gtop, or the\n"
    "                   path of a JPL SPK kernel (.bsp); pages cannot change it\n";

namespace {

// Works in 64 bits for the cell limit. The callers that cast to int pass an upper bound that fits
// one, so the cast loses nothing.
std::int64_t whole(const std::string& name, const std::string& v, std::int64_t lo, std::int64_t hi) {
    std::int64_t n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || n < lo || n > hi)
        throw InputError(name + " '" + v + "' is not a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi));
    return n;
}

}  // namespace

ServeOptions parse_serve_args(const std::vector<std::string>& args) {
    ServeOptions o;
    for (std::size_t k = 0; k < args.size(); ++k) {
        std::string name = args[k], value;
        // Parsing goes on after a help request, so a bad option later in the line still throws.
        if (name == "--help" || name == "-h") {
            o.help = true;
            continue;
        }
        bool inline_value = false;
        // Splits at the first '=', so a value may contain more of them. "--port=" counts as having
        // an inline value, an empty one: the next argument is not taken, and the number check
        // refuses it.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inline_value = true;
        }
        static const char* const known[] = {"--port",      "--host",       "--threads",  "--max-cells",
                                            "--max-scans", "--time-limit", "--ephemeris"};
        bool is_known = false;
        for (const char* n : known) is_known = is_known || name == n;
        if (!is_known) throw InputError("unknown option '" + args[k] + "'");
        if (!inline_value) {
            // An argument starting with "--" is taken for the next option, not a value; such a
            // value has to be given with '='. A single dash is accepted, so "--port -5" reaches
            // the range check and fails there.
            if (k + 1 >= args.size() || args[k + 1].rfind("--", 0) == 0)
                throw InputError("option " + name + " needs a value");
            // Moves the loop's own index, so the value is not then read as an option.
            value = args[++k];
        }
        if (name == "--port") o.port = static_cast<int>(whole(name, value, 0, 65535));
        else if (name == "--host") {
            if (value.empty()) throw InputError("--host needs an address");
            o.host = value;
        } else if (name == "--threads") o.threads = static_cast<int>(whole(name, value, 1, 4096));
        else if (name == "--max-cells") o.max_cells = whole(name, value, 1, PORKCHOP_MAX_CELLS);
        else if (name == "--max-scans") o.max_scans = static_cast<int>(whole(name, value, 1, 64));
        else if (name == "--ephemeris") {
            if (value.empty()) throw InputError("--ephemeris needs mean, erfa, gtop or the path of an SPK kernel");
            o.ephemeris = value;
        } else {
            // Only --time-limit is left at this point. A name added to the known list without a
            // branch of its own above would be read as a time limit.
            double s = 0.0;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), s);
            // The comparisons are negated to refuse NaN, which from_chars reads from "nan" and
            // which would pass a plain s <= 0 test.
            if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() || !(s > 0.0) ||
                !(s <= 86400.0))
                throw InputError("--time-limit '" + value + "' is not a number of seconds above 0, up to 86400");
            o.time_limit = s;
        }
    }
    return o;
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost") return true;
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string h(host);
    in_addr v4{};
    // The address is in network byte order; once converted, its top byte is the first number, so
    // all of 127.x.x.x counts, not just 127.0.0.1.
    if (::inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool is_own_loopback_address(std::string_view host_header, int port) {
    std::string_view host = host_header, rest;
    // An IPv6 address has colons of its own, so it is expected in brackets: "[::1]:8080" gives
    // host "::1" and rest ":8080". A bare "::1" is cut at its first colon, leaving an empty host,
    // and is refused.
    if (!host.empty() && host[0] == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return false;
        rest = host.substr(close + 1);
        host = host.substr(1, close - 1);
    } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
        rest = host.substr(colon);
        host = host.substr(0, colon);
    }
    // HTTP's default port: a header without a port matches only a server on port 80.
    std::string_view port_text = "80";
    if (!rest.empty()) {
        if (rest[0] != ':') return false;
        port_text = rest.substr(1);
    }
    // The port is compared as text, so "08080" or an empty port after the colon does not match
    // 8080.
    return is_loopback_host(host) && port_text == std::to_string(port);
}

}  // namespace zelk
