// The program's plugins: shared objects built with it that hold a command
// whose libraries are costly to load (the gravity-assist optimiser's pagmo,
// TBB and Boost), so that every other run starts without them. A plugin
// lies beside the program (the build directory) or in ../lib/zelk/ from it
// (an installed tree).
#pragma once

#include <string>

namespace zelk::platform {

// The entry point `symbol` of the plugin `file` (e.g. "zelk-mga.so"),
// loaded on first use and kept for the process. Throws std::runtime_error
// naming the file and what is wrong when it cannot be found or loaded.
void* plugin_symbol(const std::string& file, const char* symbol);

}  // namespace zelk::platform
