// The process around the program: what it tidies up when a signal ends it,
// its standard descriptors, how many processors it may use, and how its
// large arrays are backed.
//
// When SIGINT, SIGTERM or SIGHUP ends the process, named temporary files are
// removed and an unfinished line on standard error (a progress bar) is
// ended; then the signal takes its usual course, so the shell still sees the
// process die of it. The handler is installed on first use, for the signals
// whose action is then the default one: a signal that is ignored (nohup) or
// handled by the program around the library (an interpreter) stays so.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace zelk::platform {

// Removes DIR_FD/NAME (unlinkat) if a termination signal arrives before
// keep_on_termination(slot). Returns the slot, or -1 when every slot is in
// use (the file is then left to the normal path). NAME is copied.
int remove_on_termination(int dir_fd, const char* name);
void keep_on_termination(int slot);

// While set, a termination signal first writes a line end on standard
// error, so the shell prompt does not land at the end of a progress bar.
void set_stderr_line_open(bool open);

// A file-size limit (ulimit -f) makes the write that crosses it fail with
// EFBIG instead of killing the process with SIGXFSZ, so the failure is
// reported like any other write error. For programs (main), not libraries.
void report_file_size_limit_as_error();

// Standard input, output or error closed when the program starts (">&-")
// gets a placeholder on which every read and write fails, so the first file
// the program opens does not become its standard output and a write to the
// closed stream is reported as the failure it is. For programs (main).
void hold_closed_standard_descriptors();

// The number of processors this process may run on (its CPU affinity, as
// taskset sets it), at least 1.
int usable_cpu_count();

// Asks the kernel to back the whole pages of [data, data + bytes) with huge
// pages where it can (transparent huge pages in "madvise" mode), for arrays
// of many megabytes that are written once from end to end: a grid of cells
// then costs a few hundred page faults instead of one per 4 KiB. Only
// advice: the memory and its contents are the same either way, and nothing
// happens for less than 4 MiB or where the system has no such pages.
void advise_huge_pages(void* data, std::size_t bytes);

// Spreads the threads a program starts over the processors it may use. The
// system puts a new thread on its starter's processor and, when every
// processor is busy, moves it only at its next balancing, some milliseconds
// later: placed at once on a processor of its own it starts there. Only a
// start: once released, the thread may run anywhere the process may.
class ThreadSpread {
public:
    ThreadSpread();  // the processors the calling thread may use
    // Moves the thread, just started, to the k-th of them (cycling, after
    // the calling thread's own). Does nothing where that is not possible.
    void place(std::thread& thread, int k) const;
    // On a placed thread: free to run on any of them again.
    void release() const;

private:
    std::vector<int> cpus_;  // empty: placing does nothing
    int first_ = 0;          // where the cycle starts
};

}  // namespace zelk::platform
