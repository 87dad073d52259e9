/*
 * Answers HTTP requests on one thread per connection, turning the library's callbacks into one
 * handler call for a whole request. The headers are checked against the limits first, the body is
 * then gathered in an Exchange, and the handler's reply goes out as a copied buffer, a run of
 * memory pieces or a stream filled by a writer thread. A watchdog shuts connections whose request
 * is late. These threads share State, whose mutex guards the connection set and deadlines and
 * whose stopping flag ends their waits. Construction opens the listening socket, start() begins
 * serving and stop() ends it.
 */
#if ZELK_HAVE_MHD
#include "serve/http_server.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "diag/errout.hpp"
#include "serve/http_library.hpp"

namespace zelk {

using Clock = std::chrono::steady_clock;

namespace {

// A connection's deadline: while it is receiving a request, the time by
// which the whole request must have come.
struct Connection {
    int fd = -1;
    // False from the time an answer or refusal is being made until the library reports the request
    // completed, so the deadline cannot cut a long computation or a slow download.
    bool receiving = true;
    Clock::time_point deadline;
};

// One request as it arrives: its body so far.
struct Exchange {
    std::string body;
};

// The bytes of a writer's answer, handed from the writer's thread to the
// connection's as the client reads them; at most kQueued wait.
class WrittenBody {
public:
    static constexpr std::size_t kQueued = std::size_t{1} << 20;

    WrittenBody(std::function<bool(const ByteSink&)> writer, std::atomic<int>& writers,
                const std::atomic<bool>& stopping)
        : writers_(writers), stopping_(stopping) {
        // Started in the constructor's body, when the mutex, queue and flags that run() uses are
        // already built.
        thread_ = std::thread([this, w = std::move(writer)] { run(w); });
    }
    // Once gone_ is set the sink returns false, and the join lasts until the writer notices and
    // returns. The slot in writers_ is given back only after that, so it is not reused while its
    // thread still runs.
    ~WrittenBody() {
        {
            std::lock_guard lock(mutex_);
            gone_ = true;
        }
        changed_.notify_all();
        thread_.join();
        writers_.fetch_sub(1);
    }

    // Waits for bytes and hands over at most one queued piece a call: with 100 000 bytes in front
    // and max 65 536, the first call copies 65 536 and the second 34 464. Blocking here holds up
    // only this client, because each connection has its own thread.
    ssize_t read(char* out, std::size_t max) {
        std::unique_lock lock(mutex_);
        while (queue_.empty() && !done_) {
            if (stopping_.load()) return MHD_CONTENT_READER_END_WITH_ERROR;
            changed_.wait_for(lock, std::chrono::milliseconds(100));
        }
        // Tested after the wait, so bytes queued before a failure are still delivered. Ending with
        // an error breaks the connection off, which lets the client tell a cut download from a
        // complete one.
        if (queue_.empty()) return failed_ ? MHD_CONTENT_READER_END_WITH_ERROR : MHD_CONTENT_READER_END_OF_STREAM;
        std::string& front = queue_.front();
        const std::size_t n = std::min(max, front.size() - offset_);
        std::memcpy(out, front.data() + offset_, n);
        offset_ += n;
        queued_ -= n;
        if (offset_ == front.size()) {
            queue_.pop_front();
            offset_ = 0;
        }
        changed_.notify_all();
        return static_cast<ssize_t>(n);
    }

private:
    void run(const std::function<bool(const ByteSink&)>& writer) {
        const ByteSink sink = [this](std::string_view bytes) {
            std::unique_lock lock(mutex_);
            // The test comes before the piece is added, so one piece may carry the total past the
            // mark: with 1 000 000 bytes waiting, a piece of 200 000 is taken, and the next call
            // waits until fewer than 1 048 576 remain.
            while (queued_ >= kQueued && !gone_ && !stopping_.load())
                changed_.wait_for(lock, std::chrono::milliseconds(100));
            if (gone_ || stopping_.load()) return false;
            queue_.emplace_back(bytes);
            queued_ += bytes.size();
            changed_.notify_all();
            return true;
        };
        bool ok = false;
        try {
            ok = writer(sink);
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it becomes a
            // failed answer.
            ok = false;
        }
        std::lock_guard lock(mutex_);
        done_ = true;
        failed_ = !ok;
        changed_.notify_all();
    }

    std::atomic<int>& writers_;
    const std::atomic<bool>& stopping_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> queue_;
    std::size_t queued_ = 0, offset_ = 0;
    bool done_ = false, failed_ = false, gone_ = false;
    std::thread thread_;
};

// An answer of pieces of memory kept alive by `keep`.
struct PiecesBody {
    std::vector<std::string_view> pieces;
    std::shared_ptr<const void> keep;
    std::size_t piece = 0, offset = 0;

    // Fills out across piece boundaries and remembers where it stopped. With pieces of 5, 0 and 4
    // bytes and max 7, the first call copies 5, steps over the empty piece and copies 2; the
    // second copies the last 2, and a further call reports the end.
    ssize_t read(char* out, std::size_t max) {
        std::size_t n = 0;
        while (n < max && piece < pieces.size()) {
            const std::string_view p = pieces[piece];
            const std::size_t take = std::min(max - n, p.size() - offset);
            std::memcpy(out + n, p.data() + offset, take);
            n += take;
            offset += take;
            if (offset == p.size()) {
                ++piece;
                offset = 0;
            }
        }
        return n ? static_cast<ssize_t>(n) : MHD_CONTENT_READER_END_OF_STREAM;
    }
};

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

// A form's text (name=value&...; '+' a blank, %XX a byte) into params.
void parse_form(std::string_view text, RequestParams& params) {
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // A '%' without two hexadecimal digits after it stands for itself: "%41" gives "A", while
    // "100%" and "%4" are kept as they are.
    auto decode = [&](std::string_view s) {
        std::string out;
        for (std::size_t k = 0; k < s.size(); ++k) {
            if (s[k] == '+') out.push_back(' ');
            else if (s[k] == '%' && k + 2 < s.size() && hex(s[k + 1]) >= 0 && hex(s[k + 2]) >= 0) {
                out.push_back(static_cast<char>(hex(s[k + 1]) * 16 + hex(s[k + 2])));
                k += 2;
            } else {
                out.push_back(s[k]);
            }
        }
        return out;
    };
    // Splits before decoding, so an encoded '&' or '=' stays part of its name or value:
    // "a=1%262&&b" gives a = "1&2" and b = "", the empty piece between the two '&' being skipped.
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        params.emplace(decode(pair.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1)));
    }
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (same_name(n, name)) return v;
    return std::nullopt;
}

struct HttpServer::State {
    State(const HttpLibrary& l, const HttpLimits& k, Handler h, Refusal r, HttpHeaders a)
        : mhd(l), limits(k), handler(std::move(h)), refusal(std::move(r)), always(std::move(a)) {}
    const HttpLibrary& mhd;
    HttpLimits limits;
    Handler handler;
    Refusal refusal;
    HttpHeaders always;
    std::atomic<bool> stopping{false};
    // Taken in send() and given back by ~WrittenBody, which holds a reference to it, so a body
    // must not outlive this State.
    std::atomic<int> writers{0};
    std::mutex mutex;  // the connections and their deadlines
    std::set<Connection*> connections;
    std::condition_variable stop_watch;
    std::thread watchdog;

    Clock::time_point deadline() const {
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(limits.request_seconds));
    }

    // Every quarter second: a connection whose request has not come whole
    // by its deadline is shut, which ends its thread's wait.
    void watch() {
        // The mutex is held except during the wait, so a connection cannot be freed while it is
        // being looked at. The wait is timed, so a stop signalled just before it begins is still
        // noticed about a quarter of a second later.
        std::unique_lock lock(mutex);
        while (!stopping.load()) {
            stop_watch.wait_for(lock, std::chrono::milliseconds(250));
            const auto now = Clock::now();
            for (Connection* c : connections)
                if (c->receiving && now > c->deadline && c->fd >= 0) {
                    ::shutdown(c->fd, SHUT_RDWR);
                    // Cleared so that a connection is shut once; shutdown() leaves the descriptor
                    // open, and closing it stays with the library.
                    c->fd = -1;
                }
        }
    }

    Connection* connection_of(MHD_Connection* c) const {
        const MHD_ConnectionInfo* info = mhd.connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Connection*>(info->socket_context) : nullptr;
    }

    void set_receiving(MHD_Connection* c, bool receiving) {
        Connection* k = connection_of(c);
        if (!k) return;
        std::lock_guard lock(mutex);
        k->receiving = receiving;
        if (receiving) k->deadline = deadline();
    }

    MHD_Result send(MHD_Connection* connection, HttpReply&& reply);
    MHD_Result arrive(MHD_Connection* c, const char* url, const char* method, const char* data, std::size_t* size,
                      void** exchange);
    HttpRequest request_of(MHD_Connection* c, const char* url, const char* method, std::string body) const;
};

HttpRequest HttpServer::State::request_of(MHD_Connection* c, const char* url, const char* method,
                                          std::string body) const {
    HttpRequest r;
    // A HEAD request is handled as a GET, and the library leaves the body out of the answer.
    r.method = std::strcmp(method, "HEAD") == 0 ? "GET" : method;
    r.path = url;
    r.body = std::move(body);
    mhd.connection_values_n(
        c, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, std::size_t key_size, const char* value,
           std::size_t value_size) {
            static_cast<HttpHeaders*>(cls)->emplace_back(std::string(key, key_size),
                                                         value ? std::string(value, value_size) : std::string());
            return MHD_YES;
        },
        &r.headers);
    mhd.connection_values_n(
        c, MHD_GET_ARGUMENT_KIND,
        [](void* cls, MHD_ValueKind, const char* key, std::size_t key_size, const char* value,
           std::size_t value_size) {
            static_cast<RequestParams*>(cls)->emplace(std::string(key, key_size),
                                                      value ? std::string(value, value_size) : std::string());
            return MHD_YES;
        },
        &r.query);
    // A prefix test, so a charset parameter after the type is accepted. Form fields join the URL's
    // arguments in r.query, and the handler need not know which way a value came.
    if (r.header("Content-Type").value_or("").rfind("application/x-www-form-urlencoded", 0) == 0)
        parse_form(r.body, r.query);
    return r;
}

MHD_Result HttpServer::State::send(MHD_Connection* connection, HttpReply&& reply) {
    MHD_Response* response = nullptr;
    if (reply.writer) {
        // The slot is taken before the count is tested, so two threads cannot both pass on the
        // last one: with a limit of 4 and 4 running, fetch_add returns 4, the slot is given back
        // and a refusal goes out. That recursion relies on refusal() giving a reply without a
        // writer.
        if (writers.fetch_add(1) >= limits.max_writers) {
            writers.fetch_sub(1);
            return send(connection, refusal(503, "this server is writing as many downloads as it writes at once (" +
                                                     std::to_string(limits.max_writers) + "); try again in a moment"));
        }
        auto* body = new WrittenBody(std::move(reply.writer), writers, stopping);
        // The total is unknown while the writer runs, so the answer goes out without a
        // Content-Length. The response owns the body from here and frees it with the last
        // callback; if creation fails, the body is deleted by hand.
        response = mhd.response_from_callback(
            MHD_SIZE_UNKNOWN, 64 * 1024,
            [](void* cls, std::uint64_t, char* out, std::size_t max) {
                return static_cast<WrittenBody*>(cls)->read(out, max);
            },
            body, [](void* cls) { delete static_cast<WrittenBody*>(cls); });
        if (!response) delete body;
    } else if (!reply.pieces.empty()) {
        std::uint64_t size = 0;
        for (const auto p : reply.pieces) size += p.size();
        auto* body = new PiecesBody{std::move(reply.pieces), std::move(reply.keep)};
        response = mhd.response_from_callback(
            size, 64 * 1024,
            [](void* cls, std::uint64_t, char* out, std::size_t max) {
                return static_cast<PiecesBody*>(cls)->read(out, max);
            },
            body, [](void* cls) { delete static_cast<PiecesBody*>(cls); });
        if (!response) delete body;
    } else {
        // Copied because reply ends with the caller's call, while the library may still be
        // sending.
        response = mhd.response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (!response) return MHD_NO;
    for (const auto& [name, value] : always) mhd.add_header(response, name.c_str(), value.c_str());
    if (!reply.type.empty()) mhd.add_header(response, "Content-Type", reply.type.c_str());
    for (const auto& [name, value] : reply.headers) mhd.add_header(response, name.c_str(), value.c_str());
    const MHD_Result r = mhd.queue_response(connection, static_cast<unsigned>(reply.status), response);
    // Drops this function's own reference; a queued response holds another until it has been sent.
    mhd.destroy_response(response);
    return r;
}

// The library calls this when a request's headers have come (exchange still
// null), for each piece of its body, and once more when it has come whole.
MHD_Result HttpServer::State::arrive(MHD_Connection* c, const char* url, const char* method, const char* data,
                                     std::size_t* size, void** exchange) {
    auto* x = static_cast<Exchange*>(*exchange);
    if (!x) {
        *exchange = x = new Exchange;
        const int headers = mhd.connection_values(c, MHD_HEADER_KIND, nullptr, nullptr);
        const char* length = mhd.lookup_value(c, MHD_HEADER_KIND, "Content-Length");
        const char* coding = mhd.lookup_value(c, MHD_HEADER_KIND, "Transfer-Encoding");
        // Refused before any of the body is read; the library then closes
        // the connection after the answer.
        if (headers > limits.max_headers) {
            set_receiving(c, false);
            return send(c, refusal(431, "the request has more than " + std::to_string(limits.max_headers) +
                                            " header lines, this server's limit"));
        }
        const std::string limit = "this server's limit of " + std::to_string(limits.max_body) + " bytes";
        if (coding) {
            set_receiving(c, false);
            return send(c, refusal(413, "a request body must state its length (Content-Length) within " + limit));
        }
        if (length && std::strtoull(length, nullptr, 10) > limits.max_body) {
            set_receiving(c, false);
            return send(c, refusal(413, "the request is larger than " + limit));
        }
        return MHD_YES;
    }
    // A non-zero size is a piece of the body, and zero marks the final call. Setting it to 0 tells
    // the library that the whole piece was taken.
    if (*size) {
        // The stated length is within the limit, so the body is too.
        x->body.append(data, std::min(*size, limits.max_body + 1 - std::min(x->body.size(), limits.max_body + 1)));
        *size = 0;
        return MHD_YES;
    }
    set_receiving(c, false);
    HttpReply reply;
    // Exceptions must not pass into the C library that called this function. bad_alloc has its own
    // answer and is caught first because it is itself a std::exception.
    try {
        reply = handler(request_of(c, url, method, std::move(x->body)));
    } catch (const std::bad_alloc&) {
        reply = refusal(503, "not enough memory for the answer");
    } catch (const std::exception& e) {
        reply = refusal(500, std::string("internal error: ") + e.what());
    }
    return send(c, std::move(reply));
}

namespace {

// Listens on host:port; returns the socket, or -1 with errno set.
int listen_on(const std::string& host, int port, bool& v6) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    // Takes the first address that can be bound, so a host name with both an IPv6 and an IPv4
    // address is served on one of them only. v6 is set on success alone.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (a->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
            ::close(fd);
            fd = -1;
            continue;
        }
        v6 = a->ai_family == AF_INET6;
    }
    ::freeaddrinfo(found);
    return fd;
}

}  // namespace

HttpServer::HttpServer(const std::string& host, int port, const HttpLimits& limits, Handler handler,
                       Refusal refusal, HttpHeaders always)
    : state_(std::make_unique<State>(http_library(), limits, std::move(handler), std::move(refusal), std::move(always))) {
    // Clients may connect from here on; they wait in the socket's backlog until start() is called.
    listen_fd_ = listen_on(host, port, v6_);
    if (listen_fd_ < 0)
        throw InputError("cannot listen on " + host + " port " + std::to_string(port) +
                         " (in use, or not an address of this machine; try another --port)");
    // Asks the system for the port actually bound, which differs from the argument when that is 0.
    sockaddr_storage addr{};
    socklen_t size = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                             : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

HttpServer::~HttpServer() {
    stop();
    // Reached with an open descriptor only when start() was not called or failed; after a
    // successful start, stop() has reset listen_fd_ to -1.
    if (listen_fd_ >= 0 && !daemon_) ::close(listen_fd_);
}

void HttpServer::start() {
    // The callbacks are plain C function pointers, so the lambdas capture nothing and get the
    // State through their cls argument; it must stay alive until the daemon has stopped.
    State* s = state_.get();
    const MHD_AccessHandlerCallback access = [](void* cls, MHD_Connection* c, const char* url, const char* method,
                                                const char*, const char* data, std::size_t* size, void** x) {
        return static_cast<State*>(cls)->arrive(c, url, method, data, size, x);
    };
    const MHD_NotifyConnectionCallback notify = [](void* cls, MHD_Connection* c, void** context,
                                                   MHD_ConnectionNotificationCode code) {
        State* st = static_cast<State*>(cls);
        std::lock_guard lock(st->mutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = st->mhd.connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            // Counted as receiving at once, so a client that connects and sends nothing is also
            // shut at the deadline.
            auto* k = new Connection{info ? info->connect_fd : -1, true, st->deadline()};
            st->connections.insert(k);
            *context = k;
        } else if (*context) {
            auto* k = static_cast<Connection*>(*context);
            // Erased and deleted under the mutex, so watch() cannot meet a freed pointer.
            st->connections.erase(k);
            delete k;
            *context = nullptr;
        }
    };
    const MHD_RequestCompletedCallback completed = [](void* cls, MHD_Connection* c, void** x,
                                                      MHD_RequestTerminationCode) {
        delete static_cast<Exchange*>(*x);
        *x = nullptr;
        static_cast<State*>(cls)->set_receiving(c, true);  // the next request's time starts
    };
    const unsigned flags =
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | (v6_ ? MHD_USE_IPv6 : 0);
    daemon_ = s->mhd.start_daemon(
        flags, 0, nullptr, nullptr, access, s, MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(listen_fd_),
        MHD_OPTION_CONNECTION_LIMIT, s->limits.max_connections, MHD_OPTION_CONNECTION_TIMEOUT,
        s->limits.idle_seconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, s->limits.connection_memory,
        MHD_OPTION_NOTIFY_CONNECTION, notify, s, MHD_OPTION_NOTIFY_COMPLETED, completed, s,
        MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_END);
    if (!daemon_) throw std::runtime_error("the HTTP library could not start the server");
    // Started only once the daemon exists, because stop() returns early without one and would
    // leave this thread unjoined.
    s->watchdog = std::thread([s] { s->watch(); });
}

void HttpServer::stop() {
    if (!daemon_) return;
    // Set before the daemon is stopped: stop_daemon waits for the connection threads, and both a
    // connection waiting for bytes and a writer waiting for room leave their loops on this flag.
    state_->stopping.store(true);
    state_->stop_watch.notify_all();
    if (state_->watchdog.joinable()) state_->watchdog.join();
    state_->mhd.stop_daemon(daemon_);  // closes the listening socket too
    daemon_ = nullptr;
    listen_fd_ = -1;
}

}  // namespace zelk
#endif
