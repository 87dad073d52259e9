// The SPK kernel reader on kernels made by the test writer: the Chebyshev
// series of type 2 and 3 segments against their closed form, both byte
// orders, chains of centres as a DE kernel has them, the reading of
// jplephem on the same files, and every refusal of a bad file.
#include "bodies/spk.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "diag/errout.hpp"
#include "support/python.hpp"
#include "support/run.hpp"
#include "support/spk_writer.hpp"

using zelk::SpkKernel;
using zelk::SpkStatus;
using zelk::test::ChebSegment;
using zelk::test::ScratchDir;
using zelk::test::SpkLayout;

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DAY = 86400.0;
// 2020-01-01T00:00 TDB, seconds from J2000.
const double T0 = (2458849.5 - 2451545.0) * DAY;

// A segment with random coefficients of planet-like size: a constant term
// of about 1e8 km and terms falling off as 1/k^2.
ChebSegment random_segment(std::mt19937_64& rng, int target, int center, int type, int records, double interval, int n,
                           int frame = zelk::kNaifJ2000) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    ChebSegment g;
    g.target = target;
    g.center = center;
    g.type = type;
    g.frame = frame;
    g.init = T0;
    g.interval = interval;
    g.coefficients = n;
    g.name = "SEGMENT " + std::to_string(target);
    for (int r = 0; r < records; ++r) {
        g.words.push_back(T0 + (r + 0.5) * interval);
        g.words.push_back(interval / 2);
        for (int c = 0; c < g.components(); ++c) {
            const double scale = c < 3 ? 1e8 : 30.0;
            for (int k = 0; k < n; ++k) g.words.push_back(scale * u(rng) / ((k + 1.0) * (k + 1.0)));
        }
    }
    return g;
}

// The segment's state at t in closed form: T_k(cos th) = cos(k th) and
// T_k'(cos th) = k sin(k th) / sin th; ecliptic segments turned into the
// J2000 equator by the J2000 obliquity.
void closed_form(const ChebSegment& g, double t, double out[6]) {
    int r = static_cast<int>(std::floor((t - g.init) / g.interval));
    r = std::clamp(r, 0, g.records() - 1);
    const double* w = g.words.data() + static_cast<std::size_t>(r) * g.record_size();
    const double x = (t - w[0]) / w[1], th = std::acos(x);
    // At the ends of the interval the derivative takes its limit,
    // T_k'(1) = k^2 and T_k'(-1) = (-1)^(k+1) k^2.
    auto slope = [&](int k) {
        if (std::fabs(x) == 1.0) return (x < 0 && k % 2 == 0 ? -1.0 : 1.0) * k * k;
        return k * std::sin(k * th) / std::sin(th);
    };
    auto series = [&](const double* c, bool derivative) {
        double s = 0.0;
        for (int k = 0; k < g.coefficients; ++k) s += c[k] * (derivative ? slope(k) : std::cos(k * th));
        return s;
    };
    for (int i = 0; i < 3; ++i) {
        const double* c = w + 2 + i * g.coefficients;
        out[i] = series(c, false);
        out[i + 3] = g.type == 2 ? series(c, true) / w[1] : series(w + 2 + (i + 3) * g.coefficients, false);
    }
    if (g.frame == zelk::kNaifEclipJ2000) {
        const double e = 84381.448 / 3600.0 * PI / 180.0;
        for (double* v : {out, out + 3}) {
            const double y = v[1], z = v[2];
            v[1] = std::cos(e) * y - std::sin(e) * z;
            v[2] = std::sin(e) * y + std::cos(e) * z;
        }
    }
}

// A kernel laid out like a DE kernel: the Sun, the Earth-Moon and Mars
// barycentres relative to the solar-system barycentre, the Earth and the
// Moon relative to theirs (the Moon's in the ecliptic frame), 128 days.
SpkLayout de_like(bool big) {
    std::mt19937_64 rng(23);
    SpkLayout layout;
    layout.big_endian = big;
    layout.segments = {
        random_segment(rng, 10, 0, 3, 2, 64 * DAY, 5),
        random_segment(rng, 3, 0, 2, 8, 16 * DAY, 13),
        random_segment(rng, 399, 3, 2, 16, 8 * DAY, 11),
        random_segment(rng, 301, 3, 3, 16, 8 * DAY, 9, zelk::kNaifEclipJ2000),
        random_segment(rng, 4, 0, 2, 4, 32 * DAY, 11),
    };
    // Summary records of two segments each: a chain of three.
    layout.per_summary_record = 2;
    return layout;
}

std::shared_ptr<const SpkKernel> parsed(const std::string& bytes, const std::string& label = "test.bsp") {
    return SpkKernel::parse(
        std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), label);
}

std::vector<double> times() {
    std::vector<double> t;
    for (double d : {0.0, 0.37, 8.0, 15.999, 31.5, 64.0, 77.25, 100.0, 127.9, 128.0}) t.push_back(T0 + d * DAY);
    return t;
}

// The state of body b of the de_like kernel from the closed forms of its
// chain down to the barycentre.
void chain_sum(const SpkLayout& layout, int body, double t, double out[6]) {
    for (int k = 0; k < 6; ++k) out[k] = 0.0;
    while (body != 0) {
        const ChebSegment* g = nullptr;
        for (const ChebSegment& s : layout.segments)
            if (s.target == body) g = &s;
        ASSERT_NE(g, nullptr);
        double s[6];
        closed_form(*g, t, s);
        for (int k = 0; k < 6; ++k) out[k] += s[k];
        body = g->center;
    }
}

void expect_state_near(const double* got, const double* want, double km, double kms, const std::string& what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], km) << what << " position " << k;
    for (int k = 3; k < 6; ++k) EXPECT_NEAR(got[k], want[k], kms) << what << " velocity " << k - 3;
}

}  // namespace

TEST(SpkKernel, SegmentsGiveTheirChebyshevSeriesInEitherByteOrder) {
    for (bool big : {false, true}) {
        const SpkLayout layout = de_like(big);
        const auto k = parsed(zelk::test::spk_bytes(layout));
        EXPECT_EQ(k->big_endian(), big);
        EXPECT_EQ(k->internal_name(), "ZELK TEST KERNEL");
        ASSERT_EQ(k->segments().size(), layout.segments.size());
        EXPECT_EQ(k->segments()[3].name, "SEGMENT 301");
        for (const ChebSegment& g : layout.segments)
            for (double t : times()) {
                double got[6], want[6];
                ASSERT_EQ(k->state(got, g.target, g.center, t), SpkStatus::Ok);
                closed_form(g, t, want);
                expect_state_near(got, want, 1e-6, 1e-12,
                                  (big ? "big " : "little ") + std::to_string(g.target) + " at " + std::to_string(t));
            }
    }
}

TEST(SpkKernel, ChainsMeetAtTheNearestCommonCentre) {
    const SpkLayout layout = de_like(false);
    const auto little = parsed(zelk::test::spk_bytes(layout));
    const auto big = parsed(zelk::test::spk_bytes(de_like(true)));
    struct Pair {
        int target, center;
    } pairs[] = {{399, 10}, {4, 10}, {10, 399}, {301, 399}, {301, 0}, {4, 301}, {399, 399}};
    for (const Pair& p : pairs)
        for (double t : times()) {
            double a[6], b[6], want[6];
            ASSERT_EQ(little->state(a, p.target, p.center, t), SpkStatus::Ok);
            ASSERT_EQ(big->state(b, p.target, p.center, t), SpkStatus::Ok);
            double tt[6], cc[6];
            chain_sum(layout, p.target, t, tt);
            chain_sum(layout, p.center, t, cc);
            for (int k = 0; k < 6; ++k) {
                want[k] = tt[k] - cc[k];
                EXPECT_EQ(a[k], b[k]) << "byte orders differ";
            }
            expect_state_near(a, want, 1e-6, 1e-12, std::to_string(p.target) + " from " + std::to_string(p.center));
        }
    double s[6];
    EXPECT_EQ(little->state(s, 599, 10, T0), SpkStatus::NoBody);
    EXPECT_EQ(little->state(s, 399, 10, T0 - 1.0), SpkStatus::NotCovered);
    EXPECT_EQ(little->state(s, 399, 10, T0 + 128 * DAY + 1.0), SpkStatus::NotCovered);
    double first, last;
    ASSERT_TRUE(little->coverage(301, 10, first, last));
    EXPECT_EQ(first, T0);
    EXPECT_EQ(last, T0 + 128 * DAY);
    EXPECT_FALSE(little->coverage(599, 10, first, last));
}

TEST(SpkKernel, LaterSegmentsTakePrecedenceWhereTheyCover) {
    std::mt19937_64 rng(5);
    SpkLayout layout;
    ChebSegment early = random_segment(rng, 4, 0, 2, 4, 16 * DAY, 7);
    ChebSegment late = random_segment(rng, 4, 0, 3, 2, 16 * DAY, 7);
    late.init = T0 + 32 * DAY;  // covers days 32 to 64 only
    for (std::size_t r = 0; r < 2; ++r) late.words[r * late.record_size()] += 32 * DAY;
    layout.segments = {early, late};
    const auto k = parsed(zelk::test::spk_bytes(layout));
    for (double d : {1.0, 31.0, 33.0, 63.0}) {
        const double t = T0 + d * DAY;
        double got[6], want[6];
        ASSERT_EQ(k->state(got, 4, 0, t), SpkStatus::Ok);
        closed_form(d > 32 ? late : early, t, want);
        expect_state_near(got, want, 1e-6, 1e-12, "day " + std::to_string(d));
    }
}

// jplephem reads the same files: each body relative to the others, to 1 mm
// and 1e-9 km/s.
TEST(SpkKernel, AgreesWithJplephem) {
    ScratchDir dir;
    for (bool big : {false, true}) {
        const std::string path = dir.write(big ? "big.bsp" : "little.bsp", zelk::test::spk_bytes(de_like(big)));
        const auto k = SpkKernel::open(path);
        struct Ask {
            int target, center;
            double t;
        };
        std::vector<Ask> asks;
        for (int target : {10, 3, 399, 301, 4})
            for (int center : {0, 10, 399})
                if (target != center)
                    for (double t : times()) asks.push_back({target, center, t});
        std::string input;
        char line[96];
        for (const Ask& a : asks) {
            std::snprintf(line, sizeof line, "%d %d %.17g\n", a.target, a.center, zelk::spk_julian_date(a.t));
            input += line;
        }
        const auto rows = zelk::test::number_rows(
            zelk::test::run_python(zelk::test::reference_script("jplephem_states.py"), {path}, input));
        ASSERT_EQ(rows.size(), asks.size());
        for (std::size_t i = 0; i < asks.size(); ++i) {
            double got[6];
            // The time as jplephem takes it: from the Julian date.
            const double jd = zelk::spk_julian_date(asks[i].t);
            ASSERT_EQ(k->state(got, asks[i].target, asks[i].center, zelk::spk_seconds(jd)), SpkStatus::Ok);
            expect_state_near(got, rows[i].data(), 1e-6, 1e-9,
                              std::to_string(asks[i].target) + " from " + std::to_string(asks[i].center) + " at JD " +
                                  std::to_string(jd));
        }
    }
}

// Every bad file is refused with its own line, starting with the file's
// name; the parsed copies are exactly as long as the file, so a read past
// its end would show under AddressSanitizer.
TEST(SpkKernel, RefusesBadFiles) {
    const std::string good = zelk::test::spk_bytes(de_like(false));
    auto with = [&](std::size_t at, const std::string& bytes) {
        std::string f = good;
        f.replace(at, bytes.size(), bytes);
        return f;
    };
    auto int_le = [](std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto double_le = [](double v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
    // The first summary of the first summary record is at byte 1024 + 24.
    const std::size_t summary = 1024 + 24;
    struct Case {
        std::string what, bytes, message;
    } cases[] = {
        {"empty", "", "is 0 bytes long, too short for an SPK kernel"},
        {"cut in the file record", good.substr(0, 700), "is 700 bytes long, too short"},
        {"cut before the summaries", good.substr(0, 1024),
         "first summary record (2) is not within the file's 1 records"},
        {"cut in the data", good.substr(0, good.size() - 3000), "beyond the end of the file"},
        {"wrong magic", with(0, "NAIF/PCK"), "is not an SPK kernel (it starts with \"NAIF/PCK\""},
        {"binary garbage",
         with(0, std::string("\x7f"
                             "ELF\x02\x01\x01\x00",
                             8)),
         "it starts with \"\\x7fELF\\x02\\x01\\x01\\x00\""},
        {"another DAF", with(0, "DAF/CK  "), "is a DAF file of type 'CK', not an SPK kernel"},
        {"not IEEE", with(88, "VAX-GFLT"), "number format 'VAX-GFLT'"},
        {"summary sizes", with(8, int_le(3)), "summaries of 3 doubles and 6 integers"},
        {"unknown segment type", with(summary + 28, int_le(13)),
         "segment 1 (target 10, centre 0) is of type 13; only types 2 and 3"},
        {"other frame", with(summary + 24, int_le(2)), "is in frame 2; only frames 1 (J2000, ICRF) and 17"},
        {"data beyond the end", with(summary + 36, int_le(1 << 30)), "beyond the end of the file"},
        {"directory that does not fit", with(summary + 32, int_le(400)), "directory that does not fit its data"},
        {"reversed span", with(summary, double_le(1e12)), "has no valid time span"},
        {"summaries in a loop", with(1024, double_le(2.0)), "summary records form a loop at record 2"},
        {"too many summaries", with(1024 + 16, double_le(26.0)), "summary record 2 is damaged"},
        {"text-mode transfer", with(699 + 7, "\n:\n:"), "damaged by a text-mode transfer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> exact(c.bytes.begin(), c.bytes.end());
        try {
            SpkKernel::parse(std::span<const unsigned char>(exact.data(), exact.size()), "bad.bsp");
            ADD_FAILURE() << "accepted";
        } catch (const zelk::InputError& e) {
            const std::string m = e.what();
            EXPECT_EQ(m.rfind("bad.bsp: ", 0), 0u) << m;
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
            EXPECT_EQ(m.find('\n'), std::string::npos) << m;
        }
    }
}

TEST(SpkKernel, RefusesWhatIsNotARegularFile) {
    ScratchDir dir;
    const std::string fifo = (dir.path() / "pipe.bsp").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path, message;
    } cases[] = {
        {dir.path().string(), "is a directory, not an SPK kernel"},
        {fifo, "is not a regular file (a FIFO, socket or device)"},
        {(dir.path() / "missing.bsp").string(), "cannot open the ephemeris kernel: No such file or directory"},
        {dir.write("short.bsp", "DAF/SPK ").string(), "is 8 bytes long, too short"},
    };
    for (const Case& c : cases) {
        try {
            SpkKernel::open(c.path);
            ADD_FAILURE() << c.path << " accepted";
        } catch (const zelk::InputError& e) {
            const std::string m = e.what();
            EXPECT_EQ(m.rfind(c.path + ": ", 0), 0u) << m;
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
        }
    }
}

TEST(SpkKernel, ADamagedRecordIsToldWhenItIsRead) {
    SpkLayout layout = de_like(false);
    layout.segments[0].words[1] = 0.0;  // the radius of the Sun's first record
    const auto k = parsed(zelk::test::spk_bytes(layout));
    double s[6];
    EXPECT_EQ(k->state(s, 10, 0, T0 + DAY), SpkStatus::BadRecord);
    EXPECT_EQ(k->state(s, 10, 0, T0 + 100 * DAY), SpkStatus::Ok);
}

namespace {

// The peak resident memory of this process (VmHWM), in kB, since the last
// reset_peak().
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
long peak_kb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

// A kernel replaced in place (a download truncates the file first) must not
// take the states already loaded with it, nor end the process with SIGBUS.
TEST(SpkKernel, StatesSurviveTheFileBeingTruncatedAfterLoading) {
    ScratchDir dir;
    const SpkLayout layout = de_like(false);
    const auto path = dir.write("de.bsp", zelk::test::spk_bytes(layout));
    const auto k = SpkKernel::open(path.string());
    std::vector<double> before;
    for (double t : times())
        for (int body : {399, 301, 4}) {
            double s[6];
            ASSERT_EQ(k->state(s, body, 0, t), SpkStatus::Ok);
            before.insert(before.end(), s, s + 6);
        }
    for (off_t length : {off_t{1024}, off_t{0}}) {
        ASSERT_EQ(::truncate(path.c_str(), length), 0);
        std::vector<double> after;
        for (double t : times())
            for (int body : {399, 301, 4}) {
                double s[6];
                ASSERT_EQ(k->state(s, body, 0, t), SpkStatus::Ok);
                after.insert(after.end(), s, s + 6);
            }
        EXPECT_EQ(after, before) << "truncated to " << length;
    }
}

// A file of a great many tiny segments is refused by its count, before the
// summaries of all of them take memory.
TEST(SpkKernel, MoreSegmentsThanTheFileCanHoldAreRefusedWithLittleMemory) {
    ScratchDir dir;
    SpkLayout layout;
    ChebSegment tiny;
    tiny.target = 10;
    tiny.center = 0;
    tiny.type = 2;
    tiny.init = T0;
    tiny.interval = DAY;
    tiny.coefficients = 1;
    tiny.words = {T0 + DAY / 2, DAY / 2, 1e8, 1e8, 1e8};
    layout.segments.assign(300000, tiny);
    const auto path = dir.write("tiny.bsp", zelk::test::spk_bytes(layout));
    layout.segments.clear();
    layout.segments.shrink_to_fit();
    const auto size = std::filesystem::file_size(path);
    reset_peak();
    const long before = peak_kb();
    try {
        SpkKernel::open(path.string());
        ADD_FAILURE() << "accepted";
    } catch (const zelk::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("segments, more than a kernel of " + std::to_string(size) + " bytes"),
                  std::string::npos)
            << e.what();
    }
    // The file's copy and little else (a generous bound, for the sanitizers'
    // own memory too): far from the 290 bytes a segment took when every
    // summary was read first, twice the file's size here.
    const long grown = peak_kb() - before;
    EXPECT_LT(grown, static_cast<long>(size / 1024) * 3 / 2 + 24 * 1024) << "kB at the start: " << before;
    std::printf("peak memory to refuse a kernel of %ld kB: %ld kB more\n", static_cast<long>(size / 1024), grown);

    // A real kernel's few segments stay well inside the cap.
    layout.segments.assign(30, tiny);
    EXPECT_EQ(parsed(zelk::test::spk_bytes(layout))->segments().size(), 30u);
}
