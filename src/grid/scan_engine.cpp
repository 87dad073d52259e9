#include "grid/scan_engine.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"

namespace zelk {
namespace {

// Dates prepared per block.
constexpr std::int64_t kPrepareBlock = 64;
// With more than one worker, the room of one chunk's rows stays within
// this: the rows that wait for a slower worker's then take little memory,
// and a worker's rows and cells stay in its own cache while formatted.
constexpr std::int64_t kChunkRowBytes = std::int64_t{384} << 10;
// Cells formatted but not yet written stay below this many, and the room
// kept for their rows below this many bytes (rows of many layers a cell).
constexpr std::int64_t kMaxBufferedCells = std::int64_t{1} << 20;
constexpr std::int64_t kMaxBufferedBytes = std::int64_t{256} << 20;

// The formatted rows of a chunk waiting for their turn: the chunk once
// they are there (published last), or -1, and its buffer (one of the
// run's, lent until the rows are written).
struct Slot {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::atomic<std::int64_t> chunk{-1};
    // Changes when the slot's chunk has been written (or the scan is cut
    // short, or the output off): the one worker waiting for the slot
    // sleeps on it, so that a write wakes only that one.
    std::atomic<std::uint32_t> freed{0};
};

// Holds a flag for a few instructions (a push or pop of a reserved vector):
// waiting threads spin rather than sleep.
class SpinGuard {
public:
    explicit SpinGuard(std::atomic_flag& flag) : flag_(flag) {
        while (flag_.test_and_set(std::memory_order_acquire)) continue;
    }
    ~SpinGuard() { flag_.clear(std::memory_order_release); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    std::atomic_flag& flag_;
};

// The plan of a scan: chunks of consecutive cells, about 16 per worker for
// the balance, of 256 to 4096 cells so that the bookkeeping stays
// negligible (fewer with rows to format, see kChunkRowBytes), and the
// chunks whose rows may wait to be written: about four per worker, so
// that a worker the system leaves unscheduled for a while (another
// process on its processor) does not soon hold up the others, within the
// memory bound (twice as many measured no faster on 15 threads and took
// half as much memory again). Their buffers are recycled, so only as many
// are touched as are ever in use at once.
struct Plan {
    std::int64_t chunk = 1, chunks = 0, window = 4;
    int threads = 1;
};

Plan plan_of(const ScanJob& job, bool output) {
    Plan p;
    const std::int64_t total = job.cells;
    p.threads = std::max(1, job.threads);
    p.chunk = std::clamp<std::int64_t>(total / (16 * static_cast<std::int64_t>(p.threads)), 256, 4096);
    p.window = std::clamp<std::int64_t>(4 * static_cast<std::int64_t>(p.threads) + 8, 16, 256);
    p.chunk = std::max<std::int64_t>(1, std::min(p.chunk, kMaxBufferedCells / p.window));
    if (output && job.row_bytes > 0) {
        const auto row = static_cast<std::int64_t>(job.row_bytes);
        if (p.threads > 1) p.chunk = std::min(p.chunk, std::max<std::int64_t>(1, kChunkRowBytes / row));
        p.chunk = std::max<std::int64_t>(1, std::min(p.chunk, kMaxBufferedBytes / (p.window * row)));
    }
    p.chunks = total > 0 ? (total + p.chunk - 1) / p.chunk : 0;
    p.threads = static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(p.threads, p.chunks)));
    return p;
}

// One run of a job: the workers, the writer's turn and the progress. The
// workers never block one another on the way of a chunk (taking it,
// handing its rows on): in a virtual machine a sleeping thread may take a
// tenth of a millisecond to wake. They sleep only when the rows that may
// wait are all taken, or for the last blocks of the preparation.
class ScanRun {
public:
    ScanRun(const ScanJob& job, ScanOutcome& outcome);
    void run();

private:
    std::int64_t take_chunk();
    bool stop_now();
    void abort();
    void wake_all();
    void fail(std::exception_ptr e);
    void hand_over(std::string_view bytes);
    void deliver(std::string_view bytes);
    void write_ready();
    void prepare();
    void end_preparation();
    void wait_for_preparation();
    void compute_chunks();
    char* lend_buffer();
    void format_chunk(std::int64_t c, std::int64_t first, std::int64_t last);
    void work(int k);
    void start_worker(int k);
    void wait_and_report();
    void report(bool force);

    const ScanJob& job_;
    ScanOutcome& outcome_;
    const std::int64_t total_;
    const bool output_;
    const Plan plan_;
    std::atomic<std::int64_t> next_prepare_{0}, done_{0}, solved_{0};
    // Items prepared; past every item once the preparation is over, or
    // when the scan is cut short, so that nobody waits for it any longer.
    std::atomic<std::int64_t> prepared_{0};
    std::atomic<std::int64_t> next_chunk_{0};  // the next chunk to take; chunks once none is left to take
    std::atomic<std::int64_t> written_{0};     // chunks handed to the sink
    std::atomic<bool> abort_{false}, output_on_;
    std::atomic<bool> stopped_{false};  // the stop flag ended the scan with chunks left
    std::atomic<bool> writing_{false};  // a thread holds the writer's turn
    const std::int64_t W_;              // chunks whose rows may wait
    std::unique_ptr<Slot[]> slots_;     // chunk c waits in slot c % W_
    // The room of every buffer, reserved at once and touched only as used:
    // making one during the scan would take the process's memory map for
    // writing, which the workers' page faults wait for.
    const std::size_t buffer_bytes_;
    std::unique_ptr<char[]> room_;
    std::int64_t made_ = 0;          // buffers of room_ ever lent
    std::vector<char*> free_;        // the buffers not lent, the last freed on top
    std::atomic_flag buffers_busy_;  // guards made_ and free_ (held for a push or pop)
    // The calling thread's wait for the workers; guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable finished_;
    int running_;
    std::exception_ptr failure_;
    // Worker k is started by worker (k - 1) / 2, worker 0 by the calling
    // thread: a tree, so that the last ones start after a few starts rather
    // than after all the others (and not all behind one thread the system
    // may leave unscheduled). Each element is set by its starter only; the
    // calling thread joins them once every worker is done.
    std::vector<std::thread> pool_;
    // Each worker starts on a processor of its own (see ThreadSpread), and
    // is released once its starter has placed it (placed_[k] set).
    const platform::ThreadSpread spread_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> placed_;
    // Only the thread with the writer's turn touches these.
    std::exception_ptr sink_failure_;
    bool holding_;  // the bytes before the first solution wait
    std::string held_;
    // The calling thread's last progress call.
    std::chrono::steady_clock::time_point last_report_ = std::chrono::steady_clock::now();
};

ScanRun::ScanRun(const ScanJob& job, ScanOutcome& outcome)
    : job_(job),
      outcome_(outcome),
      total_(job.cells),
      output_(job.sink && *job.sink && job.format),
      plan_(plan_of(job, output_)),
      output_on_(output_),
      W_(output_ ? std::min(plan_.window, plan_.chunks) : 0),
      slots_(new Slot[static_cast<std::size_t>(W_)]),
      buffer_bytes_(output_ ? static_cast<std::size_t>(plan_.chunk) * job.row_bytes : 0),
      // Not value-initialised: only the bytes written are touched.
      room_(new char[buffer_bytes_ * static_cast<std::size_t>(W_)]),
      running_(plan_.threads),
      pool_(static_cast<std::size_t>(plan_.threads)),
      placed_(new std::atomic<std::uint32_t>[static_cast<std::size_t>(plan_.threads)]()),
      holding_(output_ && job.hold_until_solved) {
    outcome_ = ScanOutcome{};
    free_.reserve(static_cast<std::size_t>(W_));  // never reallocates during the scan
}

// The next chunk, or -1 when none is to be taken: every chunk is taken, the
// scan is cut short, or the stop flag holds (a stop once every chunk is
// taken changes nothing: the scan completes).
std::int64_t ScanRun::take_chunk() {
    std::int64_t c = next_chunk_.load();
    while (c < plan_.chunks && !abort_.load()) {
        const bool stop = job_.stop && job_.stop->load(std::memory_order_relaxed);
        // A stop takes every chunk left at once, so that it is decided
        // against the chunks taken, one way or the other.
        if (next_chunk_.compare_exchange_weak(c, stop ? plan_.chunks : c + 1)) {
            if (!stop) return c;
            stopped_.store(true);
            abort();
            return -1;
        }
    }
    return -1;
}

// True when the scan is cut short, or the stop flag ends it now.
bool ScanRun::stop_now() {
    if (abort_.load()) return true;
    if (!job_.stop || !job_.stop->load(std::memory_order_relaxed)) return false;
    std::int64_t c = next_chunk_.load();
    while (c < plan_.chunks)
        if (next_chunk_.compare_exchange_weak(c, plan_.chunks)) {
            stopped_.store(true);
            abort();
            return true;
        }
    return abort_.load();
}

void ScanRun::abort() {
    abort_.store(true);
    end_preparation();
    wake_all();
}

// Every worker waiting for a slot goes on (to find the scan cut short or
// the output off).
void ScanRun::wake_all() {
    for (std::int64_t k = 0; k < W_; ++k) {
        slots_[static_cast<std::size_t>(k)].freed.fetch_add(1);
        slots_[static_cast<std::size_t>(k)].freed.notify_all();
    }
}

void ScanRun::fail(std::exception_ptr e) {
    {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = e;
    }
    abort();
    finished_.notify_all();
}

void ScanRun::hand_over(std::string_view bytes) {
    bool ok = false;
    try {
        ok = (*job_.sink)(bytes);
    } catch (...) {
        sink_failure_ = std::current_exception();
    }
    if (!ok) {
        outcome_.written = false;
        output_on_.store(false);
        wake_all();
    }
}

void ScanRun::deliver(std::string_view bytes) {
    if (holding_ && solved_.load() > 0) {
        holding_ = false;
        hand_over(held_);
        held_ = std::string();
    }
    if (holding_) {
        held_.append(bytes);
        return;
    }
    if (output_on_.load()) hand_over(bytes);
}

// Whichever thread finds the next chunk ready and nobody writing takes the
// writer's turn and hands over every chunk ready in order: no single thread
// (which the system might not schedule for a while) has to be there for the
// output to move on. A chunk published while the turn is being given up is
// seen by the one giving it up, or its publisher takes the turn (the
// operations are sequentially consistent).
void ScanRun::write_ready() {
    const auto more = [this] { return output_on_.load() && !abort_.load(); };
    for (;;) {
        if (writing_.exchange(true)) return;
        std::int64_t w = written_.load();
        for (; more() && w < plan_.chunks; ++w) {
            Slot& slot = slots_[static_cast<std::size_t>(w % W_)];
            if (slot.chunk.load() != w) break;
            deliver(std::string_view(slot.bytes, slot.size));
            {
                SpinGuard guard(buffers_busy_);
                free_.push_back(slot.bytes);
            }
            written_.store(w + 1);
            slot.freed.fetch_add(1);
            slot.freed.notify_all();
        }
        writing_.store(false);
        if (!more() || w >= plan_.chunks || slots_[static_cast<std::size_t>(w % W_)].chunk.load() != w) return;
    }
}

void ScanRun::prepare() {
    try {
        if (job_.start) job_.start();
        while (!stop_now()) {
            const std::int64_t b = next_prepare_.fetch_add(kPrepareBlock);
            if (b >= job_.prepare_items) break;
            const std::int64_t e = std::min(job_.prepare_items, b + kPrepareBlock);
            job_.prepare(b, e);
            if (prepared_.fetch_add(e - b) + (e - b) == job_.prepare_items) prepared_.notify_all();
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

// Nobody waits for the preparation any more (the scan is cut short).
void ScanRun::end_preparation() {
    prepared_.fetch_add(job_.prepare_items + 1);
    prepared_.notify_all();
}

// A worker waits for the last blocks of the preparation, taken by others,
// rather than for every worker to arrive: the late-started ones go
// straight to the cells.
void ScanRun::wait_for_preparation() {
    for (std::int64_t seen = prepared_.load(); seen < job_.prepare_items; seen = prepared_.load()) prepared_.wait(seen);
}

// A buffer for a chunk's rows: the one freed last (its pages touched and
// perhaps still in some cache), or one not used yet when every one used is
// lent (at most W_ are, the chunks that may wait).
char* ScanRun::lend_buffer() {
    SpinGuard guard(buffers_busy_);
    if (free_.empty()) return room_.get() + static_cast<std::size_t>(made_++) * buffer_bytes_;
    char* bytes = free_.back();
    free_.pop_back();
    return bytes;
}

// The rows of chunk c, once its slot is free (the chunk W_ before it has
// been written), then whatever is ready in order.
void ScanRun::format_chunk(std::int64_t c, std::int64_t first, std::int64_t last) {
    Slot& slot = slots_[static_cast<std::size_t>(c % W_)];
    for (;;) {
        const std::uint32_t seen = slot.freed.load();
        if (abort_.load() || !output_on_.load()) return;
        if (written_.load() > c - W_) break;
        slot.freed.wait(seen);
    }
    char* bytes = lend_buffer();
    char* end = job_.format(bytes, first, last);
    slot.bytes = bytes;
    slot.size = static_cast<std::size_t>(end - bytes);
    slot.chunk.store(c);
    write_ready();
}

void ScanRun::compute_chunks() {
    try {
        for (std::int64_t c = take_chunk(); c >= 0; c = take_chunk()) {
            const std::int64_t first = c * plan_.chunk, last = std::min(total_, first + plan_.chunk);
            // Counted before the chunk's rows are handed on, so that the
            // writer knows of its solutions when it sees them.
            solved_.fetch_add(job_.compute(first, last));
            if (output_) format_chunk(c, first, last);
            done_.fetch_add(last - first, std::memory_order_relaxed);
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

void ScanRun::work(int k) {
    start_worker(2 * k + 1);
    start_worker(2 * k + 2);
    prepare();
    wait_for_preparation();
    compute_chunks();
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    finished_.notify_all();
}

// Starts worker k, if there is one; when it cannot start, neither can the
// ones it would start.
void ScanRun::start_worker(int k) {
    if (k >= plan_.threads) return;
    try {
        std::atomic<std::uint32_t>& placed = placed_[static_cast<std::size_t>(k)];
        pool_[static_cast<std::size_t>(k)] = std::thread([this, k, &placed] {
            placed.wait(0);
            spread_.release();
            work(k);
        });
        spread_.place(pool_[static_cast<std::size_t>(k)], k);
        placed.store(1);
        placed.notify_one();
    } catch (...) {
        fail(std::current_exception());
        int lost = 0;
        for (std::int64_t lo = k, hi = k; lo < plan_.threads; lo = 2 * lo + 1, hi = 2 * hi + 2)
            lost += static_cast<int>(std::min<std::int64_t>(hi, plan_.threads - 1) - lo + 1);
        {
            std::lock_guard lock(mutex_);
            running_ -= lost;
        }
        finished_.notify_all();
    }
}

void ScanRun::report(bool force) {
    if (!job_.progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_report_ < std::chrono::milliseconds(100)) return;
    last_report_ = now;
    job_.progress(done_.load(std::memory_order_relaxed), total_);
}

// The calling thread reports progress until the workers are done.
void ScanRun::wait_and_report() {
    {
        std::unique_lock lock(mutex_);
        while (running_ > 0) {
            finished_.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            report(false);
            lock.lock();
        }
    }
    if (output_) write_ready();  // nothing is left for a worker to write
}

void ScanRun::run() {
    if (output_) deliver(job_.header);  // before any worker can write
    start_worker(0);
    wait_and_report();
    for (auto& t : pool_)
        if (t.joinable()) t.join();
    if (failure_) std::rethrow_exception(failure_);
    outcome_.solved = solved_.load();
    outcome_.held = holding_;
    outcome_.stopped = stopped_.load();
    report(true);
    if (sink_failure_) std::rethrow_exception(sink_failure_);
}

}  // namespace

void run_scan(const ScanJob& job, ScanOutcome& outcome) {
    ScanRun run(job, outcome);
    run.run();
}

}  // namespace zelk
