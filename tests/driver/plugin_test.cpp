// What a run loads: the gravity-assist command's libraries (pagmo, TBB,
// Boost) come with its plugin for `zelk mga` alone, PLplot's with the plot
// plugin for a run that draws a plot, and a program without its plugin
// says so in one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run.hpp"

using zelk::test::example;
using zelk::test::run_script;
using zelk::test::ScratchDir;
using zelk::test::shell_quote;
using zelk::test::zelk_words;

namespace {

// Both plugins are looked for beside the program under test. The tests take a missing file to mean
// that the build has no such plugin, and skip instead of failing.
const std::filesystem::path kPlugin = std::filesystem::path(ZELK_BINARY).parent_path() / "zelk-mga.so";
const std::filesystem::path kPlotPlugin = std::filesystem::path(ZELK_BINARY).parent_path() / "zelk-plot.so";

// The shared objects the dynamic loader opened for a run (LD_DEBUG=files).
std::string loaded(const std::vector<std::string>& args) {
    // The order of the redirections matters: standard error first takes over the captured pipe,
    // then standard output alone goes to /dev/null. The result is the loader's trace with the
    // program's own error text mixed in. The other way round both would be thrown away and every
    // trace would be empty.
    return run_script("LD_DEBUG=files " + zelk_words(args) + " 2>&1 >/dev/null").out;
}

}  // namespace

TEST(Plugins, OnlyTheGravityAssistCommandLoadsPagmo) {
    if (!std::filesystem::exists(kPlugin)) GTEST_SKIP() << "built without pagmo: no plugin";
    ScratchDir dir;
    // First and last dates are equal on both axes, so the scan is a single cell: enough to go
    // through the whole command while the trace stays short.
    const std::string porkchop =
        loaded({"porkchop", example("earth_mars_2005.dat"), "--launch", "2005-06-01:2005-06-01:1", "--arrival",
                "2006-01-01:2006-01-01:1", "--csv", (dir.path() / "t.csv").string()});
    const std::string report = loaded({"--batch", example("earth_mars_1996.dat")});
    // Asking for help is enough to bring the plugin in, so no optimisation has to run for this
    // trace.
    const std::string mga = loaded({"mga", "--help"});
    for (const std::string* run : {&porkchop, &report}) {
        // Without this check an empty trace, say from a loader that ignores LD_DEBUG, would pass
        // the two absence checks below.
        EXPECT_NE(run->find("libc.so"), std::string::npos) << *run;  // the loader did speak
        EXPECT_EQ(run->find("libpagmo"), std::string::npos) << *run;
        EXPECT_EQ(run->find("zelk-mga.so"), std::string::npos) << *run;
    }
    // The positive half also proves that these names are spelled as the loader prints them, which
    // gives the absences above their meaning.
    EXPECT_NE(mga.find("zelk-mga.so"), std::string::npos) << mga;
    EXPECT_NE(mga.find("libpagmo"), std::string::npos) << mga;
}

TEST(Plugins, OnlyARunThatDrawsAPlotLoadsPlplot) {
    if (!std::filesystem::exists(kPlotPlugin)) GTEST_SKIP() << "plots linked into the program";
    ScratchDir dir;
    const std::vector<std::string> cell = {"porkchop", example("earth_mars_2005.dat"), "--launch",
                                           "2005-06-01:2005-07-01:10", "--arrival", "2006-01-01:2006-02-01:10"};
    // Both runs make the same scan and differ only in their output option, so a difference in what
    // they load comes from the drawing.
    std::vector<std::string> table = cell, plot = cell;
    table.insert(table.end(), {"--csv", (dir.path() / "t.csv").string()});
    plot.insert(plot.end(), {"--plot", (dir.path() / "p.svg").string()});
    const std::string without = loaded(table), with = loaded(plot);
    EXPECT_EQ(without.find("libplplot"), std::string::npos) << without;
    EXPECT_EQ(without.find("zelk-plot.so"), std::string::npos) << without;
    EXPECT_NE(with.find("zelk-plot.so"), std::string::npos) << with;
    EXPECT_NE(with.find("libplplot"), std::string::npos) << with;
    // Loading the plugin is not enough: a file of some size shows that it also drew.
    EXPECT_GT(std::filesystem::file_size(dir.path() / "p.svg"), 1000u);
}

TEST(Plugins, AProgramWithoutItsPluginSaysWhereItLooked) {
    if (!std::filesystem::exists(kPlugin)) GTEST_SKIP() << "built without pagmo: no plugin";
    ScratchDir dir;
    // The scratch directory holds the copied program and nothing else, so neither place named in
    // the message below has a plugin.
    const std::filesystem::path alone = dir.path() / "zelk";
    std::filesystem::copy_file(ZELK_BINARY, alone);
    const auto r = run_script("exec " + shell_quote(alone.string()) + " mga --problem cassini1");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.err_lines().size(), 1u) << r.err;
    // The whole text is compared, final newline included. The second directory is expected as it
    // was put together, with its "/../" not resolved.
    EXPECT_EQ(r.err, "zelk mga: cannot find zelk-mga.so in " + dir.path().string() + " or " + dir.path().string() +
                         "/../lib/zelk\n");
    if (std::filesystem::exists(kPlotPlugin)) {
        const auto p = run_script("exec " + shell_quote(alone.string()) + " porkchop " +
                                  shell_quote(example("earth_mars_2005.dat")) + " --plot " +
                                  shell_quote((dir.path() / "p.svg").string()));
        // The missing plot plugin gives status 2, where the missing command plugin above gives 1.
        EXPECT_EQ(p.status, 2);
        EXPECT_EQ(p.err, "zelk porkchop: cannot draw plots: cannot find zelk-plot.so in " + dir.path().string() +
                             " or " + dir.path().string() + "/../lib/zelk\n");
    }
    // The other commands are whole without it.
    const auto p = run_script("exec " + shell_quote(alone.string()) + " --batch " + shell_quote(example("earth_mars_1996.dat")));
    EXPECT_EQ(p.status, 0) << p.err;
}
