// Character input of the namelist reader: 80-column lines, one pushed-back
// character and the alternate input file. Owns the reader state.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "diag/errout.hpp"
#include "namelist/namelist.hpp"
#include "namelist/reader_state.hpp"
#include "platform/console.hpp"
#include "platform/input_file.hpp"
#include "platform/output_file.hpp"
#include "platform/text.hpp"

namespace zelk {
namespace detail {

namespace {
// The state at the start of a run.
constexpr ReaderState kFresh{.unit = INT_MIN,
                             .line_number = 0,
                             .line = {},
                             .col = kLineColumns + 1,
                             .end = false,
                             .token = {},
                             .token_length = 0,
                             .token_start = 0,
                             .fault = {},
                             .error = false,
                             .listed = false,
                             .echo = false,
                             .list = false,
                             .after_error = 0,
                             .alt = nullptr,
                             .alt_designator = 0,
                             .alt_bytes = 0,
                             .alt_name = {}};

// Each thread has its own reader. `col` counts the characters already taken from `line`: 0 means
// none, and kLineColumns + 1 means the line end has been handed out too, so a fresh state makes
// the first RDCHAR load a line.
constinit thread_local ReaderState t_reader = kFresh;
}  // namespace

ReaderState& reader_state() { return t_reader; }

namespace {

std::string_view alt_name() {
    const ReaderState& r = t_reader;
    return std::string_view(r.alt_name, ::strnlen(r.alt_name, sizeof r.alt_name));
}

void close_alt() {
    ReaderState& r = t_reader;
    if (r.alt != nullptr) std::fclose(r.alt);
    r.alt = nullptr;
    r.alt_designator = 0;
}

void open_alt(std::string_view name) {
    ReaderState& r = t_reader;
    if (r.alt != nullptr) reader_fatal(" Rdnam: cannot nest alternate read files");
    name = trim(name, " \t");
    // An embedded NUL would end the path early in open(), and a file other than the one named
    // would be read.
    if (name.empty() || name.find('\0') != std::string_view::npos)
        reader_fatal(" Rdnam: cannot open alternate read file");
    // RDCRD passes a view into the line buffer, which has no terminator; the copy gives open() a C
    // string.
    const std::string path(name);
    const std::string failed = " Rdnam: cannot open alternate read file " + path + ": ";
    // Not blocking on a FIFO, and only a regular file is read: a device or a
    // FIFO could hold the run for ever or feed it without end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) reader_fatal(failed + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const std::string what = platform::file_kind(st.st_mode);
        ::close(fd);
        reader_fatal(failed + "it is " + what + ", not a regular file");
    }
    if (st.st_size > kMaxAlternateFileBytes) {
        ::close(fd);
        reader_fatal(" Rdnam: alternate read file " + path + " is larger than the limit of " +
                     std::to_string(kMaxAlternateFileBytes) + " bytes");
    }
    // A file saved as UTF-16 or UTF-32 is bad input, named as such rather
    // than as the overlong lines its NULs make.
    char head[32];
    // pread leaves the file offset at 0, so the stream made below still starts with the first
    // byte.
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    if (const std::string wide = platform::wide_text_problem(std::string_view(head, got > 0 ? got : 0));
        !wide.empty()) {
        ::close(fd);
        throw InputError("the file '" + path + "' " + wide);
    }
    // On success the stream owns the descriptor and the fclose in close_alt releases both; until
    // then each failure branch closes it by hand.
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        ::close(fd);
        reader_fatal(failed + std::strerror(errno));
    }
    r.alt = f;
    r.alt_designator = 1;
    r.alt_bytes = 0;
    std::memset(r.alt_name, 0, sizeof r.alt_name);
    std::memcpy(r.alt_name, path.data(), std::min(path.size(), sizeof r.alt_name - 1));
}

// Reads one line of the alternate file into BUF: its terminator (LF, CR LF)
// and trailing blanks dropped, at most 80 characters kept. LENGTH is the
// length up to the last non-blank character. False at the end of the file.
bool alt_line(char* buf, int& length) {
    std::FILE* f = t_reader.alt;
    std::int64_t& bytes = t_reader.alt_bytes;
    // `pos` counts the characters before the line end and `last` is the place of the latest
    // non-blank: "AB  " ends with pos 4 and last 2. `any` tells an empty line, which returns true
    // with length 0, from the end of the file.
    int pos = 0;
    int last = 0;
    bool any = false;
    for (;;) {
        int c = std::getc(f);
        if (c == EOF) break;
        any = true;
        // A file that grows while it is read must still end.
        if (++bytes > kMaxAlternateFileBytes)
            reader_fatal(" Rdnam: alternate read file " + std::string(alt_name()) + " is larger than the limit of " +
                         std::to_string(kMaxAlternateFileBytes) + " bytes");
        if (c == '\n') break;
        if (c == '\r') {
            // A CR belongs to the terminator only before LF or at the end of the file; elsewhere
            // the next character is put back and the CR is kept as data.
            const int next = std::getc(f);
            if (next == '\n' || next == EOF) break;
            std::ungetc(next, f);
        }
        ++pos;
        if (pos > static_cast<int>(platform::kMaxInputLine)) reader_fatal(" Rdnam: input line too long");
        if (pos <= kLineColumns) {
            buf[pos - 1] = static_cast<char>(c);
            if (c != ' ') last = pos;
        } else if (c != ' ') {
            // Blanks past the last column are let through, up to kMaxInputLine; another character
            // there makes the line too long.
            reader_fatal(" Rdnam: input line too long");
        }
    }
    // getc gives EOF for a failed read as well, which would otherwise pass for the end of the
    // file.
    if (std::ferror(f)) reader_fatal(" Rdnam: error reading alternate read file");
    length = last;
    return any;
}

// Reads one line of standard input the same way.
bool unit_line(char* buf, int& length) {
    std::string s;
    const platform::LineRead got = platform::read_line(s);
    if (got == platform::LineRead::End) return false;
    if (got == platform::LineRead::TooLong) reader_fatal(" Rdnam: input line too long");
    std::size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    if (n > static_cast<std::size_t>(kLineColumns)) reader_fatal(" Rdnam: input line too long");
    std::memcpy(buf, s.data(), n);
    length = static_cast<int>(n);
    return true;
}

}  // namespace

// `end` is set before ERROUT is called, so RDCHAR answers RDEND until BGNRD or reset_reader clears
// it. Callers go on as if control does not come back from here.
void reader_fatal(std::string_view message) {
    close_alt();
    t_reader.end = true;
    ERROUT(message);
}

}  // namespace detail

using detail::kLineColumns;
using detail::t_reader;

// The rest of the current line is dropped, while the line number carries on when the same unit is
// begun again. An open alternate file is left alone and supplies the next line.
void BGNRD(int unit) {
    detail::ReaderState& r = t_reader;
    if (unit != r.unit) {
        r.line_number = 0;
        r.unit = unit;
    }
    std::memset(r.line, ' ', sizeof r.line);
    r.col = kLineColumns + 1;
    r.end = false;
}

// The alternate file comes before the unit. At its end it is closed and the loop turns to the
// unit; a unit other than 5 then ends the input. Lines from both sources share one line count.
bool RDCRD() {
    detail::ReaderState& r = t_reader;
    if (r.end) return false;
    char buf[kLineColumns];
    int length = 0;
    bool from_alt = false;
    for (;;) {
        if (r.alt != nullptr) {
            if (detail::alt_line(buf, length)) {
                from_alt = true;
                break;
            }
            detail::close_alt();
            continue;
        }
        if (r.unit == 5 && detail::unit_line(buf, length)) break;
        r.end = true;
        return false;
    }
    std::memset(r.line, ' ', sizeof r.line);
    std::memcpy(r.line, buf, static_cast<std::size_t>(length));
    if (r.line_number < INT_MAX) ++r.line_number;
    r.col = 0;
    if (r.echo) {
        std::string echo(1, ' ');
        echo.append(visible_columns(std::string_view(r.line, static_cast<std::size_t>(length))));
        platform::write_record(6, echo);
    }
    // A "<" in column 1 makes the rest of the line a file name. The caller gets a blank line in
    // its place, and the next call reads from that file.
    if (r.line[0] == '<') {
        if (from_alt) detail::reader_fatal(" Rdnam: cannot nest alternate read files");
        detail::open_alt(std::string_view(r.line + 1, kLineColumns - 1));
        std::memset(r.line, ' ', sizeof r.line);
    }
    return true;
}

// Each line yields its 80 characters, padding included, and then one RDEOL: col goes from 80 to
// 81, and the call after that sees 81 and loads a new line. The cast keeps bytes above 127 from
// coming back negative.
int RDCHAR() {
    detail::ReaderState& r = t_reader;
    if (r.end) return RDEND;
    if (r.col > kLineColumns && !RDCRD()) return RDEND;
    ++r.col;
    return r.col <= kLineColumns ? static_cast<unsigned char>(r.line[r.col - 1]) : RDEOL;
}

// Stepping back cannot reach the previous line, which has been overwritten: once the first
// character of a line is put back, col is 0 and a second call is fatal. At the end of input
// nothing moves, so RDEND repeats.
void PBCHAR() {
    detail::ReaderState& r = t_reader;
    if (r.end) return;
    if (r.col <= 0) detail::reader_fatal(" PBCHAR: too many characters pushed back");
    --r.col;
}

void RDOPEN(std::string_view file) { detail::open_alt(file); }

bool FILXST(std::string_view name) {
    name = trim_right(name);
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    return platform::file_exists(name);
}

void detail::reset_reader() {
    // The file has to be closed first, because copying kFresh over the state overwrites the
    // pointer to it.
    detail::close_alt();
    t_reader = detail::kFresh;
}

}  // namespace zelk
