// A gravity-assist problem written in a small text file, one `key = value`
// per line (docs/mga.md): the sequence, the leg kinds, the bounds, the
// departure, the arrival, the constraints and the objective.
#pragma once

#include <string>
#include <string_view>

#include "mga/problem.hpp"

namespace zelk::mga {

// Parses the text of a problem file; `file` names it in the messages.
// Throws zelk::InputError "FILE:LINE: KEY = VALUE: what is wrong" (one
// line) for an unknown key, a bad value or a problem that check_problem
// refuses.
Problem parse_problem(std::string_view text, const std::string& file);

// Reads and parses the file at `path`.
Problem read_problem_file(const std::string& path);

}  // namespace zelk::mga
