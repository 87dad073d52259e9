// The one reset of per-thread records for tests and fuzz targets
// (include/state.hpp). It lives on the driver's floor, which sees every
// module whose records it resets.
#include "diag/trace.hpp"
#include "include/state.hpp"
#include "namelist/namelist.hpp"
#include "time/calendar.hpp"

namespace zelk::test_support {

void reset_records(unsigned which) {
    if (which & kTrace) detail::reset_trace();
    if (which & kCalendar) detail::reset_calendar();
    if (which & kNamelist) detail::reset_reader();
}

}  // namespace zelk::test_support
