#include "diag/trace.hpp"

#include <cstring>

#include "diag/errout.hpp"

namespace zelk {

constinit thread_local TraceSettings TRACE{false, 0, "(A7,(T8,G20.9))"};

namespace detail {

constinit thread_local TraceControl TRACE_CONTROL{
    -1, true, false, {{' ', ' ', ' ', ' ', ' ', ' '}, {' ', ' ', ' ', ' ', ' ', ' '},
                      {' ', ' ', ' ', ' ', ' ', ' '}, {' ', ' ', ' ', ' ', ' ', ' '},
                      {' ', ' ', ' ', ' ', ' ', ' '}, {' ', ' ', ' ', ' ', ' ', ' '},
                      {' ', ' ', ' ', ' ', ' ', ' '}, {' ', ' ', ' ', ' ', ' ', ' '},
                      {' ', ' ', ' ', ' ', ' ', ' '}, {' ', ' ', ' ', ' ', ' ', ' '}},
    0, {}, 0, 0};

namespace {

// Routine names compare as 6-character blank-padded texts, case-sensitive.
bool slot_is(const char slot[6], std::string_view name) {
    const std::string padded = fmt::pad(name, 6);
    return std::memcmp(slot, padded.data(), 6) == 0;
}

void announce(const char* what, std::string_view name) {
    trace_record(std::string(what) + fmt::pad(name, 6));
}

}  // namespace

void btrace_slow(bool& flag, std::string_view name) {
    TraceControl& c = TRACE_CONTROL;
    c.current = name;
    const bool qcheck = fmt::pad(name, 6) == "qcheck";
    const bool rechek = fmt::pad(name, 6) == "rechek";
    if (c.first_call) {
        c.first_call = false;
        OPTION(c.q_given, 'Q');
        if (c.q_given || qcheck) {
            RDTRAC(c.names, c.nnames, c.levels);
            c.depth = 0;
        }
    } else if (qcheck || (rechek && c.q_given)) {
        RDTRAC(c.names, c.nnames, c.levels);
        c.depth = 0;
    }
    c.current = name;

    switch (c.mode) {
    case 0: {
        bool match = slot_is(c.names[0], "TRACE");
        for (int i = 0; i < 10 && !match; ++i) match = slot_is(c.names[i], name);
        if (!match) {
            flag = false;
            return;
        }
        announce(" Enter subroutine ", name);
        c.mode = 1;
        c.depth = 1;
        flag = true;
        TRACE.global = c.levels > 1;
        return;
    }
    case 1:
        c.depth += 1;
        if (c.depth > c.levels) {
            c.mode = 2;
            flag = false;
            return;
        }
        announce(" Enter subroutine ", name);
        flag = true;
        if (c.depth == c.levels) TRACE.global = false;
        return;
    case 2:
        c.depth += 1;
        flag = false;
        return;
    default:
        flag = false;
        TRACE.global = false;
        return;
    }
}

void ftrace_slow(bool& flag, std::string_view name) {
    TraceControl& c = TRACE_CONTROL;
    c.current = name;
    if (c.first_call) ERROUT("ftrace called before btrace");
    const int mode = c.mode;
    if (mode == -1 || mode == 0) {
        flag = false;
        TRACE.global = false;
        return;
    }
    if (c.depth == 1) {
        c.mode = 0;
        TRACE.global = slot_is(c.names[0], "trace");
        flag = true;
    } else if (mode == 1) {
        TRACE.global = true;
        flag = true;
    } else if (c.depth == c.levels) {
        c.mode = 1;
        TRACE.global = true;
        flag = true;
    } else {
        flag = false;
    }
    c.depth -= 1;
    if (flag) announce(" Exit subroutine ", name);
}

}  // namespace detail

void ITRACE(bool& flag, std::string_view name) {
    detail::TraceControl& c = detail::TRACE_CONTROL;
    c.current = name;
    flag = false;
    if (c.mode == 1) {
        flag = c.levels > c.depth;
    } else if (c.mode == 0) {
        for (int i = 0; i < c.nnames && i < 10 && !flag; ++i) flag = detail::slot_is(c.names[i], name);
    }
    if (flag) detail::announce(" Trace subroutine ", name);
}

void trace_quiet_thread() {
    detail::TRACE_CONTROL.first_call = false;
    detail::TRACE_CONTROL.q_given = false;
    detail::TRACE_CONTROL.mode = -1;
    TRACE.global = false;
}

void trace_reset() {
    detail::TraceControl& c = detail::TRACE_CONTROL;
    c.mode = -1;
    c.first_call = true;
    c.q_given = false;
    std::memset(c.names, ' ', sizeof c.names);
    c.nnames = 0;
    c.current = {};
    c.levels = 0;
    c.depth = 0;
    TRACE.global = false;
    TRACE.unit = 0;
}

void trace_record(std::string_view text) { platform::write_record(TRACE.unit, text); }

void trace_named(std::string_view name, const double* values, int n) {
    for (int i = 0; i < n; ++i) {
        std::string line = i == 0 ? fmt::A(name, 7) : fmt::X(7);
        line += fmt::G(values[i], 20, 9);
        trace_record(line);
    }
    if (n <= 0) trace_record(fmt::A(name, 7));
}

}  // namespace zelk
