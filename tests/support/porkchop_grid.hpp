// A one-layer porkchop grid for the grid engine's tests, before its scan.
#pragma once

#include <cstdint>

#include "grid/porkchop.hpp"

namespace zelk::test {

inline PorkchopGrid grid_between(DateAxis launch, DateAxis arrival, std::int32_t nrev, const std::int32_t IP[2]) {
    PorkchopGrid g;
    g.launch = launch;
    g.arrival = arrival;
    g.IP[0] = IP[0];
    g.IP[1] = IP[1];
    g.nrev = nrev;
    return g;
}

}  // namespace zelk::test
