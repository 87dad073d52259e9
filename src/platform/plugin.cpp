#include "platform/plugin.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace zelk::platform {
namespace {

// The folder of the running program, from /proc/self/exe (symbolic links
// resolved, so a link to an installed program finds its plugins).
std::string program_folder() {
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    std::string p(path.data(), static_cast<std::size_t>(n));
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

void* plugin_symbol(const std::string& file, const char* symbol) {
    const std::string folder = program_folder();
    const std::string places[] = {folder + "/" + file, folder + "/../lib/zelk/" + file};
    std::string why;
    for (const std::string& place : places) {
        if (::access(place.c_str(), F_OK) != 0) continue;
        void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* e = ::dlerror();
            throw std::runtime_error("cannot load " + place + ": " + (e ? e : "unknown reason"));
        }
        void* entry = ::dlsym(handle, symbol);
        if (!entry) throw std::runtime_error("cannot use " + place + ": it has no " + symbol);
        return entry;  // the handle stays open for the process
    }
    throw std::runtime_error("cannot find " + file + " in " + places[0].substr(0, places[0].rfind('/')) + " or " +
                             folder + "/../lib/zelk");
}

}  // namespace zelk::platform
