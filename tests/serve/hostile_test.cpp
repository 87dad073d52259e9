// zelk serve against hostile local clients, through raw sockets: floods of
// header lines, ranges and body bytes, slow and never-reading clients, many
// plots at once, pipelined requests, bytes that are not text, and a stop
// while clients hold connections. Each case starts its own server on
// 127.0.0.1 and bounds its own waits; the peak memory of the server (VmHWM)
// is checked against a generous bound.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.hpp"
#include "serve/http_client.hpp"

namespace zelk::test {
namespace {

// Under the sanitizers their shadow memory (and AddressSanitizer's
// quarantine of freed blocks) count too: there the peak is printed, not
// bounded.
// A grid of a million cells keeps about 104 MB of cells before any
// download; its downloads are bounded more loosely than the floods, which
// keep nothing (measured: 135-180 MB against 22 MB).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kMemoryBoundMb = 1e9;
constexpr double kDownloadMemoryBoundMb = 1e9;
#else
constexpr double kMemoryBoundMb = 200.0;
constexpr double kDownloadMemoryBoundMb = 300.0;
#endif

const std::string kGrid =
    "departure=3&destination=4&nrev=0&launch=2005-06-01:2005-09-30:3&arrival=2005-12-01:2006-11-30:5";
// 999 x 1001 = 999,999 cells on the grid path.
const std::string kBigGrid =
    "departure=3&destination=4&nrev=0&launch=2453371.5:2454369.5:1&arrival=2454000.5:2455000.5:1";

std::string scan_id(const Client::Response& r) {
    const auto at = r.body.find("\"id\":\"");
    return at == std::string::npos ? std::string() : r.body.substr(at + 6, r.body.find('"', at + 6) - at - 6);
}

// Starts a grid and waits for it to finish; its id.
std::string finished_scan(const ServeProcess& s, const std::string& form) {
    const auto started = fetch(s.port(), "POST", "/api/scan", form);
    if (!started || started->status != 202) return "";
    const std::string id = scan_id(*started);
    const auto t0 = Clock::now();
    while (seconds_since(t0) < 120) {
        const auto st = fetch(s.port(), "GET", "/api/scan/" + id);
        if (st && st->body.find("\"state\":\"running\"") == std::string::npos)
            return st->body.find("\"state\":\"done\"") != std::string::npos ? id : "";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

// The time /api/setup takes to be answered on a new connection (a large
// value when it is not answered).
double setup_seconds(const ServeProcess& s) {
    const auto t0 = Clock::now();
    const auto r = fetch(s.port(), "GET", "/api/setup", "", 30);
    return r && r->status == 200 ? seconds_since(t0) : 1e9;
}

TEST(ServeHostile, ScanIdsAre128RandomBits) {
    ServeProcess s;
    std::set<std::string> ids;
    for (int k = 0; k < 4; ++k) {
        const std::string id = finished_scan(s, kGrid);
        ASSERT_EQ(id.size(), 32u) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        ids.insert(id);
        const auto csv = fetch(s.port(), "GET", "/api/scan/" + id + "/csv");
        ASSERT_TRUE(csv);
        EXPECT_EQ(csv->status, 200);
    }
    EXPECT_EQ(ids.size(), 4u);
    // Half an id, or an id of another server, is no id.
    const std::string id = *ids.begin();
    EXPECT_EQ(fetch(s.port(), "GET", "/api/scan/" + id.substr(0, 16) + "/csv")->status, 404);
    ServeProcess other;
    EXPECT_NE(finished_scan(other, kGrid), id);
}

// A sender that pushes `total` bytes of `unit` after `head` on its own
// thread, until the server closes the connection; the bytes it could send.
struct Flood {
    Client client;
    std::atomic<std::size_t> sent{0};
    std::thread thread;
    Flood(int port, std::string head, std::string unit, std::size_t total) : client(port, 20) {
        thread = std::thread([this, head = std::move(head), unit = std::move(unit), total] {
            if (!client.send(head)) return;
            std::string block;
            while (block.size() < (1 << 16)) block += unit;
            for (std::size_t n = 0; n < total; n += block.size()) {
                if (!client.send(block)) return;
                sent += block.size();
            }
        });
    }
    ~Flood() {
        ::shutdown(client.fd(), SHUT_RDWR);
        thread.join();
    }
};

// A flood: what it is, the request's start, the unit repeated after it,
// the bytes of the flood and the status of the answer.
struct FloodCase {
    const char* what;
    std::string head, unit;
    std::size_t total;
    int status;
};

std::vector<FloodCase> flood_cases(int port) {
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    return {
        // A million header lines: the request's memory pool is full long before.
        {"header lines", "GET /api/setup HTTP/1.1\r\n" + host, "X-Flood: " + std::string(90, 'a') + "\r\n",
         1'000'000 * 101, 431},
        // A 150 MB chunked body: refused from its headers, none of it read.
        {"chunked body",
         "POST /api/scan HTTP/1.1\r\n" + host +
             "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n",
         "1000\r\n" + std::string(4096, 'a') + "\r\n", std::size_t{150} << 20, 413},
        // A body of a stated length over the limit.
        {"long body",
         "POST /api/scan HTTP/1.1\r\n" + host +
             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 157286400\r\n\r\n",
         "departure=3&", std::size_t{150} << 20, 413},
        // A body without a length is no body: what follows is no request.
        {"unsized body",
         "POST /api/scan HTTP/1.1\r\n" + host + "Content-Type: application/x-www-form-urlencoded\r\n\r\n",
         "departure=3&", std::size_t{300} << 20, 400},
    };
}

TEST(ServeHostile, FloodsOfHeadersAndBodiesAreRefusedEarly) {
    for (std::size_t k = 0; k < flood_cases(0).size(); ++k) {
        ServeProcess s;  // of its own, for its own peak memory
        const FloodCase c = flood_cases(s.port())[k];
        {
            Flood flood(s.port(), c.head, c.unit, c.total);
            const auto r = flood.client.response();
            ASSERT_TRUE(r) << c.what;
            EXPECT_EQ(r->status, c.status) << c.what << "\n" << r->head;
            EXPECT_TRUE(utf8_valid(r->body)) << c.what;
            // Closed after the answer, long before the flood is through.
            EXPECT_TRUE(flood.client.closed_within(10)) << c.what;
            // (What the sockets' buffers take, a few megabytes.)
            EXPECT_LT(flood.sent.load(), std::size_t{32} << 20) << c.what;
            std::printf("%s: %.1f MB sent of %.0f MB, peak memory %.0f MB\n", c.what, flood.sent.load() / 1048576.0,
                        c.total / 1048576.0, s.peak_mb());
        }
        EXPECT_LT(s.peak_mb(), kMemoryBoundMb) << c.what;
        EXPECT_LT(setup_seconds(s), 5.0) << c.what;
    }
}

TEST(ServeHostile, ManyRangesAreNotAnswered) {
    ServeProcess s;
    std::string ranges = "Range: bytes=0-";
    while (ranges.size() < 8000) ranges += ",0-";
    const auto whole = fetch(s.port(), "GET", "/plotly.js");
    ASSERT_TRUE(whole);
    std::vector<std::thread> clients;
    std::atomic<int> whole_answers{0};
    for (int k = 0; k < 8; ++k)
        clients.emplace_back([&] {
            Client c(s.port());
            c.send(http_request(s.port(), "GET", "/plotly.js", "", ranges + "\r\nConnection: close\r\n"));
            const auto r = c.response();
            if (r && r->status == 200 && r->body == whole->body) ++whole_answers;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(whole_answers.load(), 8);  // the file once, as without a Range
    std::printf("8 x %zu ranges: peak memory %.0f MB\n", ranges.size() / 3, s.peak_mb());
    EXPECT_LT(s.peak_mb(), kMemoryBoundMb);
}

TEST(ServeHostile, SlowClientsHoldOnlyTheirOwnConnection) {
    ServeProcess s;
    // Eight clients sending their request a byte a second.
    std::vector<std::unique_ptr<Client>> slow;
    for (int k = 0; k < 8; ++k) slow.push_back(std::make_unique<Client>(s.port()));
    const std::string request = http_request(s.port(), "GET", "/api/setup");
    const auto t0 = Clock::now();
    std::atomic<bool> done{false};
    std::thread drip([&] {
        for (std::size_t i = 0; i < request.size() && !done; ++i) {
            for (auto& c : slow) c->send(request.substr(i, 1));
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LT(setup_seconds(s), 2.0);  // answered at once, beside them
    // Each has five seconds for the whole request, not five per byte.
    int closed = 0;
    for (auto& c : slow) closed += c->closed_within(std::max(0.1, 8.0 - seconds_since(t0))) ? 1 : 0;
    done = true;
    drip.join();
    EXPECT_EQ(closed, 8);
    EXPECT_LT(seconds_since(t0), 9.0);
}

TEST(ServeHostile, ConnectionsBeyondTheLimitAreClosedAtOnce) {
    ServeProcess s;
    std::vector<std::unique_ptr<Client>> idle;
    for (int k = 0; k < 80; ++k) idle.push_back(std::make_unique<Client>(s.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int refused = 0;
    for (auto& c : idle) refused += c->closed_within(0.001) ? 1 : 0;
    EXPECT_GE(refused, 80 - 64);
    EXPECT_LE(refused, 80 - 60);
    // The idle ones go at their deadline, and the server answers again.
    const auto t0 = Clock::now();
    double answered = 1e9;
    while (seconds_since(t0) < 10 && answered > 5) answered = setup_seconds(s);
    EXPECT_LT(seconds_since(t0), 8.0);
}

TEST(ServeHostile, DownloadsAreWrittenAsTheyAreRead) {
    ServeProcess s({"--time-limit", "120"});
    const std::string id = finished_scan(s, kBigGrid);
    ASSERT_FALSE(id.empty());
    // Whole: 999,999 rows and the header, streamed.
    const auto csv = fetch(s.port(), "GET", "/api/scan/" + id + "/csv", "", 60);
    ASSERT_TRUE(csv);
    ASSERT_EQ(csv->status, 200);
    EXPECT_EQ(std::count(csv->body.begin(), csv->body.end(), '\n'), 1'000'000);
    const double after_one = s.peak_mb();
    // Eight clients that ask for it and never read: four are written to
    // (and wait), the rest refused at once; the server answers meanwhile.
    std::vector<std::unique_ptr<Client>> stuck;
    for (int k = 0; k < 8; ++k) {
        stuck.push_back(std::make_unique<Client>(s.port(), 2.0));
        stuck.back()->set_receive_buffer(4096);
        stuck.back()->send(http_request(s.port(), "GET", "/api/scan/" + id + "/csv"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(setup_seconds(s), 2.0);
    int busy = 0;
    for (auto& c : stuck) {
        const auto r = c->response();  // a whole answer from the refused ones only
        busy += r && r->status == 503 ? 1 : 0;
    }
    EXPECT_EQ(busy, 4);
    const double with_stuck = s.peak_mb();
    stuck.clear();
    // The page's document and the HTML file of the same grid, once the
    // stuck ones are gone.
    const auto t0 = Clock::now();
    std::optional<Client::Response> html;
    do html = fetch(s.port(), "GET", "/api/scan/" + id + "/html", "", 60);
    while (html && html->status == 503 && seconds_since(t0) < 15);
    ASSERT_TRUE(html);
    EXPECT_EQ(html->status, 200);
    EXPECT_NE(html->body.find("\"format\":\"zelk-porkchop\""), std::string::npos);
    EXPECT_EQ(html->body.rfind("</html>"), html->body.size() - 8);
    html.reset();
    std::printf("peak memory: %.0f MB after a CSV download, %.0f MB with eight stuck ones, %.0f MB after the HTML\n",
                after_one, with_stuck, s.peak_mb());
    EXPECT_LT(s.peak_mb(), kDownloadMemoryBoundMb);
}

TEST(ServeHostile, PlotsAreQueuedWithinALimit) {
#if defined(__SANITIZE_THREAD__)
    // PLplot's cairo driver draws text with pango, whose threads lock
    // glib's own mutexes, which ThreadSanitizer does not see.
    GTEST_SKIP() << "plots are not drawn under ThreadSanitizer";
#endif
    ServeProcess s;
    const std::string id = finished_scan(s, kGrid);
    ASSERT_FALSE(id.empty());
    std::atomic<int> drawn{0}, refused{0};
    std::vector<std::thread> clients;
    for (int k = 0; k < 16; ++k)
        clients.emplace_back([&] {
            const auto r = fetch(s.port(), "GET", "/api/scan/" + id + "/png", "", 60);
            if (r && r->status == 200 && r->body.rfind("\x89PNG", 0) == 0) ++drawn;
            if (r && r->status == 503) ++refused;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LT(setup_seconds(s), 2.0);
    for (auto& t : clients) t.join();
    EXPECT_EQ(drawn + refused, 16);
    EXPECT_GE(drawn.load(), 1);
}

TEST(ServeHostile, PipelinedRequestsAreAnsweredInOrder) {
    ServeProcess s;
    Client c(s.port());
    const std::string form = "departure=3&destination=99&nrev=0&launch=2005-06-01:2005-09-30:3&arrival=x";
    ASSERT_TRUE(c.send(http_request(s.port(), "GET", "/api/setup") + http_request(s.port(), "POST", "/api/scan", form) +
                       http_request(s.port(), "GET", "/nothing") + http_request(s.port(), "GET", "/favicon.ico")));
    const int expected[] = {200, 400, 404, 204};
    for (const int status : expected) {
        const auto r = c.response();
        ASSERT_TRUE(r) << status;
        EXPECT_EQ(r->status, status) << r->head;
    }
}

TEST(ServeHostile, AnswersAreValidUtf8WithTheBytesEscaped) {
    ServeProcess s;
    const std::string base = "departure=3&destination=4&nrev=0&arrival=2005-12-01:2006-11-30:5&launch=";
    const std::pair<std::string, std::string> cases[] = {
        {"%ff%fe", "\"error\":\"parameter 'launch' holds a control byte or a byte that is not UTF-8: '\\\\xff\\\\xfe'\""},
        {"2005-06-01%00:2005-09-30:3",
         "parameter 'launch' holds a control byte or a byte that is not UTF-8: '2005-06-01\\\\x00:2005-09-30:3'"},
        {"2005-06-01%0a:2005-09-30:3", "'2005-06-01\\\\x0a:2005-09-30:3'"},
        {"caf%c3%a9", "launch: bad "},  // valid UTF-8 goes on to the date's own message
    };
    for (const auto& [value, message] : cases) {
        const auto r = fetch(s.port(), "POST", "/api/scan", base + value);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_TRUE(utf8_valid(r->body)) << r->body;
        EXPECT_NE(r->body.find(message), std::string::npos) << r->body;
    }
    // A parameter's name is quoted escaped too.
    const auto r = fetch(s.port(), "POST", "/api/scan", kGrid + "&%ff%00=1");
    ASSERT_TRUE(r);
    EXPECT_NE(r->body.find("unknown parameter '\\\\xff\\\\x00'"), std::string::npos) << r->body;
}

TEST(ServeHostile, SigtermEndsTheServerWithinASecondWhateverTheClientsDo) {
    ServeProcess s({"--threads", "1", "--max-cells", "5000000"});
    // A long scan, three clients sending slowly, one that never reads.
    const auto started = fetch(s.port(), "POST", "/api/scan",
                               "departure=3&destination=4&nrev=0&launch=2005-01-01:2005-12-31:0.1&"
                               "arrival=2005-06-01:2006-06-01:0.5&exact=1");
    ASSERT_TRUE(started);
    ASSERT_EQ(started->status, 202);
    std::vector<std::unique_ptr<Client>> slow;
    for (int k = 0; k < 3; ++k) {
        slow.push_back(std::make_unique<Client>(s.port()));
        slow.back()->send("GET /api/setup HTTP/1.1\r\nHo");
    }
    Client reader(s.port());
    reader.set_receive_buffer(4096);
    reader.send(http_request(s.port(), "GET", "/plotly.js"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = Clock::now();
    const auto [status, out] = s.stop(SIGTERM, 5.0);
    EXPECT_LT(seconds_since(t0), 1.5);
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("zelk serve: stopped (SIGTERM)"), std::string::npos) << out;
}

}  // namespace
}  // namespace zelk::test
