// A scan's refusals quote the values they were given; a NUL or a byte that
// is no UTF-8 in one is shown, in every front's words, not cut at or passed
// on raw (the explorer's answers must be UTF-8).
#include <gtest/gtest.h>

#include <string>

#include "platform/text.hpp"
#include "porkchop/scan_spec.hpp"

using namespace std::string_literals;

TEST(ScanSpecMessages, QuotedValuesStayPrintableInEveryFrontsWords) {
    const zelk::ScanSpecError e(zelk::ScanField::Launch, "{}: bad range '2005-06-01\0:x\xff\xfe'"s);
    const std::string want = "launch: bad range '2005-06-01\\x00:x\\xff\\xfe'";
    EXPECT_EQ(std::string(e.what()), want);
    EXPECT_EQ(e.message([](zelk::ScanField) { return std::string("launch"); }), want);
    EXPECT_TRUE(zelk::utf8_valid(e.message([](zelk::ScanField) { return std::string("--launch"); })));
}
