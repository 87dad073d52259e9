// The safe output writer as a library: a replaced file changes only at
// commit, with either kind of temporary; the stdio stream for libraries that
// write on a FILE*; the lock of a log; a named temporary removed when a
// signal ends the process. What the program does with it (devices,
// links, same files, kills, full disks) is tested through the built binary
// in tests/driver/safe_files_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/output_file.hpp"
#include "support/run.hpp"

namespace fs = std::filesystem;
using zelk::platform::OutputError;
using zelk::platform::OutputFile;
using zelk::test::names_in;
using zelk::test::ScratchDir;
using zelk::test::slurp;

namespace {

struct NamedTemporaries {
    explicit NamedTemporaries(bool on) { zelk::platform::detail::force_named_temporaries(on); }
    ~NamedTemporaries() { zelk::platform::detail::force_named_temporaries(false); }
};

}  // namespace

TEST(OutputFile, TheOldFileStaysWholeUntilCommit) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "anonymous temporary");
        NamedTemporaries mode(named);
        ScratchDir dir;
        const fs::path file = dir.write("table.csv", "old\n");
        ::chmod(file.c_str(), 0640);
        {
            OutputFile out(file.string(), "CSV file");
            out.write("new ");
            out.write(std::string(200000, 'x'));  // more than the buffer: some of it is on disk
            EXPECT_EQ(slurp(file), "old\n");
            // Only a named temporary shows in the directory meanwhile.
            EXPECT_EQ(names_in(dir.path()).size(), named ? 2u : 1u);
            out.commit();
        }
        EXPECT_EQ(slurp(file), "new " + std::string(200000, 'x'));
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"table.csv"});

        // Not committed: abandoned, by the destructor or by hand.
        {
            OutputFile out(file.string(), "CSV file");
            out.write("lost");
        }
        OutputFile out((dir.path() / "never.csv").string(), "CSV file");
        out.write("lost");
        out.abandon();
        EXPECT_EQ(slurp(file), "new " + std::string(200000, 'x'));
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"table.csv"});
    }
}

TEST(OutputFile, StreamWritesThroughTheFileAndKeepsTheReason) {
    ScratchDir dir;
    {
        // A library that closes the stream itself, as a plotting library does.
        OutputFile out((dir.path() / "p.svg").string(), "plot file");
        std::FILE* f = out.stream();
        ASSERT_NE(f, nullptr);
        std::fputs("<svg/>\n", f);
        std::fclose(f);
        out.commit();
    }
    EXPECT_EQ(slurp(dir.path() / "p.svg"), "<svg/>\n");

    OutputFile full("/dev/full", "CSV file");
    std::FILE* f = full.stream();
    const std::string row(100000, 'r');
    EXPECT_LT(std::fwrite(row.data(), 1, row.size(), f), row.size());
    EXPECT_TRUE(full.failed());
    try {
        full.commit();
        ADD_FAILURE() << "commit on /dev/full succeeded";
    } catch (const OutputError& e) {
        EXPECT_EQ(e.kind(), OutputError::Kind::Write);
        EXPECT_EQ(e.status(), 1);
        EXPECT_STREQ(e.what(), "cannot write CSV file '/dev/full': No space left on device");
    }
}

TEST(OutputFile, ALogIsLockedWhileOpenAndNotEmptiedByTheRunItRefuses) {
    ScratchDir dir;
    const std::string path = (dir.path() / "unit0012.tmp").string();
    {
        OutputFile run = OutputFile::log(path, "trace file");
        run.write("first run\n");
        run.flush();
        // Another process sees the lock (an open file description of its own).
        const int other = ::open(path.c_str(), O_RDONLY);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }
    const int holder = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    try {
        OutputFile second = OutputFile::log(path, "trace file");
        ADD_FAILURE() << "a locked log was opened";
    } catch (const OutputError& e) {
        EXPECT_EQ(e.kind(), OutputError::Kind::Unsafe);
        EXPECT_NE(std::string(e.what()).find("another process is writing it"), std::string::npos) << e.what();
    }
    EXPECT_EQ(slurp(path), "first run\n");
    ::close(holder);
    // Free again, and emptied when opened.
    OutputFile third = OutputFile::log(path, "trace file");
    third.commit();
    EXPECT_EQ(slurp(path), "");
}

TEST(OutputFile, ATerminationSignalRemovesANamedTemporary) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        ScratchDir dir;
        const fs::path file = dir.write("t.csv", "old\n");
        const pid_t pid = ::fork();
        if (pid == 0) {
            zelk::platform::detail::force_named_temporaries(true);
            OutputFile out(file.string(), "CSV file");
            out.write("part of a table");
            out.flush();
            ::raise(sig);
            ::_exit(0);  // the signal did not end the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"t.csv"});
        EXPECT_EQ(slurp(file), "old\n");
    }
}
