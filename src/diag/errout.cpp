#include "diag/errout.hpp"

#include "diag/trace.hpp"
#include "platform/console.hpp"
#include "platform/text.hpp"

namespace zelk {
namespace {
constinit thread_local bool t_quiet = false;
}

void ERROUT(std::string_view message) {
    // A message may quote what a file held: its NULs, control bytes and
    // bytes that are no UTF-8 are shown as "\xNN" (text.hpp).
    const std::string shown = printable(message, true);
    if (!t_quiet) {
        platform::write_record(TRACE.unit, shown);
        platform::flush(TRACE.unit);
    }
    throw Fatal(shown);
}

void MESAGE(std::string_view message) {
    OPNUNT(6);
    platform::write_record(6, message);
}

// Keeping the previous flag lets guards nest.
QuietErrors::QuietErrors() : saved_(t_quiet) { t_quiet = true; }
QuietErrors::~QuietErrors() { t_quiet = saved_; }

}  // namespace zelk
