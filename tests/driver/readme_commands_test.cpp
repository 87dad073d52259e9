// The README's two commands are the ones CI runs: each shell line of its
// "Two commands" section stands in .ci/run word for word, and the first
// builds the program without the test and benchmark programs, whose
// packages only `scripts/setup --tests` installs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run.hpp"

namespace {

// The lines of the ```sh blocks between the heading and the next heading.
std::vector<std::string> shell_lines(const std::string& text, const std::string& heading) {
    std::vector<std::string> lines;
    std::istringstream in(text.substr(text.find(heading) + 1));
    std::string line;
    bool inside = false;
    std::getline(in, line);  // the heading itself
    while (std::getline(in, line) && line.rfind("## ", 0) != 0) {
        if (line.rfind("```", 0) == 0) inside = !inside && line == "```sh";
        else if (inside) lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(ReadmeCommands, AreTheOnesCiRuns) {
    const std::string root = ZELK_SOURCE_DIR;
    const std::string readme = zelk::test::slurp(root + "/README.md");
    const std::string ci = zelk::test::slurp(root + "/.ci/run");
    ASSERT_NE(readme.find("\n## Two commands\n"), std::string::npos);
    const auto commands = shell_lines(readme, "\n## Two commands\n");
    ASSERT_EQ(commands.size(), 2u);
    for (const std::string& c : commands) EXPECT_NE(ci.find(c), std::string::npos) << c;
    EXPECT_EQ(commands[0].rfind("scripts/setup && ", 0), 0u) << commands[0];
    EXPECT_NE(commands[0].find("-DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCH=OFF"), std::string::npos);
    EXPECT_EQ(commands[1].rfind("scripts/setup --tests && ", 0), 0u) << commands[1];
    EXPECT_NE(commands[1].find("-DZELK_BUILD_TESTS=ON -DZELK_BUILD_BENCH=ON"), std::string::npos);
    EXPECT_NE(commands[1].find("--no-tests=error"), std::string::npos);

    // What the test and benchmark programs need is not asked of a feature
    // build's set-up.
    const std::string setup = zelk::test::slurp(root + "/scripts/setup");
    const std::string features =
        setup.substr(setup.find("features=("), setup.find("tests=(") - setup.find("features=("));
    for (const char* test_only : {"libgtest-dev", "libgmock-dev", "libbenchmark-dev", "python3-erfa", "python3-pytest"})
        EXPECT_EQ(features.find(test_only), std::string::npos) << test_only;
}
