/*
 * Fills the per-date states and texts for one range of the scan's items, splitting it where launch
 * dates end and arrival dates begin.
 */
#include "grid/scan_dates.hpp"

#include <algorithm>

namespace zelk {

void ScanDates::prepare(std::int64_t first, std::int64_t last) const {
    const std::int64_t n = launch->count;
    for (std::int64_t k = first; k < last;) {
        const bool at_launch = k < n;
        const std::int64_t e = at_launch ? std::min(last, n) : last;
        // Turns item numbers into indices on the chosen axis: with n = 100, item 130 is arrival
        // date 30.
        const std::int32_t p = static_cast<std::int32_t>(at_launch ? k : k - n);
        const std::int32_t q = static_cast<std::int32_t>(at_launch ? e : e - n);
        const DateAxis& axis = at_launch ? *launch : *arrival;
        if (DateState* states = at_launch ? launch_states : arrival_states)
            date_states(states + p, axis, planet[at_launch ? 0 : 1], p, q);
        if (DateText* texts = at_launch ? launch_texts : arrival_texts) date_texts(texts + p, axis, p, q);
        k = e;
    }
}

}  // namespace zelk
