// A reader of JPL SPK kernels (.bsp), the files of the DE ephemerides.
//
// An SPK kernel is a DAF file: 1024-byte records of IEEE doubles in one byte
// order (either is read). Record 1, the file record, names the format and
// the first of a chain of summary records; each summary record lists up to
// 25 segments (coverage in TDB seconds from J2000, target, centre, frame,
// type, first and last word of the data) and is followed by a record of
// their names. This reader takes segments of type 2 (Chebyshev coefficients
// of the position; the velocity is their derivative) and type 3 (Chebyshev
// coefficients of position and velocity): every record of such a segment
// holds the midpoint and half-length of its interval and the coefficients,
// and the last four words are the directory (start of the first interval,
// interval length, record size, record count).
//
// Bodies are NAIF numbers: 0 the solar-system barycentre, 1 to 9 the
// planetary-system barycentres, 10 the Sun, 199 ... 999 the planets, 301
// the Moon. The state of a body relative to another is the sum of segment
// states along their chains of centres down to the nearest common centre.
//
// The file is read into memory whole when it is opened (a copy, not a
// mapping, so that a file changed or truncated afterwards cannot fault a
// later read); every address of the summaries and directories is checked
// against the file's length then, so no state reads beyond it, and the
// number of segments is capped by the file's size. A state allocates nothing and takes no lock:
// one kernel may be read by any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelk {

// NAIF numbers of the bodies the program names.
inline constexpr int kNaifSsb = 0;
inline constexpr int kNaifSun = 10;
inline constexpr int kNaifMoon = 301;

// NAIF inertial frames a segment may be given in.
inline constexpr int kNaifJ2000 = 1;        // Earth mean equator and equinox of J2000 (ICRF)
inline constexpr int kNaifEclipJ2000 = 17;  // ecliptic and equinox of J2000

// TDB seconds from J2000 of a Julian date (TDB).
inline double spk_seconds(double jd) { return (jd - 2451545.0) * 86400.0; }
inline double spk_julian_date(double seconds) { return 2451545.0 + seconds / 86400.0; }

struct SpkSegment {
    std::string name;    // as the name record gives it, trailing blanks removed
    double first = 0.0;  // coverage, TDB seconds from J2000
    double last = 0.0;
    std::int32_t target = 0;
    std::int32_t center = 0;
    std::int32_t frame = 0;
    std::int32_t type = 0;  // 2 or 3
    // Directory: records of `record_size` words from word `data` (0-based
    // word index into the file), interval k starting at init + k * interval.
    std::size_t data = 0;
    std::int32_t records = 0;
    std::int32_t record_size = 0;
    std::int32_t coefficients = 0;  // per component
    double init = 0.0;
    double interval = 0.0;
};

enum class SpkStatus {
    Ok,
    NoBody,      // no chain of segments joins the target to the centre
    NotCovered,  // a segment of the chain does not cover the time
    BadRecord,   // the record of the time has a midpoint or radius that is not usable
};

class SpkKernel {
public:
    // Opens and checks a kernel. Throws zelk::InputError naming the file and
    // what is wrong with it: not readable, not a regular file, too short,
    // not a DAF/SPK file, a byte order or layout it cannot be, a segment of
    // another type or frame, an address beyond the end of the file.
    static std::shared_ptr<const SpkKernel> open(const std::string& path);

    // The same checks over a copy of bytes in memory (exactly as long as
    // them, so a read past their end shows under AddressSanitizer); `label`
    // names them in messages.
    static std::shared_ptr<const SpkKernel> parse(std::span<const unsigned char> bytes, const std::string& label);

    ~SpkKernel();
    SpkKernel(const SpkKernel&) = delete;
    SpkKernel& operator=(const SpkKernel&) = delete;

    const std::string& label() const { return label_; }
    const std::string& internal_name() const { return internal_name_; }  // of the file record, trimmed
    bool big_endian() const { return swap_ != host_big_endian(); }
    const std::vector<SpkSegment>& segments() const { return segments_; }

    // State of `target` relative to `center` at TDB seconds from J2000:
    // position (km) and velocity (km/s) in the J2000 equator frame (segments
    // in the ecliptic frame are rotated with the IAU 1976 obliquity, which the
    // program's ecliptic also uses). On a status other than Ok the state is
    // left unset.
    SpkStatus state(double out[6], int target, int center, double seconds) const;

    // The span of time over which the chain from target to center is
    // covered at both ends (from the segments' summaries; a gap between two
    // segments of one body is found only when a state is asked in it).
    // False when no chain joins them.
    bool coverage(int target, int center, double& first, double& last) const;

    // True when `body` is the target of a segment.
    bool has_target(int body) const;

private:
    SpkKernel() = default;
    static bool host_big_endian();
    void read(std::span<const unsigned char> bytes);
    // The file record's checks and byte order; returns the first summary record.
    std::int32_t read_file_record(std::span<const unsigned char> file);
    void read_summaries(std::int32_t fward);
    SpkSegment read_segment(const unsigned char* summary, const unsigned char* name) const;
    void index_targets();
    // The segment of `body` covering the time (the last such in the file,
    // as the toolkit chooses), or null; `any` tells whether body has segments.
    const SpkSegment* segment_at(int body, double seconds, bool& any) const;
    template <bool Swap>
    SpkStatus evaluate(const SpkSegment& s, double seconds, double out[6]) const;
    SpkStatus evaluate_any(const SpkSegment& s, double seconds, double out[6]) const;

    std::string label_;
    std::string internal_name_;
    const unsigned char* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::unique_ptr<unsigned char[]> copy_;  // the file's bytes
    bool swap_ = false;
    std::vector<SpkSegment> segments_;
    // For each target, in ascending order: its segments' indexes (file order).
    struct TargetIndex {
        std::int32_t target;
        std::int32_t first;  // into order_
        std::int32_t count;
    };
    std::vector<TargetIndex> targets_;
    std::vector<std::int32_t> order_;
};

}  // namespace zelk
