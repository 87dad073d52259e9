// What python/mga.cpp shares with the flyby atlas (python/mga_atlas.cpp):
// a problem's keywords as the command's words, and its ephemeris record.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "mga/problem.hpp"

namespace zelk::python {

// The keyword arguments of a problem (those of zelk.mga) as the words of
// `zelk mga`; throws InputError for an unknown keyword or a bad value.
std::vector<std::string> mga_problem_words(const pybind11::kwargs& kw);

// The "ephemeris" record of the command's documents for the problem.
std::string mga_ephemeris_record(const mga::Problem& problem);

void bind_mga(pybind11::module_& m);
void bind_mga_atlas(pybind11::module_& m);

}  // namespace zelk::python
