// The trace facility: entry/exit protocol, trace settings and trace records.
//
// A traced routine calls BTRACE with its lower-case name first thing and
// FTRACE last thing; each sets a flag that tells the routine whether to write
// its arguments (BTRACE) or its results (FTRACE) as free-format records on
// the trace unit. Simple helpers (vector operations, MAXI, MINI ...) do not
// use the protocol: they test TRACE.global and write their own lines.
//
// Tracing is off unless the program was started with the word -Q; the first
// traced routine then runs the set-up dialogue RDTRAC (diag/dialogue.hpp).
// With tracing off, BTRACE, FTRACE and ITRACE cost a few loads and stores
// (the inline fast paths).
//
// Modes of the trace: -1 off; 0 armed, waiting for a listed routine; 1
// tracing; 2 suppressed, inside calls nested deeper than the level limit.
// The names "qcheck" (always) and "rechek" (with -Q) run the dialogue again
// when they enter. A first name slot "TRACE" makes every routine match; a
// first slot "trace" matches none but keeps TRACE.global on after the
// outermost traced routine returns.
//
// The trace state is per thread. Only the driver's thread ever traces:
// worker threads call trace_quiet_thread() before any library call.
#pragma once

#include <string>
#include <string_view>

#include "diag/dialogue.hpp"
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
    bool identified;  // the dialogue has written its identification line
};
extern constinit thread_local TraceControl t_trace_control;

// The fast paths store only what changes: a store that is read back soon
// after costs far more than the load and compare that avoids it.
inline void set_current(TraceControl& c, std::string_view name) {
    if (c.current.data() != name.data() || c.current.size() != name.size()) c.current = name;
}

void btrace_slow(bool& flag, std::string_view name);
void ftrace_slow(bool& flag, std::string_view name);
void itrace_slow(bool& flag, std::string_view name);

}  // namespace detail

// FLAG <- whether the routine NAME writes its arguments. Called first thing.
inline void BTRACE(bool& flag, std::string_view name) {
    detail::TraceControl& c = detail::t_trace_control;
    if (c.mode == -1 && !c.first_call && !name.starts_with('q') && !(c.q_given && name.starts_with('r'))) [[likely]] {
        detail::set_current(c, name);
        flag = false;
        if (TRACE.global) TRACE.global = false;
        return;
    }
    detail::btrace_slow(flag, name);
}

// FLAG <- whether the routine NAME writes its results. Called last thing;
// before any BTRACE it is a fatal error.
inline void FTRACE(bool& flag, std::string_view name) {
    detail::TraceControl& c = detail::t_trace_control;
    if (c.mode <= 0 && !c.first_call) [[likely]] {
        detail::set_current(c, name);
        flag = false;
        if (TRACE.global) TRACE.global = false;
        return;
    }
    detail::ftrace_slow(flag, name);
}

// FLAG <- whether the iterative routine NAME writes per-iteration detail.
inline void ITRACE(bool& flag, std::string_view name) {
    detail::TraceControl& c = detail::t_trace_control;
    if (c.mode == -1) [[likely]] {
        detail::set_current(c, name);
        flag = false;
        return;
    }
    detail::itrace_slow(flag, name);
}

// Makes the calling thread never trace and never run the dialogue.
void trace_quiet_thread();

namespace detail {
// The trace settings and control state of the calling thread as at the
// start of a run; a trace file stays connected. Reached through
// test_support::reset_records (include/state.hpp).
void reset_trace();
}  // namespace detail

// Writes one record on the trace unit.
void trace_record(std::string_view text);

// Writes one free-format record of the items on the trace unit.
template <class... Items>
void trace_values(const Items&... items) {
    trace_record(fmt::free_record(items...));
}

// Writes a name of up to 7 characters and values, one per line from column
// 8, with the named-value format (A7,(T8,G20.9)).
void trace_named(std::string_view name, const double* values, int n);

}  // namespace zelk
