/*
 * Reports a fatal condition by writing a record, unless the thread is silenced, and then throwing
 * Fatal; plain messages go to unit 6.
 */
#include "diag/errout.hpp"

#include "diag/trace.hpp"
#include "platform/console.hpp"

namespace zelk {
namespace {
constinit thread_local bool t_quiet = false;
}

void ERROUT(std::string_view message) {
    if (!t_quiet) {
        platform::write_record(TRACE.unit, message);
        platform::flush(TRACE.unit);
    }
    throw Fatal(std::string(message));
}

void MESAGE(std::string_view message) {
    OPNUNT(6);
    platform::write_record(6, message);
}

// Keeping the previous flag lets guards nest.
QuietErrors::QuietErrors() : saved_(t_quiet) { t_quiet = true; }
QuietErrors::~QuietErrors() { t_quiet = saved_; }

}  // namespace zelk
