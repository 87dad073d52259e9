// The parallel machinery of the grid scans: worker threads that first share
// out a preparation (states and texts of the grid dates), then take the
// cells in chunks of consecutive cells, compute them and format their rows
// into buffers of their own; the finished buffers go to the output in order,
// each handed over by whichever thread finds it next in line (one at a
// time), while the others go on. Knows nothing of what a cell is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/byte_sink.hpp"

namespace zelk {

struct ScanJob {
    std::int64_t cells = 0;  // cells 0 .. cells - 1, in output order
    int threads = 1;         // workers (at least 1)

    // On each worker before anything else.
    std::function<void()> start;
    // Preparation: items 0 .. prepare_items - 1, shared out in blocks;
    // every item is done before the first cell is computed.
    std::int64_t prepare_items = 0;
    std::function<void(std::int64_t first, std::int64_t last)> prepare;
    // Computes cells [first, last) and returns how many have a solution.
    std::function<std::int64_t(std::int64_t first, std::int64_t last)> compute;

    // Output, when sink is set: the header, then the rows of every chunk in
    // order. format writes the rows of cells [first, last) at out (room for
    // row_bytes per cell) and returns the end; it runs on the worker that
    // computed the chunk, right after. The sink is called on any of the
    // scan's threads, never two at once, in order.
    const ByteSink* sink = nullptr;
    std::string_view header;
    std::size_t row_bytes = 0;
    std::function<char*(char* out, std::int64_t first, std::int64_t last)> format;
    // Hands nothing to the sink until a computed cell has a solution, and
    // nothing at all when none has (outcome.held): the bytes wait in memory
    // meanwhile.
    bool hold_until_solved = false;

    // Called on the calling thread about ten times a second and once at
    // the end with cells done and cells in all.
    std::function<void(std::int64_t done, std::int64_t total)> progress;

    // When set, read before each block of the preparation and each chunk:
    // once it holds true no worker starts another, the chunks under way are
    // finished, and the scan ends stopped (outcome.stopped), unless every
    // chunk had already been taken, in which case it ends complete.
    const std::atomic<bool>* stop = nullptr;
};

struct ScanOutcome {
    std::int64_t solved = 0;
    bool written = true;   // false: the sink refused bytes (no more were written)
    bool held = false;     // true: hold_until_solved and no cell has a solution; nothing was written
    bool stopped = false;  // true: job.stop ended the scan; some cells were not computed, and the
                           // sink has had the rows of the first chunks at most
};

// Runs the job and fills outcome. The first exception of a worker or of the
// sink is rethrown once every worker has stopped; an exception of the sink
// stops only the output: the cells are all computed and outcome is filled
// before it is rethrown.
void run_scan(const ScanJob& job, ScanOutcome& outcome);

}  // namespace zelk
