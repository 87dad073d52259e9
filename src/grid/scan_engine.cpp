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

}  // namespace

void run_scan(const ScanJob& job, ScanOutcome& outcome) {
    const std::int64_t total = job.cells;
    const bool output = job.sink && *job.sink && job.format;
    outcome = ScanOutcome{};

    // Chunks of consecutive cells: about 16 per worker for the balance, of
    // 256 to 4096 cells so that the bookkeeping stays negligible.
    int threads = std::max(1, job.threads);
    std::int64_t chunk = std::clamp<std::int64_t>(total / (16 * static_cast<std::int64_t>(threads)), 256, 4096);
    // Buffers of formatted rows that may wait to be written: about two per
    // worker (more cost page faults and cache and gained nothing measured),
    // within the memory bound.
    const std::int64_t window = std::clamp<std::int64_t>(2 * static_cast<std::int64_t>(threads) + 2, 4, 256);
    chunk = std::max<std::int64_t>(1, std::min(chunk, kMaxBufferedCells / window));
    if (output && job.row_bytes > 0)
        chunk = std::max<std::int64_t>(
            1, std::min(chunk, kMaxBufferedBytes / (window * static_cast<std::int64_t>(job.row_bytes))));
    const std::int64_t chunks = total > 0 ? (total + chunk - 1) / chunk : 0;
    threads = static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(threads, chunks)));

    std::atomic<std::int64_t> next_prepare{0}, done{0}, solved{0};
    // Guarded by mutex (the waits test them, so they change under it and no
    // wake-up is lost between a test and the wait).
    std::mutex mutex;
    std::condition_variable slot_free, finished;
    bool abort = false, output_on = output;
    bool stopped = false;         // the stop flag ended the scan with chunks left
    std::int64_t next_chunk = 0;  // the next chunk to take
    std::int64_t written = 0;     // chunks handed to the sink
    bool writing = false;         // a thread holds the writer's turn
    int running = threads;
    std::exception_ptr failure;
    std::vector<Slot> slots(output ? static_cast<std::size_t>(std::min(window, chunks)) : 0);
    const std::int64_t W = static_cast<std::int64_t>(slots.size());
    std::barrier prepared(threads);

    // Only the thread with the writer's turn touches these.
    std::exception_ptr sink_failure;
    bool holding = output && job.hold_until_solved;  // the bytes before the first solution wait
    std::string held;

    // With the lock held: true when the stop flag holds and chunks are left,
    // which then stays untaken (a stop once every chunk is taken changes
    // nothing: the scan completes).
    auto stop_now = [&] {
        if (abort) return true;
        if (!job.stop || !job.stop->load(std::memory_order_relaxed) || next_chunk >= chunks) return false;
        stopped = abort = true;
        slot_free.notify_all();
        return true;
    };
    auto fail = [&](std::exception_ptr e) {
        {
            std::lock_guard lock(mutex);
            if (!failure) failure = e;
            abort = true;
        }
        slot_free.notify_all();
        finished.notify_all();
    };
    auto hand_over = [&](std::string_view bytes) {
        bool ok = false;
        try {
            ok = (*job.sink)(bytes);
        } catch (...) {
            sink_failure = std::current_exception();
        }
        if (!ok) {
            outcome.written = false;
            {
                std::lock_guard lock(mutex);
                output_on = false;
            }
            slot_free.notify_all();
        }
    };
    auto deliver = [&](std::string_view bytes) {
        if (holding && solved.load() > 0) {
            holding = false;
            hand_over(held);
            held = std::string();
        }
        if (holding) {
            held.append(bytes);
        } else {
            bool on;
            {
                std::lock_guard lock(mutex);
                on = output_on;
            }
            if (on) hand_over(bytes);
        }
    };
    // Whichever thread finds the next chunk ready and nobody writing takes
    // the writer's turn and hands over every chunk ready in order: no
    // single thread (which the system might not schedule for a while) has
    // to be there for the output to move on. Called and returns with the
    // lock held.
    auto write_ready = [&](std::unique_lock<std::mutex>& lock) {
        if (writing) return;
        writing = true;
        while (output_on && !abort && written < chunks) {
            Slot& slot = slots[static_cast<std::size_t>(written % W)];
            if (slot.chunk != written) break;
            lock.unlock();
            deliver(std::string_view(slot.bytes.get(), slot.size));
            lock.lock();
            ++written;
            slot_free.notify_all();
        }
        writing = false;
    };

    auto work = [&] {
        try {
            if (job.start) job.start();
            for (;;) {
                {
                    std::lock_guard lock(mutex);
                    if (stop_now()) break;
                }
                const std::int64_t b = next_prepare.fetch_add(kPrepareBlock);
                if (b >= job.prepare_items) break;
                job.prepare(b, std::min(job.prepare_items, b + kPrepareBlock));
            }
        } catch (...) {
            fail(std::current_exception());
        }
        prepared.arrive_and_wait();
        try {
            for (;;) {
                std::int64_t c;
                {
                    std::lock_guard lock(mutex);
                    if (stop_now() || next_chunk >= chunks) break;
                    c = next_chunk++;
                }
                const std::int64_t first = c * chunk, last = std::min(total, first + chunk);
                // Counted before the chunk's rows are handed on, so that the
                // writer knows of its solutions when it sees them.
                solved.fetch_add(job.compute(first, last));
                if (output) {
                    Slot& slot = slots[static_cast<std::size_t>(c % W)];
                    bool format;
                    {
                        // The slot is free once the chunk W before this one
                        // has been written.
                        std::unique_lock lock(mutex);
                        slot_free.wait(lock, [&] { return written > c - W || abort || !output_on; });
                        format = output_on && !abort;
                    }
                    if (format) {
                        // Not value-initialised: only the bytes written are touched.
                        if (!slot.bytes) slot.bytes.reset(new char[static_cast<std::size_t>(chunk) * job.row_bytes]);
                        char* end = job.format(slot.bytes.get(), first, last);
                        std::unique_lock lock(mutex);
                        slot.size = static_cast<std::size_t>(end - slot.bytes.get());
                        slot.chunk = c;
                        write_ready(lock);
                    }
                }
                done.fetch_add(last - first, std::memory_order_relaxed);
            }
        } catch (...) {
            fail(std::current_exception());
        }
        {
            std::lock_guard lock(mutex);
            --running;
        }
        finished.notify_all();
    };

    if (output) deliver(job.header);  // before any worker can write
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads));
    try {
        for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    } catch (...) {
        fail(std::current_exception());
        // The workers never started leave the barrier.
        for (std::size_t t = pool.size(); t < static_cast<std::size_t>(threads); ++t) {
            prepared.arrive_and_drop();
            std::lock_guard lock(mutex);
            --running;
        }
    }

    // The calling thread reports progress until the workers are done.
    auto last_report = std::chrono::steady_clock::now();
    auto report = [&](bool force) {
        if (!job.progress) return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - last_report < std::chrono::milliseconds(100)) return;
        last_report = now;
        job.progress(done.load(std::memory_order_relaxed), total);
    };
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(100));
            lock.unlock();
            report(false);
            lock.lock();
        }
        if (output) write_ready(lock);  // nothing is left for a worker to write
    }
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    outcome.solved = solved.load();
    outcome.held = holding;
    outcome.stopped = stopped;
    report(true);
    if (sink_failure) std::rethrow_exception(sink_failure);
}

}  // namespace zelk
