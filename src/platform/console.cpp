#include "platform/console.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <map>
#include <mutex>

namespace zelk::platform {
namespace {

struct Units {
    std::mutex lock;
    std::map<int, std::FILE*> files;
};

Units& units() {
    static Units u;
    return u;
}

// The innermost report capture of this thread, if any.
constinit thread_local ReportCapture* t_capture = nullptr;

bool g_batch = false;
ReportSink g_sink = ReportSink::Stdout;
std::vector<std::string> g_words;

std::FILE* stream_for(int unit) {
    if (unit == 0) return stderr;
    if (unit == 6 || unit == 5) {
        switch (g_sink) {
            case ReportSink::Stdout:
                return stdout;
            case ReportSink::Stderr:
                return stderr;
            case ReportSink::Discard:
                return nullptr;
        }
    }
    std::lock_guard<std::mutex> guard(units().lock);
    auto it = units().files.find(unit);
    return it == units().files.end() ? nullptr : it->second;
}

bool is_console(int unit) { return unit == 0 || unit == 5 || unit == 6; }

bool captured(int unit) { return t_capture != nullptr && (unit == 5 || unit == 6); }

}  // namespace

ReportCapture::ReportCapture() : outer_(t_capture) { t_capture = this; }
ReportCapture::~ReportCapture() { t_capture = outer_; }

std::string unit_file_name(int unit) {
    if (is_console(unit) || unit < 0 || unit > 9999) return {};
    char name[32];
    std::snprintf(name, sizeof name, "unit%04d.tmp", unit);
    return name;
}

bool connect_unit(int unit) {
    if (is_console(unit)) return true;
    const std::string name = unit_file_name(unit);
    if (name.empty()) return false;
    std::lock_guard<std::mutex> guard(units().lock);
    if (units().files.count(unit)) return true;
    std::FILE* f = std::fopen(name.c_str(), "w");
    if (!f) return false;
    units().files[unit] = f;
    return true;
}

void close_unit(int unit) {
    std::lock_guard<std::mutex> guard(units().lock);
    auto it = units().files.find(unit);
    if (it == units().files.end()) return;
    std::fclose(it->second);
    units().files.erase(it);
}

void write_record(int unit, std::string_view text) {
    if (captured(unit)) {
        t_capture->append(text);
        t_capture->append("\n");
        return;
    }
    if (!is_console(unit) && !connect_unit(unit)) unit = 0;
    std::FILE* f = stream_for(unit);
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fputc('\n', f);
    if (f == stderr) std::fflush(f);
}

void write_text(int unit, std::string_view text) {
    if (captured(unit)) {
        t_capture->append(text);
        return;
    }
    if (!is_console(unit) && !connect_unit(unit)) unit = 0;
    std::FILE* f = stream_for(unit);
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
}

void flush(int unit) {
    if (std::FILE* f = stream_for(unit)) std::fflush(f);
}

void flush_all() {
    std::fflush(stdout);
    std::fflush(stderr);
    std::lock_guard<std::mutex> guard(units().lock);
    for (auto& [unit, f] : units().files) std::fflush(f);
}

bool read_line(std::string& line) {
    std::fflush(stdout);
    std::fflush(stderr);
    line.clear();
    int c;
    bool any = false;
    while ((c = std::getchar()) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

void set_batch(bool on) { g_batch = on; }
bool batch() { return g_batch; }

void set_report_sink(ReportSink sink) { g_sink = sink; }

void clear_screen() {
    if (t_capture || g_batch || g_sink != ReportSink::Stdout || !stdout_is_terminal()) return;
    std::fputs("\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
}

void pause() {
    if (t_capture || g_batch) return;
    write_record(6, "");
    write_record(6, "Press Enter to Continue.");
    std::string ignored;
    read_line(ignored);
}

void set_command_line(int argc, const char* const* argv) {
    g_words.clear();
    for (int i = 1; i < argc; ++i) g_words.emplace_back(argv[i]);
}

void set_command_line(const std::vector<std::string>& words) { g_words = words; }

const std::vector<std::string>& command_line() { return g_words; }

bool file_exists(std::string_view name) {
    struct stat st {};
    return ::stat(std::string(name).c_str(), &st) == 0;
}

}  // namespace zelk::platform
