// Storage of the shared records of the current run.
#include "include/cenbod.hpp"
#include "include/orbit.hpp"

namespace zelk {

constinit thread_local Orbit CURORB{};
constinit thread_local Cenbod CENBOD{
    0.0, 0.0, 0.0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    0.0, 0.0, 0.0, 0.0,       -1,        0,         {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}};

}  // namespace zelk
