/*
 * Probes for temporary space by really writing zeros to a file that keeps no name, first in
 * $TMPDIR if it is set, then in /tmp. The first directory where a file can be created decides the
 * answer: /tmp is tried after a failed creation, not after a failed write. Closing the descriptor
 * gives the space back.
 */
#include "platform/temporary_space.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelk::platform {
namespace {

// An unnamed file in DIR: O_TMPFILE where the file system has it, else a
// named one removed at once (as the libraries do it).
int unnamed_file(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors can mean that O_TMPFILE itself is unsupported; any other, such as a missing
    // directory, goes back with errno intact for the caller's message.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    std::string name = dir + "/.zelk-space-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

}  // namespace

std::string temporary_space_problem(std::size_t bytes) {
    const char* env = std::getenv("TMPDIR");
    std::vector<std::pair<std::string, std::string>> places;  // directory, its name in messages
    if (env != nullptr && *env != '\0') places.emplace_back(env, "TMPDIR '" + std::string(env) + "'");
    places.emplace_back("/tmp", "'/tmp'");

    std::string tried;
    int open_error = 0;
    for (const auto& [dir, name] : places) {
        const int fd = unnamed_file(dir);
        if (fd < 0) {
            open_error = errno;
            tried += (tried.empty() ? "" : " or in ") + name;
            continue;
        }
        const std::vector<char> zeros(4096, '\0');
        int err = 0;
        // For 10000 bytes the writes ask for 4096, 4096 and 1808. A write that returns 0 counts as
        // EIO, so the loop cannot spin.
        for (std::size_t done = 0; done < bytes && err == 0;) {
            const ssize_t n = ::write(fd, zeros.data(), std::min(zeros.size(), bytes - done));
            if (n > 0) done += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else err = n < 0 ? errno : EIO;
        }
        ::close(fd);
        if (err != 0) return "cannot write a temporary file in " + name + ": " + std::strerror(err);
        return {};
    }
    return "cannot create a temporary file in " + tried + ": " + std::strerror(open_error);
}

}  // namespace zelk::platform
