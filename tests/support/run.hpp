// Runs the built zelk program with piped standard input and collects its
// output, for end-to-end tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace zelk::test {

struct RunResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
    std::vector<std::string> lines() const { return split(out); }
    std::vector<std::string> err_lines() const { return split(err); }
    static std::vector<std::string> split(const std::string& s) {
        std::vector<std::string> v;
        std::string line;
        std::istringstream in(s);
        while (std::getline(in, line)) v.push_back(line);
        return v;
    }
};

// The fields of `s` between the separators (one more than there are).
inline std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> v;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = s.find(sep, start);
        v.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return v;
        start = end + 1;
    }
}

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The names in a directory, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

// A scratch directory for one test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelk-test-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        path_ = made ? made : tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::string& name, const std::string& text) const {
        auto p = path_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

private:
    std::filesystem::path path_;
};

inline std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// The shell words that start zelk with the arguments.
inline std::string zelk_words(const std::vector<std::string>& args) {
    std::string cmd = shell_quote(ZELK_BINARY);
    for (const auto& a : args) cmd.append(" ").append(shell_quote(a));
    return cmd;
}

// Runs a bash script, feeding `input` on standard input, in the working
// directory `cwd` (the current one when empty), and collects what it wrote
// and the status of its last command.
inline RunResult run_script(const std::string& script, const std::string& input = "",
                            const std::filesystem::path& cwd = {}) {
    ScratchDir io;
    auto in = io.write("stdin.txt", input);
    auto body = io.write("script.sh", script + "\n");
    auto out = io.path() / "stdout.txt";
    auto err = io.path() / "stderr.txt";
    std::string cmd;
    if (!cwd.empty()) cmd.append("cd ").append(shell_quote(cwd.string())).append(" && ");
    cmd.append("bash ").append(shell_quote(body.string()));
    cmd.append(" <").append(shell_quote(in.string()));
    cmd.append(" >").append(shell_quote(out.string()));
    cmd.append(" 2>").append(shell_quote(err.string()));
    int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// Runs zelk with the arguments, feeding `input` on standard input, in the
// working directory `cwd` (the current one when empty).
inline RunResult run_zelk(const std::string& input, const std::vector<std::string>& args = {},
                          const std::filesystem::path& cwd = {}) {
    return run_script("exec " + zelk_words(args), input, cwd);
}

inline std::string example(const std::string& name) { return std::string(ZELK_SOURCE_DIR) + "/examples/" + name; }

// A working directory with copies of example data files (each a name there
// and its file under examples/), and "zelk" on the PATH of the scripts run
// there, for timeout and bash -c too.
struct ScriptDir {
    ScratchDir dir;
    ScratchDir bin;
    explicit ScriptDir(std::initializer_list<std::pair<const char*, const char*>> copies) {
        for (const auto& [name, file] : copies) dir.write(name, slurp(example(file)));
        std::filesystem::create_symlink(ZELK_BINARY, bin.path() / "zelk");
    }
    std::filesystem::path at(const std::string& name) const { return dir.path() / name; }
    std::string read(const std::string& name) const { return slurp(at(name)); }
    // Runs a script there; "zelk" in it is the program under test.
    RunResult run(const std::string& script, const std::string& input = "") const {
        return run_script("export PATH=" + shell_quote(bin.path().string()) + ":\"$PATH\"\n" + script, input,
                          dir.path());
    }
};

}  // namespace zelk::test
