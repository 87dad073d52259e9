// The constants file "j2000data": optional replacement values for the body
// tables, the ephemeris elements, the rotation model and the fixed frames.
#pragma once

namespace zelk {

// Applies the constants file to the tables, once per process.
//
// The first call (from any thread) does the work; every other call, on any
// thread, waits for it to finish and then returns at once. The work is
// marked as done before it starts, so a missing or faulty file is not looked
// at again: a fatal error while reading reaches the first caller only.
// Notes:
//   1) Without the file the built-in values stand and nothing is written.
//   2) The reading must not call PLCON, PSCONS or PSNAME itself.
void PLCON();

// True once PLCON has finished applying the file (or found none).
bool constants_file_applied();

}  // namespace zelk
