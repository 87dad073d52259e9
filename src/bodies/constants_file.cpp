#include "bodies/constants_file.hpp"

#include <atomic>
#include <exception>
#include <mutex>

#include "bodies/tables.hpp"

namespace zelk {

namespace {

constinit std::atomic<bool> APPLIED{false};
std::once_flag ONCE;

// Reads "j2000data" into the tables when the file exists. Not built yet:
// no file is looked for and the built-in values stand.
//
// When the reader is added: register the tables through
// detail::tables_for_loader(); the J2 switch is an atomic, so read `j2off`
// into a local 4-byte logical initialised with j2_switched_off() and store
// it back with switch_j2() after the read.
void PLCNRD() {}

}  // namespace

void PLCON() {
    if (APPLIED.load(std::memory_order_acquire)) [[likely]]
        return;
    // The exception is carried out of call_once by hand so that the once flag
    // counts as done even when the reading fails.
    std::exception_ptr failure;
    std::call_once(ONCE, [&failure] {
        try {
            PLCNRD();
        } catch (...) {
            failure = std::current_exception();
        }
        APPLIED.store(true, std::memory_order_release);
    });
    if (failure) std::rethrow_exception(failure);
}

bool constants_file_applied() { return APPLIED.load(std::memory_order_acquire); }

}  // namespace zelk
