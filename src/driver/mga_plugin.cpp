// The gravity-assist command as the plugin zelk-mga.so, which the program
// loads for `zelk mga` only: pagmo and the libraries under it cost a
// start-up of about 12 ms that no other command should pay. The plugin
// holds its own copy of the library, so it sets up the process's records
// of its copy as main does for the program's.
#include <string>
#include <vector>

#include "driver/mga_cli.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"

extern "C" __attribute__((visibility("default"))) int zelk_mga_main(int argc, char** argv) {
    zelk::platform::hold_closed_standard_descriptors();
    zelk::platform::report_file_size_limit_as_error();
    zelk::platform::set_command_line(argc, argv);
    return zelk::run_mga(std::vector<std::string>(argv + 2, argv + argc));
}
