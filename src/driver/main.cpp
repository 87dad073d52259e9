// zelk: search for a ballistic transfer between two planets.
//
// Exit status: 0 success; 1 a fatal computation error (the library's
// message is on standard error, or in the trace file); 2 bad usage or bad
// input.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bodies/ephemeris_choice.hpp"
#include "diag/errout.hpp"
#include "driver/cli.hpp"
#include "driver/driver.hpp"
#include "driver/json_report.hpp"
#include "driver/porkchop_cli.hpp"
#include "platform/console.hpp"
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

    platform::set_batch(cl.batch);
    // With the JSON document on standard output the report is not written.
    if (cl.json && *cl.json == "-") platform::set_report_sink(platform::ReportSink::Discard);

    RunOptions options;
    options.file = cl.file;
    options.type = cl.type;
    RunResult result;
    run_zelk(options, cl.json ? &result : nullptr);
    platform::flush_all();
    if (cl.json) write_json(*cl.json, json_document(result));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    zelk::platform::set_command_line(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "porkchop") == 0)
        return zelk::run_porkchop(std::vector<std::string>(argv + 2, argv + argc));
    if (argc > 1 && std::strcmp(argv[1], "serve") == 0)
        return zelk::run_serve(std::vector<std::string>(argv + 2, argv + argc));
    int status = 0;
    try {
        status = run(zelk::platform::command_line());
    } catch (const zelk::Fatal&) {
        status = 1;  // ERROUT has written the message
    } catch (const zelk::InputError& e) {
        zelk::platform::flush_all();
        std::fprintf(stderr, "zelk: %s\n", e.what());
        status = 2;
    } catch (const std::exception& e) {
        zelk::platform::flush_all();
        std::fprintf(stderr, "zelk: internal error: %s\n", e.what());
        status = 1;
    }
    zelk::platform::flush_all();
    if (std::ferror(stdout)) {
        std::fprintf(stderr, "zelk: error writing the report on standard output\n");
        if (status == 0) status = 1;
    }
    return status;
}
