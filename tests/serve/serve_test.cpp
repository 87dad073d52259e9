// The explorer's server parts without a socket: the validation of request
// values, the arguments of zelk serve, the scan jobs (their cells against
// one whole-grid scan, the limits, cancelling) and the report of a cell
// against the console's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bodies/constants_file.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "diag/errout.hpp"
#include "grid/porkchop.hpp"
#include "serve/cell_report.hpp"
#include "serve/requests.hpp"
#include "serve/scan_jobs.hpp"
#include "serve/serve_args.hpp"
#include "support/run.hpp"

namespace zelk {
namespace {

std::vector<BodyEntry> bodies() {
    // The table is made anew on each call, because its availability marks are expected to follow
    // the ephemeris selected at that moment.
    PLCON();
    return body_table();
}

RequestParams grid_params() {
    // A valid request that the tests vary one value at a time. The launch range spans 121 days in
    // steps of 3, which gives 41 dates; the arrival range spans 364 days in steps of 5, which
    // gives 73.
    return {{"departure", "3"},
            {"destination", "4"},
            {"nrev", "0"},
            {"launch", "2005-06-01:2005-09-30:3"},
            {"arrival", "2005-12-01:2006-11-30:5"}};
}

RequestParams with(RequestParams p, const std::string& name, const std::string& value) {
    // RequestParams can hold one name several times, so the old value is erased first; emplace
    // alone would make a duplicate, which the parser refuses. A name that is absent is simply
    // added. The parameter p is a copy, so the caller's set stays as it was.
    p.erase(name);
    p.emplace(name, value);
    return p;
}

TEST(ServeRequests, BodyTableHasThePlanetsOnly) {
    const auto table = bodies();
    // An ASSERT, since the lines below index the table. Body number n sits at index n - 1.
    ASSERT_EQ(table.size(), 9u);
    EXPECT_EQ(table[2].number, 3);
    EXPECT_EQ(table[2].name, "Earth");
    EXPECT_EQ(table[8].name, "Pluto");
}

TEST(ServeRequests, ReadsAGridAndACell) {
    const ScanSpec s = parse_scan_request(grid_params(), bodies(), 250000);
    EXPECT_EQ(s.IP[0], 3);
    EXPECT_EQ(s.IP[1], 4);
    EXPECT_EQ(s.launch.count, 41);
    EXPECT_EQ(s.arrival.count, 73);
    // Julian days begin at noon, so a calendar date at midnight ends in .5.
    EXPECT_EQ(s.launch.first, 2453522.5);  // 2005-06-01
    EXPECT_EQ(s.cells(), 41 * 73);
    EXPECT_FALSE(s.exact);
    EXPECT_TRUE(parse_scan_request(with(grid_params(), "exact", "1"), bodies(), 250000).exact);
    EXPECT_FALSE(parse_scan_request(with(grid_params(), "exact", "0"), bodies(), 250000).exact);

    // The two dates use the two accepted notations: a calendar date with a time of day, and a
    // Julian date.
    RequestParams c = {
        {"departure", "3"},        {"destination", "4"}, {"nrev", "1"},   {"launch", "2005-05-20T12:30:05"},
        {"arrival", "2453730.75"}, {"objective", "4"},   {"type", "auto"}};
    const CellRequest r = parse_cell_request(c, bodies());
    // The order is month, day, year, hour, minute, second. The Julian date 2453730.75 is a quarter
    // of a day after the midnight 2453730.5 of 2005-12-26, hence 6 hours.
    const std::int32_t ldate[6] = {5, 20, 2005, 12, 30, 5}, adate[6] = {12, 26, 2005, 6, 0, 0};
    EXPECT_EQ(std::memcmp(r.inputs.LDATE, ldate, sizeof ldate), 0);
    EXPECT_EQ(std::memcmp(r.inputs.ADATE, adate, sizeof adate), 0);
    EXPECT_EQ(r.inputs.NREV, 1);
    EXPECT_EQ(r.inputs.IOPT, 4);
    EXPECT_EQ(r.type, TransferTypeChoice::Auto);
}

TEST(ServeRequests, RefusesBadValuesWithTheirMessages) {
    struct Case {
        RequestParams params;
        int status;
        const char* message;
    };
    RequestParams twice = grid_params();
    // Adds a second nrev beside the one from grid_params(), which with() would have replaced.
    twice.emplace("nrev", "1");
    RequestParams missing = grid_params();
    missing.erase("launch");
    // Each case spoils one thing in a valid request, so only one complaint can apply. The path
    // cases show that the look of a path is reported ahead of a bad date or body. Body 10 lies
    // within the numbers 1 to 12 but has no entry in the table, so its message differs from that
    // of 13. In the last case 364 days in steps of 0.1 give 3641 launch dates, and 3641 x 73 =
    // 265793 passes the limit of 250000.
    const Case cases[] = {
        {missing, 400, "parameter 'launch' is missing"},
        {twice, 400, "parameter 'nrev' is given more than once"},
        {with(grid_params(), "file", "case.dat"), 400, "unknown parameter 'file'"},
        {with(grid_params(), "launch", "../../etc/passwd"), 400,
         "parameter 'launch' looks like a file-system path; the server takes values (numbers and dates), never paths"},
        {with(grid_params(), "arrival", "C:\\data"), 400, "parameter 'arrival' looks like a file-system path"},
        {with(grid_params(), "departure", "~/x"), 400, "parameter 'departure' looks like a file-system path"},
        {with(grid_params(), "departure", "13"), 400, "departure '13' is not a body number of the table"},
        {with(grid_params(), "destination", "10"), 400, "destination 10 is not a body of the table"},
        {with(grid_params(), "destination", "vulcan"), 400,
         "destination 'vulcan' is not a body of the table (Mercury, Venus, Earth, Mars, Jupiter, Saturn, Uranus, "
         "Neptune, Pluto, or a number 1 to 12)"},
        {with(grid_params(), "nrev", "-1"), 400, "nrev '-1' is not a number of revolutions from 0 to 99"},
        {with(grid_params(), "nrev", "1.5"), 400, "nrev '1.5' is not a number of revolutions"},
        {with(grid_params(), "launch", "2005-02-30:2005-03-10:1"), 400,
         "launch: bad date '2005-02-30': the month has no day 30"},
        {with(grid_params(), "launch", "2005-03-10:2005-02-10:1"), 400,
         "launch: bad range '2005-03-10:2005-02-10:1': END is before START"},
        {with(grid_params(), "arrival", "2005-03-10:2005-04-10:0"), 400, "the step must be a positive number of days"},
        {with(grid_params(), "launch", std::string(65, '1')), 400, "parameter 'launch' is longer than 64 characters"},
        {with(grid_params(), "exact", "yes"), 400, "exact 'yes' is not 0 or 1"},
        {with(grid_params(), "launch", "2005-01-01:2005-12-31:0.1"), 413,
         "3641 x 73 = 265793 cells is more than this server's limit of 250000 (use larger steps or shorter ranges)"},
    };
    const auto table = bodies();
    for (const Case& c : cases) {
        try {
            // The failure on the next line is reached only when nothing was thrown. The expected
            // text need only occur somewhere in the message, so a case may quote just its telling
            // part.
            parse_scan_request(c.params, table, 250000);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const RequestError& e) {
            EXPECT_EQ(e.status(), c.status) << c.message;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // This base has no objective, so each case supplies one; the second and third give a valid 4,
    // which leaves the type or the date as the thing refused.
    RequestParams cell = {
        {"departure", "3"}, {"destination", "4"}, {"nrev", "0"}, {"launch", "2005-05-20"}, {"arrival", "2005-12-26"}};
    const std::pair<RequestParams, const char*> cell_cases[] = {
        {with(cell, "objective", "5"), "objective '5' is not an objective"},
        {with(with(cell, "objective", "4"), "type", "3"), "type '3' is not 1, 2 or auto"},
        {with(with(cell, "objective", "4"), "launch", "2005-13-01"), "launch: bad date '2005-13-01': no month 13"},
    };
    for (const auto& [params, message] : cell_cases) {
        try {
            parse_cell_request(params, table);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const RequestError& e) {
            EXPECT_EQ(e.status(), 400);
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

#if ZELK_HAVE_ERFA
// With ERFA, chosen for the whole process as zelk serve --ephemeris erfa
// does, Pluto stays in the table, marked as not available, and a grid or a
// cell of it is refused with the reason.
// The form names bodies as the table does, in any case, or by number: the
// same scan either way.
TEST(ServeRequests, BodiesByNameOrNumber) {
    const auto table = bodies();
    const ScanSpec by_number = parse_scan_request(grid_params(), table, 250000);
    for (const char* earth : {"earth", "EARTH", "Earth"}) {
        // The base request already holds bodies 3 and 4, so both names must resolve to the same
        // numbers whatever their case.
        const ScanSpec by_name =
            parse_scan_request(with(with(grid_params(), "departure", earth), "destination", "mArS"), table, 250000);
        EXPECT_EQ(by_name.IP[0], by_number.IP[0]) << earth;
        EXPECT_EQ(by_name.IP[1], by_number.IP[1]) << earth;
    }
}

TEST(ServeRequests, ABodyTheEphemerisDoesNotGiveIsRefused) {
    // The ephemeris is chosen for the whole process. The destructor puts "mean" back even when an
    // ASSERT leaves the test early; otherwise the tests that follow would run with erfa.
    struct Restore {
        ~Restore() { select_ephemeris("mean"); }
    } restore;
    select_ephemeris("erfa");
    const auto table = bodies();
    ASSERT_EQ(table.size(), 9u);
    // Pluto, number 9, must be the one body marked as not available, while the table keeps its
    // nine entries.
    for (const BodyEntry& b : table) EXPECT_EQ(b.available, b.number != 9) << b.name;
    // The grid and the cell parser must both give exactly this text, so it is compared whole and
    // not as a part.
    const char* message = "destination 9 (Pluto) is not in the ephemeris erfa, which gives planets 1-8";
    try {
        parse_scan_request(with(grid_params(), "destination", "9"), table, 250000);
        ADD_FAILURE() << "Pluto accepted";
    } catch (const RequestError& e) {
        EXPECT_EQ(e.status(), 400);
        EXPECT_STREQ(e.what(), message);
    }
    RequestParams cell = {{"departure", "3"},       {"destination", "9"},      {"nrev", "0"},
                          {"launch", "2005-05-20"}, {"arrival", "2009-12-26"}, {"objective", "4"}};
    try {
        parse_cell_request(cell, table);
        ADD_FAILURE() << "Pluto accepted";
    } catch (const RequestError& e) {
        EXPECT_STREQ(e.what(), message);
    }
}
#endif

TEST(ServeArgs, OptionsDefaultsAndRefusals) {
    const ServeOptions d = parse_serve_args({});
    EXPECT_EQ(d.host, "127.0.0.1");
    EXPECT_EQ(d.port, 8080);
    EXPECT_EQ(d.ephemeris, "mean");
    // Mixes the two spellings, "--name value" and "--name=value", which must be read alike. Port 0
    // is accepted, and ServeProcess relies on it to get a free port.
    const ServeOptions o = parse_serve_args({"--port", "0", "--host=::1", "--threads", "2", "--max-cells", "1000",
                                             "--max-scans=3", "--time-limit", "0.5", "--ephemeris", "erfa"});
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.host, "::1");
    EXPECT_EQ(o.threads, 2);
    EXPECT_EQ(o.max_cells, 1000);
    EXPECT_EQ(o.max_scans, 3);
    EXPECT_EQ(o.time_limit, 0.5);
    EXPECT_EQ(o.ephemeris, "erfa");
    EXPECT_EQ(parse_serve_args({"--ephemeris=k/de440s.bsp"}).ephemeris, "k/de440s.bsp");
    // The numeric cases sit just outside their ranges: 65536 is one above the highest port,
    // 25000001 one above the highest cell count. An empty value, as in "--ephemeris=", and a
    // missing one, as in "--ephemeris", have different messages.
    const std::pair<std::vector<std::string>, const char*> bad[] = {
        {{"--port", "65536"}, "--port '65536' is not a whole number from 0 to 65535"},
        {{"--port"}, "option --port needs a value"},
        {{"--host", ""}, "--host needs an address"},
        {{"--time-limit", "0"}, "--time-limit '0' is not a number of seconds"},
        {{"--max-cells", "25000001"}, "--max-cells '25000001' is not a whole number from 1 to 25000000"},
        {{"--root", "/"}, "unknown option '--root'"},
        {{"--ephemeris="}, "--ephemeris needs mean, erfa, gtop or the path of an SPK kernel"},
        {{"--ephemeris"}, "option --ephemeris needs a value"},
    };
    for (const auto& [args, message] : bad) {
        try {
            parse_serve_args(args);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    for (const char* h : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) EXPECT_TRUE(is_loopback_host(h)) << h;
    for (const char* h : {"0.0.0.0", "::", "192.168.1.5", "128.0.0.1", "example.org", "::ffff:127.0.0.1"})
        EXPECT_FALSE(is_loopback_host(h)) << h;
    // Takes a host together with its port, which must be the server's own. An IPv6 host stands in
    // brackets, so that its colons are not taken for the one before the port.
    for (const char* h : {"127.0.0.1:8080", "localhost:8080", "[::1]:8080", "127.0.0.2:8080"})
        EXPECT_TRUE(is_own_loopback_address(h, 8080)) << h;
    // The port may be left out when it is 80, the default of HTTP; the same omission with 8080 is
    // refused below.
    EXPECT_TRUE(is_own_loopback_address("localhost", 80));
    // Near misses: another port, no port, an unclosed bracket, a character after the port, and a
    // foreign name that begins with a loopback address. A comparison of prefixes would let the
    // last two through.
    for (const char* h : {"127.0.0.1:8081", "127.0.0.1", "evil.example:8080", "[::1]", "[::1:8080", "127.0.0.1:8080x",
                          "127.0.0.1.evil.example:8080", ""})
        EXPECT_FALSE(is_own_loopback_address(h, 8080)) << h;
}

// Waits for a scan to leave the running state.
ScanStatus finished(const ScanJobs& jobs, const std::string& id) {
    for (;;) {
        const auto s = jobs.status(id);
        // An id that jobs does not know gives a default status at once instead of waiting forever.
        // There is no timeout here: the wait ends when the scan does, so a scan that hangs hangs
        // the test.
        if (!s) return {};
        if (s->state != ScanState::Running) return *s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ScanSpec request(const std::string& launch, const std::string& arrival) {
    // The cell limit is far above the 250000 of the other tests, because the cancel and time-limit
    // tests need grids of over a million cells.
    return parse_scan_request(with(with(grid_params(), "launch", launch), "arrival", arrival), bodies(), 25'000'000);
}

// The server's cells, on the grid path and the exact path, are those of one
// scan of the whole grid as the command line makes it, to the bit.
TEST(ServeScanJobs, CellsEqualOneWholeGridScan) {
    // The limits are, in order, the scans running at once, the seconds one scan may take, the
    // workers per scan and the finished scans kept.
    ScanJobs jobs(ScanLimits{2, 600.0, 0, 4});
    for (const auto& [launch, arrival, exact] :
         {std::tuple<std::string, std::string, bool>{"2005-06-01:2005-07-30:2", "2005-12-01:2006-11-30:0.5", false},
          {"2005-06-01:2005-06-10:0.3", "2005-12-01:2006-11-30:0.5", true}}) {
        ScanSpec r = request(launch, arrival);
        r.exact = exact;
        const std::string id = jobs.start(r, "Earth to Mars");
        const ScanStatus s = finished(jobs, id);
        ASSERT_EQ(s.state, ScanState::Done) << s.message;
        EXPECT_EQ(s.done, r.cells());
        const auto result = jobs.result(id);
        ASSERT_TRUE(result);

        // The reference is made by a direct call of porkchop_scan. Its axes are copied from the
        // parsed request, so both scans start from the same bits and a difference must come from
        // the way the job computes.
        PorkchopGrid whole;
        whole.IP[0] = 3;
        whole.IP[1] = 4;
        whole.launch = r.launch;
        whole.arrival = r.arrival;
        PorkchopOptions options;
        options.exact = exact;
        porkchop_scan(whole, options);
        EXPECT_EQ(result->plan.exact, exact);
        const PorkchopAtlas& g = result->run.scan;
        // An atlas keeps one vector of cells per layer, and this request has a single layer. Both
        // sizes are asserted before the loop indexes them.
        ASSERT_EQ(g.cells.size(), 1u);
        ASSERT_EQ(g.cells[0].size(), whole.cells.size());
        EXPECT_EQ(g.solved, whole.solved);
        // Field by field, to the bit (the padding after `type` is not a value).
        std::size_t differ = 0;
        for (std::size_t k = 0; k < whole.cells.size(); ++k) {
            // memcmp tells -0.0 from 0.0 and accepts a NaN with equal bits, which == would not.
            // The last comparison covers six doubles in a row from launch_vinf on, so it depends
            // on the order of the fields in PorkchopCell.
            const PorkchopCell &a = g.cells[0][k], &b = whole.cells[k];
            if (a.type != b.type || std::memcmp(a.vinf, b.vinf, sizeof a.vinf) != 0 ||
                std::memcmp(&a.launch_vinf, &b.launch_vinf, 6 * sizeof(double)) != 0)
                ++differ;
        }
        EXPECT_EQ(differ, 0u) << launch;
    }
}

TEST(ServeScanJobs, ConcurrencyLimitCancelAndTimeLimit) {
    // Four workers per scan, which the cancel stops while they run.
    ScanJobs jobs(ScanLimits{1, 600.0, 4, 4});
    // 1.3 million cells on the exact path: seconds on one thread.
    ScanSpec big = request("2005-01-01:2005-12-31:0.2", "2005-06-01:2006-06-01:0.5");
    // The exact path makes the scan long enough to be still running when the second start is tried
    // and when the cancel arrives.
    big.exact = true;
    const std::string first = jobs.start(big, "big");
    try {
        jobs.start(big, "second");
        ADD_FAILURE() << "a second scan started";
    } catch (const RequestError& e) {
        EXPECT_EQ(e.status(), 429);
        EXPECT_NE(std::string(e.what()).find("the most this server runs at once (1)"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(jobs.cancel(first));
    // The state is read after the scan has left Running, since the workers may need a moment to
    // notice the cancel. Fewer cells done than the total shows that it stopped partway, and such a
    // scan has no result.
    const ScanStatus s = finished(jobs, first);
    EXPECT_EQ(s.state, ScanState::Cancelled);
    EXPECT_LT(s.done, s.total);
    EXPECT_FALSE(jobs.result(first));
    EXPECT_FALSE(jobs.cancel("0000000000000000"));

    // The same grid with one worker and 0.05 s: too little time for 1.3 million cells, so the time
    // limit must end it.
    ScanJobs limited(ScanLimits{1, 0.05, 1, 4});
    const std::string id = limited.start(big, "big");
    const ScanStatus t = finished(limited, id);
    EXPECT_EQ(t.state, ScanState::Failed);
    EXPECT_EQ(t.message,
              "the scan ran longer than this server's limit of 0.05 s and was stopped (use larger steps or shorter "
              "ranges)");
    // An atlas stops the same way, on every layer's workers (1.3 million
    // cells times layers on the exact path).
    ScanSpec atlas = request("2005-01-01:2005-12-31:1", "2005-06-01:2006-06-01:0.5");
    atlas.exact = true;
    // 365 launch dates by 731 arrival dates make 266815 cells in one layer; the revolutions add
    // further layers of that size.
    atlas.revs = 2;
    // The same ScanJobs allows one scan at a time, so this start also shows that the failed scan
    // gave its place back.
    const std::string a = limited.start(atlas, "atlas");
    const ScanStatus u = finished(limited, a);
    EXPECT_EQ(u.state, ScanState::Failed);
    EXPECT_LT(u.done, u.total);
    // For an atlas the advice also names fewer revolutions, which a single grid's message leaves
    // out.
    EXPECT_EQ(u.message,
              "the scan ran longer than this server's limit of 0.05 s and was stopped (use larger steps, shorter "
              "ranges or fewer revolutions)");
    EXPECT_FALSE(limited.result(a));
}

// A grid of a body that is not a planet is a failed scan whose message says
// so, as the command line's, in the form's words; one whose arrivals all
// come before their launches is a grid of empty cells.
TEST(ServeScanJobs, AGridWithoutATransferSaysWhy) {
    ScanJobs jobs(ScanLimits{2, 600.0, 0, 4});
    ScanSpec none = request("2005-06-01:2005-06-05:1", "2005-12-01:2005-12-05:1");
    // Set on the parsed request, because the parser refuses a number without a body before a job
    // could start.
    none.IP[1] = 11;  // a slot without a body
    ScanStatus s = finished(jobs, jobs.start(none, "Earth to body 11"));
    EXPECT_EQ(s.state, ScanState::Failed);
    EXPECT_EQ(s.message, "grid.dat: destination = 11 is not a planet (1 Mercury to 9 Pluto)");
    // The arrivals are in January and the launches in June of the same year, so no cell has a
    // transfer. That is a finished scan with nothing solved, not a failure.
    const std::string id = jobs.start(request("2005-06-01:2005-06-05:1", "2005-01-01:2005-01-05:1"), "backwards");
    s = finished(jobs, id);
    EXPECT_EQ(s.state, ScanState::Done) << s.message;
    EXPECT_EQ(jobs.result(id)->run.scan.solved, 0);
}

TEST(ServeScanJobs, KeepsTheLastFinishedGrids) {
    ScanJobs jobs(ScanLimits{2, 600.0, 0, 2});
    std::vector<std::string> ids;
    // Each scan is waited for before the next one starts, so the order in which they finish is the
    // order of ids.
    for (int k = 0; k < 4; ++k) {
        ids.push_back(jobs.start(request("2005-06-01:2005-06-05:1", "2005-12-01:2005-12-05:1"), "small"));
        finished(jobs, ids.back());
    }
    // Each start forgets the finished ones beyond the last two.
    EXPECT_FALSE(jobs.status(ids[0]));
    // Three results remain although the limit is 2, because the forgetting happens at a start: the
    // fourth start finds 0, 1 and 2 finished and drops 0, then scan 3 finishes and joins 1 and 2.
    EXPECT_TRUE(jobs.result(ids[1]));
    EXPECT_TRUE(jobs.result(ids[2]));
    EXPECT_TRUE(jobs.result(ids[3]));
}

// Reports made on several threads at once are each the console's report of
// the same values, to the byte, and the same JSON document.
TEST(ServeCellReport, ConcurrentReportsEqualTheConsoles) {
    // type is the console's option and choice the same selection for cell_report(), so the two
    // must agree in each case.
    struct Case {
        const char* group;
        const char* type;
        TransferTypeChoice choice;
    };
    const Case cases[] = {
        {"&INPUTS IP=3,4, LDATE=5,20,2005,0,0,0, ADATE=12,26,2005,0,0,0, NREV=0, IOPT=4 &END", "2",
         TransferTypeChoice::Two},
        {"&INPUTS IP=3,4, LDATE=8,1,2005,0,0,0, ADATE=3,1,2006,0,0,0, NREV=0, IOPT=1 &END", "1",
         TransferTypeChoice::One},
        {"&INPUTS IP=3,2, LDATE=3,1,2005,6,30,0, ADATE=8,1,2005,0,0,0, NREV=0, IOPT=3 &END", "1",
         TransferTypeChoice::One},
    };
    test::ScratchDir dir;
    std::vector<CellReport> expected;
    for (const Case& c : cases) {
        // The one file is rewritten for each case, and the console reads it twice, once for the
        // report and once for the JSON.
        dir.write("cell.dat", std::string(c.group) + "\n");
        const auto report = test::run_zelk("", {"--batch", "--type", c.type, "cell.dat"}, dir.path());
        const auto json = test::run_zelk("", {"--json", "-", "--type", c.type, "cell.dat"}, dir.path());
        ASSERT_EQ(report.status, 0) << report.err;
        expected.push_back({report.out, json.out});
    }
    // Three reports of each case, nine in all, with k % 3 choosing the case. The vector has its
    // full size before the threads start, so each thread writes an element of its own and needs no
    // lock.
    std::vector<CellReport> got(3 * std::size(cases));
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < got.size(); ++k) {
        // k is captured by value because the loop changes it while the threads run. The rest is
        // captured by reference and outlives them, as they are joined below.
        threads.emplace_back([&, k] {
            const Case& c = cases[k % std::size(cases)];
            CellRequest r;
            r.inputs = parse_inputs(c.group, "cell.dat");
            r.type = c.choice;
            got[k] = cell_report(r);
        });
    }
    // The joins come before got is read, so that every report is complete. Destroying a thread
    // that has not been joined would end the program.
    for (auto& t : threads) t.join();
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].report, expected[k % std::size(cases)].report) << cases[k % std::size(cases)].group;
        EXPECT_EQ(got[k].json, expected[k % std::size(cases)].json) << cases[k % std::size(cases)].group;
    }
}

TEST(ServeCellReport, AFatalConditionIsTheLibrarysMessage) {
    CellRequest r;
    // The inputs are well formed and parse; it is the computation that stops, for the five
    // revolutions asked.
    r.inputs = parse_inputs("&INPUTS IP=3,4, LDATE=5,20,2005,0,0,0, ADATE=12,26,2005,0,0,0, NREV=5, IOPT=4 &END", "x");
    try {
        cell_report(r);
        ADD_FAILURE() << "a report was made";
    } catch (const RequestError& e) {
        // 422 sets a request whose values were read but cannot be computed apart from the 400 of a
        // malformed one.
        EXPECT_EQ(e.status(), 422);
        EXPECT_EQ(std::string(e.what()), "orbfit error:  too many revs requested");
    }
}

}  // namespace
}  // namespace zelk
