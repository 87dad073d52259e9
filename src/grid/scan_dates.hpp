// The dates of a scan, prepared before any cell: the planet states and the
// table's date texts of every date, once per date, shared by every cell and
// layer of that date.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/grid_cell.hpp"
#include "grid/porkchop.hpp"
#include "grid/porkchop_csv.hpp"

namespace zelk {

// The scan engine's items [0, n + m): the launch dates, then the arrival
// dates. A null array is not filled (no states on the exact path, no texts
// without a table).
struct ScanDates {
    // Empty arrays are not filled.
    ScanDates(const DateAxis& launch_axis, const DateAxis& arrival_axis, const std::int32_t IP[2],
              std::vector<DateState>& launch_state_array, std::vector<DateState>& arrival_state_array,
              std::vector<DateText>& launch_text_array, std::vector<DateText>& arrival_text_array)
        : launch(&launch_axis),
          arrival(&arrival_axis),
          planet{IP[0], IP[1]},
          launch_states(or_null(launch_state_array)),
          arrival_states(or_null(arrival_state_array)),
          launch_texts(or_null(launch_text_array)),
          arrival_texts(or_null(arrival_text_array)) {}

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

private:
    template <class T>
    static T* or_null(std::vector<T>& v) {
        return v.empty() ? nullptr : v.data();
    }
};

}  // namespace zelk
