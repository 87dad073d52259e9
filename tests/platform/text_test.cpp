// Text from outside made safe to show: which byte sequences are UTF-8 (the
// table of well-formed sequences of the Unicode standard, at its edges), and
// the escaped and replaced forms.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.hpp"

namespace zelk {
namespace {

TEST(Text, Utf8SequencesAtTheEdgesOfTheWellFormedTable) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"Caf\xc3\xa9", true},          // U+00E9
        {"\xdf\xbf", true},             // U+07FF
        {"\xe0\xa0\x80", true},         // U+0800, the first three-byte value
        {"\xed\x9f\xbf", true},         // U+D7FF, below the surrogates
        {"\xee\x80\x80", true},         // U+E000, above them
        {"\xef\xbf\xbd", true},         // U+FFFD
        {"\xf0\x90\x80\x80", true},     // U+10000
        {"\xf4\x8f\xbf\xbf", true},     // U+10FFFF, the last value
        {"\xff\xfe", false},            // bytes of no sequence
        {"\xc0\xaf", false},            // an overlong '/'
        {"\xc1\xbf", false},            // overlong
        {"\xe0\x9f\xbf", false},        // overlong three-byte form
        {"\xed\xa0\x80", false},        // a surrogate, U+D800
        {"\xf0\x8f\xbf\xbf", false},    // overlong four-byte form
        {"\xf4\x90\x80\x80", false},    // above U+10FFFF
        {"\xf5\x80\x80\x80", false},    // no such lead byte
        {"\x80", false},                // a stray continuation byte
        {"Caf\xc3", false},             // cut short at the end
        {"\xe2\x82x", false},           // cut short by an ASCII byte
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << escaped_text(text);
}

TEST(Text, EscapedAndReplacedForms) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> escaped[] = {
        {"2005-06-01", "2005-06-01"},
        {"%ff%fe", "%ff%fe"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"2005-06-01\0x"s, "2005-06-01\\x00x"},  // a NUL cuts nothing short
        {"a\nb\tc\x7f", "a\\x0ab\\x09c\\x7f"},
        {"Caf\xc3\xa9 \xe2\x82\xac", "Caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 stays as it is
        {"Caf\xe9", "Caf\\xe9"},                                   // Latin-1 does not
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
    };
    for (const auto& [text, want] : escaped) {
        EXPECT_EQ(escaped_text(text), want);
        EXPECT_TRUE(is_valid_utf8(escaped_text(text)));
    }
    EXPECT_EQ(valid_utf8("Caf\xe9 \xc3\xa9"), "Caf\xef\xbf\xbd \xc3\xa9");
    EXPECT_EQ(valid_utf8("{\"name\":\"\xff\xfe\"}"), "{\"name\":\"\xef\xbf\xbd\xef\xbf\xbd\"}");
    EXPECT_EQ(valid_utf8("Caf\xc3\xa9"), "Caf\xc3\xa9");
}

}  // namespace
}  // namespace zelk
