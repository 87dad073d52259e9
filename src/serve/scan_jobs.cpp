#include "serve/scan_jobs.hpp"

#include <algorithm>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "driver/porkchop_args.hpp"
#include "porkchop/summary_json.hpp"
#include "porkchop/output.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"

namespace zelk {

struct ScanJobs::Job {
    std::uint64_t order = 0;
    std::atomic<bool> stop{false};  // cancelled, or stopping the server; the scan reads it
    std::atomic<std::int64_t> done{0};
    std::int64_t total = 0;
    std::chrono::steady_clock::time_point start;
    std::thread thread;
    // Under the owner's mutex:
    ScanState state = ScanState::Running;
    std::string message;
    double seconds = 0.0;
    std::shared_ptr<ScanResult> result;  // the grid being filled, then the finished one
};

ScanJobs::ScanJobs(const ScanLimits& limits) : limits_(limits) {}

std::string ScanJobs::new_id() {
    unsigned char bytes[16];
    for (std::size_t got = 0; got < sizeof bytes;) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("cannot read the system's random source: ") + std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (const unsigned char b : bytes) {
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 15]);
    }
    return id;
}

ScanJobs::~ScanJobs() { stop_all(); }

std::string ScanJobs::start(const ScanRequest& request, const std::string& title) {
    auto job = std::make_shared<Job>();
    auto result = std::make_shared<ScanResult>();
    result->request = request;
    result->title = title;
    result->exact = request.exact;
    PorkchopGrid& g = result->grid;
    g.IP[0] = request.IP[0];
    g.IP[1] = request.IP[1];
    g.nrev = request.nrev;
    g.launch = axis_of(request.launch);
    g.arrival = axis_of(request.arrival);
    PorkchopAtlas& a = result->atlas;
    a.launch = g.launch;
    a.arrival = g.arrival;
    a.IP[0] = g.IP[0];
    a.IP[1] = g.IP[1];
    a.nrev = g.nrev;
    a.layers = request.layers();
    a.constraints = request.constraints;
    if (request.ridge) a.ridge_deg = *request.ridge;
    job->total = request.cells();
    job->result = result;

    std::lock_guard lock(mutex_);
    if (stopping_) throw RequestError(503, "the server is stopping");
    const auto running =
        std::count_if(jobs_.begin(), jobs_.end(), [](const auto& j) { return j.second->state == ScanState::Running; });
    if (running >= limits_.max_scans)
        throw RequestError(429, std::to_string(running) + " scans are running, the most this server runs at once (" +
                                    std::to_string(limits_.max_scans) + "): wait for one to finish or cancel one");
    std::string id = new_id();
    while (jobs_.count(id)) id = new_id();
    job->order = ++started_;
    job->start = std::chrono::steady_clock::now();
    jobs_[id] = job;
    job->thread = std::thread([this, job] { run(*job); });
    forget_old();
    return id;
}

void ScanJobs::run(Job& job) {
    // A fresh thread: its per-run records start clean; it never traces.
    trace_quiet_thread();
    ScanResult& r = *job.result;
    PorkchopGrid& grid = r.grid;
    PorkchopAtlas& atlas = r.atlas;
    ScanState end = ScanState::Done;
    std::string message;
    bool timed_out = false;  // on this thread only: the progress calls come here
    auto seconds = [&job] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - job.start).count();
    };
    try {
        // One scan of the whole grid: a cancel, the server stopping or the
        // time limit (checked at each progress call, ten times a second)
        // sets the flag the workers read before each chunk of cells.
        AtlasScanOptions options;
        options.threads = limits_.threads;
        options.exact = r.exact;
        options.stop = &job.stop;
        options.progress = [&](std::int64_t done, std::int64_t) {
            job.done.store(done);
            if (!timed_out && seconds() > limits_.time_limit) {
                timed_out = true;
                job.stop.store(true);
            }
        };
        atlas_scan(atlas, options);
        grid.solved = atlas.solved;
        // A grid that could hold transfers and holds none: say why, as the
        // command line does (with revolutions, by the zero-revolution
        // transfer).
        grid.nrev = r.request.revs > 0 ? 0 : r.request.nrev;
        const std::string why = porkchop_failure_reason(grid);
        grid.nrev = r.request.nrev;
        if (!why.empty()) {
            end = ScanState::Failed;
            message = "no cell of the grid has a transfer (" + r.title + "): " + why;
        } else {
            // The reductions and the files of the command line for this
            // grid; a plain scan's cells then go to its grid.
            const bool is_atlas = r.request.atlas();
            r.summary = atlas_summary(atlas, r.request.objective);
            r.period = launch_period(atlas, r.request.objective);
            r.period_csv = launch_period_csv(atlas, r.period);
            PorkchopSummaryInfo info;
            info.title = r.title;
            info.data_file = kGridDataFile;
            info.revs = r.request.revs;
            info.atlas = is_atlas;
            info.exact = r.exact;
            r.summary_json = porkchop_summary_json(atlas, r.summary, r.period, info);
            if (!is_atlas) {
                if (r.summary.least_c3.found()) {
                    grid.best_i = r.summary.least_c3.i;
                    grid.best_j = r.summary.least_c3.j;
                    grid.best =
                        atlas.cell(0, static_cast<std::int64_t>(grid.best_i) * grid.arrival.count + grid.best_j);
                }
                grid.cells = std::move(atlas.cells[0]);
                atlas.cells.clear();
            }
        }
    } catch (const PorkchopStopped&) {
        if (timed_out) {
            end = ScanState::Failed;
            message = "the scan ran longer than this server's limit of " + shortest(limits_.time_limit) +
                      " s and was stopped (use larger steps" +
                      (r.request.revs > 0 ? ", shorter ranges or fewer revolutions)" : " or shorter ranges)");
        } else {
            end = ScanState::Cancelled;
            message = "cancelled";
        }
    } catch (const std::bad_alloc&) {
        end = ScanState::Failed;
        message = "not enough memory for the grid";
    } catch (const std::exception& e) {
        end = ScanState::Failed;
        message = e.what();
    }
    std::lock_guard lock(mutex_);
    job.state = end;
    job.message = message;
    job.seconds = seconds();
    if (end != ScanState::Done) job.result.reset();
}

void ScanJobs::forget_old() {
    // The oldest finished scans beyond the number kept; their threads have
    // ended, so joining them does not wait.
    std::vector<std::pair<std::uint64_t, std::string>> finished;
    for (const auto& [id, job] : jobs_)
        if (job->state != ScanState::Running) finished.emplace_back(job->order, id);
    std::sort(finished.begin(), finished.end());
    for (std::size_t k = 0; k + static_cast<std::size_t>(limits_.kept) < finished.size(); ++k) {
        auto it = jobs_.find(finished[k].second);
        if (it->second->thread.joinable()) it->second->thread.join();
        jobs_.erase(it);
    }
}

std::optional<ScanStatus> ScanJobs::status(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) return std::nullopt;
    const Job& j = *it->second;
    ScanStatus s;
    s.state = j.state;
    s.done = j.done.load();
    s.total = j.total;
    s.message = j.message;
    s.seconds = j.state == ScanState::Running
                    ? std::chrono::duration<double>(std::chrono::steady_clock::now() - j.start).count()
                    : j.seconds;
    return s;
}

bool ScanJobs::cancel(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    it->second->stop.store(true);
    return true;
}

std::shared_ptr<const ScanResult> ScanJobs::result(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end() || it->second->state != ScanState::Done) return nullptr;
    return it->second->result;
}

void ScanJobs::stop_all() {
    std::vector<std::shared_ptr<Job>> all;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& [id, job] : jobs_) {
            job->stop.store(true);
            all.push_back(job);
        }
    }
    for (auto& job : all)
        if (job->thread.joinable()) job->thread.join();
}

}  // namespace zelk
