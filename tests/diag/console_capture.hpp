// Runs a piece of library code with standard input taken from a text and
// standard output and standard error captured, for tests of the console
// dialogue. Assertions belong after the run: while the capture is active the
// test framework's own messages would be captured too.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "support/run.hpp"

namespace zelk::test {

struct Transcript {
    std::string out;             // standard output
    std::string err;             // standard error
    std::string rest;            // the input left unread
    std::exception_ptr failure;  // what the code threw, if anything
    // The message of a zelk::Fatal (or any exception) thrown, else "".
    std::string failure_message() const {
        if (!failure) return {};
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "(not a std::exception)";
        }
    }
    std::vector<std::string> out_lines() const { return RunResult::split(out); }
    std::vector<std::string> err_lines() const { return RunResult::split(err); }
};

namespace detail {

// Points a descriptor (1 or 2) at a file until destroyed.
class Redirect {
public:
    Redirect(int fd, const std::filesystem::path& file) : fd_(fd) {
        std::fflush(stdout);
        std::fflush(stderr);
        saved_ = ::dup(fd);
        const int f = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(f, fd);
        ::close(f);
    }
    ~Redirect() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved_, fd_);
        ::close(saved_);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int fd_;
    int saved_;
};

}  // namespace detail

// Runs BODY with INPUT as standard input; returns what it wrote and what it
// left unread. An exception from BODY ends it and is kept in the transcript.
inline Transcript with_console(const std::string& input, const std::function<void()>& body) {
    ScratchDir io;
    const auto in = io.write("stdin.txt", input);
    Transcript t;
    std::freopen(in.c_str(), "r", stdin);
    {
        detail::Redirect out(1, io.path() / "stdout.txt");
        detail::Redirect err(2, io.path() / "stderr.txt");
        try {
            body();
        } catch (...) {
            t.failure = std::current_exception();
        }
        for (int c; (c = std::getchar()) != EOF;) t.rest.push_back(static_cast<char>(c));
    }
    std::freopen("/dev/null", "r", stdin);
    t.out = slurp(io.path() / "stdout.txt");
    t.err = slurp(io.path() / "stderr.txt");
    return t;
}

// Makes a scratch directory the working directory for one test (unit files
// are created there) and disconnects the listed units afterwards.
class InScratchDir {
public:
    explicit InScratchDir(std::vector<int> units = {}) : units_(std::move(units)) {
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    ~InScratchDir() {
        for (int u : units_) platform::close_unit(u);
        std::filesystem::current_path(saved_);
    }
    const std::filesystem::path& path() const { return dir_.path(); }
    // The lines of unitNNNN.tmp (the unit is flushed first).
    std::vector<std::string> unit_lines(int unit) const {
        platform::flush(unit);
        return RunResult::split(slurp(dir_.path() / platform::unit_file_name(unit)));
    }

private:
    ScratchDir dir_;
    std::filesystem::path saved_;
    std::vector<int> units_;
};

}  // namespace zelk::test
