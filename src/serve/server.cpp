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

#if ZELK_HAVE_HTTPLIB && defined(ZELK_HAVE_JSON)
#include <httplib.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "porkchop/output.hpp"
#include "porkchop/page.hpp"
#include "porkchop/web_assets.hpp"
#include "porkchop/plot/scan_plot.hpp"
#include "porkchop/writers.hpp"
#include "platform/text.hpp"
#include "serve/cell_report.hpp"
#include "serve/requests.hpp"
#include "serve/scan_jobs.hpp"
#endif

namespace zelk {

#if ZELK_HAVE_HTTPLIB && defined(ZELK_HAVE_JSON)
namespace {

// Every response: scripts and requests from this server only, no framing,
// no guessing of content types, no referrer. Styles may also be inline:
// plotly.js writes its style rules into a style element of its own.
const httplib::Headers kSecurityHeaders = {
    {"Content-Security-Policy",
     "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
     "connect-src 'self'; "
     "base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
};

// The request body the server reads, at most: a form of a few hundred bytes.
constexpr std::size_t kMaxRequestBytes = 8192;

// A content type with its character set is never compressed by the
// library, which on loopback would only cost time.
constexpr const char* kJsonType = "application/json; charset=utf-8";

void send_json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, kJsonType);
}

void send_error(httplib::Response& res, int status, const std::string& message) {
    send_json(res, status, "{\"error\":" + json_string(message) + "}");
}

// A file to download, sent as it is: the library would compress a text
// type for a browser that accepts it, which for tens of megabytes of CSV
// takes longer than the scan (brotli at its best ratio).
void send_download(httplib::Response& res, std::string body, const char* type, const char* filename) {
    res.set_header("Content-Disposition", std::string("attachment; filename=\"") + filename + "\"");
    res.set_header("Cache-Control", "no-store");
    auto data = std::make_shared<const std::string>(std::move(body));
    res.set_content_provider(data->size(), type,
                             [data](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(data->data() + offset, std::min<std::size_t>(length, 1 << 16));
                             });
}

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
    return "failed";
}

class Explorer {
public:
    Explorer(const ServeOptions& o, std::string plotly, std::vector<BodyEntry> bodies)
        : options_(o),
          plotly_(std::move(plotly)),
          bodies_(std::move(bodies)),
          jobs_(ScanLimits{o.max_scans, o.time_limit, o.threads, 4}) {}

    httplib::Server& server() { return server_; }
    ScanJobs& jobs() { return jobs_; }

    void routes(int port) {
        port_ = port;
        auto& s = server_;
        s.set_default_headers(kSecurityHeaders);
        s.set_payload_max_length(kMaxRequestBytes);
        s.set_read_timeout(5, 0);
        s.set_write_timeout(30, 0);
        s.set_keep_alive_max_count(100);
        s.new_task_queue = [] { return new httplib::ThreadPool(8); };

        s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            if (!host_allowed(req)) {
                send_error(res, 403, "this server answers requests for its own address only");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (req.method == "POST" && !origin_allowed(req)) {
                send_error(res, 403, "requests from other pages are refused");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return;
            if (res.status == 413)
                send_error(
                    res, 413,
                    "the request is larger than this server's limit of " + std::to_string(kMaxRequestBytes) + " bytes");
            else if (res.status == 404) send_error(res, 404, "no such page");
            else send_error(res, res.status, "the request was refused (HTTP " + std::to_string(res.status) + ")");
        });
        s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
            std::string what = "internal error";
            try {
                if (e) std::rethrow_exception(e);
            } catch (const std::exception& x) {
                what = std::string("internal error: ") + x.what();
            } catch (...) {}
            send_error(res, 500, what);
        });

        asset("/", "explorer.html", "text/html; charset=utf-8");
        asset("/explorer.js", "explorer.js", "application/javascript; charset=utf-8");
        asset("/explorer.css", "explorer.css", "text/css; charset=utf-8");
        asset("/porkchop.js", "porkchop.js", "application/javascript; charset=utf-8");
        asset("/porkchop.css", "porkchop.css", "text/css; charset=utf-8");
        s.Get("/plotly.js", [this](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "max-age=3600");
            res.set_content(plotly_, "application/javascript; charset=utf-8");
        });

        s.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        s.Get("/api/setup", [this](const httplib::Request&, httplib::Response& res) { setup(res); });
        s.Post("/api/scan", [this](const httplib::Request& req, httplib::Response& res) {
            guarded(res, [&] { start_scan(req, res); });
        });
        s.Get(R"(/api/scan/([0-9a-f]{16}))", [this](const httplib::Request& req, httplib::Response& res) {
            guarded(res, [&] { scan_status(req.matches[1], res); });
        });
        s.Post(R"(/api/scan/([0-9a-f]{16})/cancel)", [this](const httplib::Request& req, httplib::Response& res) {
            guarded(res, [&] {
                if (!jobs_.cancel(req.matches[1])) throw RequestError(404, "no such scan");
                send_json(res, 200, "{\"cancelling\":true}");
            });
        });
        s.Get(R"(/api/scan/([0-9a-f]{16})/(grid|csv|png|html|period|summary))",
              [this](const httplib::Request& req, httplib::Response& res) {
                  guarded(res, [&] { scan_output(req.matches[1], req.matches[2], res); });
              });
        s.Post("/api/cell",
               [this](const httplib::Request& req, httplib::Response& res) { guarded(res, [&] { cell(req, res); }); });
    }

private:
    void asset(const char* route, const char* name, const char* type) {
        const std::string_view text = web_asset(name);
        server_.Get(route, [text, type](const httplib::Request&, httplib::Response& res) {
            res.set_header("Cache-Control", "no-cache");
            res.set_content(std::string(text), type);
        });
    }

    template <class F>
    static void guarded(httplib::Response& res, F f) {
        try {
            f();
        } catch (const RequestError& e) {
            send_error(res, e.status(), e.what());
        }
    }

    // Listening on this machine only, the server answers only requests for
    // its own address (see is_own_loopback_address).
    bool host_allowed(const httplib::Request& req) const {
        if (!is_loopback_host(options_.host) || !req.has_header("Host")) return true;
        return is_own_loopback_address(req.get_header_value("Host"), port_);
    }

    // A form posted by a page of another site carries that site's origin.
    static bool origin_allowed(const httplib::Request& req) {
        if (!req.has_header("Origin")) return true;
        return req.get_header_value("Origin") == "http://" + req.get_header_value("Host");
    }

    static void form_only(const httplib::Request& req) {
        if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
            throw RequestError(400, "send the values as a form (application/x-www-form-urlencoded)");
    }

    void setup(httplib::Response& res) const {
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
        send_json(res, 200, out);
    }

    void start_scan(const httplib::Request& req, httplib::Response& res) {
        form_only(req);
        const ScanSpec r = parse_scan_request(req.params, bodies_, options_.max_cells);
        const std::string id = jobs_.start(r, scan_title(r, bodies_));
        send_json(res, 202, "{\"id\":\"" + id + "\",\"total\":" + std::to_string(r.cells()) + "}");
    }

    void scan_status(const std::string& id, httplib::Response& res) const {
        const auto s = jobs_.status(id);
        if (!s) throw RequestError(404, "no such scan (only the last few grids are kept)");
        send_json(res, 200,
                  std::string("{\"state\":\"") + state_name(s->state) + "\",\"done\":" + std::to_string(s->done) +
                      ",\"total\":" + std::to_string(s->total) + ",\"seconds\":" + shortest(s->seconds) +
                      ",\"message\":" + json_string(s->message) + "}");
    }

    void scan_output(const std::string& id, const std::string& what, httplib::Response& res) {
        const auto r = jobs_.result(id);
        if (!r) {
            const auto s = jobs_.status(id);
            if (!s) throw RequestError(404, "no such scan (only the last few grids are kept)");
            if (s->state == ScanState::Running) throw RequestError(409, "the scan is still running");
            throw RequestError(s->state == ScanState::Failed ? 503 : 409, "the scan did not finish: " + s->message);
        }
        // The page and the HTML file draw at most as many cells and layers
        // as an HTML porkchop holds (a browser takes seconds for a
        // million); a larger grid of a raised --max-cells is for the CSV
        // table and the PNG.
        const std::int64_t cells = r->spec.cells(),
                           layers = r->run.atlas ? static_cast<std::int64_t>(r->run.scan.layers.size()) : 1;
        if ((what == "grid" || what == "html") && cells * layers > kPorkchopHtmlMaxCells)
            throw RequestError(413, std::to_string(cells) + " cells" +
                                        (layers > 1 ? " x " + std::to_string(layers) + " layers" : std::string()) +
                                        " is more than a page draws (" + std::to_string(kPorkchopHtmlMaxCells) +
                                        "); the CSV table and the PNG plot hold them all");
        if (what == "grid") {
            send_json(res, 200, page_json(r->spec, r->run));
        } else if (what == "html") {
            send_download(res, page_html(r->spec, r->run, plotly_), "text/html; charset=utf-8",
                          "porkchop.html");
        } else if (what == "period") {
            send_download(res, r->period_csv, "text/csv; charset=utf-8", "period.csv");
        } else if (what == "summary") {
            send_download(res, r->summary_json, kJsonType, "summary.json");
        } else if (what == "csv") {
            std::string csv;
            const ByteSink sink = [&csv](std::string_view bytes) {
                csv.append(bytes);
                return true;
            };
            const bool ok = write_table(sink, r->run, options_.threads);
            if (!ok) throw std::runtime_error("cannot make the CSV table");
            send_download(res, std::move(csv), "text/csv; charset=utf-8", "porkchop.csv");
        } else {
            if (!porkchop_plot_available())
                throw RequestError(503, "this zelk was built without PLplot, so it cannot draw PNG plots");
            // Drawn in memory: the server writes no file. PLplot keeps its
            // state in the library, so one plot at a time.
            std::lock_guard lock(plot_mutex_);
            char* data = nullptr;
            std::size_t size = 0;
            std::FILE* f = ::open_memstream(&data, &size);
            if (!f) throw std::runtime_error("cannot make the PNG plot");
            try {
                write_plot(f, "porkchop.png", r->spec, r->run);  // closes f
            } catch (const std::runtime_error& e) {
                std::fclose(f);
                std::free(data);
                throw RequestError(422, e.what());
            }
            std::string png(data, size);
            std::free(data);
            send_download(res, std::move(png), "image/png", "porkchop.png");
        }
    }

    void cell(const httplib::Request& req, httplib::Response& res) {
        form_only(req);
        const CellRequest r = parse_cell_request(req.params, bodies_);
        const CellReport c = cell_report(r);
        send_json(res, 200, "{\"report\":" + json_string(c.report) + ",\"json\":" + json_string(c.json) + "}");
    }

    const ServeOptions options_;
    const std::string plotly_;
    const std::vector<BodyEntry> bodies_;
    ScanJobs jobs_;
    httplib::Server server_;
    int port_ = 0;
    std::mutex plot_mutex_;
};

std::string url_of(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}

int serve(const ServeOptions& options) {
    // For the whole run, before any state is computed; a kernel that cannot
    // be used ends the command here (status 2). Requests cannot change it.
    select_ephemeris(options.ephemeris);
    if (const std::string w = ephemeris_warning(); !w.empty()) std::fprintf(stderr, "zelk serve: warning: %s\n", w.c_str());
    std::string plotly = read_plotly_js();  // InputError: status 2
    // The constants file is read once, here, before any request: its echo
    // goes to this console rather than into the first report.
    PLCON();
    std::vector<BodyEntry> bodies = body_table();

    // The signals are taken by one thread of their own; every other thread
    // (the server's and the scans') inherits the blocked mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a page closed while its answer is written

    Explorer explorer(options, std::move(plotly), std::move(bodies));
    httplib::Server& server = explorer.server();
    int port = options.port;
    bool bound = false;
    if (port == 0) {
        port = server.bind_to_any_port(options.host);
        bound = port > 0;
    } else {
        bound = server.bind_to_port(options.host, port);
    }
    if (!bound)
        throw InputError("cannot listen on " + options.host + " port " + std::to_string(options.port) +
                         " (in use, or not an address of this machine; try another --port)");
    explorer.routes(port);

    if (!is_loopback_host(options.host))
        std::fprintf(stderr,
                     "zelk serve: warning: listening on %s, so other machines can reach this server; it has no "
                     "authentication, and anyone who reaches it can run scans\n",
                     options.host.c_str());
    std::printf("zelk serve: the porkchop explorer is at %s (Ctrl-C stops it)\n", url_of(options.host, port).c_str());
    std::printf("zelk serve: %s\n", ephemeris_line().c_str());
    std::fflush(stdout);

    std::atomic<bool> finished{false};
    std::atomic<int> signal{0};
    std::thread watcher([&] {
        const timespec tick{0, 100'000'000};
        while (!finished.load()) {
            const int s = sigtimedwait(&stop_signals, nullptr, &tick);
            if (s == SIGINT || s == SIGTERM) {
                signal.store(s);
                explorer.jobs().stop_all();
                server.stop();
                return;
            }
        }
    });
    const bool listened = server.listen_after_bind();
    finished.store(true);
    watcher.join();
    explorer.jobs().stop_all();
    if (!signal.load() && !listened) {
        std::fprintf(stderr, "zelk serve: the server stopped unexpectedly\n");
        return 1;
    }
    std::printf("zelk serve: stopped (%s)\n", signal.load() == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(stdout);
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
#if ZELK_HAVE_HTTPLIB && defined(ZELK_HAVE_JSON)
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
                 "zelk serve: this zelk was built without cpp-httplib or the JSON library; install "
                 "libcpp-httplib-dev and nlohmann-json3-dev (apt-get install libcpp-httplib-dev "
                 "nlohmann-json3-dev) and build again\n");
    return 2;
#endif
}

}  // namespace zelk
