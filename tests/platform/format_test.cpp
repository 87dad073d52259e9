// Fortran editing of the record formatter, checked against the editing rules
// (G chooses its form after rounding to d significant digits; exponent form
// 0.ddd; optional leading zero dropped when the field is too narrow).
#include <gtest/gtest.h>

#include <cmath>

#include "platform/format.hpp"

using zelk::fmt::E;
using zelk::fmt::F;
using zelk::fmt::G;
using zelk::fmt::g25;

TEST(FreeFormatDouble, TrickyValues) {
    struct Case {
        double v;
        const char* field;
    };
    const Case cases[] = {
        {0.0, "    0.00000000000000     "},
        {0.1, "   0.100000000000000     "},
        {0.09999999999999999, "   0.100000000000000     "},  // rounds up to 0.1: fixed form
        {0.0999999999999, "   0.999999999999000D-001"},
        {0.05, "   0.500000000000000D-001"},
        {1e15, "   0.100000000000000D+016"},
        {999999999999999.4, "    999999999999999.     "},
        {999999999999999.6, "   0.100000000000000D+016"},  // rounds up to 10**15
        {1.5e8, "    150000000.000000     "},
        {1e-5, "   0.100000000000000D-004"},
        {2450394.5, "    2450394.50000000     "},
        {-2450394.5, "   -2450394.50000000     "},
        {-0.05, "  -0.500000000000000D-001"},
        {-1.0, "   -1.00000000000000     "},
        {1.0 / 3.0, "   0.333333333333333     "},
        {2.0 / 3.0, "   0.666666666666667     "},
        {1e300, "   0.100000000000000D+301"},
        {-1.25e-300, "  -0.125000000000000D-299"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g25(c.v), c.field) << c.v;
        EXPECT_EQ(g25(c.v).size(), 25u);
    }
}

TEST(GeneralEditing, NarrowFieldDropsLeadingZeroAndExponentLetter) {
    // G21.15, the orbit printout's field.
    EXPECT_EQ(G(-0.00151496061741129, 21, 15), "-.151496061741129E-02");
    EXPECT_EQ(G(0.00151496061741129, 21, 15), "0.151496061741129E-02");
    EXPECT_EQ(G(1.5e8, 21, 15), " 150000000.000000    ");
    EXPECT_EQ(G(1.5e8, 21, 15).size(), 21u);
    EXPECT_EQ(G(1.0e-5, 21, 15), "0.100000000000000E-04");
    EXPECT_EQ(G(1.0e100, 21, 15), "0.100000000000000+101");
    EXPECT_EQ(G(-1.0e100, 21, 15), "-.100000000000000+101");
    EXPECT_EQ(G(0.0, 21, 15), " 0.00000000000000    ");
    // G15.8 and G20.9
    EXPECT_EQ(G(28.3, 15, 8), "  28.300000    ");
    EXPECT_EQ(G(123456.789, 20, 9), "      123456.789    ");
}

TEST(ExponentEditing, ScaleFactors) {
    // 1PE21.13E3: one digit before the point, 13 after.
    EXPECT_EQ(E(12345.678, 21, 13, 3, 1), " 1.2345678000000E+004");
    EXPECT_EQ(E(0.0, 21, 13, 3, 1), " 0.0000000000000E+000");
    // Engineering forms 1PE20.12E2, 2PE20.11E2, 3PE20.10E2.
    EXPECT_EQ(E(1.5e11, 20, 10, 2, 3), "    150.00000000E+09");
    EXPECT_EQ(E(1.5e10, 20, 11, 2, 2), "   15.0000000000E+09");
    EXPECT_EQ(E(1.5e12, 20, 12, 2, 1), "  1.500000000000E+12");
    // 1PD20.11E3
    EXPECT_EQ(E(-2.5e-120, 20, 11, 3, 1, 'D'), " -2.50000000000D-120");
    // An exponent that does not fit its digits fills the field with asterisks.
    EXPECT_EQ(E(1e100, 12, 4, 2), "************");
}

TEST(FixedEditing, RoundingAndOverflow) {
    EXPECT_EQ(F(12345.678, 17, 9), "  12345.678000000");
    EXPECT_EQ(F(0.5, 5, 2), " 0.50");
    EXPECT_EQ(F(-0.5, 4, 2), "-.50");
    EXPECT_EQ(F(123456.0, 5, 1), "*****");
}

TEST(IntegerAndCharacterEditing, Fields) {
    EXPECT_EQ(zelk::fmt::I(5, 2), " 5");
    EXPECT_EQ(zelk::fmt::I(123, 2), "**");
    EXPECT_EQ(zelk::fmt::I(-5, 2), "-5");
    EXPECT_EQ(zelk::fmt::I(5, 2, 2), "05");
    EXPECT_EQ(zelk::fmt::A("Jan", 3), "Jan");
    EXPECT_EQ(zelk::fmt::A("ab", 4), "  ab");
    EXPECT_EQ(zelk::fmt::A("abcdef", 4), "abcd");
    EXPECT_EQ(zelk::fmt::pad("ok", 5), "ok   ");
}

TEST(FreeRecord, LeadingBlankThenItems) {
    EXPECT_EQ(zelk::fmt::free_record("Please input the name of the ZELK data file"),
              " Please input the name of the ZELK data file");
    EXPECT_EQ(zelk::fmt::free_record(" "), "  ");
    const std::string v = zelk::fmt::free_record(1.0, -2.0, 3.0);
    EXPECT_EQ(v.size(), 76u);
    EXPECT_EQ(zelk::fmt::free_record("Launch Julian Date    ", 2450394.5),
              " Launch Julian Date        2450394.50000000     ");
}
