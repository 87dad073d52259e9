// Files as a careless or hostile user hands them over, end to end through
// the built program: outputs onto devices, links and the inputs, kills and
// limits in the middle of a large table, write errors, trace files that are
// not what they seem, inputs that are FIFOs, devices or endless, and
// constants that make no orbit. Each case must end in the sound outcome
// within seconds: every command that could block runs under `timeout`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "porkchop/output.hpp"
#include "support/run.hpp"

namespace fs = std::filesystem;
using zelk::test::RunResult;

namespace {

// A working directory with copies of three example data files.
struct Scratch : zelk::test::ScriptDir {
    // The short names on the left are the ones the commands and the expected messages quote. A
    // test that makes a new Scratch for each case starts it from the same three files, so nothing
    // a case changes reaches the next.
    Scratch()
        : ScriptDir({{"m96.dat", "earth_mars_1996.dat"},
                     {"m05.dat", "earth_mars_2005.dat"},
                     {"e20.dat", "earth_mars_2020.dat"}}) {}
    // Compared before and after a run, the list of names shows a leftover file that a digest of
    // contents could miss.
    std::vector<std::string> names() const { return zelk::test::names_in(dir.path()); }
};

// A small porkchop grid (6 cells), so the commands are quick.
const std::string kGrid = " --launch 2005-08-01:2005-08-03 --arrival 2006-02-01:2006-02-02";

// A digest of every regular file of the directory (links and FIFOs aside).
const std::string kHashRegularFiles = "for f in *; do [ -f \"$f\" ] && [ ! -L \"$f\" ] && cat \"$f\"; done | md5sum";

// symlink_status does not follow a link, so a device that was replaced by a link or by a regular
// file is told apart from the device itself.
bool is_char_device(const fs::path& p) { return fs::is_character_file(fs::symlink_status(p)); }

// A character device node like /dev/null, where this user may make one
// (mknod needs privileges; without them the cases that need it are left out).
bool make_null_device(const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }

// The script's standard error without the progress of the run: its last line.
std::string last_line(const std::string& s) {
    // Empty output gives an empty string, because back() on an empty vector is undefined.
    const auto lines = RunResult::split(s);
    return lines.empty() ? std::string() : lines.back();
}

}  // namespace

// --- outputs that are not regular files --------------------------------------

TEST(SafeOutputs, DevicesFifosAndDescriptorsAreWrittenInPlace) {
    struct Case {
        std::string command;
        std::string device;  // must still be a character device afterwards
    };
    std::vector<Case> cases = {
        {"zelk --json /dev/null m96.dat >/dev/null", "/dev/null"},
        {"zelk porkchop m05.dat" + kGrid + " --csv /dev/null >/dev/null", "/dev/null"},
    };
    Scratch s;
    // The private node stands in the scratch directory, where this user could replace it by
    // renaming a file over it. Without mknod rights the two /dev/null rows still run.
    if (make_null_device(s.at("node"))) cases.push_back({"zelk --json node m96.dat >/dev/null", s.at("node")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // If zelk hangs, timeout ends it with status 124, which the status check reports.
        const auto r = s.run("timeout 20 " + c.command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(is_char_device(c.device));
    }

    // A FIFO someone reads gets the document; one nobody reads is refused
    // at once rather than waited on.
    const auto fifo = s.run(
        "mkfifo pipe; exec 3<>pipe; timeout 20 cat pipe 3>&- > got.json &\n"
        "timeout 20 zelk --json pipe m96.dat >/dev/null; st=$?; exec 3>&-; wait; exit $st");
    // Descriptor 3 holds the FIFO open for reading and writing, so neither side blocks when it
    // opens it. The reader starts with its copy of 3 closed and sees the end of the document once
    // the shell closes its own. zelk's status is saved in st before wait, so it is the one checked
    // here.
    EXPECT_EQ(fifo.status, 0) << fifo.err;
    EXPECT_TRUE(fs::is_fifo(s.at("pipe")));
    EXPECT_NE(s.read("got.json").find("\"program\": \"zelk\""), std::string::npos);
    // Nobody reads this FIFO. A plain open for writing would wait for a reader; a non-blocking one
    // fails at once with ENXIO, whose text is the end of the message below.
    const auto lonely = s.run("mkfifo lonely; timeout 20 zelk --json lonely m96.dat >/dev/null");
    EXPECT_EQ(lonely.status, 2);
    EXPECT_EQ(lonely.err, "zelk: cannot create JSON file 'lonely': No such device or address\n");

    // /dev/stdout is the descriptor itself: after the report in the same
    // file, which is not replaced.
    const auto both = s.run("timeout 20 zelk --json /dev/stdout m96.dat > both.txt");
    EXPECT_EQ(both.status, 0) << both.err;
    const std::string text = s.read("both.txt");
    // The report still begins at the first byte, so writing the JSON neither truncated the file
    // nor started again at its beginning. The last check shows that nothing follows the document.
    EXPECT_EQ(text.rfind("                        Program ZELK", 0), 0u);
    EXPECT_NE(text.find("\n{\n  \"program\": \"zelk\""), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
}

TEST(SafeOutputs, LinksAreFollowedAndStayLinks) {
    // The third row is a chain: first.json leads to sub/hop.json, whose own target t.json is
    // relative to sub. The output therefore belongs in sub/t.json, not in a t.json of the working
    // directory.
    struct Case {
        const char* setup;
        const char* output;  // as named on the command line
        const char* target;  // the file that receives the output
    } cases[] = {
        {"echo old > target.json; ln -s target.json link.json", "link.json", "target.json"},
        {"ln -s new.json dangling.json", "dangling.json", "new.json"},
        {"mkdir sub; echo old > sub/t.json; ln -s sub/hop.json first.json; ln -s t.json sub/hop.json", "first.json",
         "sub/t.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        Scratch s;
        const auto r = s.run(std::string(c.setup) + "; zelk --json " + c.output + " m96.dat >/dev/null");
        EXPECT_EQ(r.status, 0) << r.err;
        // Renaming a finished file onto the name given would replace the link; the link must
        // survive and its target receive the document.
        EXPECT_TRUE(fs::is_symlink(s.at(c.output)));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.at(c.target))));
        EXPECT_NE(s.read(c.target).find("\"program\": \"zelk\""), std::string::npos);
    }
    // A link to itself never reaches a file, so the command must stop with an error instead of
    // following it forever.
    Scratch s;
    const auto loop = s.run("ln -s loop.csv loop.csv; zelk porkchop m05.dat" + kGrid + " --csv loop.csv");
    EXPECT_EQ(loop.status, 2);
    EXPECT_EQ(loop.err, "zelk porkchop: cannot create CSV file 'loop.csv': Too many levels of symbolic links\n");
}

// Names alone do not decide: hard.json is another name of the same file, soft.json a link to it,
// and ./same.png another spelling of same.png. In the first same.png row the file does not exist
// yet, so there is no file whose identity could be compared, and the clash must still be found.
TEST(SafeOutputs, AnOutputThatIsAnInputOrAnotherOutputIsRefusedBeforeAnyWork) {
    const bool plot = zelk::porkchop_plot_available();
    struct Case {
        std::string setup, command, message;
        bool needs_plot = false;
    };
    const std::vector<Case> cases = {
        {"", "zelk --json m96.dat m96.dat",
         "zelk: the JSON file 'm96.dat' and the data file 'm96.dat' are the same file"},
        {"ln m96.dat hard.json", "zelk --json hard.json m96.dat",
         "zelk: the JSON file 'hard.json' and the data file 'm96.dat' are the same file"},
        {"ln -s m96.dat soft.json", "zelk --json soft.json m96.dat",
         "zelk: the JSON file 'soft.json' and the data file 'm96.dat' are the same file"},
        {"echo ' plgm(3) = 398600.4418 ;' > j2000data", "zelk --json j2000data m96.dat",
         "zelk: the JSON file 'j2000data' and the constants file 'j2000data' are the same file"},
        {"", "zelk porkchop m05.dat --csv m05.dat",
         "zelk porkchop: the CSV file 'm05.dat' and the data file 'm05.dat' are the same file"},
        {"echo ' plgm(3) = 398600.4418 ;' > j2000data", "zelk porkchop m05.dat --csv j2000data",
         "zelk porkchop: the CSV file 'j2000data' and the constants file 'j2000data' are the same file"},
        {"cp m05.dat m05.svg", "zelk porkchop m05.svg --plot m05.svg",
         "zelk porkchop: the plot file 'm05.svg' and the data file 'm05.svg' are the same file", true},
        {"", "zelk porkchop m05.dat --csv same.png --plot same.png",
         "zelk porkchop: the plot file 'same.png' and the CSV file 'same.png' are the same file", true},
        {"echo old > same.png", "zelk porkchop m05.dat --csv same.png --plot ./same.png",
         "zelk porkchop: the plot file './same.png' and the CSV file 'same.png' are the same file", true},
    };
    for (const Case& c : cases) {
        // Without plot support these rows could not give the expected message, so they are left
        // out instead of failing.
        if (c.needs_plot && !plot) continue;
        SCOPED_TRACE(c.command);
        Scratch s;
        // The digest is taken after the set-up and before the command, so it covers what the
        // set-up made. With an empty set-up the separator is left out too, since a command line
        // that starts with a semicolon is a syntax error in the shell.
        const auto before = s.run(c.setup + (c.setup.empty() ? "" : "; ") + kHashRegularFiles);
        const auto r = s.run(c.command);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.message + "\n");
        // Empty standard output shows that the refusal came before any of the report or summary
        // was printed.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(s.run(kHashRegularFiles).out, before.out);  // no file touched
    }
}

// --- kills and limits in the middle of a large table ---------------------------

namespace {

// Starts zelk with ARGS in CWD, standard output and error into files there.
pid_t start_zelk(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<std::string> words = {ZELK_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    // execv takes a list of char pointers that ends in a null pointer. These point into the
    // strings of words, which must not be changed or destroyed before the call.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string out = (cwd / "out.txt").string(), err = (cwd / "err.txt").string();
    // Everything that allocates memory is built before the fork, so the child only makes system
    // calls. It leaves through _exit, which skips the exit handlers and buffered output inherited
    // from the test program. The caller has to check the returned pid and wait for it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// True once PID has an open file in DIR that has no name and holds bytes:
// the temporary of a table being written.
bool writing_temporary(pid_t pid, const fs::path& dir) {
    // The process may end, or close a descriptor, while its directory is being read. The error
    // code turns that into a skipped entry or an empty loop, and the answer is false.
    std::error_code ec;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& e : fs::directory_iterator(fds, ec)) {
        // For a file without a name, /proc shows a link text such as /tmp/x/#123 (deleted). Its
        // parent path is compared as text with DIR, so DIR must be given in the resolved form the
        // kernel uses.
        const fs::path link = fs::read_symlink(e.path(), ec);
        if (ec || link.parent_path() != dir || link.string().find("(deleted)") == std::string::npos) continue;
        struct stat st {};
        // stat goes through the /proc entry to the open file itself, which works although the file
        // has no name. A size above zero shows that writing has begun.
        if (::stat(e.path().c_str(), &st) == 0 && st.st_size > 0) return true;
    }
    return false;
}

}  // namespace

TEST(SafeOutputs, AKillInTheMiddleOfALargeTableLeavesTheOldOneWholeAndNothingBehind) {
    // About 25 MB of CSV on one thread: some hundredths of a second of writing.
    const std::vector<std::string> big = {"porkchop",  "m05.dat",
                                          "--launch",  "2005-01-01:2005-12-31:1",
                                          "--arrival", "2006-01-01:2006-10-27:1",
                                          "--threads", "1",
                                          "--csv",     "table.csv"};
    // SIGKILL is the hard case: no handler can run, so any cleaning up must come from the system
    // itself, which frees a nameless file when its last descriptor closes.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        Scratch s;
        s.dir.write("table.csv", "the old table\n");
        // Taken before the start, so out.txt and err.txt are not in the list; they are removed
        // again before the lists are compared.
        const auto before = s.names();
        const pid_t pid = start_zelk(big, s.dir.path());
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool caught = false;
        // The writing lasts only hundredths of a second, so the check is repeated every 200
        // microseconds. The deadline keeps a run that never writes from looping forever.
        while (!caught && std::chrono::steady_clock::now() < deadline) {
            caught = writing_temporary(pid, s.dir.path());
            if (!caught) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Held still in the middle of its writing, then sent the signal.
        ::kill(pid, SIGSTOP);
        // SIGSTOP takes effect some time after kill returns. With WUNTRACED, waitpid returns once
        // the process has stopped, so the table is read while nothing is moving.
        int status = 0;
        ::waitpid(pid, &status, WUNTRACED);
        EXPECT_TRUE(caught) << "the table was never seen being written";
        EXPECT_EQ(s.read("table.csv"), "the old table\n");
        ::kill(pid, sig);
        ::kill(pid, SIGCONT);
        ::waitpid(pid, &status, 0);
        // A signal sent to a stopped process stays pending until SIGCONT, except SIGKILL, which
        // acts at once. The process must die of the signal itself: an ordinary exit, even with an
        // error status, does not count.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(s.read("table.csv"), "the old table\n");
        std::error_code ec;
        fs::remove(s.at("out.txt"), ec);
        fs::remove(s.at("err.txt"), ec);
        // Neither a temporary nor a partial file may be left in the directory.
        EXPECT_EQ(s.names(), before);
    }
}

TEST(SafeOutputs, AFileSizeLimitIsAWriteErrorAndTheOldFileStays) {
    struct Case {
        std::string command, file, message;
    } cases[] = {
        {"zelk porkchop m05.dat --csv table.csv", "table.csv",
         "zelk porkchop: cannot write CSV file 'table.csv': File too large"},
        {"zelk --json r.json m96.dat >/dev/null", "r.json", "zelk: cannot write JSON file 'r.json': File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Scratch s;
        s.dir.write(c.file, "old\n");
        const auto before = s.names();
        // The limit holds for the shell and what it starts, and the input files were copied before
        // it. Passing it raises SIGXFSZ, which by default kills the process; the status and
        // message expected below mean that zelk gets the failed write as an error instead.
        const auto r = s.run("ulimit -f 4; " + c.command);
        EXPECT_EQ(r.status, 1);
        // Only the last line is compared, because progress may stand before it.
        EXPECT_EQ(last_line(r.err), c.message);
        EXPECT_EQ(s.read(c.file), "old\n");
        EXPECT_EQ(s.names(), before);
    }
}

// --- write errors -------------------------------------------------------------

TEST(SafeOutputs, EveryWriteErrorEndsWithStatusOneAndTheReason) {
    const std::string pork = "zelk porkchop m05.dat" + kGrid;
    // /dev/full opens normally and fails each write with ENOSPC, while >&- leaves no descriptor 1
    // at all, hence EBADF. In the last row the limit is set inside the parentheses, so it applies
    // to zelk and its trace file but not to the printf that feeds it.
    struct Case {
        std::string command, message;
    } cases[] = {
        {"zelk --batch m96.dat >/dev/full",
         "zelk: cannot write the report on standard output: No space left on device"},
        {"zelk --batch m96.dat >&-", "zelk: cannot write the report on standard output: Bad file descriptor"},
        {"zelk --json - m96.dat >/dev/full",
         "zelk: cannot write JSON file on standard output: No space left on device"},
        {"zelk --json /dev/full m96.dat >/dev/null",
         "zelk: cannot write JSON file '/dev/full': No space left on device"},
        {pork + " --csv table.csv >/dev/full",
         "zelk porkchop: cannot write the summary on standard output: No space left on device"},
        {pork + " --csv - >/dev/full",
         "zelk porkchop: cannot write CSV table on standard output: No space left on device"},
        {pork + " --csv - >&-", "zelk porkchop: cannot write CSV table on standard output: Bad file descriptor"},
        {pork + " --csv /dev/full", "zelk porkchop: cannot write CSV file '/dev/full': No space left on device"},
        {"printf 'e20.dat\\n9\\nTRACE\\n\\nn\\n12\\n' | (ulimit -f 1; zelk -Q >/dev/null)",
         "zelk: cannot write trace file 'unit0012.tmp': File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Scratch s;
        const auto r = s.run(c.command);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(last_line(r.err), c.message) << r.err;
    }
}

TEST(SafeOutputs, AReadOnlyDirectoryIsNamedForJsonAndCsvAlike) {
    Scratch s;
    fs::create_directory(s.at("ro"));
    s.dir.write("ro/r.json", "old\n");
    s.dir.write("ro/t.csv", "old\n");
    // The directory is made read-only for this user: root passes over
    // permissions, but not over the immutable attribute.
    const bool root = ::geteuid() == 0;
    // With mode 555 the two old files stay writable, so what is refused is a new name in the
    // directory. The ASSERT stops the test if the directory could not be locked, for example on a
    // file system without the immutable attribute.
    ASSERT_EQ(s.run(root ? "chattr +i ro" : "chmod 555 ro").status, 0);
    const auto json = s.run("zelk --json ro/r.json m96.dat >/dev/null");
    const auto csv = s.run("zelk porkchop m05.dat" + kGrid + " --csv ro/t.csv");
    // The directory is unlocked before any result is checked, so a failed check cannot leave it
    // locked.
    s.run(root ? "chattr -i ro" : "chmod 755 ro");
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(csv.status, 2);
    const std::string why =
        "'ro/r.json': the directory 'ro' must be writable (the file is written there under a temporary name and "
        "renamed): ";
    // Only the start is compared, since the system's reason after the colon depends on how the
    // directory was locked: permission denied for the mode, operation not permitted for the
    // attribute.
    EXPECT_EQ(json.err.rfind("zelk: cannot create JSON file " + why, 0), 0u) << json.err;
    EXPECT_NE(csv.err.find("cannot create CSV file 'ro/t.csv': the directory 'ro' must be writable"), std::string::npos)
        << csv.err;
    EXPECT_EQ(s.read("ro/r.json"), "old\n");
    EXPECT_EQ(s.read("ro/t.csv"), "old\n");
}

// --- trace files -----------------------------------------------------------------

TEST(SafeTraceFiles, OnlyARegularFileIsWrittenAndNothingBehindALinkChanges) {
    // The answers to zelk's prompts, one a line: the data file name comes first, and the final 12
    // is the number that appears in the trace file's name, unit0012.tmp.
    const std::string replies = "e20.dat\n1\nsparc\n\nn\n12\n";
    const std::string refused = " OPNUNT: cannot open trace file 'unit0012.tmp': ";
    struct Case {
        std::string setup, message;
    };
    std::vector<Case> cases = {
        {"echo precious > target; ln -s target unit0012.tmp", refused + "it is a symbolic link, not a regular file"},
        {"ln -s nowhere unit0012.tmp", refused + "it is a symbolic link, not a regular file"},
        {"mkfifo unit0012.tmp", refused + "it is a FIFO, not a regular file"},
        {"mkdir unit0012.tmp", refused + "it is a directory, not a regular file"},
        {"cp e20.dat unit0012.tmp",
         " OPNUNT: the trace file 'unit0012.tmp' and the data file 'unit0012.tmp' are the same file"},
    };
    // A scratch directory of its own, used only to learn whether mknod is allowed; the case then
    // makes its node in the directory it runs in.
    Scratch probe;
    if (make_null_device(probe.at("node")))
        cases.push_back({"mknod unit0012.tmp c 1 3", refused + "it is a character device, not a regular file"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        Scratch s;
        s.run(c.setup);
        // Taken after the set-up. A link itself is not in the digest, but target is a regular file
        // and is, so writing through the link would show.
        const auto before = s.run(kHashRegularFiles).out;
        // The data file named unit0012.tmp is the case of the same file.
        std::string in = replies;
        // e20.dat is seven characters long, so only the name is replaced and the line end and the
        // other replies stay as they are.
        if (c.message.find("same file") != std::string::npos) in.replace(0, 7, "unit0012.tmp");
        const auto r = s.run("timeout 20 zelk -Q >/dev/null", in);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(last_line(r.err), c.message) << r.err;
        // Opening a dangling link with permission to create would make the file it points to, so
        // nowhere must still be absent.
        EXPECT_FALSE(fs::exists(s.at("nowhere")));
        EXPECT_EQ(s.run(kHashRegularFiles).out, before);
    }
}

TEST(SafeTraceFiles, ASecondRunFindsTheTraceLockedAndMixesNothing) {
    Scratch s;
    // The first run holds its trace file open while it waits at a pause.
    const auto r = s.run(
        "mkfifo replies; exec 3<>replies\n"
        "zelk -Q <replies >first.txt 2>&1 & first=$!\n"
        "printf 'e20.dat\\n1\\nsparc\\n\\nn\\n12\\n' >&3\n"
        "for i in $(seq 200); do grep -q 'Press Enter' first.txt && break; sleep 0.05; done\n"
        "printf 'e20.dat\\n1\\nsparc\\n\\nn\\n12\\n' | timeout 20 zelk -Q >/dev/null 2>second.txt; echo \"second $?\"\n"
        "for i in $(seq 20); do echo >&3; done; exec 3>&-; wait $first; echo \"first $?\"\n");
    // The FIFO on descriptor 3 keeps the first run's input open, so it waits at the pause instead
    // of meeting the end of input. The script looks for the pause up to 200 times, 0.05 s apart,
    // about 10 s, and only then starts the second run. The blank lines afterwards carry the first
    // run through its pauses to a normal end.
    EXPECT_EQ(r.out, "second 1\nfirst 0\n") << r.err;
    EXPECT_EQ(last_line(s.read("second.txt")),
              " OPNUNT: cannot open trace file 'unit0012.tmp': another process is writing it");
    const auto trace = RunResult::split(s.read("unit0012.tmp"));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0], "1btrace     1 sparc ");
    // The header stands once and on the first line: the second run neither appended its own trace
    // nor emptied the file under the first.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "1btrace     1 sparc "), 1);
}

// --- files read ------------------------------------------------------------------

TEST(SafeInputs, TheConstantsFileMustBeARegularFile) {
    const std::string refused = " Rdnam: cannot open alternate read file j2000data: ";
    struct Case {
        std::string setup, command, message;
    } cases[] = {
        {"mkfifo j2000data", "zelk --batch m96.dat", refused + "it is a FIFO, not a regular file"},
        {"mkfifo j2000data", "zelk porkchop m05.dat --csv t.csv", refused + "it is a FIFO, not a regular file"},
        {"ln -s /dev/zero j2000data", "zelk --batch m96.dat", refused + "it is a character device, not a regular file"},
        {"mkdir j2000data", "zelk --batch m96.dat", refused + "it is a directory, not a regular file"},
        {"ln -s nowhere j2000data", "zelk --batch m96.dat", refused + "No such file or directory"},
        {"ln -s j2000data j2000data", "zelk --batch m96.dat", refused + "Too many levels of symbolic links"},
        // The constants file is itself the alternate read file.
        {"echo '<m96.dat' > j2000data", "zelk --batch m96.dat", " Rdnam: cannot nest alternate read files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup + " / " + c.command);
        Scratch s;
        // Only zelk runs under timeout; the set-up commands end by themselves. A plain open of the
        // FIFO would wait for a writer, and reading through the link to /dev/zero would never
        // reach an end.
        const auto r = s.run(c.setup + "; timeout 20 " + c.command + " >/dev/null");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(last_line(r.err), c.message) << r.err;
    }
}

TEST(SafeInputs, TheDataFileMayBeAPipe) {
    Scratch s;
    // The report from the regular file is the reference that the other ways of handing over the
    // same bytes must reproduce exactly.
    const auto direct = s.run("zelk --batch m96.dat");
    ASSERT_EQ(direct.status, 0) << direct.err;
    // None of these inputs can be rewound, so one pass must be enough. The writer of the FIFO runs
    // in the background because its open waits for a reader. In the last row a UTF-8 byte order
    // mark stands before the text and must not change the report.
    for (const char* command : {"zelk --batch <(cat m96.dat)", "cat m96.dat | zelk --batch /dev/stdin",
                                "mkfifo f; (cat m96.dat > f &); timeout 20 zelk --batch f",
                                "(printf '\\xEF\\xBB\\xBF'; cat m96.dat) | zelk --batch /dev/stdin"}) {
        SCOPED_TRACE(command);
        const auto r = s.run(command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, direct.out);
    }
}

TEST(SafeInputs, OversizedAndEndlessInputsAreRefusedWithTheLimit) {
    // Each row is built to meet a different limit first. 5,000,000 line ends exceed 4,194,304
    // bytes (4 x 1024 x 1024) without any long line; /dev/zero has no line end, so its first line
    // grows past 4096; yes gives endless short lines and runs into the count of 1000. Failures in
    // the constants file give status 1, the others 2.
    struct Case {
        std::string command;
        int status;
        std::string message;
    } cases[] = {
        {"(cat m96.dat; head -c 5000000 /dev/zero | tr '\\0' '\\n') > big.dat; zelk --batch big.dat", 2,
         "zelk: big.dat: the file is larger than the limit of 4194304 bytes"},
        {"zelk --batch /dev/zero", 2, "zelk: /dev/zero:1: the line is longer than the limit of 4096 characters"},
        {"yes | zelk --batch /dev/stdin", 2,
         "zelk: /dev/stdin: no &INPUTS group in the first 1000 lines (the limit of lines before the group)"},
        {"zelk </dev/zero", 2, "zelk: the data file name typed at the prompt is longer than 4096 characters"},
        {"(printf 'e20.dat\\n1\\n'; cat /dev/zero) | zelk -Q", 2,
         "zelk: the reply to 'Trace name  1' is longer than 4096 characters"},
        {"head -c 5000000 /dev/zero | tr '\\0' '\\n' > j2000data; zelk --batch m96.dat", 1,
         " Rdnam: alternate read file j2000data is larger than the limit of 4194304 bytes"},
        {"head -c 5000 /dev/zero | tr '\\0' ' ' > j2000data; zelk --batch m96.dat", 1, " Rdnam: input line too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Scratch s;
        // The whole pipeline runs inside one bash under timeout, so the endless writers such as
        // yes are covered as well as zelk. Quoting hands the command over as a single word.
        const auto r = s.run("timeout 20 bash -c " + zelk::test::shell_quote(c.command + " >/dev/null"));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(last_line(r.err), c.message) << r.err;
    }
    // Random bytes end at one limit or another, quickly.
    Scratch s;
    const auto r = s.run("timeout 20 zelk --batch /dev/urandom");
    EXPECT_EQ(r.status, 2);
    // Which limit random bytes meet first changes from run to run, so only the words shared by the
    // messages can be checked.
    EXPECT_NE(r.err.find("the limit of"), std::string::npos) << r.err;
}

// --- porkchop cells --------------------------------------------------------------

TEST(SafePorkchop, ConstantsThatMakeNoOrbitGiveNoTableAndStatusOne) {
    struct Case {
        const char* constants;
        const char* output;
        const char* reason;  // the end of the message
    } cases[] = {
        // An eccentricity above 1 for Mars: numbers come out, but NaN.
        {" ee(4,1) = 1.5 ;", "-", "fails: its numbers are not finite (the constants file 'j2000data' is in use)"},
        // No equinox: every frame change fails.
        {" eve = 0,0,0 ;", "t.csv", "fails: vrotat: zero pole vector (the constants file 'j2000data' is in use)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.constants);
        Scratch s;
        s.dir.write("j2000data", std::string(c.constants) + "\n");
        // Written for both rows: the one that sends its table to standard output must leave this
        // file alone, and the one that names it must not replace it with an empty table.
        s.dir.write("t.csv", "old\n");
        const auto r = s.run(std::string("zelk porkchop m05.dat --csv ") + c.output);
        EXPECT_EQ(r.status, 1);
        // launch_jd belongs to the header line of the table, so its absence shows that not even
        // the header was printed.
        EXPECT_EQ(r.out.find("launch_jd"), std::string::npos) << r.out;  // no table
        const std::string err = last_line(r.err);
        // Both rows must name the same bodies and the same evaluation; only the reason at the end
        // depends on the constants.
        EXPECT_EQ(err.rfind("zelk porkchop: no cell of the grid has a transfer (Earth to Mars): the evaluation at "
                            "launch 2005-06-13T11:43:00, arrival 2006-01-09T21:24:00 ",
                            0),
                  0u)
            << err;
        EXPECT_EQ(err.substr(err.size() - std::string(c.reason).size()), c.reason) << err;
        EXPECT_EQ(s.read("t.csv"), "old\n");
    }
    // Dates alone without a transfer are a table of empty cells, as before.
    Scratch s;
    const auto r =
        s.run("zelk porkchop m05.dat --launch 2006-01-01:2006-01-02 --arrival 2005-01-01:2005-01-01 --csv -");
    EXPECT_EQ(r.status, 0) << r.err;
    // Two launch dates by one arrival date give two rows, and the header makes three lines.
    EXPECT_EQ(r.lines().size(), 3u);
    // Ten commas at the end of the row mean that its last fields are empty, not filled with zeros
    // or NaN.
    EXPECT_EQ(r.lines()[1].substr(r.lines()[1].size() - 10), ",,,,,,,,,,");
    EXPECT_NE(r.err.find("every arrival is at or before its launch"), std::string::npos) << r.err;
}

TEST(SafePorkchop, AnInterruptedProgressBarEndsItsLine) {
    // A scan of a few seconds on one thread (the exact path, half-day launch
    // steps), standard error a terminal.
    Scratch s;
    // A pseudo-terminal gives the program a real terminal for standard error, while the test reads
    // what is drawn from the master side. O_NOCTTY keeps it from becoming the test's own
    // controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    // grantpt and unlockpt have to come before the other side is opened; until then that open
    // fails.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname returns a buffer that a later call may overwrite, so the name is copied, and this is
    // done before the fork.
    const std::string terminal = ::ptsname(master);
    std::vector<std::string> words = {ZELK_BINARY,
                                      "porkchop",
                                      "m05.dat",
                                      "--launch",
                                      "2025-01-01:2026-12-31:0.5",
                                      "--arrival",
                                      "2029-01-01:2031-09-26:1",
                                      "--threads",
                                      "1",
                                      "--exact",
                                      "--csv",
                                      "/dev/null"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    // setsid puts the child in a session of its own, away from the terminal the tests were started
    // from. Only standard error goes to the pseudo-terminal; the other two streams are /dev/null,
    // so what is read back is the progress bar and messages alone.
    if (pid == 0) {
        ::setsid();
        ::dup2(::open(terminal.c_str(), O_RDWR), 2);
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        ::dup2(::open("/dev/null", O_WRONLY), 1);
        if (::chdir(s.dir.path().c_str()) != 0) ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string seen;
    // Collects output in seen until done() holds, the terminal closes or 30 seconds pass; each
    // call gets a new deadline. poll waits at most 100 ms at a time, so the condition and the
    // deadline are looked at again even when nothing arrives.
    const auto read_for = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            struct pollfd p {
                master, POLLIN, 0
            };
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            // On Linux, reading the master fails with EIO once the last descriptor of the other
            // side is closed, so an error here is the normal end and not a fault.
            if (n <= 0) return;  // the terminal is closed: the program has ended
            seen.append(buf, static_cast<std::size_t>(n));
        }
    };
    // The signal must come while a bar is on the screen; sent earlier, it would leave no line to
    // end.
    read_for([&] { return seen.find("% of ") != std::string::npos; });
    ::kill(pid, SIGINT);
    // The condition is never true, so this reads on until the program has closed the terminal, and
    // the last bytes written after the signal are not lost.
    read_for([] { return false; });
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    // The count follows from the dates: 729 days in half-day steps are 1459 launches, 998 days in
    // one-day steps are 999 arrivals, and 1459 x 999 = 1457541. The ASSERT also makes sure that "
    // cells" occurs, so the search below finds it; adding 6 steps over its six characters, and
    // what is left must be the line end alone.
    ASSERT_NE(seen.find("% of 1457541 cells"), std::string::npos) << seen;
    // The bar's line is ended (the terminal writes a line end as CR LF).
    EXPECT_EQ(seen.substr(seen.rfind(" cells") + 6), "\r\n");
}
