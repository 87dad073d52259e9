// The escaping of bytes that a one-line message or a JSON document cannot
// carry: control bytes and bytes that are no UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.hpp"

using namespace std::string_literals;

TEST(Printable, ControlBytesAndBrokenUtf8AreEscapedAndLettersKept) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"value '3\0x'"s, "value '3\\x00x'"},
        {"a\tb\nc\rd\x7f", "a\\x09b\\x0ac\\x0dd\\x7f"},
        {"caf\xe9.dat", "caf\\xe9.dat"},          // Latin-1, not UTF-8
        {"caf\xc3\xa9.dat", "caf\xc3\xa9.dat"},   // the same name in UTF-8
        {"\xff\xfe", "\\xff\\xfe"},               // a byte-order mark of UTF-16
        {"\xc0\xaf", "\\xc0\\xaf"},               // an overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},      // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
        {"\xe2\x82", "\\xe2\\x82"},               // cut short
        {"\xf0\x9f\x9a\x80 ok", "\xf0\x9f\x9a\x80 ok"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zelk::printable(c.in), c.out) << c.out;
        EXPECT_TRUE(zelk::utf8_valid(zelk::printable(c.in)));
    }
    EXPECT_EQ(zelk::printable("usage:\n  zelk x\x01", true), "usage:\n  zelk x\\x01");
}

TEST(Utf8, ValidTextUnchangedAndEveryBadByteReplaced) {
    EXPECT_TRUE(zelk::utf8_valid("plain ASCII"));
    EXPECT_TRUE(zelk::utf8_valid("Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x9a\x80"));
    EXPECT_FALSE(zelk::utf8_valid(" Caf\xe9 rock"));
    EXPECT_FALSE(zelk::utf8_valid("\xc3"));
    EXPECT_EQ(zelk::to_valid_utf8("Caf\xc3\xa9"), "Caf\xc3\xa9");
    EXPECT_EQ(zelk::to_valid_utf8(" Caf\xe9 rock"), " Caf\xef\xbf\xbd rock");
    EXPECT_EQ(zelk::to_valid_utf8("\xff\xfe" "a"), "\xef\xbf\xbd\xef\xbf\xbd" "a");
    EXPECT_TRUE(zelk::utf8_valid(zelk::to_valid_utf8("\xe2\x82\xc3\xa9\x80")));
}

// The edges of the table of well-formed sequences in the Unicode standard.
TEST(Utf8, SequencesAtTheEdgesOfTheWellFormedTable) {
    const std::pair<std::string, bool> cases[] = {
        {"\xdf\xbf", true},              // U+07FF
        {"\xe0\xa0\x80", true},          // U+0800, the first three-byte value
        {"\xed\x9f\xbf", true},          // U+D7FF, below the surrogates
        {"\xee\x80\x80", true},          // U+E000, above them
        {"\xf0\x90\x80\x80", true},      // U+10000
        {"\xf4\x8f\xbf\xbf", true},      // U+10FFFF, the last value
        {"\xc1\xbf", false},             // overlong
        {"\xe0\x9f\xbf", false},         // overlong three-byte form
        {"\xf0\x8f\xbf\xbf", false},     // overlong four-byte form
        {"\xf5\x80\x80\x80", false},     // no such lead byte
        {"\x80", false},                 // a stray continuation byte
        {"\xe2\x82x", false},            // cut short by an ASCII byte
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(zelk::utf8_valid(text), valid) << zelk::printable(text);
}

TEST(VisibleColumns, OneQuestionMarkPerUnshownByte) {
    EXPECT_EQ(zelk::visible_columns("plgm(3) = 3\x01\xe9 ;"), "plgm(3) = 3?? ;");
    EXPECT_EQ(zelk::visible_columns(std::string("a\0b\tc\x7f", 6)), "a?b?c?");
    EXPECT_EQ(zelk::visible_columns("Caf\xc3\xa9"), "Caf\xc3\xa9");
}
