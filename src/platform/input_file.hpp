// Whole files read by the program as they are handed over: only a regular
// file, opened without waiting (a FIFO or a device is refused, never read
// or waited on), and only up to a size the caller sets, checked before the
// first byte is read and again while reading (a file that grows meanwhile).
//
// And the encodings of text files that are no UTF-8: a file saved as
// UTF-16 or UTF-32 (a Windows editor's "Unicode") is told by its byte-order
// mark or by the NUL bytes beside its ASCII letters, so that the message can
// say so rather than what the reader made of the NULs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelk::platform {

struct FileText {
    bool ok = false;
    std::string text;  // the file's bytes when ok
    std::string why;   // else the reason, one line: "it is a FIFO, not a regular file"
    bool refused = false;  // not regular or too large (else the system's reason)
};

// Reads the regular file at PATH if it holds at most MAX_BYTES bytes.
FileText read_regular_file(const std::string& path, std::size_t max_bytes);

// "UTF-16 (little-endian)", "UTF-16 (big-endian)", "UTF-32 (little-endian)"
// or "UTF-32 (big-endian)" when the text starts like a file of that
// encoding (a byte-order mark, or ASCII characters and their NUL bytes in
// all of its first 32 bytes);
// empty for anything else, UTF-8 and its byte-order mark included.
std::string_view wide_text_encoding(std::string_view head);

// The message end for such a file: "is UTF-16 (little-endian) text; save it
// as UTF-8 or ASCII", or empty when the text is none of those encodings.
std::string wide_text_problem(std::string_view head);

}  // namespace zelk::platform
