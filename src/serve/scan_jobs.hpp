// The explorer's grid scans: each runs on a thread of its own (one scan of
// the porkchop layer, on the grid engine's worker threads) while the page asks for its
// progress, and can be cancelled; a scan that runs past the time limit is
// stopped. The last few finished grids are kept for the page's downloads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "porkchop/scan_run.hpp"
#include "serve/requests.hpp"

namespace zelk {

struct ScanLimits {
    int max_scans = 2;         // scans running at once
    double time_limit = 10.0;  // seconds one scan may run
    int threads = 0;           // threads of one scan; 0: one per core
    int kept = 4;              // finished grids kept for downloads when a
                               // scan starts (the oldest are forgotten)
};

enum class ScanState { Running, Done, Cancelled, Failed };

struct ScanStatus {
    ScanState state = ScanState::Running;
    std::int64_t done = 0, total = 0;  // cells
    double seconds = 0.0;              // time so far
    std::string message;               // why it was stopped or failed
};

// A finished grid: what was asked, its scan's result (the cells, the
// reductions, the title), and the launch-period table and JSON summary as
// the command line writes them for it.
struct ScanResult {
    ScanSpec plan;
    PorkchopResult run;
    std::string period_csv, summary_json;
    const std::string& title() const { return run.title; }
};

class ScanJobs {
public:
    explicit ScanJobs(const ScanLimits& limits);
    ~ScanJobs();  // stops every scan and waits for it
    ScanJobs(const ScanJobs&) = delete;
    ScanJobs& operator=(const ScanJobs&) = delete;

    // Starts a scan and returns its id: 128 bits from the system's random
    // source in hexadecimal, which no page can guess from the ids it has
    // seen (an id is all it takes to read a grid). Throws RequestError 429 when
    // max_scans scans are running, 503 once stop_all has been called.
    std::string start(const ScanSpec& request, const std::string& title);

    // The scan's state, or nothing for an unknown id (or one no longer kept).
    std::optional<ScanStatus> status(const std::string& id) const;

    // Asks a running scan to stop; false for an unknown id.
    bool cancel(const std::string& id);

    // The finished grid, or null while it runs, after it was stopped, or for
    // an unknown id.
    std::shared_ptr<const ScanResult> result(const std::string& id) const;

    // Stops every scan, waits for them and refuses new ones.
    void stop_all();

private:
    struct Job;
    void run(Job& job);
    void forget_old();     // with mutex_ held
    std::string new_id();  // with mutex_ held

    const ScanLimits limits_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Job>> jobs_;
    std::uint64_t started_ = 0;  // scans started so far, for the order of the kept ones
    bool stopping_ = false;
};

}  // namespace zelk
