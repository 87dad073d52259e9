// Where an output's bytes go, in order: a file, standard output, a string.
// The producer calls the sink with each piece as it is ready, in order and
// one call at a time, though not always from the same thread; the sink
// returns false when the bytes could not be written (the producer then
// writes no more and reports the failure), and may also throw.
#pragma once

#include <functional>
#include <string_view>

namespace zelk {

using ByteSink = std::function<bool(std::string_view bytes)>;

}  // namespace zelk
