#include "serve/scan_jobs.hpp"

#include <sys/random.h>
#include <algorithm>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "platform/format.hpp"
#include "platform/text.hpp"
#include "porkchop/writers.hpp"

namespace zelk {

// order, total and start are set before the thread is launched and do not change afterwards. The
// grid behind result is written without the mutex, which works because result() hands nothing out
// before the state is Done.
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
        if (n <= 0)
            throw std::runtime_error(std::string("cannot read the system's random source: ") + std::strerror(errno));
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

// run() uses this object's mutex and limits, so its threads have to end before the members are
// destroyed.
ScanJobs::~ScanJobs() { stop_all(); }

std::string ScanJobs::start(const ScanSpec& request, const std::string& title) {
    auto job = std::make_shared<Job>();
    auto result = std::make_shared<ScanResult>();
    result->plan = request;
    result->plan.title = title;
    result->plan.threads = limits_.threads;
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

namespace {

// Why a scan ended before its grid was done: stopped by the time limit, or
// cancelled (by the page or the server stopping).
std::string stopped_message(bool timed_out, double limit, int revs) {
    if (!timed_out) return "cancelled";
    return "the scan ran longer than this server's limit of " + shortest(limit) +
           " s and was stopped (use larger steps" +
           (revs > 0 ? ", shorter ranges or fewer revolutions)" : " or shorter ranges)");
}

}  // namespace

void ScanJobs::run(Job& job) {
    // A fresh thread: its per-run records start clean; it never traces.
    trace_quiet_thread();
    ScanResult& r = *job.result;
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
        ScanStreams streams;
        streams.stop = &job.stop;
        streams.progress = [&](std::int64_t done, std::int64_t) {
            job.done.store(done);
            if (!timed_out && seconds() > limits_.time_limit) {
                timed_out = true;
                job.stop.store(true);
            }
        };
        r.run = scan_porkchop(r.plan, streams);
        if (!r.run.failure.empty()) {
            // As the command line says it (with revolutions, by the
            // zero-revolution transfer).
            end = ScanState::Failed;
            message = "no cell of the grid has a transfer (" + r.title() + "): " + r.run.failure;
        } else {
            r.period_csv = period_csv(r.run);
            r.summary_json = summary_json(r.plan, r.run);
        }
    } catch (const PorkchopStopped&) {
        end = timed_out ? ScanState::Failed : ScanState::Cancelled;
        message = stopped_message(timed_out, limits_.time_limit, r.plan.revs);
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
    // With kept = 4 and six finished, k takes 0 and 1, so the two oldest go. Cancelled and failed
    // scans count as finished too.
    for (std::size_t k = 0; k + static_cast<std::size_t>(limits_.kept) < finished.size(); ++k) {
        auto it = jobs_.find(finished[k].second);
        // Destroying a thread that is still joinable would terminate the program.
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
    // Only a request: the state stays Running until run() ends. On a finished scan it changes
    // nothing, and the answer is still true.
    it->second->stop.store(true);
    return true;
}

std::shared_ptr<const ScanResult> ScanJobs::result(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = jobs_.find(id);
    if (it == jobs_.end() || it->second->state != ScanState::Done) return nullptr;
    // The caller's share keeps the grid alive even after forget_old() drops the job.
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
    // Joined without the mutex, which run() needs to record its end; holding it would deadlock.
    // The flags are all set before the first join, so the scans wind down together.
    for (auto& job : all)
        if (job->thread.joinable()) job->thread.join();
}

}  // namespace zelk
