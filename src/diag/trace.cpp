/*
 * Decides, per thread, which routines trace as their calls nest, and writes the trace records. The
 * entry, exit and iteration functions share one control block. While a trace is running, entry
 * steps its depth up and exit steps it down, so the two calls must pair in a traced routine. Entry
 * also looks for -Q on its first call and runs the dialogue when asked; an exit before that is
 * fatal.
 */
#include "diag/trace.hpp"

#include "diag/errout.hpp"

namespace zelk {

constinit thread_local TraceSettings TRACE{false, 0, "(A7,(T8,G20.9))"};

namespace detail {
namespace {

// As a constexpr function this can feed the constinit variable below. first_call starts true so
// that the first BTRACE leaves its fast path although mode is -1.
constexpr TraceControl initial_control() {
    TraceControl c{};
    c.mode = -1;
    c.first_call = true;
    c.q_given = false;
    for (auto& slot : c.names)
        for (char& ch : slot) ch = ' ';
    c.nnames = 0;
    c.levels = 0;
    c.depth = 0;
    c.identified = false;
    return c;
}

}  // namespace

constinit thread_local TraceControl t_trace_control = initial_control();

namespace {

// Routine names compare as 6-character blank-padded texts, case-sensitive:
// a longer name is cut to its first 6 characters.
bool same_name(const char slot[6], std::string_view name) {
    for (std::size_t i = 0; i < 6; ++i) {
        const char ch = i < name.size() ? name[i] : ' ';
        if (slot[i] != ch) return false;
    }
    return true;
}

bool same_name(std::string_view a, std::string_view b) {
    char slot[6];
    for (std::size_t i = 0; i < 6; ++i) slot[i] = i < b.size() ? b[i] : ' ';
    return same_name(slot, a);
}

void announce(const char* what, std::string_view name) { trace_record(std::string(what) + fmt::pad(name, 6)); }

void set_up(TraceControl& c) {
    RDTRAC(c.names, c.nnames, c.levels);
    c.depth = 0;
}

}  // namespace

void btrace_slow(bool& flag, std::string_view name) {
    TraceControl& c = t_trace_control;
    // This stores a view, not a copy, so the characters of name must outlive the call, as those of
    // a string literal do.
    c.current = name;
    if (c.first_call) {
        c.first_call = false;
        OPTION(c.q_given, 'Q');
        if (c.q_given || same_name(name, "qcheck")) set_up(c);
    } else if (same_name(name, "qcheck") || (c.q_given && same_name(name, "rechek"))) {
        set_up(c);
    }

    switch (c.mode) {
        case 0: {
            bool match = false;
            // All ten slots are compared, whatever nnames says; the unread ones are blank and
            // cannot match a non-blank name.
            for (int i = 0; i < 10 && !match; ++i) match = same_name(c.names[i], name);
            if (!match) match = same_name(c.names[0], "TRACE");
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
            // With levels 2, the listed routine enters at depth 1 and its callee at 2; a call from
            // there makes depth 3, which switches to mode 2.
            if (c.depth > c.levels) {
                c.mode = 2;
                flag = false;
                return;
            }
            announce(" Enter subroutine ", name);
            flag = true;
            // At the last permitted level the routine still writes its own arguments, but helpers
            // that test TRACE.global stay silent.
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
    TraceControl& c = t_trace_control;
    c.current = name;
    if (c.first_call) ERROUT("ftrace called before btrace");
    if (c.mode == -1 || c.mode == 0) {
        flag = false;
        TRACE.global = false;
        return;
    }
    // Tested before the modes: with levels 1 a nested call leaves mode 2 behind, and this exit
    // must still re-arm the trace.
    if (c.depth == 1) {
        // The outermost traced routine returns.
        c.mode = 0;
        TRACE.global = same_name(c.names[0], "trace");
        flag = true;
    } else if (c.mode == 1) {
        TRACE.global = true;
        flag = true;
    } else if (c.depth == c.levels) {
        // Back at the level limit: the suppressed calls below have returned.
        c.mode = 1;
        TRACE.global = true;
        flag = true;
    } else {
        flag = false;
    }
    // The tests above need the depth of the routine now leaving, so the step down comes after
    // them.
    c.depth -= 1;
    if (flag) announce(" Exit subroutine ", name);
}

void itrace_slow(bool& flag, std::string_view name) {
    TraceControl& c = t_trace_control;
    c.current = name;
    flag = false;
    if (c.mode == 1) {
        // Strictly below the limit: with levels 2, depth 1 gets iteration detail and depth 2 does
        // not.
        flag = c.levels > c.depth;
    } else if (c.mode == 0) {
        for (int i = 0; i < c.nnames && i < 10 && !flag; ++i) flag = same_name(c.names[i], name);
    }
    if (flag) announce(" Trace subroutine ", name);
}

}  // namespace detail

void trace_quiet_thread() {
    // With this cleared, BTRACE no longer looks for -Q and FTRACE does not raise its fatal error.
    detail::t_trace_control.first_call = false;
    detail::t_trace_control.q_given = false;
    detail::t_trace_control.mode = -1;
    TRACE.global = false;
}

void detail::reset_trace() {
    detail::t_trace_control = detail::initial_control();
    TRACE = TraceSettings{false, 0, "(A7,(T8,G20.9))"};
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
