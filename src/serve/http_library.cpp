/*
 * Opens the HTTP library at run time and fills a table of typed function pointers from it. A
 * missing library or symbol throws InputError before the table is returned, so a returned table
 * has no null entry.
 */
#if ZELK_HAVE_MHD
#include "serve/http_library.hpp"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "diag/errout.hpp"

namespace zelk {
namespace {

constexpr const char* kLibrary = "libmicrohttpd.so.12";

template <class F>
void load(void* handle, F& f, const char* name) {
    void* p = ::dlsym(handle, name);
    if (!p) throw InputError(std::string("cannot use ") + kLibrary + ": it has no " + name);
    f = reinterpret_cast<F>(p);
}

HttpLibrary load_library() {
    // RTLD_NOW resolves the library's own symbols here, so a broken dependency fails at startup
    // and not during a request.
    void* h = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = ::dlerror();
        throw InputError(std::string("cannot load the HTTP library ") + kLibrary + " (" + (why ? why : "not found") +
                         "; install libmicrohttpd12)");
    }
    HttpLibrary l{};
    load(h, l.start_daemon, "MHD_start_daemon");
    load(h, l.stop_daemon, "MHD_stop_daemon");
    load(h, l.response_from_buffer, "MHD_create_response_from_buffer");
    load(h, l.response_from_callback, "MHD_create_response_from_callback");
    load(h, l.add_header, "MHD_add_response_header");
    load(h, l.queue_response, "MHD_queue_response");
    load(h, l.destroy_response, "MHD_destroy_response");
    load(h, l.lookup_value, "MHD_lookup_connection_value");
    load(h, l.connection_values, "MHD_get_connection_values");
    load(h, l.connection_values_n, "MHD_get_connection_values_n");
    load(h, l.connection_info, "MHD_get_connection_info");
    return l;  // the handle stays open for the process
}

}  // namespace

const HttpLibrary& http_library() {
    static std::once_flag once;
    static HttpLibrary library;
    // Concurrent first callers wait for one load; if it throws, the flag stays unset and the next
    // call tries again.
    std::call_once(once, [] { library = load_library(); });
    return library;
}

}  // namespace zelk
#endif
