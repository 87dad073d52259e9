/*
 * Routes text written by unit number to standard output, standard error, a per-thread capture or a
 * file opened on demand, and reads lines from standard input. A write tests for a capture first,
 * then for a console unit, and otherwise connects the file and writes to it, falling back to
 * standard error. One mutex guards the table of open files. Write failures are remembered instead
 * of thrown, for the caller to collect at the end.
 */
#include "platform/console.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/output_file.hpp"

namespace zelk::platform {
namespace {

struct Units {
    std::mutex lock;
    std::map<int, OutputFile> files;
    std::vector<std::string> closed_errors;  // of units closed after a write error
};

// Built on first use, which C++ makes thread-safe. The mutex inside is not recursive, so no
// function holding it may call another that takes it.
Units& units() {
    static Units u;
    return u;
}

// The innermost report capture of this thread, if any.
constinit thread_local ReportCapture* t_capture = nullptr;

// The batch flag, sink and words carry no lock, so set them before starting threads that read
// them.
bool g_batch = false;
ReportSink g_sink = ReportSink::Stdout;
std::vector<std::string> g_words;
std::atomic<int> g_stdout_error{0};

// Keeps the first error of a transfer on standard output.
void check_stdout(std::FILE* f, bool ok) {
    // The exchange succeeds only while the stored value is 0, so later errors do not replace the
    // first. EIO stands in when the failed call left errno at 0, since 0 means no error.
    if (!ok && f == stdout) {
        int expected = 0;
        g_stdout_error.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
    }
}

std::FILE* console_stream(int unit) {
    // Unit 0 ignores the sink, so fatal messages still appear when reports are discarded.
    if (unit == 0) return stderr;
    switch (g_sink) {
        case ReportSink::Stdout:
            return stdout;
        case ReportSink::Stderr:
            return stderr;
        case ReportSink::Discard:
            return nullptr;
    }
    return nullptr;
}

bool is_console(int unit) { return unit == 0 || unit == 5 || unit == 6; }

// Writes on a connected file unit; false when it is not connected.
bool write_file_unit(int unit, std::string_view text, bool line_end) {
    std::lock_guard<std::mutex> guard(units().lock);
    auto it = units().files.find(unit);
    if (it == units().files.end()) return false;
    // The results are not tested here: true means only that the unit was connected. A failed write
    // is reported later by unit_write_errors, and the record is not repeated on the console.
    it->second.try_write(text);
    if (line_end) it->second.try_write("\n");
    return true;
}

void write_console(int unit, std::string_view text, bool line_end, bool flush) {
    std::FILE* f = console_stream(unit);
    if (!f) return;
    // Clears any stale value, so that check_stdout does not record an error left by an earlier
    // call.
    errno = 0;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The call stands before "&& ok" so that it runs even after a failed fwrite; the flush below
    // does the same.
    if (line_end) ok = std::fputc('\n', f) != EOF && ok;
    if (flush || f == stderr) ok = std::fflush(f) == 0 && ok;
    check_stdout(f, ok);
}

// Connects a file unit, sending its output to the console when it cannot be.
bool connect_quietly(int unit) {
    try {
        return connect_unit(unit);
    } catch (const OutputError&) {
        return false;
    }
}

bool captured(int unit) { return t_capture != nullptr && (unit == 5 || unit == 6); }

}  // namespace

// Captures form a stack linked through outer_, so they must be destroyed on the thread that made
// them, in reverse order of construction.
ReportCapture::ReportCapture() : outer_(t_capture) { t_capture = this; }
ReportCapture::~ReportCapture() { t_capture = outer_; }

std::string unit_file_name(int unit) {
    if (is_console(unit) || unit < 0 || unit > 9999) return {};
    char name[32];
    std::snprintf(name, sizeof name, "unit%04d.tmp", unit);
    return name;
}

bool connect_unit(int unit) {
    if (is_console(unit)) return true;
    const std::string name = unit_file_name(unit);
    if (name.empty()) return false;
    std::lock_guard<std::mutex> guard(units().lock);
    if (units().files.count(unit)) return true;
    // If opening throws, nothing has been added to the table, and the next write to this unit
    // tries again.
    units().files.emplace(unit, OutputFile::log(name, "trace file"));
    return true;
}

void close_unit(int unit) {
    std::lock_guard<std::mutex> guard(units().lock);
    auto it = units().files.find(unit);
    if (it == units().files.end()) return;
    try {
        it->second.commit();
    } catch (const OutputError& e) {
        // The message is saved because the entry is erased next, and its error state goes with it.
        units().closed_errors.push_back(e.what());
    }
    units().files.erase(it);
}

void write_record(int unit, std::string_view text) {
    if (captured(unit)) {
        t_capture->append(text);
        t_capture->append("\n");
        return;
    }
    if (!is_console(unit)) {
        if (connect_quietly(unit) && write_file_unit(unit, text, true)) return;
        // The fallback is unit 0, which is not captured, so the record reaches standard error even
        // while this thread holds a capture.
        unit = 0;
    }
    write_console(unit, text, true, false);
}

void write_text(int unit, std::string_view text) {
    if (captured(unit)) {
        t_capture->append(text);
        return;
    }
    if (!is_console(unit)) {
        if (connect_quietly(unit) && write_file_unit(unit, text, false)) {
            // Called after write_file_unit has released the mutex, because flush takes it again.
            flush(unit);
            return;
        }
        unit = 0;
    }
    write_console(unit, text, false, true);
}

void flush(int unit) {
    if (is_console(unit)) {
        if (std::FILE* f = console_stream(unit)) check_stdout(f, std::fflush(f) == 0);
        return;
    }
    std::lock_guard<std::mutex> guard(units().lock);
    auto it = units().files.find(unit);
    if (it != units().files.end()) it->second.try_flush();
}

void flush_all() {
    check_stdout(stdout, std::fflush(stdout) == 0);
    std::fflush(stderr);
    std::lock_guard<std::mutex> guard(units().lock);
    for (auto& [unit, f] : units().files) f.try_flush();
}

int stdout_write_error() { return g_stdout_error.load(); }

std::vector<std::string> unit_write_errors() {
    std::lock_guard<std::mutex> guard(units().lock);
    // Closed units have left the table, so the loop below adds only failures of units still
    // connected.
    std::vector<std::string> v = units().closed_errors;
    for (auto& [unit, f] : units().files)
        if (f.failed()) v.push_back(f.error());
    return v;
}

LineRead read_line(std::string& line, std::size_t limit) {
    check_stdout(stdout, std::fflush(stdout) == 0);
    std::fflush(stderr);
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        any = true;
        if (c == '\n') break;
        // With a limit of 4, "abcd" and a line end (LF or CR LF) give a Line, while "abcde" gives
        // TooLong with "e" pushed back for the next read.
        if (line.size() == limit) {
            // A CR before the line end does not count against the limit.
            if (c == '\r') {
                const int next = std::getchar();
                if (next == '\n' || next == EOF) break;
                std::ungetc(next, stdin);
            } else {
                std::ungetc(c, stdin);
            }
            return LineRead::TooLong;
        }
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty line still sets any, so it counts as a Line; so does a last line without a line
    // end.
    return any ? LineRead::Line : LineRead::End;
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

void set_batch(bool on) { g_batch = on; }
bool batch() { return g_batch; }

void set_report_sink(ReportSink sink) { g_sink = sink; }

void clear_screen() {
    if (t_capture || g_batch || g_sink != ReportSink::Stdout || !stdout_is_terminal()) return;
    std::fputs("\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
}

void pause() {
    if (t_capture || g_batch) return;
    write_record(6, "");
    write_record(6, "Press Enter to Continue.");
    std::string ignored;
    // Also flushes standard output first, which makes the prompt visible, as write_record does not
    // flush it.
    read_line(ignored);
}

void set_command_line(int argc, const char* const* argv) {
    g_words.clear();
    for (int i = 1; i < argc; ++i) g_words.emplace_back(argv[i]);
}

void set_command_line(const std::vector<std::string>& words) { g_words = words; }

// Returns a reference to the stored words; a later set_command_line changes them and invalidates
// references to single words.
const std::vector<std::string>& command_line() { return g_words; }

bool file_exists(std::string_view name) {
    struct stat st {};
    return ::lstat(std::string(name).c_str(), &st) == 0;
}

}  // namespace zelk::platform
