// The explorer's HTTP transport: a server on one address that holds its
// limits against any client. Every connection has a thread of its own, so
// a slow client holds its own thread and no other; the connections are
// counted and those beyond the limit closed at once; a request has to arrive
// whole (line, headers and body) within a deadline, not a deadline per byte;
// the request line and headers of a connection live in a fixed memory pool,
// and a body is refused from its headers when it is longer than the limit
// or does not state its length. Pipelined requests are answered in order.
// An answer is sent whole from memory, in pieces of memory kept alive for
// it, or as a writer makes it, with the writer waiting while the client
// does not read (a few writers at once; the next are refused).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/byte_sink.hpp"
#include "serve/requests.hpp"

struct MHD_Daemon;

namespace zelk {

struct HttpLimits {
    std::size_t max_body = 8192;            // bytes of a request body
    unsigned max_connections = 64;          // open at once; more are closed at once
    double request_seconds = 5.0;           // to send a whole request (or the next one)
    unsigned idle_seconds = 10;             // an answer the client does not read for this long is dropped
    std::size_t connection_memory = 32768;  // request line and headers of a connection
    int max_headers = 100;                  // header lines of a request
    int max_writers = 4;                    // answers being written by a writer at once
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;  // HEAD comes as GET (the library sends no body)
    std::string path;    // without the query
    HttpHeaders headers;
    RequestParams query;  // the query's values, decoded
    std::string body;
    // The header's value (names in any case), or nothing.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
    int status = 200;
    std::string type;     // Content-Type
    HttpHeaders headers;  // beside the server's own
    std::string body;
    // Instead of body: these pieces in order, of memory that `keep` keeps
    // alive until the answer is sent.
    std::vector<std::string_view> pieces;
    std::shared_ptr<const void> keep;
    // Instead of body: what the writer hands its sink, sent as it comes (of
    // a length not known before). The writer runs on a thread of its own;
    // its sink returns false once the client has gone.
    std::function<bool(const ByteSink&)> writer;
};

class HttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    // The server's own refusal (a body too long, too many headers, too many
    // writers) as an answer of the routes' kind.
    using Refusal = std::function<HttpReply(int status, const std::string& message)>;

    // Listens on host:port (0: any free port). Throws zelk::InputError when
    // it cannot, or when the HTTP library cannot be loaded.
    HttpServer(const std::string& host, int port, const HttpLimits& limits, Handler handler, Refusal refusal,
               HttpHeaders always);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    int port() const { return port_; }
    void start();  // answers requests on threads of its own from now on
    void stop();   // closes every connection and waits for their threads

    struct State;  // what the library's callbacks share

private:
    int port_ = 0;
    int listen_fd_ = -1;
    bool v6_ = false;
    MHD_Daemon* daemon_ = nullptr;
    std::unique_ptr<State> state_;
};

}  // namespace zelk
