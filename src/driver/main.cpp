// zelk: search for a ballistic transfer between two planets.
//
// Exit status: 0 success; 1 a fatal computation error (the library's
// message is on standard error, or in the trace file) or an output that
// could not be written; 2 bad usage or bad input.
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

#include "bodies/constants_file.hpp"
#include "bodies/ephemeris_choice.hpp"
#include "diag/errout.hpp"
#include "driver/cli.hpp"
#include "driver/command_status.hpp"
#include "report/run.hpp"
#include "report/json_report.hpp"
#include "driver/mga_cli.hpp"
#include "platform/plugin.hpp"
#include "driver/porkchop_cli.hpp"
#include "platform/console.hpp"
#include "platform/output_file.hpp"
#include "platform/process.hpp"
#include "serve/serve_cli.hpp"

namespace {

int run(const std::vector<std::string>& words) {
    using namespace zelk;
    CommandLine cl;
    try {
        cl = parse_command_line(words, platform::stdin_is_terminal());
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zelk: %s\n\n%s", e.what(), usage_text().c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (cl.version) {
        std::printf("zelk %s\n", ZELK_VERSION);
        return 0;
    }
    if (cl.json && !json_available()) {
        std::fprintf(stderr, "zelk: --json needs the JSON library: install nlohmann-json3-dev and rebuild\n");
        return 2;
    }

    // Before any work: an unusable kernel costs nothing.
    if (cl.ephemeris) select_ephemeris(*cl.ephemeris);
    if (const std::string w = ephemeris_warning(); !w.empty()) std::fprintf(stderr, "zelk: warning: %s\n", w.c_str());

    platform::set_batch(cl.batch);
    // With the JSON document on standard output the report is not written.
    if (cl.json && *cl.json == "-") platform::set_report_sink(platform::ReportSink::Discard);

    // The outputs are opened before any work, and none may be a file the
    // run reads: the kernel and the constants file here, the data file when
    // it is named.
    if (cl.ephemeris) platform::protect_input(*cl.ephemeris, "ephemeris kernel");
    platform::protect_input(std::string(constants_file_name()), "constants file");
    if (!(cl.json && *cl.json == "-")) platform::protect_standard_output("report");
    std::optional<platform::OutputFile> json;
    if (cl.json) json.emplace(*cl.json, "JSON file");

    RunOptions options;
    options.file = cl.file;
    options.type = cl.type;
    options.protect_data_file = true;
    RunResult result;
    run_zelk(options, cl.json ? &result : nullptr);
    platform::flush_all();
    if (json) {
        json->write(json_document(result));
        json->commit();
    }
    return 0;
}

// Write errors that did not stop the run: the report on standard output and
// the trace files. Each is one line; a run that had succeeded ends with 1.
int report_write_errors(int status) {
    zelk::platform::flush_all();
    bool failed = false;
    if (const int err = zelk::platform::stdout_write_error()) {
        std::fprintf(stderr, "zelk: cannot write the report on standard output: %s\n", std::strerror(err));
        failed = true;
    }
    for (const std::string& e : zelk::platform::unit_write_errors()) {
        std::fprintf(stderr, "zelk: %s\n", e.c_str());
        failed = true;
    }
    return failed && status == 0 ? 1 : status;
}

// zelk mga, from its plugin where the build has one (cmake/zelk_mga.cmake).
int run_mga_command(int argc, char** argv) {
#if defined(ZELK_MGA_PLUGIN)
    try {
        using Entry = int (*)(int, char**);
        const auto entry = reinterpret_cast<Entry>(zelk::platform::plugin_symbol(ZELK_MGA_PLUGIN, "zelk_mga_main"));
        return entry(argc, argv);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "zelk mga: %s\n", e.what());
        return 1;
    }
#else
    return zelk::run_mga(std::vector<std::string>(argv + 2, argv + argc));
#endif
}

}  // namespace

int main(int argc, char** argv) {
    zelk::platform::hold_closed_standard_descriptors();
    zelk::platform::report_file_size_limit_as_error();
    zelk::platform::set_command_line(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "porkchop") == 0)
        return zelk::run_porkchop(std::vector<std::string>(argv + 2, argv + argc));
    if (argc > 1 && std::strcmp(argv[1], "mga") == 0) return run_mga_command(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0)
        return zelk::run_serve(std::vector<std::string>(argv + 2, argv + argc));
    const int status = zelk::run_command({"zelk"}, [] { return run(zelk::platform::command_line()); });
    return report_write_errors(status);
}
