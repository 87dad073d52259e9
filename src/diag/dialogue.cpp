// The trace set-up dialogue and the console helpers it uses.
#include "diag/dialogue.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "platform/console.hpp"
#include "platform/format.hpp"
#include "platform/input_field.hpp"
#include "platform/output_file.hpp"
#include "platform/text.hpp"

namespace zelk {
namespace {

constexpr std::size_t kReply = 80;     // characters of a RESULT or ANSWER reply
constexpr std::size_t kMaxLine = 256;  // characters kept of a line read by TREAD

// The command line split at runs of blanks (an argument may itself hold
// blanks when the program was started from a script).
std::vector<std::string> words() {
    std::vector<std::string> out;
    for (const std::string& arg : platform::command_line()) {
        std::size_t pos = 0;
        while ((pos = arg.find_first_not_of(' ', pos)) != std::string::npos) {
            const std::size_t end = std::min(arg.find(' ', pos), arg.size());
            out.push_back(arg.substr(pos, end - pos));
            pos = end;
        }
    }
    return out;
}

// Prompts with PROMPT and reads an 80-character reply; echoes both on the
// trace unit when TRACE.global is on. Returns false at end of input.
bool prompted_reply(char (&reply)[kReply], std::string_view prompt) {
    bool ok = false;
    int endcode = 0;
    TREAD(ok, endcode, reply, prompt);
    if (!ok) return false;
    if (TRACE.global) {
        trace_record(prompt);
        trace_record(trim_right(std::string_view(reply, kReply)));
    }
    return true;
}

template <class T, class Read>
void convert_fields(int& status, T* values, int n, std::string_view text, Read read) {
    const std::string_view t = trim_right(text);
    status = 0;
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t comma = t.find(',', pos);
        const std::size_t end = comma == std::string_view::npos ? t.size() : comma;
        const std::string_view field = t.substr(pos, end - pos);
        if (!field.empty() && !read(values[i], field)) {
            status = -1;
            return;
        }
        if (comma == std::string_view::npos) return;
        pos = comma + 1;
    }
}

template <class T>
int result(int& status, std::string_view prompt, T* values, int n, void (*convert)(int&, T*, int, std::string_view)) {
    char reply[kReply];
    if (!prompted_reply(reply, prompt)) {
        status = -2;
        return status;
    }
    const std::string_view text(reply, kReply);
    if (is_blank(text)) {
        status = 0;
        return status;
    }
    convert(status, values, n, text);
    return status;
}

}  // namespace

bool OPNUNT(int unit) {
    try {
        if (platform::connect_unit(unit)) return true;
        platform::write_record(0, " OPNUNT: unit " + integer_text(unit) +
                                      " cannot be connected to a file; its output goes to the console");
    } catch (const platform::OutputError& e) {
        // A file that is there but may not be used is refused: following a
        // link, blocking on a FIFO or mixing with another run's trace would
        // each lose something.
        if (e.kind() != platform::OutputError::Kind::Open) ERROUT(std::string(" OPNUNT: ") + e.what());
        platform::write_record(0, " OPNUNT: cannot open " + platform::unit_file_name(unit) + "; output of unit " +
                                      integer_text(unit) + " goes to the console");
    }
    return false;
}

void OPTION(bool& found, char letter) {
    const std::string wanted = std::string("-") + letter + " ";
    found = false;
    for (const std::string& word : words()) {
        if (fmt::pad(word, 3) == wanted) {
            found = true;
            return;
        }
    }
}

int IARGC() { return static_cast<int>(words().size()); }

void GETARG(int k, std::span<char> arg) {
    std::fill(arg.begin(), arg.end(), ' ');
    const std::vector<std::string> w = words();
    if (k < 1 || k > static_cast<int>(w.size())) return;
    const std::string& word = w[static_cast<std::size_t>(k - 1)];
    std::copy_n(word.begin(), std::min(word.size(), arg.size()), arg.begin());
}

void TREAD(bool& ok, int& endcode, std::span<char> text, std::string_view prompt) {
    // At a terminal the reply is typed after the prompt on the same line; a
    // scripted reply is not echoed, so there the prompt is a line of its own.
    if (platform::stdin_is_terminal()) {
        platform::write_text(0, std::string(prompt) + " ");
    } else {
        platform::write_record(0, prompt);
    }
    std::fill(text.begin(), text.end(), ' ');
    std::string line;
    const platform::LineRead got = platform::read_line(line);
    if (got == platform::LineRead::TooLong)
        throw InputError("the reply to '" + std::string(trim_right(prompt)) + "' is longer than " +
                         std::to_string(platform::kMaxInputLine) + " characters");
    if (got == platform::LineRead::End) {
        ok = false;
        endcode = 1;
        return;
    }
    ok = true;
    endcode = 0;
    const std::size_t n = std::min({line.size(), kMaxLine, text.size()});
    std::copy_n(line.begin(), n, text.begin());
}

void IRSLTS(int& status, std::int32_t* values, int n, std::string_view text) {
    convert_fields(status, values, n, text,
                   [](std::int32_t& v, std::string_view field) { return fmt::read_I(v, field); });
}

void RRSLTS(int& status, double* values, int n, std::string_view text) {
    convert_fields(status, values, n, text, [](double& v, std::string_view field) { return fmt::read_G(v, field); });
}

int RESULT(int& status, std::string_view prompt, int kind, std::int32_t* values, int n) {
    if (kind != 0) ERROUT("0RESULT: integer values need kind 0");
    return result<std::int32_t>(status, prompt, values, n, IRSLTS);
}

int RESULT(int& status, std::string_view prompt, int kind, double* values, int n) {
    if (kind == 0) ERROUT("0RESULT: real values need a kind other than 0");
    return result<double>(status, prompt, values, n, RRSLTS);
}

void ANSWER(int& choice, std::string_view prompt, const std::string_view* choices, int nchoices) {
    char reply[kReply];
    if (!prompted_reply(reply, prompt)) {
        // End of input is told apart from a reply that matches nothing.
        choice = -2;
        return;
    }
    const std::string_view r = trim_right(std::string_view(reply, kReply));
    choice = -1;
    if (nchoices > 0) {
        for (int i = 0; i < nchoices; ++i) {
            if (trim_right(choices[i]) == r) {
                choice = i + 1;
                return;
            }
        }
        return;
    }
    if (r == "yes" || r == "YES" || r == "y" || r == "Y") choice = 1;
    else if (r == "no" || r == "NO" || r == "n" || r == "N") choice = 2;
}

void RDTRAC(char names[10][6], int& nnames, int& levels) {
    detail::TraceControl& c = detail::t_trace_control;
    if (!c.identified) {
        c.identified = true;
        OPNUNT(0);
        platform::write_record(0, "ZELK routine library, version " ZELK_VERSION);
    }

    int status = 0;
    RESULT(status, "Number of trace levels:", 0, &levels, 1);
    if (status < 0) levels = 0;
    if (levels == 0) {
        c.mode = -1;
        TRACE.global = false;
        nnames = 0;
        return;
    }

    int count = 0;
    for (int i = 1; i <= 10; ++i) {
        char line[kReply];
        bool ok = false;
        int endcode = 0;
        TREAD(ok, endcode, line, "Trace name " + fmt::I(i, 2));
        if (!ok || is_blank(std::string_view(line, kReply))) break;
        std::copy_n(line, 6, names[count]);
        ++count;
    }
    // A new set-up replaces the names: slots past those read are cleared, so
    // no name of an earlier set-up is still traced.
    for (int i = count; i < 10; ++i) std::fill_n(names[i], 6, ' ');
    c.mode = 0;
    TRACE.global = false;
    nnames = count;

    int choice = 0;
    ANSWER(choice, "Trace print on terminal?", nullptr, 0);
    if (choice != 2) {
        TRACE.unit = 0;
        return;
    }
    std::int32_t unit = TRACE.unit;
    RESULT(status, "Unit number:", 0, &unit, 1);
    // The console takes fatal messages until the unit is connected, also
    // the one that refuses its file.
    TRACE.unit = 0;
    if (status < 0) return;
    if (OPNUNT(unit)) TRACE.unit = unit;
    std::string header = "1btrace" + fmt::I(levels, 6);
    for (int i = 0; i < count; ++i) header += fmt::A(std::string_view(names[i], 6), 7);
    platform::write_record(TRACE.unit, header);
}

}  // namespace zelk
