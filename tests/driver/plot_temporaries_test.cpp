// PLplot lists its drivers in a hidden temporary file when it starts. With
// no room for it, the library once found no driver and ended the process
// ("No device drivers found"), and it started again, file and all, for
// every drawing. Now it is started once, asked first whether the file can
// be written, and each drawing after that needs no temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "porkchop/output.hpp"
#include "porkchop/plot/scan_plot.hpp"
#include "porkchop/scan_run.hpp"

#if ZELK_HAVE_PLPLOT

namespace {

// No file may grow: every write to a file fails (EFBIG), as on a full disk;
// memory streams are not files.
void forbid_file_writes(bool on) {
    const rlimit r{on ? 0 : RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &r);
}

// The PNG of a small scan drawn in memory, or the message it failed with.
std::string draw(const zelk::ScanSpec& plan, const zelk::PorkchopResult& r) {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* f = ::open_memstream(&data, &size);
    try {
        zelk::write_plot(f, "grid.png", plan, r);  // closes f
    } catch (const std::runtime_error& e) {
        std::fclose(f);
        std::free(data);
        return std::string("error: ") + e.what();
    }
    std::string png(data, size);
    std::free(data);
    return png;
}

[[noreturn]] void child() {
    std::signal(SIGXFSZ, SIG_IGN);
    ::setenv("TMPDIR", "/tmp", 1);
    zelk::ScanSpec plan;
    plan.IP[0] = 3;
    plan.IP[1] = 4;
    plan.launch = {2453522.5, 10.0, 4};
    plan.arrival = {2453736.5, 10.0, 4};
    plan.threads = 1;
    const zelk::PorkchopResult r = zelk::scan_porkchop(plan);

    const auto expect = [](bool ok, const std::string& what) {
        if (!ok) {
            std::fprintf(stderr, "FAILED: %s\n", what.c_str());
            std::_Exit(1);
        }
    };
    forbid_file_writes(true);
    const std::string want =
        "error: the plotting library cannot start: cannot write a temporary file in TMPDIR "
        "'/tmp': File too large";
    const std::string first = draw(plan, r);
    expect(first == want, "no room: " + first);
    try {
        zelk::start_plotting();
        expect(false, "started with no room");
    } catch (const std::runtime_error& e) {
        expect(std::string("error: ") + e.what() == want, e.what());
    }
    forbid_file_writes(false);
    expect(draw(plan, r).rfind("\x89PNG", 0) == 0, "drawing with room");
    // Started: the drawings after need no file at all.
    forbid_file_writes(true);
    for (int k = 0; k < 3; ++k) expect(draw(plan, r).rfind("\x89PNG", 0) == 0, "drawing after the start");
    std::_Exit(0);
}

}  // namespace

TEST(PlotTemporaries, NoRoomIsOneErrorAndDrawingsAfterTheStartNeedNoFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

#endif
