// The constants file "j2000data": optional replacement values for the body
// tables, the ephemeris elements, the rotation model and the fixed frames.
//
// When a file named "j2000data" exists in the working directory, it is read
// once per process as the namelist "plconn" (see namelist/namelist.hpp for
// the syntax) into the tables of bodies/tables.hpp, before the first constant
// is used. Assignments change only the elements they name; everything else
// keeps its built-in value. Every input line is echoed on the console after
// the line " RDNAM read of NAMELIST plconn"; the first error in the file is
// listed (message, line, column marker) and ends the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bodies/tables.hpp"

namespace zelk {

// Applies the constants file to the tables, once per process (calls PLCNRD).
//
// The first call (from any thread) does the work; every other call, on any
// thread, waits for it to finish and then returns at once. The work is
// marked as done before it starts, so a missing or faulty file is not looked
// at again: a fatal error while reading reaches the first caller only.
// Notes:
//   1) Without the file the built-in values stand and nothing is written.
//   2) The reading must not call PLCON, PSCONS or PSNAME itself.
//   3) A file with an error changes nothing: the tables are replaced only
//      when the whole file has been read.
void PLCON();

// Reads "j2000data" from the working directory into the tables, once per
// process; every later call returns at once (the same as PLCON).
// Notes:
//   1) When the iteration trace of "plcnrd" is on, the namelist tables are
//      dumped on the trace unit before the reading.
//   2) j2off, when the file assigns it, sets the J2 switch (switch_j2).
//   3) Fatal: " Rdnam: cannot open alternate read file" (a "j2000data" that
//      exists but cannot be read), and any error in the contents, with its
//      listing on the console (messages of namelist/namelist.hpp).
void PLCNRD();

// True once PLCON has finished applying the file (or found none).
bool constants_file_applied();

// The name of the constants file, looked for in the working directory.
std::string_view constants_file_name();

// Applies the constants file at `path` instead of the working directory's
// "j2000data", for a program that names its own file (the Python module's
// load_constants). It takes PLCON's place: the same reading, once per
// process, before any constant is used.
// Returns false, reading nothing, when the tables have already been applied
// (by PLCON, from "j2000data" or without a file, or by an earlier call).
// Throws zelk::InputError when no file of that name exists, and the fatal
// errors of PLCNRD for its contents; either way nothing is applied, and a
// later call (or PLCON) may still apply a file.
bool apply_constants_file(const std::string& path);

namespace detail {

// Work areas of the "plconn" namelist: the primary table in four-byte words
// and the character area in bytes. The registered variables fill the table
// exactly (46 entries of 3 words and 56 dimension words after the 6-word
// header); the names take 273 of the 300 bytes.
inline constexpr int PLCONN_WORDS = 200;
inline constexpr int PLCONN_BYTES = 300;

// The reading options: echo every line (units 1), list errors (tens 1),
// stop the run at the first error (hundreds 2), announce the reading with a
// blank carriage control (thousands 1).
inline constexpr int PLCONN_OPTIONS = 1211;

// Opens the namelist "plconn" over TABLE (PLCONN_WORDS words) and AREA
// (PLCONN_BYTES bytes) and registers every variable of the constants file
// over the storage of T, in the file's order, with its dimensions; j2off is
// registered over J2OFF, a 4-byte logical (1 true, 0 false).
void plconn_register(std::int32_t* table, char* area, BodyTables& t, std::int32_t* j2off);

// What one reading of a constants file did.
struct ConstantsRead {
    bool found = false;       // the file exists and has been read
    bool j2off_set = false;   // the file assigned j2off
    bool j2off = false;       // the J2 switch after the reading
    std::int32_t status = 0;  // the reader's completion code (0 ";", 2 end of input)
};

// Reads the constants file FILE, when it exists, into T (which holds the
// values that unassigned elements keep). J2OFF is the switch as it stands;
// the result says whether the file assigned it and its value afterwards.
// The J2 switch itself is not touched. Fatal conditions as for PLCNRD; T
// may then hold part of the file.
ConstantsRead read_constants_file(BodyTables& t, std::string_view file, bool j2off);

}  // namespace detail

}  // namespace zelk
