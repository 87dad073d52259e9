// The commands' one mapping of what their work throws to an exit status and
// a line on standard error: bad input 2, a fatal condition 1 (ERROUT has
// written its message), an output's failure its own status, anything else 1.
#pragma once

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "diag/errout.hpp"
#include "platform/console.hpp"
#include "platform/output_file.hpp"

namespace zelk {

// How a command names itself and its failures.
struct CommandWords {
    const char* name;                     // the messages' prefix: "zelk porkchop"
    const char* out_of_memory = nullptr;  // the message when memory runs out; null: an internal error
    bool runtime_errors_plain = false;    // a std::runtime_error's text is a message of its own (the plot's)
};

// Writes "NAME: MESSAGE" on standard error after what the console holds;
// returns `status`.
inline int command_failure(const char* name, const std::string& message, int status) {
    platform::flush_all();
    std::fprintf(stderr, "%s: %s\n", name, message.c_str());
    return status;
}

// Runs `body` (which returns the command's status) and maps what it throws.
template <class Fn>
int run_command(const CommandWords& words, Fn&& body) {
    try {
        return body();
    } catch (const InputError& e) {
        return command_failure(words.name, e.what(), 2);
    } catch (const Fatal&) {
        platform::flush_all();
        return 1;  // ERROUT has written the message
    } catch (const platform::OutputError& e) {
        return command_failure(words.name, e.what(), e.status());
    } catch (const std::runtime_error& e) {
        return command_failure(words.name, (words.runtime_errors_plain ? "" : "internal error: ") + std::string(e.what()),
                               1);
    } catch (const std::bad_alloc& e) {
        if (words.out_of_memory) return command_failure(words.name, words.out_of_memory, 1);
        return command_failure(words.name, std::string("internal error: ") + e.what(), 1);
    } catch (const std::exception& e) {
        return command_failure(words.name, std::string("internal error: ") + e.what(), 1);
    }
}

}  // namespace zelk
