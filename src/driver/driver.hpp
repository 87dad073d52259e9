// The main program: from the prompt for the data file to the last page.
#pragma once

#include <string>

#include "driver/inputs.hpp"

namespace zelk {

// The whole interactive run: prompt page, input file, first guess, search
// or single evaluation, and the report pages with their pauses. Bad input
// throws zelk::InputError; a fatal library condition throws zelk::Fatal.
void run_zelk();

// Rejects input that no page can be built from (an IOPT outside 1 to 4),
// before any computation.
void check_inputs(const Inputs& in, const std::string& source);

}  // namespace zelk
