// A small writer of SPK kernels for the tests: segments of type 2 and 3
// from given Chebyshev coefficients, in either byte order, laid out as the
// DAF format describes (file record, summary and name records, data with
// the four-word directory at the end of each segment).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zelk::test {

struct ChebSegment {
    std::int32_t target = 0, center = 0, frame = 1, type = 2;
    double init = 0.0;      // start of the first interval, TDB s from J2000
    double interval = 0.0;  // s
    int coefficients = 0;   // per component
    // Per record: midpoint, radius, then 3 (type 2) or 6 (type 3)
    // components of `coefficients` each.
    std::vector<double> words;
    std::string name;
    // Coverage of the summary; NaN: init to the end of the last interval.
    double first = NAN, last = NAN;

    int components() const { return type == 2 ? 3 : 6; }
    int record_size() const { return 2 + components() * coefficients; }
    int records() const { return static_cast<int>(words.size()) / record_size(); }
};

struct SpkLayout {
    bool big_endian = false;
    std::string internal_name = "ZELK TEST KERNEL";
    std::vector<ChebSegment> segments;
    int per_summary_record = 25;  // fewer to make a chain of summary records
};

namespace spk_detail {

inline void put_bytes(std::string& f, std::size_t at, const void* p, std::size_t n) {
    if (f.size() < at + n) f.resize(at + n, '\0');
    std::memcpy(f.data() + at, p, n);
}
inline void put_double(std::string& f, std::size_t at, double v, bool big) {
    std::uint64_t u = std::bit_cast<std::uint64_t>(v);
    if (big != (std::endian::native == std::endian::big)) u = __builtin_bswap64(u);
    put_bytes(f, at, &u, 8);
}
inline void put_int(std::string& f, std::size_t at, std::int32_t v, bool big) {
    std::uint32_t u = static_cast<std::uint32_t>(v);
    if (big != (std::endian::native == std::endian::big)) u = __builtin_bswap32(u);
    put_bytes(f, at, &u, 4);
}
inline void put_text(std::string& f, std::size_t at, const std::string& s, std::size_t n) {
    std::string t = s.substr(0, n);
    t.resize(n, ' ');
    put_bytes(f, at, t.data(), n);
}

}  // namespace spk_detail

// The bytes of the kernel.
inline std::string spk_bytes(const SpkLayout& layout) {
    using namespace spk_detail;
    const bool big = layout.big_endian;
    const std::size_t nseg = layout.segments.size();
    const std::size_t per = static_cast<std::size_t>(layout.per_summary_record);
    const std::size_t nsum = nseg == 0 ? 1 : (nseg + per - 1) / per;
    std::string f(1024 * (1 + 2 * nsum), '\0');

    // File record.
    put_bytes(f, 0, "DAF/SPK ", 8);
    put_int(f, 8, 2, big);
    put_int(f, 12, 6, big);
    put_text(f, 16, layout.internal_name, 60);
    put_int(f, 76, 2, big);                                    // first summary record
    put_int(f, 80, static_cast<std::int32_t>(2 * nsum), big);  // last summary record
    put_bytes(f, 88, big ? "BIG-IEEE" : "LTL-IEEE", 8);
    static const char ftp[] = "FTPSTR:\r:\n:\r\n:\r\x00:\x81:\x10\xce:ENDFTP";
    put_bytes(f, 699, ftp, 28);

    // Data from the first word after the summary and name records.
    std::size_t word = f.size() / 8 + 1;  // 1-based address of the next free word
    for (std::size_t s = 0; s < nsum; ++s) {
        const std::size_t rec = 1024 * (1 + 2 * s);  // byte offset of summary record s
        const std::size_t first = s * per, last = std::min(nseg, first + per);
        put_double(f, rec, s + 1 < nsum ? static_cast<double>(2 + 2 * (s + 1)) : 0.0, big);
        put_double(f, rec + 8, s > 0 ? static_cast<double>(2 * s) : 0.0, big);
        put_double(f, rec + 16, static_cast<double>(last - first), big);
        put_text(f, rec + 1024, "", 1024);
        for (std::size_t k = first; k < last; ++k) {
            const ChebSegment& g = layout.segments[k];
            const std::size_t begin = word;
            const std::size_t at = (begin - 1) * 8;
            for (std::size_t w = 0; w < g.words.size(); ++w) put_double(f, at + 8 * w, g.words[w], big);
            const std::size_t dir = at + 8 * g.words.size();
            put_double(f, dir, g.init, big);
            put_double(f, dir + 8, g.interval, big);
            put_double(f, dir + 16, g.record_size(), big);
            put_double(f, dir + 24, g.records(), big);
            const std::size_t end = begin + g.words.size() + 4 - 1;
            word = end + 1;

            const std::size_t p = rec + 24 + (k - first) * 40;
            const double cover_first = std::isnan(g.first) ? g.init : g.first;
            const double cover_last = std::isnan(g.last) ? g.init + g.records() * g.interval : g.last;
            put_double(f, p, cover_first, big);
            put_double(f, p + 8, cover_last, big);
            put_int(f, p + 16, g.target, big);
            put_int(f, p + 20, g.center, big);
            put_int(f, p + 24, g.frame, big);
            put_int(f, p + 28, g.type, big);
            put_int(f, p + 32, static_cast<std::int32_t>(begin), big);
            put_int(f, p + 36, static_cast<std::int32_t>(end), big);
            put_text(f, rec + 1024 + (k - first) * 40, g.name, 40);
        }
    }
    put_int(f, 84, static_cast<std::int32_t>(word), big);  // first free address
    f.resize((f.size() + 1023) / 1024 * 1024, '\0');
    return f;
}

// Chebyshev coefficients of f on [-1, 1] from its values at the n
// Chebyshev nodes: the interpolating series of degree n - 1.
inline std::vector<double> chebyshev_fit(const std::function<double(double)>& f, int n) {
    std::vector<double> values(n), c(n);
    const double pi = 3.14159265358979323846;
    for (int j = 0; j < n; ++j) values[j] = f(std::cos(pi * (j + 0.5) / n));
    for (int k = 0; k < n; ++k) {
        double s = 0.0;
        for (int j = 0; j < n; ++j) s += values[j] * std::cos(pi * k * (j + 0.5) / n);
        c[k] = (k == 0 ? 1.0 : 2.0) * s / n;
    }
    return c;
}

// A segment fitted to a state function of time (TDB s from J2000; position
// km, velocity km/s) over `count` intervals from `init`: type 2 fits the
// position, type 3 the position and the velocity, each with n coefficients.
inline ChebSegment fitted_segment(std::int32_t target, std::int32_t center, int type, double init, double interval,
                                  int count, int n, const std::function<void(double, double*)>& state) {
    ChebSegment g;
    g.target = target;
    g.center = center;
    g.type = type;
    g.init = init;
    g.interval = interval;
    g.coefficients = n;
    g.name = "FIT " + std::to_string(target) + " FROM " + std::to_string(center);
    for (int r = 0; r < count; ++r) {
        const double mid = init + (r + 0.5) * interval, radius = interval / 2;
        g.words.push_back(mid);
        g.words.push_back(radius);
        for (int comp = 0; comp < g.components(); ++comp) {
            const auto c = chebyshev_fit(
                [&](double x) {
                    double s[6];
                    state(mid + x * radius, s);
                    return s[comp];
                },
                n);
            g.words.insert(g.words.end(), c.begin(), c.end());
        }
    }
    return g;
}

}  // namespace zelk::test
