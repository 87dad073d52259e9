/*
 * Loads an SPK ephemeris kernel into memory, checks its structure and evaluates body states from
 * its Chebyshev records. open and parse both copy the bytes and pass them to read, which settles
 * the byte order, follows the chain of summary records into a segment list and indexes that list
 * by target. state then walks from target and centre along their segments' centres to a common
 * body and sums the links, while coverage finds the span such a chain can serve. Evaluation relies
 * on the checks made at loading, and after loading the queries change nothing.
 */
#include "bodies/spk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "diag/errout.hpp"
#include "platform/text.hpp"

namespace zelk {
namespace {

constexpr std::size_t kRecord = 1024;  // bytes of a DAF record
constexpr int kSpkNd = 2;              // doubles of an SPK summary
constexpr int kSpkNi = 6;              // integers of an SPK summary
// The six integers are packed two to a double, so a summary is 2 + 3 = 5 words or 40 bytes, and
// its name has the same 40 bytes.
constexpr int kSummaryWords = kSpkNd + (kSpkNi + 1) / 2;
constexpr int kNameChars = 8 * kSummaryWords;
// A record is 128 doubles, of which the first three are control words: 125 / 5 gives at most 25
// summaries.
constexpr int kMaxSummaries = (128 - 3) / kSummaryWords;
// The toolkit writes at most degree 50; the evaluation keeps its Chebyshev
// values on the stack.
constexpr int kMaxCoefficients = 64;
// More segments than the largest real kernels hold (a few thousand) by far.
constexpr std::size_t kMaxSegments = 100000;
// Longer chains of centres than any real kernel has are taken for a loop.
constexpr int kMaxChain = 16;

// The FTP validation string of the file record: a kernel sent through a
// text-mode transfer has its line ends or high bytes changed in it.
constexpr std::string_view kFtpString("FTPSTR:\r:\n:\r\n:\r\x00:\x81:\x10\xce:ENDFTP", 28);
// Byte offset in the file record. The string above is given its length explicitly because it
// contains a zero byte, which would otherwise end it early.
constexpr std::size_t kFtpOffset = 699;

// The obliquity of the ecliptic of J2000 (IAU 1976, 84381.448"), which
// defines the toolkit's ECLIPJ2000 frame.
constexpr double kObliquity = 84381.448 / 3600.0 * (3.14159265358979323846 / 180.0);

// Printable text of raw bytes for a message.
std::string printable(std::span<const unsigned char> b) {
    // Bytes outside printable ASCII become two hex digits, so a line feed shows as \x0a and a
    // binary file cannot upset the terminal.
    std::string s;
    for (unsigned char c : b) {
        if (c >= 0x20 && c < 0x7f) {
            s += static_cast<char>(c);
        } else {
            static constexpr char HEX[] = "0123456789abcdef";
            s += "\\x";
            s += HEX[c >> 4];
            s += HEX[c & 15];
        }
    }
    return s;
}

std::string text_of(const unsigned char* p, std::size_t n) {
    // Zero bytes are turned into spaces before trimming, so fields padded either way come out the
    // same.
    std::string s(reinterpret_cast<const char*>(p), n);
    for (char& c : s)
        if (c == '\0') c = ' ';
    return std::string(trim(s));
}

std::string number(double v) { return shortest(v); }

// The byte order is a template argument so that the coefficient loops of evaluate do not test it
// for every number. The copy through memcpy avoids reading a double through a byte pointer
// directly.
template <bool Swap>
inline double word(const unsigned char* p) {
    std::uint64_t u;
    std::memcpy(&u, p, 8);
    if constexpr (Swap) u = __builtin_bswap64(u);
    return std::bit_cast<double>(u);
}

inline std::int32_t int32(const unsigned char* p, bool swap) {
    std::uint32_t u;
    std::memcpy(&u, p, 4);
    if (swap) u = __builtin_bswap32(u);
    return static_cast<std::int32_t>(u);
}

inline double word_at(const unsigned char* p, bool swap) { return swap ? word<true>(p) : word<false>(p); }

// A double that must hold a whole number in [lo, hi].
bool whole(double v, double lo, double hi) { return v >= lo && v <= hi && std::floor(v) == v; }

// Rotates an ecliptic-of-J2000 vector into the J2000 equator frame.
inline void ecliptic_to_equator(double* v) {
    // Turns about the x axis, which both frames share: (0, 1, 0) becomes about (0, 0.9175,
    // 0.3978). Both y and z are read first because v[1] is overwritten before v[2] is computed.
    static const double c = std::cos(kObliquity), s = std::sin(kObliquity);
    const double y = v[1], z = v[2];
    v[1] = c * y - s * z;
    v[2] = s * y + c * z;
}

}  // namespace

bool SpkKernel::host_big_endian() { return std::endian::native == std::endian::big; }

SpkKernel::~SpkKernel() = default;

// Refuses anything but a non-empty regular file, copies it whole and then parses the copy. Each
// failure becomes an InputError that starts with the path.
std::shared_ptr<const SpkKernel> SpkKernel::open(const std::string& path) {
    auto fail = [&](const std::string& why) -> InputError { return InputError(path + ": " + why); };
    // Non-blocking, so that a FIFO is refused instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved at once, since building the message may change it.
        const int err = errno;
        throw fail(std::string("cannot open the ephemeris kernel: ") + std::strerror(err));
    }
    // Closes the descriptor on every way out, including the many throws below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor rather than the path, so the checks concern the very file
    // that is read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) throw fail(std::string("cannot read the ephemeris kernel: ") + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw fail(S_ISDIR(st.st_mode) ? "is a directory, not an SPK kernel"
                                       : "is not a regular file (a FIFO, socket or device), not an SPK kernel");
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    if (size == 0)
        throw fail("is 0 bytes long, too short for an SPK kernel (its first record is " + std::to_string(kRecord) +
                   " bytes)");
    // The kernel is copied into memory rather than mapped: a file that is
    // replaced in place (a download truncates it first) would otherwise end
    // the process with SIGBUS at the next state read from its lost pages.
    std::shared_ptr<SpkKernel> k(new SpkKernel());
    try {
        k->copy_.reset(new unsigned char[size]);
    } catch (const std::bad_alloc&) {
        throw fail("not enough memory to load the ephemeris kernel (" + std::to_string(size) + " bytes)");
    }
    // One read may return less than was asked for, so the loop runs until the size seen at the
    // start is reached. An interrupted call is repeated. Bytes appended later are not read.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, k->copy_.get() + got, std::min<std::size_t>(size - got, std::size_t{1} << 24));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fail(std::string("cannot read the ephemeris kernel: ") + std::strerror(errno));
        if (n == 0)
            throw fail("became shorter while it was read (" + std::to_string(got) + " of " + std::to_string(size) +
                       " bytes); it is being written: load it again when it is complete");
        got += static_cast<std::size_t>(n);
    }
    k->label_ = path;
    k->read(std::span<const unsigned char>(k->copy_.get(), size));
    return k;
}

std::shared_ptr<const SpkKernel> SpkKernel::parse(std::span<const unsigned char> bytes, const std::string& label) {
    std::shared_ptr<SpkKernel> k(new SpkKernel());
    k->label_ = label;
    // The copy frees the caller to drop its buffer after the call. Empty input is let through to
    // read_file_record, which rejects it as too short.
    k->copy_.reset(new unsigned char[bytes.size()]);
    if (!bytes.empty()) std::memcpy(k->copy_.get(), bytes.data(), bytes.size());
    k->read(std::span<const unsigned char>(k->copy_.get(), bytes.size()));
    return k;
}

// The three steps depend on each other: the file record sets swap_, which the summaries need, and
// the index needs the full segment list. bytes_ points into copy_, so that buffer must live as
// long as the kernel.
void SpkKernel::read(std::span<const unsigned char> file) {
    bytes_ = file.data();
    size_ = file.size();
    const std::int32_t fward = read_file_record(file);
    read_summaries(fward);
    index_targets();
}

std::int32_t SpkKernel::read_file_record(std::span<const unsigned char> file) {
    auto fail = [&](const std::string& why) -> InputError { return InputError(label_ + ": " + why); };
    const unsigned char* fr = bytes_;

    // Identification word: "DAF/SPK " (or the older "NAIF/DAF"); told
    // before the length, which says less about a file of another kind.
    const std::size_t n = std::min<std::size_t>(size_, 8);
    const std::string_view head(reinterpret_cast<const char*>(fr), n);
    if (head != std::string_view("DAF/SPK ").substr(0, n) && head != std::string_view("NAIF/DAF").substr(0, n)) {
        if (n == 8 && head.substr(0, 4) == "DAF/")
            throw fail("is a DAF file of type '" + text_of(fr + 4, 4) + "', not an SPK kernel");
        throw fail("is not an SPK kernel (it starts with \"" + printable(file.first(n)) +
                   "\", where a kernel has \"DAF/SPK \")");
    }
    if (size_ < kRecord)
        throw fail("is " + std::to_string(size_) + " bytes long, too short for an SPK kernel (its first record is " +
                   std::to_string(kRecord) + " bytes)");

    // Byte order: named by the file record, or (older files) told by the
    // summary sizes, which must read 2 and 6.
    const std::string_view format(reinterpret_cast<const char*>(fr + 88), 8);
    // swap_ records whether the file's order differs from the host's, not which order the file
    // has.
    const bool host_big = host_big_endian();
    if (format == "BIG-IEEE") {
        swap_ = !host_big;
    } else if (format == "LTL-IEEE") {
        swap_ = host_big;
    } else if (std::all_of(fr + 88, fr + 96, [](unsigned char c) { return c == 0 || c == ' '; })) {
        // The sizes are tried in both orders. They cannot fit both, since 2 with its bytes
        // reversed reads as 33554432.
        if (int32(fr + 8, false) == kSpkNd && int32(fr + 12, false) == kSpkNi) swap_ = false;
        else if (int32(fr + 8, true) == kSpkNd && int32(fr + 12, true) == kSpkNi) swap_ = true;
        else throw fail("names no byte order and its summary sizes are not those of an SPK kernel");
    } else {
        throw fail("is in the number format '" + printable(file.subspan(88, 8)) +
                   "'; only IEEE kernels (BIG-IEEE, LTL-IEEE) can be read");
    }
    const std::int32_t nd = int32(fr + 8, swap_), ni = int32(fr + 12, swap_);
    if (nd != kSpkNd || ni != kSpkNi)
        throw fail("has summaries of " + std::to_string(nd) + " doubles and " + std::to_string(ni) +
                   " integers; an SPK kernel has 2 and 6");
    // The first seven bytes tell whether the check string is there at all. A file without it is
    // accepted; one that has it must match all 28 bytes.
    if (std::memcmp(fr + kFtpOffset, kFtpString.data(), 7) == 0 &&
        std::memcmp(fr + kFtpOffset, kFtpString.data(), kFtpString.size()) != 0)
        throw fail(
            "was damaged by a text-mode transfer (its check characters are changed): download it again in "
            "binary mode");
    internal_name_ = text_of(fr + 16, 60);

    // Integer division drops a partial last record: 5000 bytes count as 4 records.
    const std::size_t records = size_ / kRecord;  // whole records in the file
    const std::int32_t fward = int32(fr + 76, swap_);
    // Records are numbered from 1 and the first is the file record, so a summary record cannot be
    // below 2.
    if (fward < 2 || static_cast<std::size_t>(fward) > records)
        throw fail("its first summary record (" + std::to_string(fward) + ") is not within the file's " +
                   std::to_string(records) + " records; the file is truncated or damaged");
    return fward;
}

// The chain of summary records from the first, `fward`, each followed by
// its name record.
void SpkKernel::read_summaries(std::int32_t fward) {
    auto fail = [&](const std::string& why) -> InputError { return InputError(label_ + ": " + why); };
    const std::size_t records = size_ / kRecord;  // whole records in the file
    // A real segment holds at least a record of coefficients, so a file holds
    // no more segments than it has records: more is a damaged or hostile
    // file, refused before its summaries take memory.
    const std::size_t max_segments = std::min<std::size_t>(records + 32, kMaxSegments);
    // One entry more than there are records, because record numbers start at 1. Marking each
    // visited record guarantees that the walk ends even if the links run in a circle.
    std::vector<bool> seen(records + 1, false);
    std::int64_t rec = fward;
    while (rec != 0) {
        // Both the summary record and the name record after it must lie in the file, as both are
        // read below.
        if (rec < 2 || static_cast<std::size_t>(rec) + 1 > records)
            throw fail("summary record " + std::to_string(rec) + " or its name record lies beyond the file's " +
                       std::to_string(records) + " records; the file is truncated or damaged");
        if (seen[static_cast<std::size_t>(rec)])
            throw fail("its summary records form a loop at record " + std::to_string(rec));
        seen[static_cast<std::size_t>(rec)] = true;
        const unsigned char* sr = bytes_ + static_cast<std::size_t>(rec - 1) * kRecord;
        const unsigned char* nr = sr + kRecord;
        const double next = word_at(sr, swap_), nsum = word_at(sr + 16, swap_);
        // Link and count are stored as doubles. Requiring whole numbers in range also rejects NaN
        // and makes the integer casts below well defined.
        if (!whole(next, 0.0, static_cast<double>(records)) || !whole(nsum, 0.0, kMaxSummaries))
            throw fail("summary record " + std::to_string(rec) + " is damaged (next record " + number(next) + ", " +
                       number(nsum) + " summaries)");
        // Checked before the summaries are read, so a false count cannot make the list grow. A
        // file of 50 records may hold at most 82 segments.
        if (segments_.size() + static_cast<std::size_t>(nsum) > max_segments)
            throw fail("has more than " + std::to_string(max_segments) + " segments, more than a kernel of " +
                       std::to_string(size_) + " bytes can hold (one per " + std::to_string(kRecord) +
                       "-byte record, at most " + std::to_string(kMaxSegments) + "); the file is damaged");
        // Summaries start after the 24 bytes of control words, names at the start of their record.
        // For k = 2 the summary is at byte 104 and its name at byte 80.
        for (int k = 0; k < static_cast<int>(nsum); ++k)
            segments_.push_back(read_segment(sr + 24 + static_cast<std::size_t>(k) * kSummaryWords * 8,
                                             nr + static_cast<std::size_t>(k) * kNameChars));
        rec = static_cast<std::int64_t>(next);
    }
    if (segments_.empty()) throw fail("holds no segments");
}

// One segment from its summary `p` and its name, its data's directory
// checked against the file.
SpkSegment SpkKernel::read_segment(const unsigned char* p, const unsigned char* name) const {
    auto fail = [&](const std::string& why) -> InputError { return InputError(label_ + ": " + why); };
    SpkSegment s;
    s.name = text_of(name, kNameChars);
    s.first = word_at(p, swap_);
    s.last = word_at(p + 8, swap_);
    s.target = int32(p + 16, swap_);
    s.center = int32(p + 20, swap_);
    s.frame = int32(p + 24, swap_);
    s.type = int32(p + 28, swap_);
    // Addresses of the first and last word of the data, counted in doubles from 1 at the start of
    // the file.
    const std::int32_t begin = int32(p + 32, swap_), end = int32(p + 36, swap_);
    // The segment is not yet in the list, so its number, counted from 1, is the present size plus
    // one.
    const std::string which = "segment " + std::to_string(segments_.size() + 1) + " (target " +
                              std::to_string(s.target) + ", centre " + std::to_string(s.center) + ")";
    if (s.type != 2 && s.type != 3)
        throw fail(which + " is of type " + std::to_string(s.type) +
                   "; only types 2 and 3 (Chebyshev position, and position and velocity) can be read");
    if (s.frame != kNaifJ2000 && s.frame != kNaifEclipJ2000)
        throw fail(which + " is in frame " + std::to_string(s.frame) +
                   "; only frames 1 (J2000, ICRF) and 17 (ECLIPJ2000) can be read");
    if (!std::isfinite(s.first) || !std::isfinite(s.last) || s.first > s.last)
        throw fail(which + " has no valid time span (" + number(s.first) + " to " + number(s.last) + " s)");
    if (begin < 1 || end < begin || static_cast<std::size_t>(end) > size_ / 8)
        throw fail(which + " has data from word " + std::to_string(begin) + " to " + std::to_string(end) +
                   ", beyond the end of the file (" + std::to_string(size_ / 8) +
                   " words); the file is truncated or damaged");
    const std::size_t words = static_cast<std::size_t>(end - begin) + 1;
    if (words < 4 + 2) throw fail(which + " is too short to hold its directory");
    // The last four words of the data are the directory: start, interval length, record size and
    // record count. Word end - 3 counted from 1 is index end - 4 counted from 0.
    const unsigned char* dir = bytes_ + static_cast<std::size_t>(end - 4) * 8;
    s.init = word_at(dir, swap_);
    s.interval = word_at(dir + 8, swap_);
    const double rsize = word_at(dir + 16, swap_), n = word_at(dir + 24, swap_);
    const int components = s.type == 2 ? 3 : 6;
    // A record is a midpoint, a radius and equal numbers of coefficients per component. With type
    // 2 and 14 coefficients it has 2 + 3 * 14 = 44 words, and 10 records need 444 words with the
    // directory. The size is checked first so that its cast to int is defined.
    const bool sizes = whole(rsize, 2 + components, 2 + components * kMaxCoefficients) &&
                       (static_cast<int>(rsize) - 2) % components == 0 && whole(n, 1, 2147483647.0) &&
                       n * rsize + 4 == static_cast<double>(words);
    if (!sizes)
        throw fail(which + " has a directory that does not fit its data (" + number(n) + " records of " +
                   number(rsize) + " words in " + std::to_string(words) + " words)");
    // The interval is a divisor in evaluate, so zero, negative and NaN lengths are refused here.
    if (!std::isfinite(s.init) || !(s.interval > 0.0) || !std::isfinite(s.interval))
        throw fail(which + " has a directory with no valid intervals (start " + number(s.init) + " s, length " +
                   number(s.interval) + " s)");
    s.data = static_cast<std::size_t>(begin - 1);
    s.records = static_cast<std::int32_t>(n);
    s.record_size = static_cast<std::int32_t>(rsize);
    // The size check above keeps this between 1 and kMaxCoefficients, which is what makes the
    // fixed arrays in evaluate large enough.
    s.coefficients = (s.record_size - 2) / components;
    return s;
}

void SpkKernel::index_targets() {
    // Index by target, file order kept within each.
    std::vector<std::int32_t> idx(segments_.size());
    for (std::size_t k = 0; k < idx.size(); ++k) idx[k] = static_cast<std::int32_t>(k);
    // The sort must be stable, because segment_at gives precedence to segments later in the file.
    // Targets 3, 10, 3 give the order 0, 2, 1, and then the entries (3, first 0, count 2) and (10,
    // first 2, count 1).
    std::stable_sort(idx.begin(), idx.end(),
                     [&](std::int32_t a, std::int32_t b) { return segments_[a].target < segments_[b].target; });
    order_ = idx;
    for (std::size_t k = 0; k < order_.size();) {
        std::size_t e = k;
        while (e < order_.size() && segments_[order_[e]].target == segments_[order_[k]].target) ++e;
        targets_.push_back(
            {segments_[order_[k]].target, static_cast<std::int32_t>(k), static_cast<std::int32_t>(e - k)});
        k = e;
    }
}

// Says only that some segment has this target, not that it reaches a given centre or covers a
// given time.
bool SpkKernel::has_target(int body) const {
    return std::any_of(targets_.begin(), targets_.end(), [&](const TargetIndex& t) { return t.target == body; });
}

// The search needs targets_ in ascending order, as index_targets leaves it. The flag any separates
// a body the file lacks from one whose segments all miss the time; state() turns that into NoBody
// or NotCovered.
const SpkSegment* SpkKernel::segment_at(int body, double seconds, bool& any) const {
    any = false;
    auto it = std::lower_bound(targets_.begin(), targets_.end(), body,
                               [](const TargetIndex& t, int b) { return t.target < b; });
    if (it == targets_.end() || it->target != body) return nullptr;
    any = true;
    // Runs backwards, so where segments overlap the one later in the file wins. Both ends of a
    // span count as inside.
    for (std::int32_t k = it->count - 1; k >= 0; --k) {
        const SpkSegment& s = segments_[order_[it->first + k]];
        if (seconds >= s.first && seconds <= s.last) return &s;
    }
    return nullptr;
}

// Finds the record for the time, then sums its Chebyshev series into a position and a velocity
// relative to the segment's centre. Nothing is written to out when the record is bad.
template <bool Swap>
SpkStatus SpkKernel::evaluate(const SpkSegment& s, double seconds, double out[6]) const {
    double q = std::floor((seconds - s.init) / s.interval);
    if (!(q >= 0.0)) q = 0.0;  // also a NaN
    // The end of the last interval belongs to the last record. With start 0, length 100 and 10
    // records, time 1000 gives q = 10, cut to 9; that record's midpoint 950 and radius 50 then
    // give x = 1.
    if (q > s.records - 1) q = s.records - 1;
    const unsigned char* r = bytes_ + (s.data + static_cast<std::size_t>(q) * s.record_size) * 8;
    const double mid = word<Swap>(r), radius = word<Swap>(r + 8);
    // The record's own midpoint and radius are not looked at when the file is loaded, so they are
    // tested here before the division.
    if (!std::isfinite(mid) || !(radius > 0.0) || !std::isfinite(radius)) return SpkStatus::BadRecord;
    const double x = (seconds - mid) / radius;

    // T_k(x) and T_k'(x) by their recurrences.
    const int n = s.coefficients;
    double T[kMaxCoefficients], D[kMaxCoefficients];
    T[0] = 1.0;
    D[0] = 0.0;
    // A series of one coefficient is a constant; its loops stop before index 1, which then stays
    // unset.
    if (n > 1) {
        T[1] = x;
        D[1] = 1.0;
    }
    const double x2 = x + x;
    // The derivative follows from differentiating the recurrence for T. At x = 0.5 this gives T[2]
    // = 1 * 0.5 - 1 = -0.5 and D[2] = 1 * 1 - 0 + 2 * 0.5 = 2, which is 4x.
    for (int k = 2; k < n; ++k) {
        T[k] = x2 * T[k - 1] - T[k - 2];
        D[k] = x2 * D[k - 1] - D[k - 2] + 2.0 * T[k - 1];
    }
    const unsigned char* c = r + 16;
    // c moves on by one component's coefficients each time, so after this loop it stands at the
    // velocity coefficients of a type 3 record.
    for (int i = 0; i < 3; ++i, c += static_cast<std::size_t>(n) * 8) {
        double p = 0.0, v = 0.0;
        for (int k = 0; k < n; ++k) {
            const double a = word<Swap>(c + static_cast<std::size_t>(k) * 8);
            p += a * T[k];
            v += a * D[k];
        }
        out[i] = p;
        // D is the derivative by x; dividing by the radius turns it into a rate per second.
        out[i + 3] = v / radius;
    }
    // Type 3 stores velocity as a series of its own, which replaces the derivative found above. It
    // is summed with T and needs no division by the radius.
    if (s.type == 3) {
        for (int i = 3; i < 6; ++i, c += static_cast<std::size_t>(n) * 8) {
            double v = 0.0;
            for (int k = 0; k < n; ++k) v += word<Swap>(c + static_cast<std::size_t>(k) * 8) * T[k];
            out[i] = v;
        }
    }
    // Segments in either frame leave here in the J2000 equator frame, so state() can add links of
    // different segments directly.
    if (s.frame == kNaifEclipJ2000) {
        ecliptic_to_equator(out);
        ecliptic_to_equator(out + 3);
    }
    return SpkStatus::Ok;
}

SpkStatus SpkKernel::evaluate_any(const SpkSegment& s, double seconds, double out[6]) const {
    return swap_ ? evaluate<true>(s, seconds, out) : evaluate<false>(s, seconds, out);
}

namespace {

// A walk from a body down its chain of centres: the bodies passed and the
// segments between them, and why the walk stopped.
struct Walk {
    int bodies[kMaxChain + 1];
    const SpkSegment* links[kMaxChain];
    // Only the first n links and n + 1 bodies are set; the rest of both arrays is uninitialised.
    int n = 0;               // links; bodies holds n + 1
    bool uncovered = false;  // stopped at a body whose segments miss the time
    bool looped = false;
};

}  // namespace

// Geometric state of target relative to center, as the target's links down to a common body minus
// the centre's links to it. For 399 from 10, with segments 399 from 3, 3 from 0 and 10 from 0, the
// common body is 0 and the result is (399 from 3) + (3 from 0) - (10 from 0).
SpkStatus SpkKernel::state(double out[6], int target, int center, double seconds) const {
    if (target == center) {
        for (int k = 0; k < 6; ++k) out[k] = 0.0;
        return SpkStatus::Ok;
    }
    auto walk = [&](int from, int stop_at, Walk& w) {
        w.bodies[0] = from;
        int body = from;
        while (body != stop_at) {
            // Bounds the walk so that centres that lead back to an earlier body cannot run past
            // the arrays.
            if (w.n == kMaxChain) {
                w.looped = true;
                return;
            }
            bool any = false;
            const SpkSegment* s = segment_at(body, seconds, any);
            if (s == nullptr) {
                w.uncovered = any;
                return;
            }
            w.links[w.n++] = s;
            body = s->center;
            w.bodies[w.n] = body;
        }
    };
    Walk a, b;
    walk(target, center, a);
    // The centre's own chain is needed only when the target's missed it.
    int ia = -1, ib = -1;
    // The target's chain led straight to the centre, so there is nothing to subtract.
    if (a.bodies[a.n] == center) {
        ia = a.n;
        ib = 0;
    } else {
        walk(center, target, b);
        // Takes the common body nearest the target, so links that both chains share further down
        // are left out of the sum.
        for (int i = 0; i <= a.n && ia < 0; ++i)
            for (int j = 0; j <= b.n; ++j)
                if (a.bodies[i] == b.bodies[j]) {
                    ia = i;
                    ib = j;
                    break;
                }
    }
    // With no common body, a walk that stopped at a body known to the file but not at this time
    // makes it a matter of coverage; otherwise the bodies are not connected.
    if (ia < 0) return a.uncovered || b.uncovered ? SpkStatus::NotCovered : SpkStatus::NoBody;

    // The sum is kept apart until every link has succeeded, so out is untouched on any failure.
    double sum[6] = {0, 0, 0, 0, 0, 0}, s[6];
    for (int i = 0; i < ia; ++i) {
        const SpkStatus st = evaluate_any(*a.links[i], seconds, s);
        if (st != SpkStatus::Ok) return st;
        for (int k = 0; k < 6; ++k) sum[k] += s[k];
    }
    for (int j = 0; j < ib; ++j) {
        const SpkStatus st = evaluate_any(*b.links[j], seconds, s);
        if (st != SpkStatus::Ok) return st;
        for (int k = 0; k < 6; ++k) sum[k] -= s[k];
    }
    for (int k = 0; k < 6; ++k) out[k] = sum[k];
    return SpkStatus::Ok;
}

// Gives the span in seconds over which target can be had from center, without evaluating anything.
// The span may contain gaps between segments, and state() chooses segments by time, so its answer
// decides for a given date. The outputs are meaningful only when the result is true.
bool SpkKernel::coverage(int target, int center, double& first, double& last) const {
    if (target == center) {
        first = -HUGE_VAL;
        last = HUGE_VAL;
        return true;
    }
    // Chains as the first segment of each body gives them; each link
    // covers from the earliest start to the latest end of its body.
    auto chain = [&](int from, std::vector<int>& bodies, std::vector<std::pair<double, double>>& spans) {
        bodies.push_back(from);
        int body = from;
        // The fixed depth ends the chain even when its centres form a loop.
        for (int depth = 0; depth < kMaxChain; ++depth) {
            auto it = std::lower_bound(targets_.begin(), targets_.end(), body,
                                       [](const TargetIndex& t, int b) { return t.target < b; });
            if (it == targets_.end() || it->target != body) return;
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            // The first segment in the file settles the centre for the body, and segments about
            // another centre are skipped. That first segment always matches, so lo and hi are
            // always set.
            const int next = segments_[order_[it->first]].center;
            for (std::int32_t k = 0; k < it->count; ++k) {
                const SpkSegment& s = segments_[order_[it->first + k]];
                if (s.center != next) continue;
                lo = std::min(lo, s.first);
                hi = std::max(hi, s.last);
            }
            spans.emplace_back(lo, hi);
            body = next;
            bodies.push_back(body);
        }
    };
    std::vector<int> ba, bb;
    std::vector<std::pair<double, double>> sa, sb;
    chain(target, ba, sa);
    chain(center, bb, sb);
    for (std::size_t i = 0; i < ba.size(); ++i)
        for (std::size_t j = 0; j < bb.size(); ++j)
            if (ba[i] == bb[j]) {
                first = -HUGE_VAL;
                last = HUGE_VAL;
                // Narrows the span to what every link up to the common body covers. Links of 0 to
                // 100 and 10 to 90 on the target's side and 20 to 120 on the centre's leave 20 to
                // 90.
                for (std::size_t k = 0; k < i; ++k) {
                    first = std::max(first, sa[k].first);
                    last = std::min(last, sa[k].second);
                }
                for (std::size_t k = 0; k < j; ++k) {
                    first = std::max(first, sb[k].first);
                    last = std::min(last, sb[k].second);
                }
                // Links that never overlap leave first after last, which is reported as no
                // coverage.
                return first <= last;
            }
    return false;
}

}  // namespace zelk
