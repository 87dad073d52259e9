// Whether a library that makes hidden temporary files of its own (PLplot
// lists its output drivers in one when it starts) will find room for them.
// Such a library takes $TMPDIR when a file can be made there, else /tmp,
// and fails in its own words when the file cannot be written; asking first
// turns that into a message that names the directory.
#pragma once

#include <cstddef>
#include <string>

namespace zelk::platform {

// Empty when an unnamed temporary file of BYTES bytes can be written where
// such a library would make it; else one line naming the directory and the
// system's reason ("cannot write a temporary file in TMPDIR '/t': No space
// left on device"). Nothing is left behind either way.
std::string temporary_space_problem(std::size_t bytes);

}  // namespace zelk::platform
