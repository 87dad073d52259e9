// Runs a reference script of the tests with the Python interpreter that has
// the independent references (Debian's python3-erfa and python3-jplephem).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run.hpp"

namespace zelk::test {

// The script's standard output for `input` on its standard input; fails the
// test (and returns "") when the script fails.
inline std::string run_python(const std::string& script, const std::vector<std::string>& args,
                              const std::string& input) {
    ScratchDir io;
    const auto in = io.write("stdin.txt", input);
    const auto out = io.path() / "stdout.txt", err = io.path() / "stderr.txt";
    std::string cmd = shell_quote(ZELK_TEST_PYTHON) + " " + shell_quote(script);
    for (const auto& a : args) cmd += " " + shell_quote(a);
    cmd += " <" + shell_quote(in.string()) + " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string());
    const int raw = std::system(cmd.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    EXPECT_EQ(status, 0) << script << " failed:\n" << slurp(err);
    return status == 0 ? slurp(out) : std::string();
}

// Rows of numbers, one per line of the text.
inline std::vector<std::vector<double>> number_rows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    for (const std::string& line : RunResult::split(text)) {
        std::vector<double> row;
        std::size_t pos = 0;
        while (pos < line.size()) {
            std::size_t used = 0;
            row.push_back(std::stod(line.substr(pos), &used));
            pos += used;
            while (pos < line.size() && line[pos] == ' ') ++pos;
        }
        rows.push_back(row);
    }
    return rows;
}

// A script of tests/<folder>/reference.
inline std::string reference_script(const std::string& name, const std::string& folder = "bodies") {
    return std::string(ZELK_SOURCE_DIR) + "/tests/" + folder + "/reference/" + name;
}

}  // namespace zelk::test
