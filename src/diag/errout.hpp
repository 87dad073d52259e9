// Fatal errors and console messages.
//
// ERROUT writes its message, character for character (NUL, control bytes
// and bytes that are no UTF-8 written as "\xNN"), as one record on the
// trace unit (standard error unless the trace set-up chose a file) and ends
// the computation by throwing zelk::Fatal; main turns that into exit status 1.
// Library messages begin with a printer-style control character ("0" or a
// blank) that is written like any other character.
//
// The exceptions of the system and the exit status each ends a command with
// (main.cpp, porkchop_cli.cpp); every error is one line on standard error:
//   zelk::Fatal        1  a fatal condition of the library, raised only by
//                         ERROUT, which has already written the message
//   zelk::InputError   2  bad input from outside: a data file, a command-line
//                         value, a porkchop grid; written as "zelk: " (or
//                         "zelk porkchop: ") and the message
//   zelk::UsageError   2  (driver/cli.hpp) bad command-line usage; written
//                         with the usage text
//   std::bad_alloc     1  the porkchop command: "not enough memory for the
//                         grid"
//   other std::exception  1  "internal error: " and what(): a fault of the
//                         program, never an expected condition
// A command that succeeds returns 0, unless writing its standard output
// failed (1).
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace zelk {

// A fatal condition of the library. what() is the message as ERROUT wrote it.
class Fatal : public std::exception {
public:
    explicit Fatal(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// Bad input from outside (a data file, a command line): exit status 2. The
// values it quotes come from outside, so the message is kept printable: a
// NUL, a control byte or a byte that is no UTF-8 shows as "\xNN" instead of
// cutting the line short or reaching the terminal raw.
class InputError : public std::exception {
public:
    explicit InputError(std::string_view message) : message_(printable(message, true)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

[[noreturn]] void ERROUT(std::string_view message);

// Writes the message as one record on unit 6 (the console) and returns.
void MESAGE(std::string_view message);

// While a thread holds this, ERROUT on that thread throws without writing
// (a scan records the failed cell and goes on).
class QuietErrors {
public:
    QuietErrors();
    ~QuietErrors();
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    bool saved_;
};

}  // namespace zelk
