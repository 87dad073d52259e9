// A `zelk serve` of a test's own on a free loopback port, and a raw-socket
// HTTP client that can misbehave: send any bytes, slowly or in floods, read
// answers pipelined on one connection, or not read at all.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zelk::test {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// zelk serve --port 0 with the given options, stopped (SIGKILL if need be)
// when the object goes.
class ServeProcess {
public:
    // The child's standard output becomes a pipe, and the constructor waits for the first line
    // printed there to learn the port, so port() is valid as soon as the object exists.
    explicit ServeProcess(std::vector<std::string> options = {}) {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<std::string> args = {ZELK_BINARY, "serve", "--port", "0"};
            args.insert(args.end(), options.begin(), options.end());
            // argv points into the strings of args, so it is built once args has its final size: a
            // later insert could move the strings and leave the pointers dangling.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(ZELK_BINARY, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = ::fdopen(out[0], "r");
        char line[512];
        // Blocks until the server prints a line. If execv fails, the child leaves with 127, the
        // pipe reaches its end and fgets returns null.
        if (!std::fgets(line, sizeof line, out_)) throw std::runtime_error("zelk serve did not start");
        first_line_ = line;
        // The port stands between the last colon and the next slash: a line ending in ":43817/"
        // gives 43817. Taking the last colon passes over the one after a URL scheme.
        const auto colon = first_line_.rfind(':'), slash = first_line_.find('/', colon);
        port_ = std::stoi(first_line_.substr(colon + 1, slash - colon - 1));
    }
    ~ServeProcess() {
        // stop() sets pid_ to -1 once it has reaped the child, so a number the system may since
        // have given to another process is not signalled.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
    }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // The peak resident memory so far (VmHWM), in MB.
    double peak_mb() const {
        std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        // A line "VmHWM: 20480 kB" gives 20480 / 1024 = 20 MB. Once stop() has reaped the process
        // there is no such file, and the result is -1.
        while (std::getline(f, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
        return -1.0;
    }

    // Sends the signal and waits up to `timeout` seconds for the exit: the
    // status (-1: still running, then killed) and the rest of its output.
    std::pair<int, std::string> stop(int sig, double timeout) {
        ::kill(pid_, sig);
        const auto t0 = Clock::now();
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs. On a timeout pid_ keeps its value,
        // which leaves the kill to the destructor.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (seconds_since(t0) > timeout) return {-1, ""};
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        std::string rest;
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0) rest.append(buf, n);
        // A death by signal gives 128 plus the signal, as in shells: SIGKILL (9) is 137.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), rest};
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    std::string first_line_;
    int port_ = 0;
};

// One connection to 127.0.0.1:port; `timeout` bounds every wait.
class Client {
public:
    explicit Client(int port, double timeout = 20.0) : timeout_(timeout) {
        // SOCK_CLOEXEC keeps this connection out of a server started later, where a copy of the
        // descriptor would hold it open after the Client had closed it.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int fd() const { return fd_; }
    void set_receive_buffer(int bytes) { ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

    // False once the server has closed or reset the connection.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(timeout_ * 1000)) <= 0) return false;
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE
            // would end the whole test program. A send may take only part of the bytes, hence the
            // loop.
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // True when the server has closed the connection (reading what is left)
    // within `wait` seconds.
    bool closed_within(double wait) {
        const auto t0 = Clock::now();
        char buf[65536];
        for (double left = wait; left > 0; left = wait - seconds_since(t0)) {
            pollfd p{fd_, POLLIN, 0};
            // Waits in slices of 1 to 50 ms: 2 s left gives 50, while 0.4 ms left truncates to 0
            // and is raised to 1, so the loop does not spin.
            if (::poll(&p, 1, std::max(1, std::min(50, static_cast<int>(left * 1000)))) <= 0) continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            // recv gives 0 for an orderly close and -1 for a reset; both count as closed. Bytes
            // that come before that stay in got_ for response().
            if (n <= 0) return true;
            got_.append(buf, static_cast<std::size_t>(n));
        }
        return false;
    }

    struct Response {
        int status = 0;
        std::string head, body;
        std::optional<std::string> header(const std::string& name) const {
            // The key starts with a line break, so "Length" does not match inside
            // "Content-Length". Lowering keeps the length, so a position in lower_head holds in
            // head too.
            std::string lower_head = lower(head), key = "\r\n" + lower(name) + ":";
            const auto at = lower_head.find(key);
            if (at == std::string::npos) return std::nullopt;
            // at + 2 steps over the line break that starts the key. response() leaves the last
            // line's break in head, so the last header has an end to find as well.
            const auto start = head.find_first_not_of(' ', at + key.size()), end = head.find("\r\n", at + 2);
            return head.substr(start, end - start);
        }
        static std::string lower(std::string s) {
            for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        }
    };

    // The next answer on the connection, or nothing when it closed first or
    // the time ran out.
    std::optional<Response> response() {
        // Taken once, so the head, the body and all the chunks share a single timeout.
        const auto t0 = Clock::now();
        Response r;
        std::size_t end;
        while ((end = got_.find("\r\n\r\n")) == std::string::npos)
            if (!fill(t0)) return std::nullopt;
        r.head = got_.substr(0, end + 2);
        got_.erase(0, end + 4);
        // In "HTTP/1.1 200 OK" the version and its space take 9 characters, so the code is the 3
        // from offset 9.
        r.status = std::stoi(r.head.substr(9, 3));
        if (const auto length = r.header("Content-Length")) {
            const std::size_t n = std::stoull(*length);
            while (got_.size() < n)
                if (!fill(t0)) return std::nullopt;
            r.body = got_.substr(0, n);
            got_.erase(0, n);
        } else if (r.header("Transfer-Encoding")) {
            for (;;) {
                std::size_t line;
                while ((line = got_.find("\r\n")) == std::string::npos)
                    if (!fill(t0)) return std::nullopt;
                // The size is hexadecimal: "1a" is 26 bytes, so with line = 2 the chunk needs 2 +
                // 2 + 26 + 2 = 32 bytes, both line breaks included. Size 0 ends the body.
                const std::size_t n = std::stoull(got_.substr(0, line), nullptr, 16);
                while (got_.size() < line + 2 + n + 2)
                    if (!fill(t0)) return std::nullopt;
                r.body.append(got_, line + 2, n);
                got_.erase(0, line + 2 + n + 2);
                if (n == 0) break;
            }
        } else if (r.status != 204 && r.status != 304) {
            // With neither header the body lasts until the server closes or the time runs out. 204
            // and 304 carry no body, so they skip this wait.
            while (fill(t0)) {
            }
            r.body = std::move(got_);
            got_.clear();
        }
        return r;
    }

private:
    bool fill(Clock::time_point t0) {
        char buf[65536];
        for (;;) {
            const double left = timeout_ - seconds_since(t0);
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            // The added 1 rounds up, so a remainder below a millisecond still waits. A poll that
            // times out or is interrupted goes back to the deadline check.
            if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return false;
            got_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
    }

    int fd_ = -1;
    double timeout_;
    // Bytes received but not yet handed out: closed_within() and fill() append, response() takes
    // from the front and leaves the start of the next pipelined answer.
    std::string got_;
};

// A whole request of the usual shape, for the given port.
inline std::string http_request(int port, const std::string& method, const std::string& path,
                                const std::string& form = "", const std::string& extra_headers = "") {
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                    extra_headers;
    // A POST states its length even for an empty form. Other methods state none, so form should
    // stay empty for them.
    if (method == "POST")
        r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) +
             "\r\n";
    return r + "\r\n" + form;
}

// One request on a connection of its own and its answer.
inline std::optional<Client::Response> fetch(int port, const std::string& method, const std::string& path,
                                             const std::string& form = "", double timeout = 20.0) {
    Client c(port, timeout);
    // Connection: close asks the server to hang up after its answer, so a body of unstated length
    // ends without waiting for the timeout.
    if (!c.send(http_request(port, method, path, form, "Connection: close\r\n"))) return std::nullopt;
    return c.response();
}

}  // namespace zelk::test
