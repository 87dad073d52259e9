// The command line of zelk: zelk [OPTIONS] [FILE].
//
// Without arguments the program runs interactively exactly as it always has:
// it prompts for the data file and pauses after every page. The word -Q
// switches on the trace dialogue in every mode (the trace facility reads it
// itself).
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text.hpp"
#include "report/run.hpp"

namespace zelk {

// Bad usage: the message is printed with the usage text, status 2.
class UsageError : public std::runtime_error {
public:
    // The message quotes the command line: kept printable (text.hpp).
    explicit UsageError(std::string_view message) : std::runtime_error(printable(message)) {}
};

struct CommandLine {
    bool help = false;
    bool version = false;
    bool batch = false;                                 // --batch, or implied (see below)
    std::optional<std::string> file;                    // FILE: the prompt page is skipped
    std::optional<std::string> json;                    // --json PATH, "-" for standard output
    TransferTypeChoice type = TransferTypeChoice::One;  // --type, option 4 only
    std::optional<std::string> ephemeris;               // --ephemeris mean|erfa|gtop|PATH
};

// Parses the words after the program name. --batch is implied when FILE is
// given and standard input is not a terminal (`stdin_is_terminal`).
CommandLine parse_command_line(const std::vector<std::string>& words, bool stdin_is_terminal);

// The usage text of --help.
std::string usage_text();

}  // namespace zelk
