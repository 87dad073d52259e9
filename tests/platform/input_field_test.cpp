// Fortran Iw and Gw.0 input editing with blanks ignored, checked against the
// editing rules: blanks dropped, all-blank is zero, optional exponent letter,
// 32-bit range for integers, correctly rounded reals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/input_field.hpp"

using zelk::fmt::read_G;
using zelk::fmt::read_I;

// The sentinel -99 is the value of no row, so a read that returns true without storing a result
// still fails the second check.
TEST(ReadIntegerField, Accepted) {
    struct Case {
        const char* field;
        std::int32_t value;
    };
    // Blanks may fall between a sign and its digits, so "- 3" is -3. The row of leading zeros
    // shows that the range applies to the value, not to the number of digits.
    const Case cases[] = {
        {"5", 5},
        {"  42", 42},
        {"42  ", 42},
        {"1 2", 12},
        {"-3", -3},
        {"+7", 7},
        {"- 3", -3},
        {"", 0},
        {"   ", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"000000000000000000002147483647", 2147483647},
    };
    for (const Case& c : cases) {
        std::int32_t v = -99;
        EXPECT_TRUE(read_I(v, c.field)) << '"' << c.field << '"';
        EXPECT_EQ(v, c.value) << '"' << c.field << '"';
    }
}

// 2147483648 and -2147483649 lie one step outside the 32-bit range. A lone sign is refused
// although an empty field reads as zero, and a tab does not count as a blank.
TEST(ReadIntegerField, RejectedLeavesValue) {
    const char* fields[] = {
        "2147483648", "-2147483649", "99999999999999999999999", "1.5", "1e3", "x", "-", "+", "--1", "1-", "12a",
        "1,2",        "\t1"};
    for (const char* f : fields) {
        std::int32_t v = -99;
        EXPECT_FALSE(read_I(v, f)) << '"' << f << '"';
        EXPECT_EQ(v, -99) << '"' << f << '"';
    }
}

TEST(ReadRealField, Accepted) {
    struct Case {
        const char* field;
        double value;
    };
    // A sign after the digits starts an exponent without a letter, so "1.5-3" is 0.0015. Underflow
    // is accepted as zero, and "0e99999" stays zero however large its exponent. The comparison is
    // exact, so a result one unit off in the last place fails.
    const Case cases[] = {
        {"1.5", 1.5},
        {"1.5e3", 1500.0},
        {"1.5E3", 1500.0},
        {"1.5d3", 1500.0},
        {"1.5D+3", 1500.0},
        {"1.5+3", 1500.0},
        {"1.5-3", 0.0015},
        {"1.5e-3", 0.0015},
        {".5", 0.5},
        {"5.", 5.0},
        {"15", 15.0},
        {"-2.5", -2.5},
        {"+2.5", 2.5},
        {" 1 . 5 e 3 ", 1500.0},
        {"", 0.0},
        {"    ", 0.0},
        {"0.1", 0.1},
        {"1e308", 1e308},
        {"1e-400", 0.0},
        {"0e99999", 0.0},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
        {"4.9e-324", 4.9e-324},
    };
    for (const Case& c : cases) {
        double v = -99.0;
        EXPECT_TRUE(read_G(v, c.field)) << '"' << c.field << '"';
        EXPECT_EQ(v, c.value) << '"' << c.field << '"';
    }
    // Negative zero equals 0.0, so only the sign bit can show that the minus survived the
    // underflow.
    double v = 1.0;
    ASSERT_TRUE(read_G(v, "-1e-400"));
    EXPECT_TRUE(v == 0.0 && std::signbit(v));
}

TEST(ReadRealField, RejectedLeavesValue) {
    // "inf", "nan" and "0x10" are forms that strtod takes but this reader must refuse. "1e400"
    // overflows and is an error, unlike "1e-400" above.
    const char* fields[] = {"1e",  "1e+", "e5",    ".",      "-",   "+",   "1.5.2", "abc",   "1.5x",
                            "inf", "nan", "1e400", "1.5e3.", "1q3", "1,5", "--1",   "1e3e3", "0x10"};
    for (const char* f : fields) {
        double v = -99.0;
        EXPECT_FALSE(read_G(v, f)) << '"' << f << '"';
        EXPECT_EQ(v, -99.0) << '"' << f << '"';
    }
}
