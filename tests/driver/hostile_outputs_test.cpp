// The second round of hostile files, end to end through the built program:
// plotly.js named by ZELK_PLOTLY_JS as something endless or blocking, data
// and constants files saved as UTF-16 or UTF-32, names that are no UTF-8 in
// the JSON documents, other users' links in sticky folders, standard output
// redirected onto a named output, and plots with no room for temporaries.
// Every command that could block or grow runs under `timeout`.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.hpp"
#include "support/run.hpp"

namespace fs = std::filesystem;
using zelk::test::RunResult;
using zelk::test::shell_quote;

namespace {

// A working directory with a copy of an example data file; "zelk" on the
// PATH of the scripts run there.
struct Scratch : zelk::test::ScriptDir {
    Scratch() : ScriptDir({{"m05.dat", "earth_mars_2005.dat"}}) {}
};

int line_count(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// A small grid, quick to scan.
const std::string kGrid = "--launch 2005-06-01:2005-07-01:10 --arrival 2006-01-01:2006-02-01:10";

}  // namespace

// plotly.js is read only from a regular file of a sane size, opened without
// waiting: each of these once grew memory without bound or blocked for ever.
TEST(PlotlyFile, DevicesFifosAndHugeFilesAreRefusedByName) {
    Scratch s;
    ASSERT_EQ(::mkfifo(s.at("fifo.js").c_str(), 0600), 0);
    fs::resize_file(s.dir.write("sparse.js", ""), std::uintmax_t{2} << 30);  // 2 GiB of holes
    const struct {
        std::string path, why;
    } cases[] = {
        {"/dev/zero", "it is a character device, not a regular file"},
        {"/dev/urandom", "it is a character device, not a regular file"},
        {s.at("fifo.js").string(), "it is a FIFO, not a regular file"},
        {s.at("sparse.js").string(), "it is 2147483648 bytes, larger than the limit of 16777216 bytes"},
    };
    for (const auto& c : cases) {
        const std::string env = "ZELK_PLOTLY_JS=" + shell_quote(c.path) + " timeout 20 ";
        const std::string message = "ZELK_PLOTLY_JS '" + c.path + "': " + c.why;
        const RunResult html = s.run(env + "zelk porkchop m05.dat " + kGrid + " --html g.html");
        EXPECT_EQ(html.status, 2) << c.path << html.err;
        EXPECT_EQ(html.err, "zelk porkchop: " + message +
                                "; plotly.js must be a regular file of at most 16777216 bytes\n");
        EXPECT_FALSE(fs::exists(s.at("g.html")));
        const RunResult serve = s.run(env + "zelk serve --port 0");
        EXPECT_EQ(serve.status, 2) << c.path << serve.err;
        EXPECT_NE(serve.err.find(message), std::string::npos) << serve.err;
        EXPECT_EQ(line_count(serve.err), 1) << serve.err;
    }
}

namespace {

// ASCII text in a wider encoding, with or without its byte-order mark.
std::string widened(const std::string& text, int width, bool big, bool mark) {
    std::string out;
    auto put = [&](unsigned cp) {
        for (int k = 0; k < width; ++k) {
            const int shift = 8 * (big ? width - 1 - k : k);
            out.push_back(static_cast<char>((cp >> shift) & 0xFF));
        }
    };
    if (mark) put(0xFEFF);
    for (unsigned char c : text) put(c);
    return out;
}

}  // namespace

// A data file or constants file saved as "Unicode" by an editor is named as
// such: it once read as a file with no &INPUTS group or lines too long.
TEST(TextEncoding, WideDataAndConstantsFilesAreNamedByTheirEncoding) {
    Scratch s;
    const std::string data = s.read("m05.dat");
    const std::string constants = " &plconn j2off=1 &end\n";
    const struct {
        int width;
        bool big, mark;
        const char* name;
    } cases[] = {
        {2, false, true, "UTF-16 (little-endian)"}, {2, true, true, "UTF-16 (big-endian)"},
        {2, false, false, "UTF-16 (little-endian)"}, {2, true, false, "UTF-16 (big-endian)"},
        {4, false, true, "UTF-32 (little-endian)"}, {4, true, false, "UTF-32 (big-endian)"},
    };
    for (const auto& c : cases) {
        const std::string tail = std::string(c.name) + " text; save it as UTF-8 or ASCII\n";
        s.dir.write("wide.dat", widened(data, c.width, c.big, c.mark));
        RunResult r = s.run("timeout 20 zelk wide.dat");
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.err, "zelk: wide.dat: the file is " + tail);
        r = s.run("timeout 20 zelk porkchop wide.dat " + kGrid);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.err, "zelk porkchop: wide.dat: the file is " + tail);

        s.dir.write("j2000data", widened(constants, c.width, c.big, c.mark));
        r = s.run("timeout 20 zelk m05.dat");
        EXPECT_EQ(r.status, 2) << c.name << r.err;
        EXPECT_NE(r.err.find("zelk: the file 'j2000data' is " + tail), std::string::npos) << r.err;
        fs::remove(s.at("j2000data"));
    }
    // UTF-8, with or without its mark, is read as before.
    s.dir.write("mark.dat", "\xEF\xBB\xBF" + data);
    EXPECT_EQ(s.run("timeout 20 zelk mark.dat > /dev/null").status, 0);
}

// With no room in $TMPDIR for PLplot's list of drivers, --plot fails before
// the scan with one line naming the directory, never PLplot's own exit.
TEST(PlotTemporaries, NoRoomForTemporariesIsOneLineBeforeTheScan) {
    Scratch s;
    fs::create_directory(s.at("tmp"));
    // A file-size limit of 0 makes every write to a file fail, as a full
    // disk does; standard error goes to a pipe, which it does not limit.
    const RunResult r = s.run("(ulimit -f 0; TMPDIR=\"$PWD/tmp\" exec timeout 20 zelk porkchop m05.dat " + kGrid +
                              " --plot p.png > /dev/null) 2>&1 | cat; exit ${PIPESTATUS[0]}");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "zelk porkchop: the plotting library cannot start: cannot write a temporary file in TMPDIR '" +
                         s.at("tmp").string() + "': File too large\n");
    EXPECT_FALSE(fs::exists(s.at("p.png")));
    EXPECT_TRUE(fs::is_empty(s.at("tmp")));
}

// Standard output redirected onto a named output, or named twice: each was
// a run with status 0 that lost the report, the summary or a table.
TEST(StandardOutput, RedirectedOntoANamedOutputIsRefusedBeforeAnyWork) {
    Scratch s;
    const std::string pc = "timeout 60 zelk porkchop m05.dat " + kGrid;
    const struct {
        std::string command, message;
    } cases[] = {
        {"timeout 20 zelk --json r.json m05.dat > r.json",
         "zelk: the JSON file 'r.json' and the report on standard output are the same file\n"},
        {pc + " --csv - --plot p.png > p.png",
         "zelk porkchop: the plot file 'p.png' and the CSV table on standard output are the same file\n"},
        {pc + " --csv s.csv --period - > s.csv",
         "zelk porkchop: the launch period file on standard output and the CSV file 's.csv' are the same file\n"},
        {pc + " --csv t.csv > t.csv",
         "zelk porkchop: the CSV file 't.csv' and the summary on standard output are the same file\n"},
        {pc + " --csv /dev/stdout --period - > u.csv",
         "zelk porkchop: the launch period file on standard output and the CSV file '/dev/stdout' are the same "
         "file\n"},
        {pc + " --csv /dev/fd/1 --period - | cat > /dev/null",
         "zelk porkchop: the launch period file on standard output and the CSV file '/dev/fd/1' are the same file\n"},
        {pc + " --csv /proc/self/fd/1 --json /dev/stdout > /dev/null",
         "zelk porkchop: the JSON file '/dev/stdout' and the CSV file '/proc/self/fd/1' are the same file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const RunResult r = s.run("set -o pipefail; " + c.command + "; st=$?; ls; exit $st");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message);
        // Nothing was done: no temporary left, no plot made.
        EXPECT_EQ(r.out.find(".zelk-"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Least launch"), std::string::npos) << r.out;
        for (const char* f : {"r.json", "p.png", "s.csv", "t.csv", "u.csv"})
            if (fs::exists(s.at(f))) {
                EXPECT_EQ(s.read(f), "") << f;
                fs::remove(s.at(f));
            }
    }
    // What loses nothing still works: a device as both, and standard output
    // named once after the report.
    const struct {
        std::string command;
    } fine[] = {
        {pc + " --csv /dev/null > /dev/null"},
        {pc + " --csv /dev/stdout > /dev/null"},
        {"timeout 20 zelk --json /dev/null m05.dat > /dev/null"},
        {pc + " --csv - --period p.txt > out.csv"},
    };
    for (const auto& c : fine) EXPECT_EQ(s.run(c.command).status, 0) << c.command;
    EXPECT_EQ(s.read("out.csv").rfind("launch_jd,", 0), 0u);
}

// fs.protected_symlinks: another user's link in a sticky world-writable
// folder is refused by every output, and the file it names stays as it was.
TEST(StandardOutput, AnotherUsersLinkInAStickyFolderIsRefused) {
    ASSERT_EQ(::geteuid(), 0u) << "the test makes links of another user";
    Scratch s;
    const RunResult setup = s.run(
        "mkdir sticky && chmod 1777 sticky && echo mine > mine.txt && "
        "ln -s ../mine.txt sticky/out.csv && ln -s ../mine.txt sticky/p.png && ln -s ../mine.txt sticky/r.json && "
        "ln -s ../new.txt sticky/dangling.csv && chown -h 65534:65534 sticky/*");
    ASSERT_EQ(setup.status, 0) << setup.err;
    const std::string pc = "timeout 60 zelk porkchop m05.dat " + kGrid;
    for (const std::string& command :
         {pc + " --csv sticky/out.csv", pc + " --plot sticky/p.png", pc + " --csv sticky/dangling.csv",
          std::string("timeout 20 zelk --json sticky/r.json m05.dat")}) {
        SCOPED_TRACE(command);
        const RunResult r = s.run(command + " > /dev/null");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("is a symbolic link of another user (uid 65534) in the sticky world-writable directory "
                             "'sticky', which is not followed"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(line_count(r.err), 1) << r.err;
    }
    EXPECT_EQ(s.read("mine.txt"), "mine\n");
    EXPECT_FALSE(fs::exists(s.at("new.txt")));
}

#ifdef ZELK_HAVE_JSON
#include <nlohmann/json.hpp>

// Names that are no UTF-8 (a Latin-1 file name, a body named so in the
// constants file) once ended a finished run with "internal error:
// [json.exception.type_error.316]" and no document. They are written with
// U+FFFD for the bad bytes, and said so once.
TEST(TextEncoding, NamesThatAreNotUtf8GoIntoDocumentsAsValidUtf8) {
    Scratch s;
    const std::string latin1 = "caf\xe9.dat";
    s.dir.write(latin1, s.read("m05.dat"));
    const std::string warning_end = "' is not UTF-8 text; documents show it with U+FFFD in place of its bad bytes\n";

    RunResult r = s.run("timeout 20 zelk --json r.json " + shell_quote(latin1) + " > /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "zelk: warning: 'caf\\xe9.dat" + warning_end);
    const auto doc = nlohmann::json::parse(s.read("r.json"));  // throws on text that is no UTF-8
    EXPECT_EQ(doc["input"]["file"], "caf\xef\xbf\xbd.dat");

    s.dir.write("j2000data", "plname(4) = ' Caf\xe9 rock' ;\n");
    r = s.run("timeout 60 zelk porkchop m05.dat " + kGrid + " --json s.json --html p.html --plot p.svg > /dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    // One warning, whichever output met the name first; PLplot, which
    // refuses such text, is given none.
    EXPECT_EQ(r.err.rfind("zelk: warning: 'Earth to Caf\\xe9 rock", 0), 0u) << r.err;
    EXPECT_EQ(line_count(r.err), 1) << r.err;
    EXPECT_TRUE(zelk::utf8_valid(s.read("p.svg")));
    const auto summary = nlohmann::json::parse(s.read("s.json"));
    EXPECT_EQ(summary["title"], "Earth to Caf\xef\xbf\xbd rock");
    const std::string page = s.read("p.html");
    EXPECT_TRUE(zelk::utf8_valid(page));
    EXPECT_NE(page.find("Earth to Caf\xef\xbf\xbd rock"), std::string::npos);
}
#endif

// A NUL or a control byte in a line of the constants file reaches the
// terminal neither in the echo nor in the listing of the error.
TEST(TextEncoding, ConstantsFileListingShowsNoRawControlBytes) {
    Scratch s;
    s.dir.write("j2000data", std::string("plgm(3) = 3\x01\xe9\0 ;\n", 18));
    const RunResult r = s.run("timeout 20 zelk m05.dat 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(" line  1:plgm(3) = 3??? ;"), std::string::npos) << r.out;
    for (char c : r.out) EXPECT_FALSE((c >= 0 && c < 0x20 && c != '\n') || c == 0x7f) << int(c);
    EXPECT_TRUE(zelk::utf8_valid(r.out));
}
