// The input data file: the namelist group INPUTS.
//
//   &INPUTS IP=3,4, LDATE=11,6,1996,0,0,0, ADATE=9,12,1997,0,0,0,
//           NREV=0, IOPT=3 &END
//
// Lines before the group are skipped. The group starts with "&" followed by
// the group name and ends with "&END" or "/". Assignments are name = value
// list, separated by blanks, commas or tabs; names, the group name and END
// match without regard to case. Arrays take a list of values from their
// first element, or from a subscript (LDATE(3)=1996); "r*v" repeats v r
// times; two commas in a row leave an element as it is; "!" starts a comment.
// Every variable is zero unless assigned. All values are 32-bit integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelk {

struct Inputs {
    std::int32_t IP[2] = {0, 0};                 // departure, destination body
    std::int32_t LDATE[6] = {0, 0, 0, 0, 0, 0};  // month, day, year, h, m, s
    std::int32_t ADATE[6] = {0, 0, 0, 0, 0, 0};
    std::int32_t NREV = 0;
    std::int32_t IOPT = 0;
};

// Limits of a data file, far above any real case: a file beyond one is
// refused without being read further, so no input can make the program's
// memory or time grow without bound.
inline constexpr std::size_t kMaxDataFileBytes = 4 << 20;  // 4 MiB
inline constexpr std::size_t kMaxDataFileLine = 4096;      // characters of one line
inline constexpr int kMaxLinesBeforeGroup = 1000;

// Parses the group from the text of a file. `source` names the file in
// messages. Bad input throws zelk::InputError with a message
// "<source>:<line>: <what is wrong>" (no line where none applies).
// Notes:
//   1) A UTF-8 byte-order mark at the start of the text is skipped.
//   2) Text beyond one of the limits above is refused, with a message that
//      names the limit.
Inputs parse_inputs(std::string_view text, std::string_view source);

// Reads and parses a file: a regular file, or a pipe or FIFO (a FIFO that no
// process writes reads as empty: the open does not wait for a writer). A
// file that does not exist, cannot be read, is a directory or passes a limit
// throws zelk::InputError; reading stops at the first limit passed.
Inputs read_inputs_file(const std::string& path);

// The file name as typed at the prompt: leading and trailing blanks removed,
// then one pair of surrounding quotes (' or ") removed. The whole line is the
// name, blanks inside included.
std::string clean_file_name(std::string_view typed);

}  // namespace zelk
