// The one way the program writes a file: complete or not at all, never
// replacing a device or a file the command reads, every write checked.
//
//   platform::OutputFile out(path, "CSV file");   // "-": standard output
//   out.write(text);                              // as often as needed
//   out.commit();                                 // the file is in place
//
// Where the path leads decides how it is written:
//   - a regular file, or a name that does not exist yet: the bytes go to an
//     anonymous temporary file in the same directory (O_TMPFILE), which
//     commit() gives a temporary name and renames over the final name. A
//     kill, a full disk or a file-size limit before that leaves the old
//     file whole and nothing else behind. Where the file system has no
//     anonymous files, a named temporary ".NAME.zelk-XXXXXX" is used and
//     removed on failure and on SIGINT, SIGTERM and SIGHUP. The directory
//     must therefore be writable; an existing file keeps its permissions,
//     and one that may not be written is refused.
//   - a symbolic link: followed, so the file it points to is replaced and
//     the link stays a link (a dangling link gets its target created). As
//     the kernel's protected-symlink rule has it, a link in a sticky
//     world-writable directory (/tmp) is followed only when it belongs to
//     the directory's owner or to the user; another's is refused (Unsafe).
//   - anything else (a character device such as /dev/null, a FIFO, a
//     terminal, an open descriptor such as "-", /dev/stdout or /dev/fd/N):
//     written in place, never replaced. A FIFO nobody reads is refused
//     rather than waited on.
// An output is also refused when it is the same file (device and inode, or
// the same name in the same directory) as a file the command reads (see
// protect_input), as the file its report on standard output goes to (see
// protect_standard_output) or as another output that is open: standard
// output named twice ("-", /dev/stdout, /dev/fd/1, /proc/self/fd/1) is one
// descriptor, and a name that is the file standard output was redirected to
// is that file.
//
// Destroying an OutputFile that was not committed abandons it: the
// temporary goes, the old file stays. Errors are OutputError exceptions
// whose message is one line naming the file and the system's reason.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace zelk::platform {

// What a path that is no regular file is ("a directory", "a FIFO", ...),
// for the messages that refuse it.
const char* file_kind(mode_t mode);

class OutputError : public std::runtime_error {
public:
    enum class Kind {
        Open,      // the file cannot be created or opened
        Unsafe,    // refused on purpose: a symbolic link, not a regular file, or locked (logs)
        SameFile,  // the same file as one the command reads or another output
        Write,     // a write, flush, sync, close or rename failed
    };
    // The message names a path from outside: kept printable (text.hpp).
    OutputError(Kind kind, const std::string& message) : std::runtime_error(printable(message)), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    // The exit status of a command that ends on this error: 1 for a write
    // error, 2 for an output refused before anything was written.
    int status() const noexcept { return kind_ == Kind::Write ? 1 : 2; }

private:
    Kind kind_;
};

class OutputFile {
public:
    OutputFile();
    // Opens PATH ("-": standard output) for the output WHAT ("CSV file",
    // "JSON file"), which names it in messages. Throws OutputError (Open,
    // Unsafe or SameFile) before anything is created.
    OutputFile(const std::string& path, std::string what);

    // A log written as the run goes (the trace unit file), so that it holds
    // what was written when the process ends in any way. PATH is opened in
    // place without following a symbolic link, without blocking, and only
    // when it is a regular file (or does not exist); it is then locked
    // (flock) for as long as it stays open and emptied. Throws OutputError:
    // Unsafe for a link, a file that is not regular or one another process
    // has locked; SameFile, Open as above.
    static OutputFile log(const std::string& path, std::string what);

    OutputFile(OutputFile&&) noexcept;
    OutputFile& operator=(OutputFile&&) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Abandons an output that was not committed; a log is flushed and closed.
    ~OutputFile();

    bool is_open() const;
    const std::string& path() const;
    // "CSV file 'out.csv'", or "CSV file on standard output".
    std::string label() const;

    // Buffers the bytes; writes out a full buffer. Throws OutputError
    // (Write) at the first failure and after it.
    void write(std::string_view bytes);
    // Like write, but records a failure instead of throwing; false after one.
    bool try_write(std::string_view bytes) noexcept;
    // Writes out what is buffered. Throws OutputError (Write).
    void flush();
    // Like flush, but records a failure instead of throwing.
    bool try_flush() noexcept;

    // A stdio stream whose bytes go through write(), for code that writes on
    // a FILE* (a plotting library). A failed write shows on the stream as a
    // short write; the reason is kept here. The stream may be closed by its
    // user; commit() and abandon() close it if it is still open.
    std::FILE* stream();

    // Completes the output: flushes, then for a replaced file syncs it and
    // renames it over the final name; closes the file. Throws OutputError
    // (Write), after abandoning, when any step or an earlier write failed.
    void commit();
    // Drops the output: the temporary is removed, the old file stays.
    void abandon() noexcept;

    // True after a write error; error() is then its one-line message
    // ("cannot write CSV file 'out.csv': No space left on device").
    bool failed() const;
    std::string error() const;

    struct State;

private:
    std::unique_ptr<State> s_;
};

// Names a file the command reads (DESCRIPTION: "data file", "constants
// file"), so that no output may be it. Throws OutputError (SameFile) when
// an open output already is that file. A file that does not exist or is not
// a regular file is not recorded.
void protect_input(const std::string& path, const std::string& description);

// Says that DESCRIPTION ("report", "summary") goes to standard output, so
// that no output may replace or mix with the file standard output was
// redirected to (`zelk --json r.json case.dat > r.json` would lose the
// report). Compared by device and inode when standard output is a regular
// file or a FIFO; a device (a terminal, /dev/null) loses nothing and is not
// compared. An output written on standard output itself ("/dev/stdout")
// follows the report there and is allowed. Throws OutputError (SameFile)
// when an open output already is that file.
void protect_standard_output(const std::string& description);

// Forgets the files named by protect_input and protect_standard_output (for
// a process that runs several commands).
void forget_protected_inputs();

namespace detail {
// Tests only: use named temporaries even where anonymous ones work.
void force_named_temporaries(bool on);
}  // namespace detail

}  // namespace zelk::platform
