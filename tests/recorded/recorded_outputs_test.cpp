// The library and the program against the outputs recorded in
// tests/data/recorded (by tests/tools/record_outputs, whose header says how
// and when): the same bits from every library call, the same fatal messages
// and trace text, and the same report, --json document and porkchop CSV,
// byte for byte, for the shipped examples and the generated data files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/recorded.hpp"
#include "support/run.hpp"

namespace zelk {
namespace {

namespace fs = std::filesystem;
using recorded::Line;
using recorded::Outcome;

const fs::path kRecord = fs::path(ZELK_SOURCE_DIR) / "tests" / "data" / "recorded";

// A file that cannot be opened fails the test here but still returns an empty list. The callers'
// checks on how many entries they found then fail too, so an empty record cannot pass.
std::vector<std::string> record_lines(const fs::path& file) {
    std::ifstream in(file);
    EXPECT_TRUE(in) << "cannot read " << file;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The whole record is parsed into sections first and replayed afterwards, so a misplaced line
// stops the test before any call is made.
TEST(RecordedOutputs, LibraryCallsGiveTheRecordedBits) {
    // Sections of parsed lines, in file order.
    std::vector<std::pair<std::string, std::vector<Line>>> sections;
    const std::vector<std::string> text = record_lines(kRecord / "library.txt");
    for (std::size_t k = 0; k < text.size(); ++k) {
        const std::string& t = text[k];
        if (t.empty() || t[0] == '#') continue;
        // The prefix "section " is 8 characters long, so substr(8) leaves just the name.
        if (t.rfind("section ", 0) == 0) {
            sections.emplace_back(t.substr(8), std::vector<Line>{});
            continue;
        }
        // This must stop the test, because back() on an empty vector is undefined. The number k +
        // 1 counts comments and blank lines too, so it matches the line in library.txt.
        ASSERT_FALSE(sections.empty()) << "line " << k + 1 << " is outside a section";
        sections.back().second.push_back(recorded::parse_line(t, static_cast<int>(k + 1)));
    }

    recorded::Interpreter interpreter;
    long compared = 0;
    std::vector<std::string> differences;
    for (const auto& [name, lines] : sections) {
        // The callback only collects differences, so one wrong call does not end the replay and
        // the final count covers the whole record. A call with no recorded outcome counts as a
        // difference.
        interpreter.run_section(lines, [&](const Line& l, const Outcome& got) {
            ++compared;
            if (!l.has_outcome) {
                differences.push_back("line " + std::to_string(l.number) + ": a call without a recorded outcome");
            } else if (!got.same_as(l.want)) {
                differences.push_back("line " + std::to_string(l.number) + " (" + name + "): " + l.call.text() +
                                      "\n  recorded " + l.want.text() + "\n  now      " + got.text());
            }
        });
    }
    // A truncated record would otherwise pass with few or no calls compared.
    EXPECT_GT(compared, 5000);
    for (std::size_t k = 0; k < differences.size() && k < 20; ++k) ADD_FAILURE() << differences[k];
    EXPECT_TRUE(differences.empty()) << differences.size() << " calls differ from the record";
}

// The length in decimal, a colon, then 16 hexadecimal digits. With a 64-bit size that is at most
// 20 + 1 + 16 characters and the terminator, 38 in all, which fits the 40-byte buffer.
std::string fingerprint_text(const std::string& s) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%zu:%016llx", s.size(), static_cast<unsigned long long>(recorded::fingerprint(s)));
    return buf;
}

// "3,4" becomes {3, 4} and an empty string gives an empty list. std::stoi throws on an item that
// does not begin with a number, so a malformed list fails the test.
std::vector<std::int32_t> numbers(const std::string& list) {
    std::vector<std::int32_t> v;
    std::istringstream in(list);
    std::string n;
    while (std::getline(in, n, ',')) v.push_back(std::stoi(n));
    return v;
}

// Any run of white space separates words, so a blank line gives an empty vector. Callers test for
// that before they look at w[0].
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    std::string t;
    while (in >> t) w.push_back(t);
    return w;
}

// The porkchop arguments of a recorded table: the cells as the date search
// evaluates them, which is --exact where the command offers that.
std::vector<std::string> porkchop_args(const std::string& file, const std::string& launch, const std::string& arrival,
                                       bool exact) {
    // The CSV name is relative, so the table lands in the directory the program is run in, where
    // the callers read it back.
    std::vector<std::string> a = {"porkchop", file, "--launch", launch, "--arrival", arrival, "--csv", "run.csv"};
    if (exact) a.push_back("--exact");
    return a;
}

bool porkchop_exact() {
    const test::ScratchDir dir;
    return recorded::porkchop_has_exact(ZELK_BINARY, dir.path());
}

TEST(RecordedOutputs, ExamplesGiveTheRecordedReportJsonAndCsv) {
    const bool exact = porkchop_exact();
    int examples = 0;
    for (const std::string& line : record_lines(kRecord / "runs.txt")) {
        const std::vector<std::string> w = words(line);
        if (w.empty() || w[0] != "example") continue;
        // After the word "example" come the name, the source path under examples, the launch and
        // arrival arguments, the report's exit status, the fingerprint of its standard error, and
        // the exit statuses of the JSON and porkchop runs.
        ASSERT_EQ(w.size(), 9u) << line;
        ++examples;
        const std::string& name = w[1];
        // A new directory for each example, so a program that writes nothing cannot be matched
        // against an earlier example's file.
        const test::ScratchDir dir;
        const fs::path source = fs::path(ZELK_SOURCE_DIR) / "examples" / w[2];
        const std::string file = source.filename().string();
        fs::copy_file(source, dir.path() / file);
        // Some examples have a j2000data file beside them. It is copied under the same name so the
        // two stay side by side in the scratch directory.
        if (fs::exists(source.parent_path() / "j2000data"))
            fs::copy_file(source.parent_path() / "j2000data", dir.path() / "j2000data");

        const auto report = recorded::run_program(ZELK_BINARY, {"--batch", file}, dir.path());
        EXPECT_EQ(report.status, std::stoi(w[5])) << name;
        EXPECT_EQ(report.out, recorded::read_file(kRecord / "examples" / (name + ".report"))) << name;
        // The record holds only a fingerprint of standard error, so the text itself is printed on
        // failure to show what was written.
        EXPECT_EQ(fingerprint_text(report.err), w[6]) << name << ": standard error\n" << report.err;
        const auto json = recorded::run_program(ZELK_BINARY, {"--json", "run.json", file}, dir.path());
        EXPECT_EQ(json.status, std::stoi(w[7])) << name;
        EXPECT_EQ(recorded::read_file(dir.path() / "run.json"),
                  recorded::read_file(kRecord / "examples" / (name + ".json")))
            << name;
        const auto pk = recorded::run_program(ZELK_BINARY, porkchop_args(file, w[3], w[4], exact), dir.path());
        EXPECT_EQ(pk.status, std::stoi(w[8])) << name << "\n" << pk.err;
        EXPECT_EQ(recorded::read_file(dir.path() / "run.csv"),
                  recorded::read_file(kRecord / "examples" / (name + ".csv")))
            << name;
    }
    // Fails if example lines are lost from runs.txt, which the loop alone would pass over in
    // silence.
    EXPECT_EQ(examples, 6);
}

// The run lines are all parsed before any thread starts, then four workers share them. Workers
// only collect differences, and the main thread reports them after joining.
TEST(RecordedOutputs, GeneratedDataFilesGiveTheRecordedOutputs) {
    struct Run {
        recorded::ProgramRun run;
        std::vector<std::string> w;
        std::string line;
    };
    std::vector<Run> runs;
    for (const std::string& line : record_lines(kRecord / "runs.txt")) {
        std::vector<std::string> w = words(line);
        if (w.empty() || w[0] != "run") continue;
        // Words 1 to 7 describe the input, and words 8 to 13 hold the six recorded results in the
        // order of the got list below.
        ASSERT_EQ(w.size(), 14u) << line;
        Run r;
        r.w = w;
        r.line = line;
        const auto ip = numbers(w[1]), ld = numbers(w[2]), ad = numbers(w[3]);
        // The sizes are checked before the copies below, which index the lists without a bounds
        // check.
        ASSERT_TRUE(ip.size() == 2 && ld.size() == 6 && ad.size() == 6) << line;
        for (int k = 0; k < 2; ++k) r.run.IP[k] = ip[static_cast<std::size_t>(k)];
        for (int k = 0; k < 6; ++k) {
            r.run.LDATE[k] = ld[static_cast<std::size_t>(k)];
            r.run.ADATE[k] = ad[static_cast<std::size_t>(k)];
        }
        r.run.NREV = std::stoi(w[4]);
        r.run.IOPT = std::stoi(w[5]);
        r.run.launch = w[6];
        r.run.arrival = w[7];
        runs.push_back(std::move(r));
    }
    EXPECT_GE(runs.size(), 300u);

    const bool exact = porkchop_exact();
    // Each worker takes the next index atomically, so no run is done twice. Each of the four also
    // draws one index past the end before it stops, so the counter finishes at runs.size() + 4.
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::vector<std::string> differences;
    auto work = [&] {
        // One directory per worker keeps the fixed names run.dat, run.json and run.csv from
        // colliding between threads.
        const test::ScratchDir dir;
        for (std::size_t k; (k = next++) < runs.size();) {
            const Run& r = runs[k];
            // The temporary stream is closed at the end of this statement, so the data is written
            // out before the program starts.
            std::ofstream(dir.path() / "run.dat", std::ios::binary) << recorded::data_file(r.run);
            // The directory is reused, so a run that writes no output would otherwise be judged by
            // the files of the run before. The error_code form does not throw when a file is
            // absent, as on the first pass.
            std::error_code ec;
            fs::remove(dir.path() / "run.json", ec);
            fs::remove(dir.path() / "run.csv", ec);
            const auto report =
                recorded::run_program(ZELK_BINARY, {"--batch", "--json", "run.json", "run.dat"}, dir.path());
            const auto pk = recorded::run_program(
                ZELK_BINARY, porkchop_args("run.dat", r.run.launch, r.run.arrival, exact), dir.path());
            // The order here must match both the labels in what and words 8 to 13 of the line:
            // index 3, the JSON document, is compared with w[11].
            const std::vector<std::string> got = {
                std::to_string(report.status), fingerprint_text(report.out),
                fingerprint_text(report.err),  fingerprint_text(recorded::read_file(dir.path() / "run.json")),
                std::to_string(pk.status),     fingerprint_text(recorded::read_file(dir.path() / "run.csv"))};
            static const char* const what[] = {"exit status",     "report",          "standard error",
                                               "--json document", "porkchop status", "porkchop CSV"};
            for (std::size_t f = 0; f < got.size(); ++f)
                if (got[f] != r.w[8 + f]) {
                    // The vector is shared by the workers, so the lock is held while the message
                    // is added. Leaving the loop at the first differing field gives at most one
                    // entry per run, which makes the final size a count of runs.
                    std::lock_guard lock(mutex);
                    differences.push_back(std::string(what[f]) + " differs (" + got[f] + ", recorded " + r.w[8 + f] +
                                          ") for\n" + recorded::data_file(r.run) + "  with the report\n" + report.out +
                                          report.err);
                    break;
                }
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) pool.emplace_back(work);
    // After the joins no worker is left, so differences is read below without the lock.
    for (auto& t : pool) t.join();
    // At most five differences are printed in full, since each carries a data file and a report.
    // The check after it gives the total.
    for (std::size_t k = 0; k < differences.size() && k < 5; ++k) ADD_FAILURE() << differences[k];
    EXPECT_TRUE(differences.empty()) << differences.size() << " of " << runs.size()
                                     << " runs differ from the record (the recorded outputs themselves come from "
                                        "the commit named in runs.txt)";
}

}  // namespace
}  // namespace zelk
