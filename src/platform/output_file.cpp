#include "platform/output_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/process.hpp"

namespace zelk::platform {
namespace {

// 65536 bytes: the most State::buffer holds before it goes to the descriptor.
constexpr std::size_t kBuffer = 1 << 16;
constexpr int kMaxLinks = 40;  // symbolic links followed, as the kernel allows

std::atomic<bool> g_force_named{false};

std::string reason(int err) { return std::strerror(err); }

// Where a file is: its device and inode when it exists, and the directory
// and name it has (or will have).
struct Identity {
    int descriptor = -1;  // an output written on a descriptor of this process ("-", /dev/fd/N)
    bool has_file = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool has_place = false;
    dev_t dir_dev = 0;
    ino_t dir_ino = 0;
    std::string name;
};

bool same_file(const Identity& a, const Identity& b) {
    if (a.descriptor >= 0 && a.descriptor == b.descriptor) return true;
    if (a.has_file && b.has_file && a.dev == b.dev && a.ino == b.ino) return true;
    return a.has_place && b.has_place && a.dir_dev == b.dir_dev && a.dir_ino == b.dir_ino && a.name == b.name;
}

// The files a command reads and the outputs it has open.
struct Registered {
    int id;
    bool output;
    Identity identity;
    std::string label;
    // Standard output that a report goes to: an output written on that
    // same descriptor follows the report there and loses nothing.
    bool report_on_stdout = false;
};

// The mutex guards both files and next. Ids start at 1, so that 0 can mean "not registered" in
// State::registry_id.
struct Registry {
    std::mutex lock;
    std::vector<Registered> files;
    int next = 1;
};

// Never destroyed: outputs that live in other static records (the console's
// unit files) still leave it when the process ends.
Registry& registry() {
    static Registry* const r = new Registry;
    return *r;
}

[[noreturn]] void refuse_same(const std::string& a, const std::string& b) {
    throw OutputError(OutputError::Kind::SameFile, "the " + a + " and the " + b + " are the same file");
}

int register_output(const Identity& id, const std::string& label) {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const Registered& f : r.files) {
        if (f.report_on_stdout && id.descriptor == f.identity.descriptor) continue;
        if (same_file(f.identity, id)) refuse_same(label, f.label);
    }
    r.files.push_back({r.next, true, id, label});
    return r.next++;
}

// What descriptor FD writes to, when that is a file two writers could
// lose or mix bytes of: a regular file or a FIFO. A device (/dev/null, a
// terminal) takes every writer's bytes in turn and is not recorded.
void add_descriptor_file(int fd, Identity& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) return;
    id.has_file = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
}

// Takes 0 without complaint, because release also runs for outputs that were never registered or
// have already been released.
void unregister(int id) {
    if (id == 0) return;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::erase_if(r.files, [id](const Registered& f) { return f.id == id; });
}

// "/dev/fd/N", "/proc/self/fd/N" and the like: an open descriptor of this
// process, written where it stands.
std::optional<int> descriptor_of(std::string_view p) {
    // The process's own number is one more spelling of /proc/self/fd, so it is compared as a
    // prefix too.
    const std::string pid = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
                                    std::string_view("/proc/thread-self/fd/"), std::string_view(pid)}) {
        if (!p.starts_with(prefix)) continue;
        const std::string_view n = p.substr(prefix.size());
        // At most nine digits are taken: 999999999 still fits in an int, so the sum below cannot
        // overflow. "/dev/fd/12" gives 1, then 1 * 10 + 2 = 12, while "/dev/fd/" and "/dev/fd/1x"
        // give nothing and are treated as ordinary paths.
        if (n.empty() || n.size() > 9) return std::nullopt;
        int v = 0;
        for (char c : n) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        return v;
    }
    return std::nullopt;
}

// "out.csv" gives ".", "/out.csv" gives "/" and "a/b.csv" gives "a", so the result can always be
// opened as a directory name and is not empty for a name in the root.
std::string dir_of(const std::string& p) {
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : p.substr(0, slash);
}

// A path that ends in a slash gives an empty name, which open_replacement refuses.
std::string base_of(const std::string& p) {
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Replace fills a temporary and renames it over the name, InPlace opens the existing object
// itself, and Descriptor writes through a duplicate of a descriptor that is already open.
enum class Way { Replace, InPlace, Descriptor };

struct Target {
    Way way;
    std::string path;  // Replace: the file to replace; InPlace: what to open
    int fd = -1;       // Descriptor
};

// The kernel's rule for links in sticky world-writable directories (/tmp):
// such a link is followed only when its owner is the directory's owner or
// the user, so that another user's link cannot aim an output at a file of
// the user's. Links are followed here by hand, so the rule is applied here.
void refuse_foreign_link(const std::string& link, const struct stat& st, const std::string& label) {
    struct stat dir {};
    if (::stat(dir_of(link).c_str(), &dir) != 0) return;
    const bool sticky_shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    if (!sticky_shared || st.st_uid == dir.st_uid || st.st_uid == ::geteuid()) return;
    throw OutputError(OutputError::Kind::Unsafe,
                      "cannot create " + label + ": '" + link + "' is a symbolic link of another user (uid " +
                          std::to_string(st.st_uid) + ") in the sticky world-writable directory '" + dir_of(link) +
                          "', which is not followed");
}

// Follows symbolic links one at a time to what the path finally names.
Target resolve(const std::string& path, const std::string& label) {
    if (path == "-") return {Way::Descriptor, path, STDOUT_FILENO};
    std::string p = path;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        if (const auto fd = descriptor_of(p)) return {Way::Descriptor, p, *fd};
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            const int err = errno;
            if (err == ENOENT) return {Way::Replace, p};  // a new file; its directory is checked next
            throw OutputError(OutputError::Kind::Open, "cannot create " + label + ": " + reason(err));
        }
        if (S_ISDIR(st.st_mode))
            throw OutputError(OutputError::Kind::Open, "cannot create " + label + ": " + reason(EISDIR));
        if (S_ISREG(st.st_mode)) return {Way::Replace, p};
        if (!S_ISLNK(st.st_mode)) return {Way::InPlace, p};
        refuse_foreign_link(p, st, label);
        std::string text(PATH_MAX, '\0');
        const ssize_t n = ::readlink(p.c_str(), text.data(), text.size());
        if (n <= 0) throw OutputError(OutputError::Kind::Open, "cannot create " + label + ": " + reason(errno));
        text.resize(static_cast<std::size_t>(n));
        if (text[0] != '/') {
            // The links of /proc name things that are no paths ("pipe:[12]"):
            // the kernel opens them as they are.
            if (p.starts_with("/proc/")) return {Way::InPlace, p};
            text = dir_of(p) + "/" + text;
        }
        p = text;
    }
    throw OutputError(OutputError::Kind::Open, "cannot create " + label + ": " + reason(ELOOP));
}

// The umask can be read only by setting it, so it is set to 0 and put back at once. The result is
// worked out on the first call and kept: a mask of 022 gives 0666 & ~022 = 0644, and a later
// change of the mask is not seen.
mode_t new_file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// A random suffix for a temporary name.
std::string random_suffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8];
    // With GRND_NONBLOCK the call fails instead of waiting for the kernel's random pool. The
    // fallback mixes the process number with a counter, so names may repeat. That is acceptable
    // because both callers create the name exclusively and try again on EEXIST.
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        static std::atomic<unsigned> counter{0};
        const unsigned v = static_cast<unsigned>(::getpid()) * 2654435761u + counter.fetch_add(1) * 40503u;
        for (std::size_t k = 0; k < sizeof bytes; ++k) bytes[k] = static_cast<unsigned char>(v >> (3 * k));
    }
    std::string s;
    // The subtraction leaves out the string's closing zero, which leaves 62 characters. A byte of
    // 200 gives 200 % 62 = 14, the letter 'o'.
    for (unsigned char b : bytes) s.push_back(kChars[b % (sizeof kChars - 1)]);
    return s;
}

}  // namespace

// Meant for modes that are not regular: a regular file would fall through to the last line and be
// called special.
const char* file_kind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "a special file";
}

namespace {

// Reads the flags first and clears one bit, so that the other status flags stay as they are.
bool clear_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------

struct OutputFile::State {
    // The record lives on the heap and is owned by one OutputFile. Its address therefore stays the
    // same when the OutputFile is moved, which the stdio stream relies on, as it holds a pointer
    // to it. It has no destructor of its own: whoever drops it must first close and release what
    // it holds.
    std::string path, what;
    Way way = Way::Replace;
    bool is_log = false;
    int fd = -1;
    // Kept open from the start to the end, so the temporary and the rename use the same directory
    // even if its path is changed meanwhile.
    int dir_fd = -1;         // Replace: the directory of the final file
    std::string base;        // Replace: the final name in it
    bool anonymous = false;  // Replace: an O_TMPFILE file, else a named one
    std::string temp_name;   // Replace, named: its name in the directory
    // -1 means no slot, either because no name is pending or because the table was full.
    // keep_on_termination ignores it.
    int removal_slot = -1;   // the named temporary's signal-time removal
    int registry_id = 0;
    std::string buffer;
    int error = 0;  // errno of the first failure
    std::FILE* cookie = nullptr;
    // Set by the close hook, so that a stream its user has already closed is not closed a second
    // time.
    bool cookie_closed = false;
    bool discarding = false;  // abandoning: what the stream still flushes is dropped

    std::string label() const { return path == "-" ? what + " on standard output" : what + " '" + path + "'"; }
    std::string message() const { return "cannot write " + label() + ": " + reason(error); }

    // Keeps the first cause, since later failures usually follow from it. Zero stands for "no
    // error" in this field, so a failure without an errno is stored as EIO.
    void fail(int err) {
        if (error == 0) error = err != 0 ? err : EIO;
    }

    // Writes all of the bytes to the descriptor; false after recording why not.
    bool write_all(const char* data, std::size_t size) {
        // One write may take fewer bytes than it was given, so the loop moves on by what was taken
        // until nothing is left.
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A descriptor left non-blocking by whoever handed it over.
                struct pollfd p {
                    fd, POLLOUT, 0
                };
                // Waits without a time limit until the descriptor takes bytes again, then retries
                // the write. If poll itself fails for a reason other than a signal, errno is now
                // poll's and is the one recorded below.
                if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
            }
            fail(n < 0 ? errno : EIO);
            return false;
        }
        return true;
    }

    bool flush_buffer() {
        if (error != 0) return false;
        if (buffer.empty()) return true;
        const bool ok = write_all(buffer.data(), buffer.size());
        // Emptied after a failure too: part of it may already be written, and the recorded error
        // keeps it from being sent again.
        buffer.clear();
        return ok;
    }

    bool append(const char* data, std::size_t size) {
        // Reports success so that closing the stream during abandon neither writes nor records an
        // error.
        if (discarding) return true;
        if (error != 0 || fd < 0) {
            if (fd < 0) fail(EBADF);
            return false;
        }
        // With 60000 bytes held, 5000 more are just buffered. 6000 more would make 66000, over
        // 65536, so the 60000 go out first and the 6000 follow directly, which keeps the order and
        // spares a copy. A buffer that becomes exactly full is written at once.
        if (buffer.size() + size <= kBuffer) {
            buffer.append(data, size);
            return buffer.size() < kBuffer || flush_buffer();
        }
        return flush_buffer() && write_all(data, size);
    }

    // fclose pushes what stdio still holds through cookie_write into the buffer, so this must run
    // before flush_buffer and before the descriptor is closed. Its result is not needed, as a
    // failed write is already in error.
    void close_stream() {
        if (cookie != nullptr && !cookie_closed) std::fclose(cookie);  // its close hook sets cookie_closed
        cookie = nullptr;
    }

    void close_fd() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Must run before release: the signal handler's slot holds the number of dir_fd, not a
    // duplicate, so the slot has to be freed before that descriptor is closed. The name is
    // unlinked first, so a signal in between at worst tries to remove it again. An anonymous file
    // has no name here and vanishes when it is closed.
    void drop_temporary() {
        if (!temp_name.empty() && dir_fd >= 0) ::unlinkat(dir_fd, temp_name.c_str(), 0);
        temp_name.clear();
        keep_on_termination(removal_slot);
        removal_slot = -1;
    }

    // Clears each field it frees, so a second call does nothing.
    void release() {
        if (dir_fd >= 0) ::close(dir_fd);
        dir_fd = -1;
        unregister(registry_id);
        registry_id = 0;
    }

    // Gives the finished anonymous file a temporary name beside the final
    // one (a rename then replaces the final name in one step).
    bool link_anonymous() {
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = "." + base + ".zelk-" + random_suffix();
            // Recorded before the link exists, so a signal right after linkat still finds the name
            // to remove.
            removal_slot = remove_on_termination(dir_fd, name.c_str());
            // The flag makes linkat follow the /proc link to the open file itself. linkat does not
            // overwrite an existing name, which is why the file cannot be linked straight to its
            // final one.
            if (::linkat(AT_FDCWD, proc, dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                temp_name = name;
                return true;
            }
            const int err = errno;
            keep_on_termination(removal_slot);
            removal_slot = -1;
            // Only a taken name is worth another try, with a new suffix. Other errors would come
            // back, so they are recorded and end the attempt.
            if (err != EEXIST) {
                fail(err);
                return false;
            }
        }
        fail(EEXIST);
        return false;
    }
};

namespace {

// stdio calls this when its own buffer is written out, so bytes from the stream pass through two
// buffers: stdio's, then the one in State.
ssize_t cookie_write(void* cookie, const char* data, std::size_t size) {
    auto* s = static_cast<OutputFile::State*>(cookie);
    return s->append(data, size) ? static_cast<ssize_t>(size) : -1;
}

int cookie_close(void* cookie) {
    auto* s = static_cast<OutputFile::State*>(cookie);
    s->cookie_closed = true;
    return s->error == 0 ? 0 : -1;
}

// Opens the temporary of a file that is to be replaced.
void open_replacement(OutputFile::State& s, const std::string& file, const std::string& label) {
    const std::string dir = dir_of(file);
    s.base = base_of(file);
    if (s.base.empty() || s.base == "." || s.base == "..")
        throw OutputError(OutputError::Kind::Open, "cannot create " + label + ": " + reason(EISDIR));
    // O_PATH gives a handle that serves to find names in the directory without needing permission
    // to read it.
    s.dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (s.dir_fd < 0) throw OutputError(OutputError::Kind::Open, "cannot create " + label + ": " + reason(errno));

    Identity id;
    struct stat dst {};
    if (::fstat(s.dir_fd, &dst) == 0) {
        id.has_place = true;
        id.dir_dev = dst.st_dev;
        id.dir_ino = dst.st_ino;
        id.name = s.base;
    }
    struct stat st {};
    const bool exists = ::fstatat(s.dir_fd, s.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode))
            throw OutputError(OutputError::Kind::Open, "cannot create " + label + ": " + reason(EISDIR));
        // What may not be written in place is not replaced either.
        if (::faccessat(s.dir_fd, s.base.c_str(), W_OK, AT_EACCESS) != 0)
            throw OutputError(OutputError::Kind::Open, "cannot create " + label + ": " + reason(errno));
        id.has_file = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    // Done before a temporary is created, so a clash with an input or another output leaves
    // nothing behind.
    s.registry_id = register_output(id, label);

    const auto unwritable_dir = [&](int err) -> OutputError {
        if (err == EACCES || err == EPERM || err == EROFS)
            return OutputError(OutputError::Kind::Open, "cannot create " + label + ": the directory '" + dir +
                                                            "' must be writable (the file is written there under a "
                                                            "temporary name and renamed): " +
                                                            reason(err));
        return OutputError(OutputError::Kind::Open, "cannot create " + label + ": " + reason(err));
    };

    if (!g_force_named.load()) {
        s.fd = ::openat(s.dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, new_file_mode());
        if (s.fd >= 0) {
            // The anonymous file is named later through /proc.
            char proc[64];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", s.fd);
            // link_anonymous needs this /proc entry at the end. Where /proc is not available the
            // anonymous file is given up now, before any byte is written, and a named one is used.
            if (::access(proc, F_OK) == 0) {
                s.anonymous = true;
            } else {
                // Sets fd back to -1, which is what sends control to the named temporary below.
                s.close_fd();
            }
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) {
            throw unwritable_dir(errno);
        }
    }
    if (s.fd < 0) {
        for (int attempt = 0; attempt < 100 && s.fd < 0; ++attempt) {
            const std::string name = "." + s.base + ".zelk-" + random_suffix();
            s.removal_slot = remove_on_termination(s.dir_fd, name.c_str());
            // O_EXCL makes the call fail on a name that is taken instead of opening a file that
            // belongs to someone else. Mode 0600 keeps the content private until the final
            // permissions are set below.
            s.fd = ::openat(s.dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (s.fd >= 0) {
                s.temp_name = name;
                break;
            }
            const int err = errno;
            keep_on_termination(s.removal_slot);
            s.removal_slot = -1;
            if (err != EEXIST) throw unwritable_dir(err);
        }
        if (s.fd < 0) throw unwritable_dir(EEXIST);
    }
    // A replaced file keeps its permissions; a new one gets the usual ones.
    ::fchmod(s.fd, exists ? (st.st_mode & 07777) : new_file_mode());
}

}  // namespace

OutputFile::OutputFile() = default;
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        // The old record must be cleaned up before it is replaced, because freeing State closes no
        // descriptor and removes no temporary.
        if (s_) abandon();
        s_ = std::move(other.s_);
    }
    return *this;
}

OutputFile::OutputFile(const std::string& path, std::string what) : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.path = path;
    s.what = std::move(what);
    const std::string label = s.label();
    try {
        Target t = resolve(path, label);
        if (t.way == Way::InPlace) {
            // A FIFO without a reader is refused (ENXIO) rather than waited on.
            s.fd = ::open(t.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (s.fd < 0) throw OutputError(OutputError::Kind::Open, "cannot create " + label + ": " + reason(errno));
            struct stat st {};
            if (::fstat(s.fd, &st) == 0 && S_ISREG(st.st_mode)) {
                s.close_fd();  // it became a regular file meanwhile
                t.way = Way::Replace;
            } else {
                clear_nonblocking(s.fd);
                Identity id;
                add_descriptor_file(s.fd, id);  // a FIFO
                if (id.has_file) s.registry_id = register_output(id, label);
            }
        } else if (t.way == Way::Descriptor) {
            std::fflush(stdout);  // what stdio holds for the descriptor goes first
            s.fd = ::fcntl(t.fd, F_DUPFD_CLOEXEC, 3);
            if (s.fd < 0) throw OutputError(OutputError::Kind::Open, "cannot create " + label + ": " + reason(errno));
            // Standard output named twice ("-" and /dev/stdout), or the file
            // it was redirected to named again, is refused.
            Identity id;
            id.descriptor = t.fd;
            add_descriptor_file(s.fd, id);
            s.registry_id = register_output(id, label);
        }
        s.way = t.way;
        if (t.way == Way::Replace) open_replacement(s, t.path, label);
    } catch (...) {
        s.close_fd();
        s.drop_temporary();
        s.release();
        throw;
    }
    s.buffer.reserve(kBuffer);
}

OutputFile OutputFile::log(const std::string& path, std::string what) {
    OutputFile out;
    out.s_ = std::make_unique<State>();
    State& s = *out.s_;
    s.path = path;
    s.what = std::move(what);
    s.is_log = true;
    s.way = Way::InPlace;
    const std::string label = s.label();
    const auto unsafe = [&](const std::string& why) {
        s.close_fd();
        return OutputError(OutputError::Kind::Unsafe, "cannot open " + label + ": " + why);
    };
    // Not emptied before it is ours: another run may be writing it.
    s.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    struct stat st {};
    if (s.fd < 0) {
        const int err = errno;
        // What is there when the open is refused: a link (ELOOP), a FIFO
        // nobody reads (ENXIO), a directory (EISDIR).
        if ((err == ELOOP || err == ENXIO || err == EISDIR) && ::lstat(path.c_str(), &st) == 0)
            throw unsafe(std::string("it is ") + file_kind(st.st_mode) + ", not a regular file");
        throw OutputError(OutputError::Kind::Open, "cannot open " + label + ": " + reason(err));
    }
    if (::fstat(s.fd, &st) != 0) throw unsafe(reason(errno));
    if (!S_ISREG(st.st_mode)) throw unsafe(std::string("it is ") + file_kind(st.st_mode) + ", not a regular file");
    // The file exists once it is open, so its inode is enough and no place is recorded.
    Identity id;
    id.has_file = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    try {
        // Comes before the lock and before the file is emptied. An input named as the log is
        // refused with its content intact, and a second log on the same file in this process gets
        // the message naming both, not the one about another process.
        s.registry_id = register_output(id, label);
    } catch (...) {
        s.close_fd();
        throw;
    }
    int locked;
    // LOCK_NB makes a held lock an immediate EWOULDBLOCK instead of a wait. The lock goes when the
    // descriptor is closed.
    while ((locked = ::flock(s.fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    if (locked != 0) {
        // Saved first, since the calls made by release may change errno.
        const int err = errno;
        s.release();
        if (err == EWOULDBLOCK) throw unsafe("another process is writing it");
        throw unsafe(reason(err));
    }
    if (::ftruncate(s.fd, 0) != 0 || !clear_nonblocking(s.fd)) {
        const int err = errno;
        s.close_fd();
        s.release();
        throw OutputError(OutputError::Kind::Open, "cannot open " + label + ": " + reason(err));
    }
    s.buffer.reserve(kBuffer);
    return out;
}

OutputFile::~OutputFile() {
    if (!s_) return;
    if (s_->is_log) {
        s_->close_stream();
        s_->flush_buffer();
        s_->close_fd();
        s_->release();
        return;
    }
    // Harmless after a successful commit, which has already reset the descriptor, the temporary's
    // name, the slot and the registry id.
    abandon();
}

bool OutputFile::is_open() const { return s_ && s_->fd >= 0; }

const std::string& OutputFile::path() const {
    static const std::string none;
    return s_ ? s_->path : none;
}

std::string OutputFile::label() const { return s_ ? s_->label() : std::string(); }

void OutputFile::write(std::string_view bytes) {
    if (!s_) throw OutputError(OutputError::Kind::Write, "no output file is open");
    if (!s_->append(bytes.data(), bytes.size())) throw OutputError(OutputError::Kind::Write, s_->message());
}

bool OutputFile::try_write(std::string_view bytes) noexcept {
    if (!s_) return false;
    try {
        return s_->append(bytes.data(), bytes.size());
    } catch (...) {  // no memory for the buffer
        s_->fail(ENOMEM);
        return false;
    }
}

void OutputFile::flush() {
    if (!try_flush()) throw OutputError(OutputError::Kind::Write, s_ ? s_->message() : "no output file is open");
}

bool OutputFile::try_flush() noexcept {
    if (!s_) return false;
    // stdio's buffer goes first, so that its bytes are in State's buffer when that is written. A
    // failure on the way is in error, which flush_buffer checks.
    if (s_->cookie != nullptr && !s_->cookie_closed) std::fflush(s_->cookie);
    return s_->flush_buffer();
}

std::FILE* OutputFile::stream() {
    if (!s_ || s_->fd < 0) return nullptr;
    // Makes a new stream when there is none or the user has closed the last one. As stdio buffers
    // by itself, bytes given to write while the stream still holds some reach the file before
    // them, unless flush is called in between.
    if (s_->cookie == nullptr || s_->cookie_closed) {
        const cookie_io_functions_t io{nullptr, cookie_write, nullptr, cookie_close};
        s_->cookie = ::fopencookie(s_.get(), "w", io);
        s_->cookie_closed = false;
    }
    return s_->cookie;
}

// Ends the output: a second call fails, because the descriptor is -1 by then and fsync or close
// reports EBADF.
void OutputFile::commit() {
    if (!s_) throw OutputError(OutputError::Kind::Write, "no output file is open");
    State& s = *s_;
    s.close_stream();
    bool ok = s.flush_buffer();
    if (ok && s.way == Way::Replace) {
        // The content is forced to disk before the rename, so that a system crash cannot leave the
        // final name on a file whose data never arrived.
        if (::fsync(s.fd) != 0) s.fail(errno);
        // Needs the descriptor still open, because the anonymous file is reached through it.
        ok = s.error == 0 && (!s.anonymous || s.link_anonymous());
        const int fd = s.fd;
        // Cleared before close, so that abandon cannot close the same number again after a
        // failure. A failed close counts, since some file systems report a lost write only there.
        s.fd = -1;
        if (::close(fd) != 0 && ok) {
            s.fail(errno);
            ok = false;
        }
        if (ok && ::renameat(s.dir_fd, s.temp_name.c_str(), s.dir_fd, s.base.c_str()) != 0) {
            s.fail(errno);
            ok = false;
        }
        if (ok) {
            s.temp_name.clear();
            // The temporary name is gone after the rename, so the slot is freed while dir_fd is
            // still open. release closes it further down.
            keep_on_termination(s.removal_slot);
            s.removal_slot = -1;
        }
    } else if (ok) {
        const int fd = s.fd;
        s.fd = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            s.fail(errno);
            ok = false;
        }
    }
    if (!ok) {
        const std::string message = s.message();
        abandon();
        throw OutputError(OutputError::Kind::Write, message);
    }
    s.release();
}

// For an output written in place only the buffered bytes are dropped: what has already reached the
// device or descriptor stays there.
void OutputFile::abandon() noexcept {
    if (!s_) return;
    State& s = *s_;
    s.discarding = true;
    s.close_stream();
    s.discarding = false;
    s.buffer.clear();
    s.close_fd();
    s.drop_temporary();
    s.release();
}

bool OutputFile::failed() const { return s_ && s_->error != 0; }

std::string OutputFile::error() const { return failed() ? s_->message() : std::string(); }

void protect_input(const std::string& path, const std::string& description) {
    struct stat st {};
    // stat follows links, so the file a link leads to is the one protected.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    Identity id;
    id.has_file = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    const std::string label = description + " '" + path + "'";
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const Registered& f : r.files) {
        if (!same_file(f.identity, id)) continue;
        if (f.output) refuse_same(f.label, label);
        // One entry per file is enough. A second name for the same input keeps the first
        // description.
        return;  // already known
    }
    r.files.push_back({r.next++, false, id, label});
}

void protect_standard_output(const std::string& description) {
    Identity id;
    id.descriptor = STDOUT_FILENO;
    add_descriptor_file(STDOUT_FILENO, id);
    const std::string label = description + " on standard output";
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    for (const Registered& f : r.files)
        if (f.output && f.identity.descriptor != STDOUT_FILENO && same_file(f.identity, id))
            refuse_same(f.label, label);
    r.files.push_back({r.next++, false, id, label, true});
}

void forget_protected_inputs() {
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Entries of open outputs stay, so they still guard against each other and against inputs
    // named later.
    std::erase_if(r.files, [](const Registered& f) { return !f.output; });
}

namespace detail {
// Read each time a replacement is opened, so it affects later outputs and not those already open.
void force_named_temporaries(bool on) { g_force_named.store(on); }
}  // namespace detail

}  // namespace zelk::platform
