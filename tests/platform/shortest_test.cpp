// write_shortest against std::to_chars, the form it must reproduce byte for
// byte: chosen values, then doubles drawn where the exact integer path works
// and where it hands over, short decimals and their neighbours (the
// halfway and tie cases), and the edges of binades and decades.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "platform/shortest.hpp"

namespace zelk {
namespace {

std::string ours(double v) {
    char buf[kShortestMaxChars];
    return std::string(buf, write_shortest(buf, v));
}
std::string standard(double v) {
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Counts the values that differ, reporting the first few.
class Compare {
public:
    void operator()(double v) {
        ++count;
        const std::string a = ours(v), b = standard(v);
        if (a != b && ++differ <= 10)
            ADD_FAILURE() << std::hexfloat << v << ": '" << a << "', std::to_chars '" << b << "'";
    }
    long count = 0, differ = 0;
};

TEST(WriteShortest, ChosenValues) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {2453490.5, "2453490.5"},
        {0.1, "0.1"},
        {0.001, "0.001"},
        {1e-4, "1e-04"},
        {1.5e-4, "0.00015"},
        {0.00012345, "0.00012345"},
        {1e-5, "1e-05"},
        {123456.0, "123456"},
        {100000.0, "1e+05"},
        {120000.0, "120000"},
        {1e15, "1e+15"},
        {9007199254740991.0, "9007199254740991"},
        {9007199254740992.0, "9007199254740992"},
        {1e16, "1e+16"},
        {184.0, "184"},
        {-3.25, "-3.25"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {NAN, "nan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ours(c.v), c.text) << c.text;
        EXPECT_EQ(ours(c.v), standard(c.v)) << c.text;
    }
}

TEST(WriteShortest, ByteForByteStdToChars) {
    std::mt19937_64 rng(0x5eed);
    Compare compare;
    // Uniform bit patterns over the range of the integer path and a little
    // beyond it on both sides, both signs.
    const std::uint64_t lo = std::bit_cast<std::uint64_t>(1e-4), hi = std::bit_cast<std::uint64_t>(4e16);
    for (int i = 0; i < 400000; ++i) {
        const double v = std::bit_cast<double>(lo + rng() % (hi - lo));
        compare(i % 2 ? -v : v);
    }
    // Any bit pattern at all (the hand-over to std::to_chars).
    for (int i = 0; i < 100000; ++i) compare(std::bit_cast<double>(rng()));
    // Short decimals, the numbers typed and stepped by people, and the
    // doubles either side of them: the rounding and tie cases.
    for (int i = 0; i < 150000; ++i) {
        const double v = static_cast<double>(rng() % 100000000000ull) / std::pow(10.0, static_cast<int>(rng() % 20));
        compare(v);
        compare(std::nextafter(v, 0.0));
        compare(std::nextafter(v, 1e300));
    }
    // Integers, halves and quarters of every size.
    for (int i = 0; i < 100000; ++i) {
        const double v = static_cast<double>(rng() >> (rng() % 64));
        compare(v);
        compare(v + 0.5);
        compare(v * 0.25);
    }
    // The doubles next to powers of two (where the gap below halves) and of
    // ten (where the exponent form starts to win).
    for (int e = -40; e < 60; ++e) {
        for (double base : {std::ldexp(1.0, e), e <= 22 && e >= -20 ? std::pow(10.0, e) : 1.0}) {
            double up = base, down = base;
            for (int k = 0; k < 4; ++k) {
                compare(up);
                compare(down);
                up = std::nextafter(up, INFINITY);
                down = std::nextafter(down, 0.0);
            }
        }
    }
    EXPECT_EQ(compare.differ, 0) << "of " << compare.count;
}

// Ten million random doubles: most where the integer path works (both
// signs), the rest any bit pattern at all; compared without allocation.
TEST(WriteShortest, TenMillionRandomDoubles) {
    std::mt19937_64 rng(0x30);
    const std::uint64_t lo = std::bit_cast<std::uint64_t>(1e-4), hi = std::bit_cast<std::uint64_t>(2e16);
    long differ = 0;
    for (long i = 0; i < 10'000'000; ++i) {
        const std::uint64_t r = rng();
        const double v = i % 4 == 3 ? std::bit_cast<double>(r) : std::bit_cast<double>((lo + (r >> 1) % (hi - lo)) | (r << 63));
        char a[kShortestMaxChars], b[64];
        const char* ea = write_shortest(a, v);
        const char* eb = std::to_chars(b, b + sizeof b, v).ptr;
        if ((ea - a != eb - b || std::memcmp(a, b, static_cast<std::size_t>(eb - b)) != 0) && ++differ <= 10)
            ADD_FAILURE() << std::hexfloat << v << ": '" << std::string(a, static_cast<std::size_t>(ea - a)) << "', std::to_chars '"
                          << std::string(b, static_cast<std::size_t>(eb - b)) << "'";
    }
    EXPECT_EQ(differ, 0);
}

// The edges: zeros, subnormals, the least and greatest normals, every power
// of two and of ten with their neighbours, integers about 2^53, and the
// numbers where the plain form gives way to the exponent form (1e-4 and
// 1e-5, and the decades of the integers), with every digit count there.
TEST(WriteShortest, EdgeValues) {
    Compare compare;
    auto around = [&](double v, int k) {
        double up = v, down = v;
        for (int i = 0; i <= k; ++i) {
            for (double x : {up, down}) {
                compare(x);
                compare(-x);
            }
            up = std::nextafter(up, INFINITY);
            down = std::nextafter(down, 0.0);
        }
    };
    for (double v : {0.0, 5e-324, 1e-323, 2.2250738585072009e-308, 2.2250738585072014e-308, 1.7976931348623157e308,
                     9007199254740992.0, 18014398509481984.0, 1e-4, 1e-5, 1e15, 1e16, 1e17})
        around(v, 8);
    for (int e = -1074; e <= 1023; ++e) around(std::ldexp(1.0, e), 2);
    for (int e = -323; e <= 308; ++e) around(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr), 2);
    // d.ddd...e-5 to d.ddd...e+17 with 1 to 17 digits: every length of the
    // plain form against the exponent form.
    std::mt19937_64 rng(0x31);
    for (int e = -6; e <= 18; ++e)
        for (int digits = 1; digits <= 17; ++digits)
            for (int k = 0; k < 20; ++k) {
                std::string text = std::to_string(1 + rng() % 9);
                for (int d = 1; d < digits; ++d) text.push_back(static_cast<char>('0' + rng() % 10));
                text += "e" + std::to_string(e - digits + 1);
                around(std::strtod(text.c_str(), nullptr), 1);
            }
    // Integers up to 2^53 and past it, halves and quarters of them.
    for (int bit = 0; bit <= 60; ++bit)
        for (std::uint64_t v : {std::uint64_t{1} << bit, (std::uint64_t{1} << bit) - 1, (std::uint64_t{1} << bit) + 1}) {
            compare(static_cast<double>(v));
            compare(static_cast<double>(v) + 0.5);
            compare(static_cast<double>(v) * 0.25);
        }
    EXPECT_EQ(compare.differ, 0) << "of " << compare.count;
    EXPECT_GT(compare.count, 20000);
}

}  // namespace
}  // namespace zelk
