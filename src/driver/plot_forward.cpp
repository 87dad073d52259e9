// The program's plot functions where the plots are the plugin zelk-plot.so
// (src/driver/plot_plugin.cpp): each loads it on first use and calls it.
// Linked into the program itself, so that the plot library's objects (and
// PLplot) are not.
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "diag/errout.hpp"
#include "platform/plugin.hpp"
#include "platform/text.hpp"
#include "porkchop/output.hpp"
#include "porkchop/plot/scan_plot.hpp"

namespace zelk {
namespace {

template <class F>
F entry(const char* name) {
    try {
        // The first entry asked for hands the plugin the records it shares.
        static const bool shared = [] {
            const auto share = reinterpret_cast<void (*)(std::atomic<bool>*)>(
                platform::plugin_symbol("zelk-plot.so", "zelk_plot_share"));
            share(document_warning_flag());
            return true;
        }();
        (void)shared;
        return reinterpret_cast<F>(platform::plugin_symbol("zelk-plot.so", name));
    } catch (const std::runtime_error& e) {
        throw InputError(std::string("cannot draw plots: ") + e.what());
    }
}

}  // namespace

bool porkchop_plot_available() {
    static const auto f = entry<bool (*)()>("zelk_plot_available");
    return f();
}

void start_plotting() {
    static const auto f = entry<void (*)()>("zelk_plot_start");
    f();
}

std::string porkchop_plot_format(std::string_view path) {
    static const auto f = entry<void (*)(std::string&, std::string_view)>("zelk_plot_format");
    std::string out;
    f(out, path);
    return out;
}

void write_plot(std::FILE* out, const std::string& path, const ScanSpec& plan, const PorkchopResult& result) {
    static const auto f =
        entry<void (*)(std::FILE*, const std::string&, const ScanSpec&, const PorkchopResult&)>("zelk_plot_write");
    f(out, path, plan, result);
}

}  // namespace zelk
