// The namelist reader's state, shared by the character input and the parser
// (both in src/namelist; nothing else includes this). Owned by rdinput.cpp.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace zelk::detail {

inline constexpr int kLineColumns = 80;
inline constexpr int kTokenMax = 128;  // longest token kept (texts: 120)
inline constexpr int kQuoteMax = 120;
inline constexpr int kAltNameMax = 512;

struct ReaderState {
    int unit;                 // current input unit; INT_MIN before the first BGNRD
    int line_number;          // lines read since the unit was taken
    char line[kLineColumns];  // the current line, blank-padded
    int col;                  // last column delivered: 0 none, 81 the line end
    bool end;                 // end of input reached
    char token[kTokenMax];    // the current token
    int token_length;
    int token_start;             // column where the token began
    char fault[kTokenMax + 64];  // message of the last RDBAD token
    bool error;                  // an error occurred in this reading
    bool listed;                 // an error of this assignment has been listed
    bool echo;                   // echo input lines on unit 6
    bool list;                   // list errors
    int after_error;             // 0 next assignment, 1 skip to ";", 2 stop
    std::FILE* alt;              // the alternate input file, null when none
    int alt_designator;          // 1 while it is open, 0 when none
    std::int64_t alt_bytes;      // bytes read of it so far
    char alt_name[kAltNameMax];  // its name as given, for messages (cut)
};

// This thread's reader state. It is reached through a function so that only
// rdinput.cpp touches the thread_local itself.
ReaderState& reader_state();

// Closes the alternate input and marks the end of input, then ends the run
// through ERROUT with MESSAGE.
[[noreturn]] void reader_fatal(std::string_view message);

}  // namespace zelk::detail
