// Console units, screen clearing, the pause and the command line.
//
// Unit numbers are those of the library: 5 is standard input, 6 standard
// output and 0 standard error (so fatal messages and traces never mix into a
// piped report). Any other unit n is the file "unit" + n in four digits +
// ".tmp" in the working directory (unit 12 is unit0012.tmp), created or
// emptied when the unit is first connected. A unit file is written as the
// run goes and locked while it is connected (platform::OutputFile::log).
//
// Write errors on standard output and on unit files are kept, not thrown:
// the program asks for them at its end (stdout_write_error,
// unit_write_errors) and ends with status 1 when there is one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::platform {

// Name of the file behind unit n ("unit0012.tmp"), or empty when n is a
// console unit or cannot be written in four digits (negative or above 9999).
std::string unit_file_name(int unit);

// Connects a unit for output. Console units are always connected; a file
// unit is opened (created if absent, emptied otherwise) the first time.
// Returns false when the number has no file (negative, above 9999). Throws
// platform::OutputError when the file cannot be opened (Open) or is refused:
// a symbolic link, not a regular file, locked by another process (Unsafe),
// or a file the command reads (SameFile).
bool connect_unit(int unit);

// Disconnects a file unit: its file is flushed and closed, and the next
// write connects the unit anew (emptying the file). Console units stay.
void close_unit(int unit);

// Writes one record (the text and a line end) on a unit. An unconnected file
// unit is connected first; when that fails the record goes to unit 0.
void write_record(int unit, std::string_view text);
// Writes text with no line end (a prompt), then flushes the unit.
void write_text(int unit, std::string_view text);
void flush(int unit);
void flush_all();

// The first write error on standard output (an errno value), or 0.
int stdout_write_error();
// One message per unit file a write failed on ("cannot write trace file
// 'unit0012.tmp': No space left on device"), connected or closed since.
std::vector<std::string> unit_write_errors();

// The longest line read_line takes by default: a file name or a reply at a
// prompt, a line of a file read through standard input.
inline constexpr std::size_t kMaxInputLine = 4096;

enum class LineRead { Line, End, TooLong };

// Reads one line from standard input without its line end (and a CR before
// it). End: end of input and nothing read. TooLong: the line has more than
// LIMIT characters; LINE then holds the first LIMIT of them and the rest of
// the line is left unread, so an endless line costs no memory. Pending
// console output is flushed first, so a prompt is seen before the program
// waits.
LineRead read_line(std::string& line, std::size_t limit = kMaxInputLine);

bool stdout_is_terminal();
bool stdin_is_terminal();

// Batch mode: no screen clearing and no pauses (scripted runs).
void set_batch(bool on);
bool batch();

// Where unit 6 goes: the console (standard output), standard error, or
// nowhere (when standard output carries a machine-readable document).
enum class ReportSink { Stdout, Stderr, Discard };
void set_report_sink(ReportSink sink);

// While a thread holds a ReportCapture, the records that thread writes on
// units 5 and 6 go into text() instead of the console (each record followed
// by a line end), and its pauses and screen clearing do nothing, so a
// report can be made on a worker thread (a server request, a Python call)
// without touching the terminal. Captures nest; the innermost one takes the
// records.
class ReportCapture {
public:
    ReportCapture();
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;
    const std::string& text() const { return text_; }
    void append(std::string_view t) { text_.append(t); }

private:
    std::string text_;
    ReportCapture* outer_;
};

// Clears the screen before a page: the ANSI sequence, only when standard
// output is a terminal and not in batch mode.
void clear_screen();

// The pause after a page: a line break and "Press Enter to Continue.", then
// one line is read and ignored. At end of input the run carries on, so a
// piped run never hangs; of a line longer than kMaxInputLine the rest is
// left for the next read. Does nothing in batch mode.
void pause();

// The command line as blank-separated words, without the program name.
void set_command_line(int argc, const char* const* argv);
void set_command_line(const std::vector<std::string>& words);
const std::vector<std::string>& command_line();

// True when something of that name exists in the file system, a symbolic
// link included even when it leads nowhere.
bool file_exists(std::string_view name);

}  // namespace zelk::platform
