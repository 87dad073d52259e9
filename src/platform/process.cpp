/*
 * Unlinks registered temporaries when a termination signal arrives, and adjusts signals, standard
 * descriptors, processor affinity and page advice for the process. Normal code fills a fixed table
 * of slots and a line flag; the signal handler shares them and reads them through atomics, without
 * a lock. Registering a file or opening a line installs the handler first. Affinity is read once
 * into a ThreadSpread, which then places started threads and later widens each one's mask again.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace zelk::platform {
namespace {

// Everything the handler reads is fixed-size and published through atomics:
// only async-signal-safe calls (unlinkat, write, sigaction, raise) run there.
struct Slot {
    std::atomic<bool> used{false};
    // Must stay open while the slot is used, since the handler resolves the name against it.
    int dir_fd = -1;
    char name[NAME_MAX + 1] = {};
};

constexpr int kSlots = 16;
Slot g_slots[kSlots];
std::atomic<bool> g_line_open{false};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_termination(int sig) {
    const int saved = errno;
    for (Slot& s : g_slots)
        if (s.used.load(std::memory_order_acquire)) ::unlinkat(s.dir_fd, s.name, 0);
    if (g_line_open.load(std::memory_order_acquire)) {
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, "\n", 1);
    }
    errno = saved;
    // SA_RESETHAND has restored the default action; the signal stays blocked
    // until the handler returns and then ends the process.
    ::raise(sig);
}

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : kSignals) {
            struct sigaction old {};
            // A signal ignored (nohup) or handled by the program around us
            // (an interpreter) is left as it is.
            if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL)
                continue;
            struct sigaction sa {};
            sa.sa_handler = on_termination;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESETHAND;
            ::sigaction(sig, &sa, nullptr);
        }
    });
}

}  // namespace

int remove_on_termination(int dir_fd, const char* name) {
    install();
    // Keeps two threads from claiming the same slot; the handler never takes it, as it could
    // interrupt the holder.
    static std::mutex lock;
    std::lock_guard guard(lock);
    // A name of exactly NAME_MAX bytes still fits with its terminator; a longer one gets -1, as a
    // full table does.
    if (std::strlen(name) > NAME_MAX) return -1;
    for (int k = 0; k < kSlots; ++k) {
        Slot& s = g_slots[k];
        if (s.used.load(std::memory_order_relaxed)) continue;
        s.dir_fd = dir_fd;
        std::strcpy(s.name, name);
        // Stored last: a handler that sees the slot used also sees the complete descriptor and
        // name.
        s.used.store(true, std::memory_order_release);
        return k;
    }
    return -1;
}

// Accepts the -1 of a failed registration and does nothing. Call it before closing the directory
// descriptor, or the handler could unlink through a closed or reused one.
void keep_on_termination(int slot) {
    if (slot >= 0 && slot < kSlots) g_slots[slot].used.store(false, std::memory_order_release);
}

void set_stderr_line_open(bool open) {
    if (open) install();
    g_line_open.store(open, std::memory_order_release);
}

// An ignored signal stays ignored across exec, so child programs inherit this.
void report_file_size_limit_as_error() { ::signal(SIGXFSZ, SIG_IGN); }

void hold_closed_standard_descriptors() {
    // Going upwards matters: open returns the lowest free descriptor, so the placeholder normally
    // lands on fd itself.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Opened the other way round from the stream's use: every transfer fails.
        const int placeholder = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (placeholder >= 0 && placeholder != fd) {
            ::dup2(placeholder, fd);
            ::close(placeholder);
        }
    }
}

int usable_cpu_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void advise_huge_pages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::size_t kLeast = std::size_t{4} << 20;
    if (data == nullptr || bytes < kLeast) return;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const std::uintptr_t size = static_cast<std::uintptr_t>(page);
    // madvise needs a page-aligned start, so the range shrinks inwards to whole pages. With
    // 4096-byte pages, data at 4112 and 4194304 bytes give 8192 to 4198400, 1023 pages.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(data) + size - 1) / size * size;
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(data) + bytes) / size * size;
    // A refusal (no transparent huge pages in this kernel) changes nothing.
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

ThreadSpread::ThreadSpread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus_.push_back(c);
    if (cpus_.size() < 2) {
        cpus_.clear();
        return;
    }
    const int here = ::sched_getcpu();
    const auto at = std::find(cpus_.begin(), cpus_.end(), here);
    // With processors {0, 2, 4, 6} and the caller on 4, first_ is 3: k = 0, 1, 2 give 6, 0, 2, and
    // k = 3 comes back to 4. A first_ equal to the size wraps in place().
    first_ = at == cpus_.end() ? 0 : static_cast<int>(at - cpus_.begin()) + 1;
}

void ThreadSpread::place(std::thread& thread, int k) const {
    if (cpus_.empty() || !thread.joinable()) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus_[static_cast<std::size_t>(first_ + k) % cpus_.size()], &one);
    ::pthread_setaffinity_np(thread.native_handle(), sizeof one, &one);  // a refusal leaves it where it is
}

// Acts on the calling thread, so the placed thread must call it itself. The mask comes from the
// recorded list because the thread's current one holds a single processor.
void ThreadSpread::release() const {
    if (cpus_.empty()) return;
    cpu_set_t all;
    CPU_ZERO(&all);
    for (const int c : cpus_) CPU_SET(c, &all);
    ::sched_setaffinity(0, sizeof all, &all);
}

}  // namespace zelk::platform
