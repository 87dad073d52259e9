// Small text helpers shared by every floor: blank trimming, keyword
// lowering, the shortest decimal forms of integers and doubles, and text
// from outside made safe to show (valid UTF-8, no control bytes).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelk {

// The text without leading blanks, trailing blanks, or both. Blanks are ' '
// only unless `blanks` names the characters that count (" \t": blanks and
// tabs); everything else is kept.
constexpr std::string_view trim_left(std::string_view s, std::string_view blanks = " ") {
    const auto b = s.find_first_not_of(blanks);
    return b == std::string_view::npos ? std::string_view{} : s.substr(b);
}
constexpr std::string_view trim_right(std::string_view s, std::string_view blanks = " ") {
    const auto e = s.find_last_not_of(blanks);
    return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}
constexpr std::string_view trim(std::string_view s, std::string_view blanks = " ") {
    return trim_right(trim_left(s, blanks), blanks);
}

// True when the text is empty or blanks only (blanks as for trim).
constexpr bool is_blank(std::string_view s, std::string_view blanks = " ") {
    return s.find_first_not_of(blanks) == std::string_view::npos;
}

// c with A-Z lowered; every other character as it is (no locale).
constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A keyword as the library compares it: the text cut or blank-padded to
// `length` characters, A-Z lowered, into out (no terminating NUL).
constexpr void lower_keyword(char* out, std::size_t length, std::string_view text) {
    for (std::size_t i = 0; i < length; ++i) out[i] = i < text.size() ? lower_ascii(text[i]) : ' ';
}

// Appends the decimal text of an integer ("12", "-3").
inline void append_integer(std::string& out, std::int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
inline std::string integer_text(std::int64_t v) {
    std::string s;
    append_integer(s, v);
    return s;
}

// Appends the shortest decimal form of v that reads back as the same double
// ("0.1", "2453490.5", "1e+300", "nan", "inf").
inline void append_shortest(std::string& out, double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
inline std::string shortest(double v) {
    std::string s;
    append_shortest(s, v);
    return s;
}

// The length of the valid UTF-8 sequence that starts at s[at] (1 to 4), or
// 0 for a byte that starts none: a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate or a value above U+10FFFF.
std::size_t utf8_sequence_length(std::string_view s, std::size_t at);

// True when every byte of s belongs to a valid UTF-8 sequence.
bool is_valid_utf8(std::string_view s);

// Text from outside (a request's value, a file's name or line) as a message
// may quote it: valid UTF-8 kept as it is, and every control byte (NUL to
// 0x1f, DEL) and every byte of no valid UTF-8 sequence written as \xHH, so
// the message is one line of valid UTF-8 that no NUL cuts short.
std::string escaped_text(std::string_view s);

// s with every byte of no valid UTF-8 sequence replaced by U+FFFD; for a
// whole document (JSON), whose structure the replacement keeps.
std::string valid_utf8(std::string_view s);

}  // namespace zelk
