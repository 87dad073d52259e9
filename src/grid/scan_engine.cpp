#include "grid/scan_engine.hpp"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelk {
namespace {

// Dates prepared per block.
constexpr std::int64_t kPrepareBlock = 64;
// Cells formatted but not yet written stay below this many, and the room
// kept for their rows below this many bytes (rows of many layers a cell).
constexpr std::int64_t kMaxBufferedCells = std::int64_t{1} << 20;
constexpr std::int64_t kMaxBufferedBytes = std::int64_t{256} << 20;

// A buffer of formatted rows: the chunk it holds, or -1.
struct Slot {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::int64_t chunk = -1;
};

// The plan of a scan: chunks of consecutive cells, about 16 per worker for
// the balance, of 256 to 4096 cells so that the bookkeeping stays
// negligible, and the buffers of formatted rows that may wait to be
// written: about two per worker (more cost page faults and cache and gained
// nothing measured), within the memory bound.
struct Plan {
    std::int64_t chunk = 1, chunks = 0, window = 4;
    int threads = 1;
};

Plan plan_of(const ScanJob& job, bool output) {
    Plan p;
    const std::int64_t total = job.cells;
    p.threads = std::max(1, job.threads);
    p.chunk = std::clamp<std::int64_t>(total / (16 * static_cast<std::int64_t>(p.threads)), 256, 4096);
    p.window = std::clamp<std::int64_t>(2 * static_cast<std::int64_t>(p.threads) + 2, 4, 256);
    p.chunk = std::max<std::int64_t>(1, std::min(p.chunk, kMaxBufferedCells / p.window));
    if (output && job.row_bytes > 0)
        p.chunk = std::max<std::int64_t>(
            1, std::min(p.chunk, kMaxBufferedBytes / (p.window * static_cast<std::int64_t>(job.row_bytes))));
    p.chunks = total > 0 ? (total + p.chunk - 1) / p.chunk : 0;
    p.threads = static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(p.threads, p.chunks)));
    return p;
}

// One run of a job: the workers, the writer's turn and the progress.
class ScanRun {
public:
    ScanRun(const ScanJob& job, ScanOutcome& outcome);
    void run();

private:
    bool stop_now();
    void fail(std::exception_ptr e);
    void hand_over(std::string_view bytes);
    void deliver(std::string_view bytes);
    void write_ready(std::unique_lock<std::mutex>& lock);
    void prepare();
    void compute_chunks();
    void format_chunk(std::int64_t c, std::int64_t first, std::int64_t last);
    void work();
    void start_workers(std::vector<std::thread>& pool);
    void wait_and_report();
    void report(bool force);

    const ScanJob& job_;
    ScanOutcome& outcome_;
    const std::int64_t total_;
    const bool output_;
    const Plan plan_;
    std::atomic<std::int64_t> next_prepare_{0}, done_{0}, solved_{0};
    // Guarded by mutex_ (the waits test them, so they change under it and no
    // wake-up is lost between a test and the wait).
    std::mutex mutex_;
    std::condition_variable slot_free_, finished_;
    bool abort_ = false, output_on_;
    bool stopped_ = false;         // the stop flag ended the scan with chunks left
    std::int64_t next_chunk_ = 0;  // the next chunk to take
    std::int64_t written_ = 0;     // chunks handed to the sink
    bool writing_ = false;         // a thread holds the writer's turn
    int running_;
    std::exception_ptr failure_;
    std::vector<Slot> slots_;
    const std::int64_t W_;
    std::barrier<> prepared_;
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
      running_(plan_.threads),
      slots_(output_ ? static_cast<std::size_t>(std::min(plan_.window, plan_.chunks)) : 0),
      W_(static_cast<std::int64_t>(slots_.size())),
      prepared_(plan_.threads),
      holding_(output_ && job.hold_until_solved) {
    outcome_ = ScanOutcome{};
}

// With the lock held: true when the stop flag holds and chunks are left,
// which then stay untaken (a stop once every chunk is taken changes
// nothing: the scan completes).
bool ScanRun::stop_now() {
    if (abort_) return true;
    if (!job_.stop || !job_.stop->load(std::memory_order_relaxed) || next_chunk_ >= plan_.chunks) return false;
    stopped_ = abort_ = true;
    slot_free_.notify_all();
    return true;
}

void ScanRun::fail(std::exception_ptr e) {
    {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = e;
        abort_ = true;
    }
    slot_free_.notify_all();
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
        {
            std::lock_guard lock(mutex_);
            output_on_ = false;
        }
        slot_free_.notify_all();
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
    bool on;
    {
        std::lock_guard lock(mutex_);
        on = output_on_;
    }
    if (on) hand_over(bytes);
}

// Whichever thread finds the next chunk ready and nobody writing takes the
// writer's turn and hands over every chunk ready in order: no single thread
// (which the system might not schedule for a while) has to be there for the
// output to move on. Called and returns with the lock held.
void ScanRun::write_ready(std::unique_lock<std::mutex>& lock) {
    if (writing_) return;
    writing_ = true;
    while (output_on_ && !abort_ && written_ < plan_.chunks) {
        Slot& slot = slots_[static_cast<std::size_t>(written_ % W_)];
        if (slot.chunk != written_) break;
        lock.unlock();
        deliver(std::string_view(slot.bytes.get(), slot.size));
        lock.lock();
        ++written_;
        slot_free_.notify_all();
    }
    writing_ = false;
}

void ScanRun::prepare() {
    try {
        if (job_.start) job_.start();
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stop_now()) break;
            }
            const std::int64_t b = next_prepare_.fetch_add(kPrepareBlock);
            if (b >= job_.prepare_items) break;
            job_.prepare(b, std::min(job_.prepare_items, b + kPrepareBlock));
        }
    } catch (...) {
        fail(std::current_exception());
    }
}

// The rows of chunk c, once its slot is free (the chunk W before it has
// been written), then whatever is ready in order.
void ScanRun::format_chunk(std::int64_t c, std::int64_t first, std::int64_t last) {
    Slot& slot = slots_[static_cast<std::size_t>(c % W_)];
    bool format;
    {
        std::unique_lock lock(mutex_);
        slot_free_.wait(lock, [&] { return written_ > c - W_ || abort_ || !output_on_; });
        format = output_on_ && !abort_;
    }
    if (!format) return;
    // Not value-initialised: only the bytes written are touched.
    if (!slot.bytes) slot.bytes.reset(new char[static_cast<std::size_t>(plan_.chunk) * job_.row_bytes]);
    char* end = job_.format(slot.bytes.get(), first, last);
    std::unique_lock lock(mutex_);
    slot.size = static_cast<std::size_t>(end - slot.bytes.get());
    slot.chunk = c;
    write_ready(lock);
}

void ScanRun::compute_chunks() {
    try {
        for (;;) {
            std::int64_t c;
            {
                std::lock_guard lock(mutex_);
                if (stop_now() || next_chunk_ >= plan_.chunks) break;
                c = next_chunk_++;
            }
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

void ScanRun::work() {
    prepare();
    prepared_.arrive_and_wait();
    compute_chunks();
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    finished_.notify_all();
}

void ScanRun::start_workers(std::vector<std::thread>& pool) {
    pool.reserve(static_cast<std::size_t>(plan_.threads));
    try {
        for (int t = 0; t < plan_.threads; ++t) pool.emplace_back([this] { work(); });
    } catch (...) {
        fail(std::current_exception());
        // The workers never started leave the barrier.
        for (std::size_t t = pool.size(); t < static_cast<std::size_t>(plan_.threads); ++t) {
            prepared_.arrive_and_drop();
            std::lock_guard lock(mutex_);
            --running_;
        }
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
    std::unique_lock lock(mutex_);
    while (running_ > 0) {
        finished_.wait_for(lock, std::chrono::milliseconds(100));
        lock.unlock();
        report(false);
        lock.lock();
    }
    if (output_) write_ready(lock);  // nothing is left for a worker to write
}

void ScanRun::run() {
    if (output_) deliver(job_.header);  // before any worker can write
    std::vector<std::thread> pool;
    start_workers(pool);
    wait_and_report();
    for (auto& t : pool) t.join();
    if (failure_) std::rethrow_exception(failure_);
    outcome_.solved = solved_.load();
    outcome_.held = holding_;
    outcome_.stopped = stopped_;
    report(true);
    if (sink_failure_) std::rethrow_exception(sink_failure_);
}

}  // namespace

void run_scan(const ScanJob& job, ScanOutcome& outcome) {
    ScanRun run(job, outcome);
    run.run();
}

}  // namespace zelk
