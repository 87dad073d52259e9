// The plots as the plugin zelk-plot.so, which the program loads when a run
// asks for a plot: PLplot, cairo and the libraries under them cost every
// other run about 1 ms of start-up (src/driver/plot_forward.cpp is the
// program's side). A plot is a function of the ScanSpec and the result passed
// in; of the library's process-wide records the plugin shares the
// program's warning flag of documents (zelk_plot_share) and keeps its own
// copy of the rest, which a plot does not read.
#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/text.hpp"
#include "porkchop/output.hpp"
#include "porkchop/plot/scan_plot.hpp"

#define ZELK_PLUGIN_ENTRY extern "C" __attribute__((visibility("default")))

// The program's once-only warning flag, so that a text it has warned of
// is not warned of again from here.
ZELK_PLUGIN_ENTRY void zelk_plot_share(std::atomic<bool>* document_warning) {
    zelk::document_warning_flag() = document_warning;
}
ZELK_PLUGIN_ENTRY bool zelk_plot_available() { return zelk::porkchop_plot_available(); }
ZELK_PLUGIN_ENTRY void zelk_plot_start() { zelk::start_plotting(); }
ZELK_PLUGIN_ENTRY void zelk_plot_format(std::string& out, std::string_view path) {
    out = zelk::porkchop_plot_format(path);
}
ZELK_PLUGIN_ENTRY void zelk_plot_write(std::FILE* out, const std::string& path, const zelk::ScanSpec& plan,
                                       const zelk::PorkchopResult& result) {
    zelk::write_plot(out, path, plan, result);
}
