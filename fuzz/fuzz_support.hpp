// Helpers shared by the fuzz targets: reporting a finding, and files in the
// working directory.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace zelk::fuzz {

// Where findings are written: a copy of standard error taken at start-up, so
// a target whose library output is discarded (-close_fd_mask) still tells
// what it found.
inline int& report_fd() {
    static int fd = 2;
    return fd;
}

inline void init_report() {
    const int fd = ::dup(2);
    if (fd >= 0) report_fd() = fd;
}

// Reports a finding and aborts, so that libFuzzer saves the input.
[[noreturn]] inline void finding(std::string_view what) {
    std::string line = "FUZZ FINDING: ";
    line.append(what);
    line.push_back('\n');
    [[maybe_unused]] const auto n = ::write(report_fd(), line.data(), line.size());
    std::abort();
}

// Reports an exception that is neither zelk::Fatal nor zelk::InputError.
[[noreturn]] inline void unexpected_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        finding(std::string("unexpected exception: ") + e.what());
    } catch (...) {
        finding("unexpected exception of unknown type");
    }
}

// Writes BYTES to the file NAME in the working directory.
inline void write_file(const char* name, std::string_view bytes) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) finding(std::string("cannot write the scratch file ") + name);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        finding(std::string("cannot write the scratch file ") + name);
    std::fclose(f);
}

}  // namespace zelk::fuzz
