// The trace set-up dialogue and its console helpers: the command line,
// prompted reading of numbers, yes/no answers and text lines, and the
// connection of unit numbers to the console or to files.
//
// Where the dialogue talks: every prompt goes to unit 0 (standard error), so
// a report piped from standard output is never mixed with it, and every
// reply is read from standard input. When standard input is a terminal the
// prompt is followed by one blank and the reply is typed on the same line;
// otherwise (piped or scripted input) the prompt is one record of its own and
// the reply is read from the input without being echoed.
//
// Status values of the helpers: 0 success; -1 the reply cannot be converted
// or matched; -2 end of input.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zelk {

// The set-up dialogue: asks for the number of trace levels, up to ten
// routine names and where the trace goes. Fills NAMES (6 characters each,
// blank-padded; slots past the names read are blanked), NNAMES and LEVELS,
// and sets the trace mode, TRACE.global and TRACE.unit.
// Notes:
//   1) On its first call it writes an identification line on unit 0.
//   2) Levels 0, an unreadable level count or end of input: tracing off.
//   3) A blank level reply keeps the previous level count.
//   4) The trace goes to the console unless the terminal question is answered
//      no and a unit number follows; an unreadable or missing unit number,
//      or a unit that cannot be connected, gives the console (unit 0). A
//      unit file that is refused ends the run (see OPNUNT).
//   5) On the chosen unit it writes the header "1btrace", LEVELS in 6
//      characters and each name read in 7 characters ('1btrace',I6,10A7).
void RDTRAC(char names[10][6], int& nnames, int& levels);

// Connects a unit for output: 0, 5 and 6 are the console, any other n the
// file "unit" + n in four digits + ".tmp" in the working directory (created
// if absent, emptied, and locked while connected). Returns false, after a
// one-line notice on unit 0, when the number is negative or above 9999 or
// the file cannot be opened: output on that unit then goes to the console.
// Fatal: a unit file that is a symbolic link or not a regular file, one
// another process is writing (its lock is held), or a file the command
// reads: " OPNUNT: cannot open trace file 'unit0012.tmp': " and why.
bool OPNUNT(int unit);

// FOUND <- true when a command-line word is exactly "-" followed by LETTER
// (its first 3 characters, blank-padded, equal "-", LETTER, blank).
void OPTION(bool& found, char letter);

// Number of command-line words (the arguments split at runs of blanks,
// without the program name).
int IARGC();

// ARG <- command-line word K (1 to IARGC()), cut or blank-padded to the
// length of ARG; blank when K is out of range.
void GETARG(int k, std::span<char> arg);

// Prompts with PROMPT and reads one reply of 80 characters into up to N
// values: KIND 0 reads 32-bit integers (IRSLTS), any other KIND doubles
// (RRSLTS); the overload used must match KIND. Returns STATUS: -2 at end of
// input, 0 for a blank reply (VALUES unchanged), else the conversion's.
// When TRACE.global is on, the prompt and the reply are echoed on the trace
// unit as one record each.
int RESULT(int& status, std::string_view prompt, int kind, std::int32_t* values, int n);
int RESULT(int& status, std::string_view prompt, int kind, double* values, int n);

// Converts a reply into up to N values. The reply is split at commas, its
// last field ending at its last non-blank character; each non-empty field is
// read with an integer (Iw) or real (Gw.0) format of the field's width
// (blanks ignored, an all-blank field is 0); an empty field leaves its value
// unchanged; fields past N are not read. STATUS: 0, or -1 at the first field
// that cannot be read (the values before it are stored).
void IRSLTS(int& status, std::int32_t* values, int n, std::string_view text);
void RRSLTS(int& status, double* values, int n, std::string_view text);

// Prompts with PROMPT and reads one reply of 80 characters. With NCHOICES > 0
// CHOICE <- the index (from 1) of the first of CHOICES equal to the reply
// (trailing blanks do not count), else -1. With NCHOICES <= 0 the answer is
// yes/no: "yes", "YES", "y", "Y" give 1; "no", "NO", "n", "N" give 2;
// anything else -1 (mixed case such as "Yes" too). End of input gives -2.
void ANSWER(int& choice, std::string_view prompt, const std::string_view* choices, int nchoices);

// Writes PROMPT on the console and reads one line (at most 256 characters)
// into TEXT, cut or blank-padded to its length. OK <- false, ENDCODE <- 1
// and TEXT blank at end of input; else OK <- true, ENDCODE <- 0. A line of
// more than platform::kMaxInputLine characters throws zelk::InputError.
void TREAD(bool& ok, int& endcode, std::span<char> text, std::string_view prompt);

}  // namespace zelk
