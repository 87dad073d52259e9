/*
 * Turns the words after the program name into a CommandLine in one left-to-right pass, and
 * supplies the help text for the same options. Options that take a value accept it as the next
 * word, and most of their checks are made on the spot by throwing UsageError. Rules that join
 * several words are settled after the pass, so options and FILE may come in any order. Nothing is
 * opened or printed here; the caller gets either a complete CommandLine or an exception.
 */
#include "driver/cli.hpp"

namespace zelk {

// The text is kept by hand, so a new option needs a line here as well as a branch in
// parse_command_line. That parser has no branch for the words porkchop, mga and serve: it would
// take one of them as FILE.
std::string usage_text() {
    return "Usage: zelk [OPTIONS] [FILE]\n"
           "       zelk porkchop FILE [--launch START:END:STEP] [--arrival START:END:STEP]\n"
           "                          [--csv PATH] [--plot PATH] [--html PATH] [--threads N]\n"
           "                          [--optimise] [--ephemeris mean|erfa|gtop|PATH]\n"
           "       zelk mga --problem NAME | --sequence LIST ... (zelk mga --help)\n"
           "       zelk serve [--port P] [--host H]\n"
           "\n"
           "Searches launch and arrival dates near a first guess for a ballistic transfer\n"
           "between two planets and prints the report. Without FILE the program asks for\n"
           "the data file and pauses after every page.\n"
           "\n"
           "Each command has its own help:\n"
           "  zelk porkchop --help   porkchop plots, atlases and launch periods\n"
           "  zelk serve --help      the porkchop explorer in a browser\n"
           "  zelk mga --help        gravity-assist sequences\n"
           "\n"
           "Options:\n"
           "  FILE           the data file (group &INPUTS); the prompt page is skipped\n"
           "  --batch        no screen clearing and no pauses (implied when FILE is given\n"
           "                 and standard input is not a terminal)\n"
           "  --json PATH    also write the whole result as one JSON document to PATH;\n"
           "                 with PATH '-' the JSON goes to standard output instead of the report\n"
           "  --type T       transfer type for IOPT 4 (no optimisation): 1 (default, the\n"
           "                 short way about r1 x r2), 2 (the long way), or auto (chosen from\n"
           "                 the geometry as the date search does)\n"
           "  --ephemeris E  the planet ephemeris: mean (default, the built-in mean\n"
           "                 elements), erfa (the ERFA planetary theories), gtop (the GTOP\n"
           "                 benchmarks' analytic elements) or the path of a JPL SPK\n"
           "                 kernel such as de440s.bsp (dates are UTC; erfa and kernels\n"
           "                 are read at their TDB instants)\n"
           "  -Q             start the trace dialogue at the first traced routine\n"
           "  --help         show this text and exit\n"
           "  --version      show the version and exit\n"
           "\n"
           "Exit status:\n"
           "  0  success\n"
           "  1  a fatal computation error (the library's message is on standard error),\n"
           "     or an output that could not be written\n"
           "  2  bad usage or bad input, or an output refused before any work\n";
}

// A repeated --json, --type or --ephemeris overwrites the earlier value, while a second FILE is an
// error.
CommandLine parse_command_line(const std::vector<std::string>& words, bool stdin_is_terminal) {
    CommandLine cl;
    bool batch_given = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Captures i by reference and advances it, so the loop never examines the value as a word
        // of its own. This is what lets "--json -" through although a lone "-" is refused below.
        auto value = [&](const char* option) -> std::string {
            if (i + 1 >= words.size()) throw UsageError(std::string(option) + " needs a value");
            return words[++i];
        };
        if (w == "-Q") continue;  // the trace facility's own word
        // Parsing goes on after --help, so a bad word later on still throws.
        if (w == "--help" || w == "-h") cl.help = true;
        else if (w == "--version") cl.version = true;
        else if (w == "--batch") batch_given = true;
        else if (w == "--json") {
            std::string path = value("--json");
            if (path.empty()) throw UsageError("--json needs a path (or - for standard output)");
            cl.json = path;
        } else if (w.rfind("--json=", 0) == 0) {
            // "--json=" is 7 characters long, so a word of exactly that size has an empty path.
            if (w.size() == 7) throw UsageError("--json needs a path (or - for standard output)");
            cl.json = w.substr(7);
        } else if (w == "--type" || w.rfind("--type=", 0) == 0) {
            const std::string t = w == "--type" ? value("--type") : w.substr(7);
            if (t == "1") cl.type = TransferTypeChoice::One;
            else if (t == "2") cl.type = TransferTypeChoice::Two;
            else if (t == "auto") cl.type = TransferTypeChoice::Auto;
            else throw UsageError("--type must be 1, 2 or auto, not '" + t + "'");
        } else if (w == "--ephemeris" || w.rfind("--ephemeris=", 0) == 0) {
            // The prefix "--ephemeris=" has 12 characters: "--ephemeris=erfa" leaves "erfa". Any
            // non-empty text is accepted here, since it may be a path.
            std::string e = w == "--ephemeris" ? value("--ephemeris") : w.substr(12);
            if (e.empty()) throw UsageError("--ephemeris needs mean, erfa, gtop or the path of an SPK kernel");
            cl.ephemeris = e;
        } else if (w == "-") {
            // Must precede the test for a leading dash, which would report "-" as an unknown
            // option.
            throw UsageError("'-' is not a data file name");
        } else if (!w.empty() && w[0] == '-') {
            throw UsageError("unknown option '" + w + "'");
        } else {
            if (cl.file) throw UsageError("more than one data file given ('" + *cl.file + "' and '" + w + "')");
            cl.file = w;
        }
    }
    if (cl.json && !cl.file) throw UsageError("--json needs a data file FILE");
    // Piped input without FILE does not imply batch; only --batch sets it then.
    cl.batch = batch_given || (cl.file && !stdin_is_terminal);
    return cl;
}

}  // namespace zelk
