// zelk: search for a ballistic transfer between two planets.
//
// Exit status: 0 success; 1 a fatal computation error (the library's
// message is on standard error, or in the trace file); 2 bad usage or bad
// input.
#include <cstdio>
#include <cstring>
#include <exception>

#include "diag/errout.hpp"
#include "driver/driver.hpp"
#include "driver/porkchop_cli.hpp"
#include "platform/console.hpp"

int main(int argc, char** argv) {
    zelk::platform::set_command_line(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "porkchop") == 0)
        return zelk::run_porkchop(std::vector<std::string>(argv + 2, argv + argc));
    int status = 0;
    try {
        zelk::run_zelk();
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
