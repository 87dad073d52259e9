// Namelist reader: variable tables, 80-column character input and the parser
// that assigns values from a text file to registered variables.
//
// A program registers some of its variables under names in a namelist table
// (NLOPEN, NLVAR, NLDIM) and reads one namelist with RDNAM:
//
//   plgm(3) = 398600.4415, ring = 5*1.0,
//   plname(3) = 'Earth', j2off = .true. ;
//
// Assignments are name = values, values separated by commas (blanks also do),
// "n*" repeats a value, a comma with no value leaves its element as it is
// ("n*" with no value leaves n of them), ";" or the end of input ends the
// reading. A name directly followed by "=" or "(" starts the next assignment,
// so no comma is needed between assignments. "$" and "@" start a comment that
// runs to the end of the line. A line that begins with "<" names a file read
// in its place (the alternate input).
//
// Table layout. The caller owns two work areas: a primary table of NA
// four-byte words and a secondary character area of NB bytes. Byte offsets in
// the primary table (numbers little-endian):
//
//   0-3   NLT ID     "*NLT"
//   4-7   locb(NLT2) handle of the table's record in this thread's registry
//                    (the record holds the addresses of the secondary area and
//                    of every variable's storage: 64-bit addresses do not fit)
//   8-9   NA         words in the primary table (at most 65535 are used)
//   10-11 NB         bytes in the secondary area (at most 65535 are used)
//   12    NLNL       length of the namelist name, 1 to 255
//   13    ORD        1
//   14-15 ENTS       number of registered variables
//   16-17 FGSUB      first free word of the entry area (words count from 1)
//   18-19 LGSUB      last free word of the entry area: dimension pairs are
//                    taken from the top of the table downward
//   20-23 L2SUB      bytes used in the secondary area (NLNL + 6 when opened)
//   24-   entries, three words each, in registration order:
//         +0-1 NAMSUB byte offset of the name in the secondary area
//         +2   NAMLEN, +3 SUBS (number of dimensions, 0 to 7), +4 TYPE letter,
//         +5   set mark, +6-7 SIZE (element size, bytes), +8-9 DIMSUB (word of
//              the first dimension; the k-th is at DIMSUB - k + 1),
//         +10-11 locb(VAR): index of the storage address in the record
//   dimension words: LBOUND (+0-1) and HBOUND (+2-3), signed 16-bit.
//
// The secondary area holds "*NLT:" name ":" and then each variable's name in
// capitals followed by ":".
//
// Element types and sizes: "R" real, 8 bytes (double) or 4 (float, values
// rounded to single precision); "I" 32-bit integer (values truncated toward
// zero); "L" 4-byte logical (1 true, 0 false); "C" text of SIZE characters
// (blank-padded). Arrays are stored first subscript fastest.
//
// State. The registry and the reader state (input unit, line counter, the
// current line, the pushed-back character, the token, the error flags and
// the alternate input file) belong to this module and are per thread
// (constinit thread_local): a table is read on the thread that opened it.
// Nothing here is re-entrant.
//
// Fatal conditions end the run through ERROUT with the messages listed at
// each routine.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelk {

// ---------------------------------------------------------------------------
// Namelist tables

// Initialises an empty namelist NAME over the two work areas.
// Given:   table  NA four-byte words; area  NB bytes; name  1 to 255 chars
// Notes:   1) The complaints "Namelist name length = n, not in ( 1, 255 ).",
//             "NB bytes for namelist character buffer insufficient:" and
//             "NA 4-byte words for main namelist table insufficient" end the
//             run (through ERROUT); nothing is written then.
//          2) The secondary area needs NLNL + 6 bytes for its header; NA must
//             be at least 6. Sizes above 65535 are used up to 65535.
//          3) Opening a table again at the same address starts it afresh.
void NLOPEN(std::int32_t* table, int na, char* area, int nb, std::string_view name);

// Registers a variable (no dimensions yet: a scalar until NLDIM is called).
// Given:   name     1 to 255 characters, stored in capitals
//          type     R, I, L or C (any case); another letter is accepted here
//                   and refused when a value is read for it
//          size     element size in bytes: R 8 or 4, I 4, L 4, C its length
//                   (1 to 65535)
//          storage  the variable's first element; must stay valid while the
//                   table is read
// Notes:   " Nlvar: bad length for name", " Nlvar: bad element size for
//          variable", " Nlvar: no storage for variable", " Nlvar: namelist
//          table overflowed" (no room for the entry in the primary table),
//          " Nlvar: subscript table overflowed" (no room for the name in the
//          secondary area), " RDNAM: bad NAMELIST table".
void NLVAR(std::int32_t* table, std::string_view name, char type, int size, void* storage);

// Adds the next dimension (lower:upper) to the variable registered last.
// Notes:   bounds must fit in 16 bits with lower <= upper, and the variable
//          at most 2147483647 elements: " Nldim: bad dimension bounds",
//          " Nldim: variable too large"; also " Nldim: no variable to
//          dimension", " Nldim: too many dimensions for variable" (more than
//          7), " Nldim: out of space for dimensions".
void NLDIM(std::int32_t* table, int lower, int upper);

// Releases the table's registry record (the table is no longer one).
void NLCLOS(std::int32_t* table);

// Prints both tables on UNIT; the first line starts with the carriage-control
// text CC. " Nldump: unable to find namelist tables." when TABLE is not an
// open namelist table.
void NLDUMP(const std::int32_t* table, int unit, std::string_view cc);

// True when the table begins with "*NLT".
bool NLTSOK(const std::int32_t* table);

// The namelist name (a view into the secondary area), empty when TABLE is not
// an open namelist table.
std::string_view NLNAME(const std::int32_t* table);

// Entry number (from 1) of the variable NAME, compared in capitals; 0 when
// there is none or TABLE is not an open namelist table.
int NLFIND(const std::int32_t* table, std::string_view name);

// The fields of one entry.
struct NlEntry {
    int number;             // entry number, from 1
    std::string_view name;  // in capitals (a view into the secondary area)
    int namsub;             // byte offset of the name in the secondary area
    char type;              // type letter, upper case
    int size;               // element size, bytes
    int ndims;              // SUBS, 0 for a scalar
    int dimsub;             // word of the first dimension pair, 0 when none
    int lbound[7];
    int hbound[7];
    std::int64_t count;  // number of elements
    void* storage;       // first element
    bool set;            // assigned by the last reading
};

// Extracts entry NUMBER. Returns false (ENTRY untouched) when there is no
// such entry or TABLE is not an open namelist table.
bool NLXTRC(NlEntry& entry, const std::int32_t* table, int number);

// The "set" marks: clear all, set one, test one. A bad table or entry number
// is ignored (RDTST gives false).
void RDCLR(std::int32_t* table);
void RDSET(std::int32_t* table, int number);
bool RDTST(const std::int32_t* table, int number);

// ---------------------------------------------------------------------------
// Character input

// Code RDCHAR returns at the end of input (outside the byte range, so every
// byte of a file is an ordinary character).
inline constexpr int RDEND = 256;
// Code RDCHAR returns for the end of a line (column 81).
inline constexpr int RDEOL = 10;

// Starts reading from UNIT: 5 is standard input; a negative unit means no
// main input (reading ends with the alternate file). A different unit from
// the last resets the line counter. The next character read starts a line.
void BGNRD(int unit);

// The next character code: columns 1 to 80 of the current line (0 to 255),
// RDEOL as column 81, then the next line; RDEND at the end of input (and on
// every later call until BGNRD).
int RDCHAR();

// Pushes back the last character read (once). At column 0:
// " PBCHAR: too many characters pushed back". Does nothing at the end of input.
void PBCHAR();

// Reads the next line into the 80-column line, blank-padded, and counts it.
// Returns false at the end of input.
// Notes:   1) Lines come from the alternate file while one is open; at its end
//             it is closed and reading goes on from the unit (unit >= 0) or
//             the input ends.
//          2) Line terminators (LF or CR LF) and trailing blanks are dropped;
//             a line still longer than 80 characters ends the run with
//             " Rdnam: input line too long" (from the unit as well as from the
//             alternate file: a cut line could silently change a value).
//          3) A line whose first character is "<" opens the file named in
//             columns 2-80 (leading and trailing blanks dropped) as the
//             alternate input and is then read as a blank line:
//             " Rdnam: cannot nest alternate read files" when it comes from
//             the alternate file, the messages of RDOPEN when the file
//             cannot be opened.
//          4) With echo on, the line is written on unit 6 after one blank,
//             without trailing blanks.
bool RDCRD();

// The largest alternate read file (the constants file is one): 4 MiB.
inline constexpr std::int64_t kMaxAlternateFileBytes = 4 << 20;

// Opens a file as the alternate input (used before RDNAM on unit -1).
// Notes:   1) " Rdnam: cannot nest alternate read files" when one is open.
//          2) " Rdnam: cannot open alternate read file" for an empty name;
//             followed by the name, ": " and the reason when it cannot be
//             opened (missing, unreadable, a dangling or looping symbolic
//             link) or is not a regular file (a directory, a FIFO, a device:
//             it is opened without blocking and never read).
//          3) " Rdnam: alternate read file NAME is larger than the limit of
//             4194304 bytes" when it is, or grows so while it is read.
//          4) A line of more than platform::kMaxInputLine characters, blanks
//             included, is " Rdnam: input line too long".
void RDOPEN(std::string_view file);

// True when something of that name exists (a file, a directory, or a
// symbolic link even when it leads nowhere, so that reading it reports the
// fault); trailing blanks of the name are ignored.
bool FILXST(std::string_view name);

namespace detail {
// Closes the alternate input of the calling thread and puts the reader back
// in its start-of-run state. Reached through test_support::reset_records
// (include/state.hpp), and by apply_constants_file after a failed reading.
void reset_reader();
}  // namespace detail

// ---------------------------------------------------------------------------
// Parser

// Token type codes of RDFLD.
inline constexpr int RDNAME = 0;    // name, in capitals
inline constexpr int RDINT = 1;     // integer number
inline constexpr int RDREAL = 2;    // real number (exponent letter kept as D)
inline constexpr int RDDOT = 3;     // dotted word, dots included, in capitals
inline constexpr int RDQUOT = 4;    // quoted text, quotes removed
inline constexpr int RDSLSH = 5;    // "/"
inline constexpr int RDCOUNT = 6;   // repeat count (the digits before "*")
inline constexpr int RDDELIM = -1;  // ( ) , ; = or the end of input (empty text)
inline constexpr int RDBAD = -2;    // error: the text is the message

// Reads the next token. TOKEN views the reader's token buffer (valid until
// the next call). Messages (RDBAD): " Illegal character", " Misplaced
// character", T " is a bad repeat count" (signed, real, zero or above
// 2147483647), " Too much data in quotes".
// Notes:   1) A quoted text closed by the end of its line runs to the last
//             non-blank character of the line.
//          2) "-.5" and "+.5" are numbers; a number directly followed by a
//             letter or a "." is a misplaced character.
int RDFLD(std::string_view& token);

// Reports an input error of the current assignment: with listing on and
// nothing listed yet for this assignment, writes MESSAGE (MESAGE, unit 6),
// " line " n ":" and the 80-column line, then " columns:" and a "?" under
// each column from the token's start to the current column. The line number
// takes two columns (more when needed; the marker line then shifts with it).
void RDERR(std::string_view message);

// Reads one namelist from UNIT (or the alternate input) into the variables
// of TABLE.
// Given:   unit     5 standard input; negative: none (the reading ends at the
//                   end of the alternate file)
//          options  decimal digits: units 1 echo each line; tens 1 list
//                   errors; hundreds 0 go on with the next assignment after
//                   an error, 1 list errors and after an error skip to ";"
//                   and return, other: stop the run (ERROUT with the error's
//                   message, after the listing when listing is on);
//                   thousands not 0: first write " RDNAM read of NAMELIST "
//                   and the name ("1RDNAM ..." when the digit is not 1).
//                   The digits of a negative value are those of its magnitude.
// Returned: status  0 ended at ";", 2 at the end of input; plus 1 when an
//                   error occurred
// Notes:   1) " RDNAM: bad NAMELIST table"; " Rdnam: input unit not
//             supported" for a unit other than 5 or a negative one.
//          2) Every variable that receives a value gets its set mark (the
//             marks are cleared first).
//          3) Nothing is ever written outside a variable's elements: a bad
//             subscript, too many values, a repeat count running past the end
//             or an overlong text is an error and stores nothing of that value.
//             A number that does not fit the element ("R" overflowing to
//             infinity, "I" outside 32 bits) gives T " is out of range for " V.
//          4) Error messages (T the token, V the variable): " Illegal
//             character", " Misplaced character", T " is a bad repeat count",
//             T " is misplaced or illegal", T " is an illegal name",
//             "= is misplaced or illegal", " Premature end",
//             V "  is not in NAMELIST " name, "( is not dimensioned",
//             " bad subscript value", T " is outside the dimension limits of "
//             V, "Too name subscripts for " V, "Missing subscripts for " V,
//             " Too much data in quotes", V " is not a character variable",
//             T " is not a character constant", V " is not a logical
//             variable", T " is not a logical constant", V " is not a numeric
//             variable", "Input string too long for " V, T " is not valid data
//             input", " Too much data for " V, V " has illegal data type".
void RDNAM(int unit, std::int32_t* table, int options, std::int32_t& status);

}  // namespace zelk
