/*
 * Loads a whole file into memory and recognizes wide encodings in text already loaded. The reader
 * works on one descriptor from open to close, so the file whose type and size are checked is the
 * file that is read. Failures come back in the result: the reason is text, and a flag separates a
 * refusal by rule from a system error. The encoding functions touch no file and look only at the
 * first bytes they are given.
 */
#include "platform/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "platform/output_file.hpp"

namespace zelk::platform {

FileText read_regular_file(const std::string& path, std::size_t max_bytes) {
    FileText r;
    // O_NONBLOCK lets the open of a FIFO with no writer return at once, so the type check below is
    // reached; O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        r.why = std::strerror(errno);
        return r;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.why = std::strerror(errno);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.why = std::string("it is ") + file_kind(st.st_mode) + ", not a regular file";
        r.refused = true;
        return r;
    }
    const std::string too_large = "it is larger than the limit of " + std::to_string(max_bytes) + " bytes";
    if (static_cast<std::size_t>(st.st_size) > max_bytes) {
        r.why = "it is " + std::to_string(st.st_size) + " bytes, larger than the limit of " +
                std::to_string(max_bytes) + " bytes";
        r.refused = true;
        return r;
    }
    // The spare byte lets an unchanged file reach end of file without the buffer growing.
    r.text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == r.text.size()) {
            if (got > max_bytes) {
                r.why = too_large;
                r.refused = true;
                r.text.clear();
                return r;
            }
            // Capped one byte past the limit, enough to prove an excess: with a limit of 10 and a
            // file growing from 4 bytes, the buffer goes from 5 to 11, and an 11th byte read means
            // refusal.
            r.text.resize(std::min(max_bytes + 1, 2 * got + 4096));
        }
        const ssize_t n = ::read(fd, r.text.data() + got, r.text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.why = std::strerror(errno);
            r.text.clear();
            return r;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > max_bytes) {
        r.why = too_large;
        r.refused = true;
        r.text.clear();
        return r;
    }
    r.text.resize(got);
    r.ok = true;
    return r;
}

std::string_view wide_text_encoding(std::string_view head) {
    // Past the end it gives 0x100, which equals no byte, so a short head fails the tests instead
    // of being read out of bounds.
    const auto b = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0x100u; };
    // Must come before the UTF-16 test, whose mark FF FE also begins this one.
    if (b(0) == 0xFF && b(1) == 0xFE && b(2) == 0 && b(3) == 0) return "UTF-32 (little-endian)";
    if (b(0) == 0 && b(1) == 0 && b(2) == 0xFE && b(3) == 0xFF) return "UTF-32 (big-endian)";
    if (b(0) == 0xFF && b(1) == 0xFE) return "UTF-16 (little-endian)";
    if (b(0) == 0xFE && b(1) == 0xFF) return "UTF-16 (big-endian)";
    // No mark: ASCII characters (not NUL) with the NULs their wider forms
    // add, in every unit of the first 32 bytes (at least two units), so that
    // a stray NUL or two in a file of another kind is not taken for it.
    const auto ascii = [&](std::size_t i) { return b(i) > 0 && b(i) < 0x80; };
    const auto every_unit = [&](std::size_t width, std::size_t letter) {
        const std::size_t n = std::min<std::size_t>(head.size(), 32) / width;
        if (n < 2) return false;
        for (std::size_t u = 0; u < n; ++u)
            for (std::size_t k = 0; k < width; ++k)
                if (k == letter ? !ascii(u * width + k) : b(u * width + k) != 0) return false;
        return true;
    };
    if (every_unit(4, 0)) return "UTF-32 (little-endian)";
    if (every_unit(4, 3)) return "UTF-32 (big-endian)";
    if (every_unit(2, 0)) return "UTF-16 (little-endian)";
    if (every_unit(2, 1)) return "UTF-16 (big-endian)";
    return {};
}

std::string wide_text_problem(std::string_view head) {
    const std::string_view e = wide_text_encoding(head);
    if (e.empty()) return {};
    return "is " + std::string(e) + " text; save it as UTF-8 or ASCII";
}

}  // namespace zelk::platform
