// The trace facility: entry/exit protocol, trace settings and trace records.
//
// A traced routine calls BTRACE with its lower-case name first thing and
// FTRACE last thing; each sets a flag that tells the routine whether to write
// its arguments (BTRACE) or its results (FTRACE) as free-format records on
// the trace unit. Simple helpers (vector operations, MAXI, MINI ...) do not
// use the protocol: they test TRACE.global and write their own lines.
//
// Tracing is off unless the program was started with the word -Q; the first
// traced routine then runs the set-up dialogue RDTRAC. With tracing off,
// BTRACE and FTRACE cost a few loads and stores (the inline fast paths).
//
// The trace state is per thread. Only the driver's thread ever traces:
// worker threads call trace_quiet_thread() before any library call.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.hpp"
#include "platform/format.hpp"

namespace zelk {

// Trace settings, read by every routine that traces.
struct TraceSettings {
    bool global;      // helpers write their own trace lines when true
    int unit;         // unit of all trace output and of fatal messages
    char format[19];  // named-value format "(A7,(T8,G20.9))"
};
extern constinit thread_local TraceSettings TRACE;

namespace detail {

// Trace control state, private to the trace facility.
struct TraceControl {
    int mode;         // -1 off, 0 armed, 1 tracing, 2 suppressed (too deep)
    bool first_call;  // no BTRACE call has happened yet
    bool q_given;     // -Q was on the command line
    char names[10][6];
    int nnames;
    std::string_view current;
    int levels;
    int depth;
};
extern constinit thread_local TraceControl TRACE_CONTROL;

void btrace_slow(bool& flag, std::string_view name);
void ftrace_slow(bool& flag, std::string_view name);

}  // namespace detail

inline void BTRACE(bool& flag, std::string_view name) {
    using detail::TRACE_CONTROL;
    if (TRACE_CONTROL.mode == -1 && !TRACE_CONTROL.first_call && name.front() != 'q' &&
        !(TRACE_CONTROL.q_given && name.front() == 'r')) [[likely]] {
        TRACE_CONTROL.current = name;
        flag = false;
        TRACE.global = false;
        return;
    }
    detail::btrace_slow(flag, name);
}

inline void FTRACE(bool& flag, std::string_view name) {
    using detail::TRACE_CONTROL;
    if (TRACE_CONTROL.mode <= 0 && !TRACE_CONTROL.first_call) [[likely]] {
        TRACE_CONTROL.current = name;
        flag = false;
        TRACE.global = false;
        return;
    }
    detail::ftrace_slow(flag, name);
}

void ITRACE(bool& flag, std::string_view name);

// Makes the calling thread never trace and never run the dialogue.
void trace_quiet_thread();

// Resets the trace state of the calling thread to its start-of-run values
// (for tests that run several scenarios in one process).
void trace_reset();

// The set-up dialogue: fills the names (6 characters each), their count and
// the level limit, and sets the mode, the global flag and the trace unit.
void RDTRAC(char names[10][6], int& nnames, int& levels);

// Connects a unit for output: 0, 5 and 6 are the console, any other n the
// file unitNNNN.tmp. Returns false when the unit cannot be connected.
bool OPNUNT(int unit);

// FOUND <- true when a command-line word is exactly "-" followed by LETTER.
void OPTION(bool& found, char letter);

// Writes one record on the trace unit.
void trace_record(std::string_view text);

// Writes one free-format record of the items on the trace unit.
template <class... Items> void trace_values(const Items&... items) {
    trace_record(fmt::free_record(items...));
}

// Writes a name of up to 7 characters and values, one per line from column
// 8, with the named-value format (A7,(T8,G20.9)).
void trace_named(std::string_view name, const double* values, int n);

}  // namespace zelk
