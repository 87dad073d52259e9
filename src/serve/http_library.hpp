// The HTTP server library of the explorer (GNU libmicrohttpd), loaded when
// `zelk serve` starts rather than linked into the program: a porkchop or a
// report run loads neither it nor the TLS library it is built with.
#pragma once

#include <microhttpd.h>

namespace zelk {

struct HttpLibrary {
    decltype(&MHD_start_daemon) start_daemon;
    decltype(&MHD_stop_daemon) stop_daemon;
    decltype(&MHD_create_response_from_buffer) response_from_buffer;
    decltype(&MHD_create_response_from_callback) response_from_callback;
    decltype(&MHD_add_response_header) add_header;
    decltype(&MHD_queue_response) queue_response;
    decltype(&MHD_destroy_response) destroy_response;
    decltype(&MHD_lookup_connection_value) lookup_value;
    decltype(&MHD_get_connection_values) connection_values;
    decltype(&MHD_get_connection_values_n) connection_values_n;
    decltype(&MHD_get_connection_info) connection_info;
};

// The library's functions, loaded on the first call. Throws
// zelk::InputError naming the library and its package when it cannot be
// loaded.
const HttpLibrary& http_library();

}  // namespace zelk
