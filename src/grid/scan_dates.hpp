// The dates of a scan, prepared before any cell: the planet states and the
// table's date texts of every date, once per date, shared by every cell and
// layer of that date.
#pragma once

#include <cstdint>

#include "grid/grid_cell.hpp"
#include "grid/porkchop.hpp"
#include "grid/porkchop_csv.hpp"

namespace zelk {

// The scan engine's items [0, n + m): the launch dates, then the arrival
// dates. A null array is not filled (no states on the exact path, no texts
// without a table).
struct ScanDates {
    const DateAxis* launch = nullptr;
    const DateAxis* arrival = nullptr;
    int planet[2] = {0, 0};  // departure, destination
    DateState* launch_states = nullptr;
    DateState* arrival_states = nullptr;
    DateText* launch_texts = nullptr;
    DateText* arrival_texts = nullptr;

    std::int64_t items() const { return static_cast<std::int64_t>(launch->count) + arrival->count; }
    // Prepares items [first, last), on the calling thread (which must not trace).
    void prepare(std::int64_t first, std::int64_t last) const;
};

}  // namespace zelk
