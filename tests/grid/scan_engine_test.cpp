#include "grid/scan_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zelk {
namespace {

// Cell k's row: its number and a line end.
char* number_rows(char* out, std::int64_t first, std::int64_t last) {
    for (std::int64_t k = first; k < last; ++k) {
        out = std::to_chars(out, out + 20, k).ptr;
        *out++ = '\n';
    }
    return out;
}

// One chunk is late (its worker sleeps, as one the system leaves
// unscheduled would): the others fill every slot that may wait and sleep
// until the late rows are written, and the rows still come out whole and in
// order, each piece handed over by one thread at a time, after every item
// of the preparation is done.
TEST(ScanRun, RowsComeOutInOrderWhicheverChunkIsLate) {
    constexpr std::int64_t kCells = 40000, kItems = 700;
    std::string want = "header\n";
    want.resize(want.size() + 20 * kCells);
    want.resize(static_cast<std::size_t>(number_rows(want.data() + 7, 0, kCells) - want.data()));
    struct Case {
        int threads;
        std::int64_t late_cell;
    } cases[] = {{1, 0}, {3, 0}, {8, 0}, {15, 0}, {15, 21000}, {15, kCells - 1}, {40, 777}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, late cell " << c.late_cell);
        std::vector<int> prepared(static_cast<std::size_t>(kItems), 0);
        std::atomic<int> in_sink{0};
        std::atomic<bool> overlap{false}, unprepared{false};
        std::string table;
        const ByteSink sink = [&](std::string_view bytes) {
            if (in_sink.fetch_add(1) != 0) overlap = true;
            table.append(bytes);
            in_sink.fetch_sub(1);
            return true;
        };
        ScanJob job;
        job.cells = kCells;
        job.threads = c.threads;
        job.prepare_items = kItems;
        job.prepare = [&](std::int64_t first, std::int64_t last) {
            for (std::int64_t k = first; k < last; ++k) ++prepared[static_cast<std::size_t>(k)];
        };
        job.compute = [&](std::int64_t first, std::int64_t last) {
            if (!std::all_of(prepared.begin(), prepared.end(), [](int n) { return n == 1; })) unprepared = true;
            if (first <= c.late_cell && c.late_cell < last) std::this_thread::sleep_for(std::chrono::milliseconds(30));
            return (last - first) / 2;
        };
        job.sink = &sink;
        job.header = "header\n";
        job.row_bytes = 20;
        job.format = number_rows;
        ScanOutcome outcome;
        run_scan(job, outcome);
        EXPECT_TRUE(table == want) << table.size() << " bytes, " << want.size() << " wanted";
        EXPECT_FALSE(overlap);
        EXPECT_FALSE(unprepared);
        EXPECT_TRUE(outcome.written);
        EXPECT_FALSE(outcome.stopped);
        EXPECT_FALSE(outcome.held);
    }
}

}  // namespace
}  // namespace zelk
