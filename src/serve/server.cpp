#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bodies/constants_file.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "diag/errout.hpp"
#include "serve/serve_args.hpp"
#include "serve/serve_cli.hpp"

#if ZELK_HAVE_MHD && defined(ZELK_HAVE_JSON)
#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/text.hpp"
#include "porkchop/output.hpp"
#include "porkchop/page.hpp"
#include "porkchop/plot/scan_plot.hpp"
#include "porkchop/web_assets.hpp"
#include "porkchop/writers.hpp"
#include "serve/cell_report.hpp"
#include "serve/http_server.hpp"
#include "serve/requests.hpp"
#include "serve/scan_jobs.hpp"
#endif

namespace zelk {

#if ZELK_HAVE_MHD && defined(ZELK_HAVE_JSON)
namespace {

// Every response: scripts and requests from this server only, no framing,
// no guessing of content types, no referrer. Styles may also be inline:
// plotly.js writes its style rules into a style element of its own.
HttpHeaders security_headers() {
    return {
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
         "connect-src 'self'; "
         "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    };
}

// The request body the server reads, at most: a form of a few hundred bytes.
constexpr std::size_t kMaxRequestBytes = 8192;

// PNG plots drawn or waiting to be drawn at once (PLplot draws one at a
// time); more are refused, so that plots never hold every connection.
constexpr int kMaxPlots = 4;

// Workers of one CSV download: few, so that the rows formatted ahead of a
// slow client stay a few megabytes.
constexpr int kDownloadThreads = 1;

// A content type with its character set is never compressed by the
// library, which on loopback would only cost time.
constexpr const char* kJsonType = "application/json; charset=utf-8";

// Every JSON answer is valid UTF-8, whatever a data file's names hold.
HttpReply json_reply(int status, const std::string& body) {
    HttpReply r;
    r.status = status;
    r.type = kJsonType;
    r.headers = {{"Cache-Control", "no-store"}};
    r.body = utf8_valid(body) ? body : to_valid_utf8(body);
    return r;
}

// A message quotes what a request sent: escaped, it is one line of valid
// UTF-8 whatever that held.
HttpReply error_reply(int status, const std::string& message) {
    return json_reply(status, "{\"error\":" + json_string(printable(message)) + "}");
}

// A sink that passes on valid UTF-8 (a document's pieces end between two
// values, never inside a name).
ByteSink utf8_sink(const ByteSink& sink) {
    return [&sink](std::string_view bytes) { return utf8_valid(bytes) ? sink(bytes) : sink(to_valid_utf8(bytes)); };
}

HttpReply download(const char* type, const char* filename) {
    HttpReply r;
    r.type = type;
    r.headers = {{"Content-Disposition", std::string("attachment; filename=\"") + filename + "\""},
                 {"Cache-Control", "no-store"}};
    return r;
}

HttpReply text_download(std::string body, const char* type, const char* filename) {
    HttpReply r = download(type, filename);
    r.body = std::move(body);
    return r;
}

// These words are the "state" values of the status answer, so changing one changes what clients of
// that route receive.
const char* state_name(ScanState s) {
    switch (s) {
        case ScanState::Running:
            return "running";
        case ScanState::Done:
            return "done";
        case ScanState::Cancelled:
            return "cancelled";
        case ScanState::Failed:
            return "failed";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new state is not handled.
    return "failed";
}

// "/api/scan/<id>" and what follows it ("", "/csv", "/cancel"), or false.
bool scan_path(const std::string& path, std::string& id, std::string& rest) {
    constexpr std::string_view prefix = "/api/scan/";
    constexpr std::size_t kIdLength = 32;
    if (path.rfind(prefix, 0) != 0 || path.size() < prefix.size() + kIdLength) return false;
    id = path.substr(prefix.size(), kIdLength);
    for (const char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    rest = path.substr(prefix.size() + kIdLength);
    return true;
}

class Explorer {
public:
    Explorer(const ServeOptions& o, std::string plotly, std::vector<BodyEntry> bodies)
        : options_(o),
          plotly_(std::move(plotly)),
          bodies_(std::move(bodies)),
          jobs_(ScanLimits{o.max_scans, o.time_limit, o.threads, 4}) {}

    ScanJobs& jobs() { return jobs_; }
    void set_port(int port) { port_ = port; }

    HttpReply answer(const HttpRequest& req) {
        try {
            if (!host_allowed(req)) return error_reply(403, "this server answers requests for its own address only");
            if (req.method == "POST" && !origin_allowed(req))
                return error_reply(403, "requests from other pages are refused");
            return route(req);
        } catch (const RequestError& e) {
            return error_reply(e.status(), e.what());
        }
    }

private:
    HttpReply route(const HttpRequest& req) {
        const std::string& p = req.path;
        const bool get = req.method == "GET", post = req.method == "POST";
        if (get) {
            if (p == "/") return asset("explorer.html", "text/html; charset=utf-8");
            if (p == "/explorer.js") return asset("explorer.js", "application/javascript; charset=utf-8");
            if (p == "/explorer.css") return asset("explorer.css", "text/css; charset=utf-8");
            if (p == "/porkchop.js") return asset("porkchop.js", "application/javascript; charset=utf-8");
            if (p == "/porkchop.css") return asset("porkchop.css", "text/css; charset=utf-8");
            if (p == "/plotly.js") {
                // Sent whole from the one copy: a Range is not answered.
                HttpReply r;
                r.type = "application/javascript; charset=utf-8";
                r.headers = {{"Cache-Control", "max-age=3600"}};
                r.pieces = {plotly_};
                return r;
            }
            if (p == "/favicon.ico") {
                HttpReply r;
                r.status = 204;
                return r;
            }
            if (p == "/api/setup") return setup();
        }
        if (post && p == "/api/scan") return start_scan(req);
        if (post && p == "/api/cell") return cell(req);
        std::string id, rest;
        if (scan_path(p, id, rest)) {
            if (get && rest.empty()) return scan_status(id);
            if (post && rest == "/cancel") {
                if (!jobs_.cancel(id)) throw RequestError(404, "no such scan");
                return json_reply(200, "{\"cancelling\":true}");
            }
            for (const char* what : {"grid", "csv", "png", "html", "period", "summary"})
                if (get && rest == std::string("/") + what) return scan_output(id, what);
        }
        return error_reply(404, "no such page");
    }

    static HttpReply asset(const char* name, const char* type) {
        HttpReply r;
        r.type = type;
        r.headers = {{"Cache-Control", "no-cache"}};
        r.pieces = {web_asset(name)};
        return r;
    }

    // Listening on this machine only, the server answers only requests for
    // its own address (see is_own_loopback_address).
    bool host_allowed(const HttpRequest& req) const {
        const auto host = req.header("Host");
        if (!is_loopback_host(options_.host) || !host) return true;
        return is_own_loopback_address(*host, port_);
    }

    // A form posted by a page of another site carries that site's origin.
    static bool origin_allowed(const HttpRequest& req) {
        const auto origin = req.header("Origin");
        if (!origin) return true;
        return *origin == "http://" + req.header("Host").value_or("");
    }

    static void form_only(const HttpRequest& req) {
        if (req.header("Content-Type").value_or("").rfind("application/x-www-form-urlencoded", 0) != 0)
            throw RequestError(400, "send the values as a form (application/x-www-form-urlencoded)");
    }

    HttpReply setup() const {
        std::string out = "{\"bodies\":[";
        for (std::size_t k = 0; k < bodies_.size(); ++k) {
            if (k) out += ",";
            out += "{\"number\":" + std::to_string(bodies_[k].number) + ",\"name\":" + json_string(bodies_[k].name) +
                   ",\"available\":" + (bodies_[k].available ? "true" : "false") + "}";
        }
        out += "],\"ephemeris\":" + porkchop_ephemeris_json() +
               ",\"time_scale\":" + json_string(ephemeris_provenance().time_scale);
        out += ",\"limits\":{\"max_cells\":" + std::to_string(options_.max_cells) +
               ",\"max_scans\":" + std::to_string(options_.max_scans) +
               ",\"time_limit_s\":" + shortest(options_.time_limit) +
               ",\"request_bytes\":" + std::to_string(kMaxRequestBytes) +
               ",\"max_revs\":" + std::to_string(ATLAS_MAX_REVS) +
               "},\"grid_data_file\":" + json_string(kGridDataFile) + "}";
        return json_reply(200, out);
    }

    HttpReply start_scan(const HttpRequest& req) {
        form_only(req);
        const ScanSpec r = parse_scan_request(req.query, bodies_, options_.max_cells);
        const std::string id = jobs_.start(r, scan_title(r, bodies_));
        return json_reply(202, "{\"id\":\"" + id + "\",\"total\":" + std::to_string(r.cells()) + "}");
    }

    HttpReply scan_status(const std::string& id) const {
        const auto s = jobs_.status(id);
        if (!s) throw RequestError(404, "no such scan (only the last few grids are kept)");
        return json_reply(200, std::string("{\"state\":\"") + state_name(s->state) +
                                   "\",\"done\":" + std::to_string(s->done) + ",\"total\":" + std::to_string(s->total) +
                                   ",\"seconds\":" + shortest(s->seconds) + ",\"message\":" + json_string(s->message) +
                                   "}");
    }

    std::shared_ptr<const ScanResult> finished(const std::string& id) const {
        auto r = jobs_.result(id);
        if (r) return r;
        const auto s = jobs_.status(id);
        if (!s) throw RequestError(404, "no such scan (only the last few grids are kept)");
        if (s->state == ScanState::Running) throw RequestError(409, "the scan is still running");
        throw RequestError(s->state == ScanState::Failed ? 503 : 409, "the scan did not finish: " + s->message);
    }

    HttpReply scan_output(const std::string& id, const std::string& what) {
        const std::shared_ptr<const ScanResult> r = finished(id);
        // The page and the HTML file draw at most as many cells and layers
        // as an HTML porkchop holds (a browser takes seconds for a
        // million); a larger grid of a raised --max-cells is for the CSV
        // table and the PNG.
        const std::int64_t cells = r->plan.cells(),
                           layers = r->run.atlas ? static_cast<std::int64_t>(r->run.scan.layers.size()) : 1;
        if ((what == "grid" || what == "html") && cells * layers > kPorkchopHtmlMaxCells)
            throw RequestError(413, std::to_string(cells) + " cells" +
                                        (layers > 1 ? " x " + std::to_string(layers) + " layers" : std::string()) +
                                        " is more than a page draws (" + std::to_string(kPorkchopHtmlMaxCells) +
                                        "); the CSV table and the PNG plot hold them all");
        if (what == "grid") {
            // Written as the client reads it, from the kept cells.
            HttpReply reply = json_reply(200, std::string());
            reply.writer = [r](const ByteSink& sink) { return write_page_json(utf8_sink(sink), r->plan, r->run); };
            return reply;
        }
        if (what == "html") return html(r);
        if (what == "period") return text_download(r->period_csv, "text/csv; charset=utf-8", "period.csv");
        if (what == "summary") return text_download(r->summary_json, kJsonType, "summary.json");
        if (what == "csv") {
            // Written as the client reads it, from the kept cells.
            HttpReply reply = download("text/csv; charset=utf-8", "porkchop.csv");
            reply.writer = [r](const ByteSink& sink) { return write_table(sink, r->run, kDownloadThreads); };
            return reply;
        }
        return png(*r);
    }

    // The HTML file: the page around the grid document, the document
    // written as the client reads it.
    HttpReply html(const std::shared_ptr<const ScanResult>& r) {
        static constexpr std::string_view kMark = "\x01ZELK-GRID\x01";
        std::shared_ptr<const std::string> page;
        {
            // The page around the document (plotly.js, 3.5 MB) once for
            // the downloads of one title.
            std::lock_guard lock(page_mutex_);
            if (!page_ || page_title_ != r->title()) {
                page_ = std::make_shared<const std::string>(porkchop_html(std::string(kMark), plotly_, r->title()));
                page_title_ = r->title();
            }
            page = page_;
        }
        const std::size_t at = page->find(kMark);
        if (at == std::string::npos) throw std::runtime_error("cannot make the HTML page");
        HttpReply reply = download("text/html; charset=utf-8", "porkchop.html");
        reply.writer = [r, page, at](const ByteSink& sink) {
            // In slices, so that what waits for the client stays small.
            auto slices = [&sink](std::string_view text) {
                for (std::size_t k = 0; k < text.size(); k += std::size_t{1} << 18)
                    if (!sink(text.substr(k, std::size_t{1} << 18))) return false;
                return true;
            };
            const std::string_view text = *page;
            return slices(text.substr(0, at)) && write_page_json(utf8_sink(sink), r->plan, r->run) &&
                   slices(text.substr(at + kMark.size()));
        };
        return reply;
    }

    HttpReply png(const ScanResult& r) {
        if (!porkchop_plot_available())
            throw RequestError(503, "this zelk was built without PLplot, so it cannot draw PNG plots");
        // At most kMaxPlots drawn or waiting; PLplot keeps its state in the
        // library, so one is drawn at a time.
        struct Place {
            std::atomic<int>& count;
            ~Place() { count.fetch_sub(1); }
        };
        if (plots_.fetch_add(1) >= kMaxPlots) {
            plots_.fetch_sub(1);
            throw RequestError(503, "this server is drawing as many plots as it queues (" + std::to_string(kMaxPlots) +
                                        "); try again in a moment");
        }
        const Place place{plots_};
        std::lock_guard lock(plot_mutex_);
        // Drawn in memory: the server writes no file.
        char* data = nullptr;
        std::size_t size = 0;
        std::FILE* f = ::open_memstream(&data, &size);
        if (!f) throw std::runtime_error("cannot make the PNG plot");
        try {
            write_plot(f, "porkchop.png", r.plan, r.run);  // closes f
        } catch (const std::runtime_error& e) {
            std::fclose(f);
            std::free(data);
            throw RequestError(422, e.what());
        }
        std::string png(data, size);
        std::free(data);
        return text_download(std::move(png), "image/png", "porkchop.png");
    }

    HttpReply cell(const HttpRequest& req) {
        form_only(req);
        const CellRequest r = parse_cell_request(req.query, bodies_);
        const CellReport c = cell_report(r);
        return json_reply(200, "{\"report\":" + json_string(c.report) + ",\"json\":" + json_string(c.json) + "}");
    }

    const ServeOptions options_;
    const std::string plotly_;
    const std::vector<BodyEntry> bodies_;
    ScanJobs jobs_;
    int port_ = 0;
    std::mutex plot_mutex_;
    std::atomic<int> plots_{0};
    std::mutex page_mutex_;
    std::string page_title_;
    std::shared_ptr<const std::string> page_;
};

std::string url_of(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

// How long the server may take to stop once a signal came; past it, the
// process ends without waiting for a plot or a client (it holds no file).
constexpr auto kStopTime = std::chrono::milliseconds(900);

int serve(const ServeOptions& options) {
    // For the whole run, before any state is computed; a kernel that cannot
    // be used ends the command here (status 2). Requests cannot change it.
    select_ephemeris(options.ephemeris);
    if (const std::string w = ephemeris_warning(); !w.empty())
        std::fprintf(stderr, "zelk serve: warning: %s\n", w.c_str());
    std::string plotly = read_plotly_js();  // InputError: status 2
    // PLplot started now, while $TMPDIR has room for its list of drivers;
    // when it cannot, each PNG request tries again and answers the reason.
    try {
        start_plotting();
    } catch (const std::runtime_error&) {}
    // The constants file is read once, here, before any request: its echo
    // goes to this console rather than into the first report.
    PLCON();
    std::vector<BodyEntry> bodies = body_table();

    // The signals are taken by this thread; every other thread (the
    // server's and the scans') inherits the blocked mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a page closed while its answer is written
    // A few heaps for the many threads of the connections and the writers:
    // memory one download freed serves the next instead of staying in a
    // heap of a thread that is gone.
    mallopt(M_ARENA_MAX, 2);

    Explorer explorer(options, std::move(plotly), std::move(bodies));
    HttpLimits limits;
    limits.max_body = kMaxRequestBytes;
    HttpServer server(
        options.host, options.port, limits, [&explorer](const HttpRequest& r) { return explorer.answer(r); },
        error_reply, security_headers());
    explorer.set_port(server.port());
    server.start();

    if (!is_loopback_host(options.host))
        std::fprintf(stderr,
                     "zelk serve: warning: listening on %s, so other machines can reach this server; it has no "
                     "authentication, and anyone who reaches it can run scans\n",
                     options.host.c_str());
    std::printf("zelk serve: the porkchop explorer is at %s (Ctrl-C stops it)\n",
                url_of(options.host, server.port()).c_str());
    std::printf("zelk serve: %s\n", ephemeris_line().c_str());
    std::fflush(stdout);

    int signal = 0;
    while (signal != SIGINT && signal != SIGTERM) signal = sigwaitinfo(&stop_signals, nullptr);
    const char* name = signal == SIGINT ? "SIGINT" : "SIGTERM";
    // The scans and the connections are stopped on a thread of their own;
    // should a plot or a client hold it past the stop time, the process
    // ends all the same.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        explorer.jobs().stop_all();
        server.stop();
        stopped.store(true);
    });
    const auto until = std::chrono::steady_clock::now() + kStopTime;
    while (!stopped.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("zelk serve: stopped (%s)\n", name);
    std::fflush(stdout);
    if (!stopped.load()) std::_Exit(0);
    stopper.join();
    return 0;
}

}  // namespace
#endif

int run_serve(const std::vector<std::string>& args) {
    ServeOptions options;
    try {
        options = parse_serve_args(args);
    } catch (const InputError& e) {
        std::fprintf(stderr, "zelk serve: %s\n\n%s", e.what(), SERVE_USAGE);
        return 2;
    }
    if (options.help) {
        std::fputs(SERVE_USAGE, stdout);
        return 0;
    }
#if ZELK_HAVE_MHD && defined(ZELK_HAVE_JSON)
    try {
        return serve(options);
    } catch (const InputError& e) {
        std::fprintf(stderr, "zelk serve: %s\n", e.what());
        return 2;
    } catch (const Fatal&) {
        return 1;  // ERROUT has written the message
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelk serve: internal error: %s\n", e.what());
        return 1;
    }
#else
    std::fprintf(stderr,
                 "zelk serve: this zelk was built without libmicrohttpd or the JSON library; install "
                 "libmicrohttpd-dev and nlohmann-json3-dev (apt-get install libmicrohttpd-dev "
                 "nlohmann-json3-dev) and build again\n");
    return 2;
#endif
}

}  // namespace zelk
