// Small text helpers shared by every floor: blank trimming, keyword
// lowering, the shortest decimal forms of integers and doubles, and the
// escaping of bytes that a message or a JSON document cannot carry.
#pragma once

#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// The length of the well-formed UTF-8 sequence at the start of s (1 to 4),
// or 0 when its first byte starts none: a stray continuation byte, an
// overlong form, a surrogate, a code point above U+10FFFF or a sequence cut
// short.
constexpr std::size_t utf8_sequence_length(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else return 0;
    if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return n;
}

// True when the text is well-formed UTF-8 (ASCII is).
constexpr bool utf8_valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_sequence_length(s.substr(i));
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The text with every byte that starts no well-formed UTF-8 sequence
// replaced by U+FFFD, for documents that must be UTF-8 (JSON). Valid text
// comes back unchanged.
inline std::string to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_sequence_length(s.substr(i));
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// The text as a message may show it on one line of a terminal: NUL, the
// other control bytes (tab and line end included) and DEL written as
// "\x00" ... "\x1f", "\x7f", and every byte that starts no well-formed
// UTF-8 sequence as "\xNN" too; everything else, UTF-8 letters included,
// as it is. KEEP_LINE_ENDS keeps '\n' for the few messages of several lines
// (a usage text).
inline std::string printable(std::string_view s, bool keep_line_ends = false) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = utf8_sequence_length(s.substr(i));
        const bool control = c < 0x20 || c == 0x7f;
        if (n == 0 || (control && !(keep_line_ends && c == '\n'))) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// to_valid_utf8 for text that goes into a document (JSON, a page): when
// bytes had to be replaced, a one-line warning on standard error names the
// text, the first time in the process only.
// The flag of that first time: the process's, which a plugin holding its
// own copy of the library is handed when it is loaded (platform/plugin.hpp).
inline std::atomic<bool>*& document_warning_flag() {
    static std::atomic<bool> own{false};
    static std::atomic<bool>* flag = &own;
    return flag;
}

inline std::string document_utf8(std::string_view s) {
    if (utf8_valid(s)) return std::string(s);
    if (!document_warning_flag()->exchange(true)) {
        const std::string shown = printable(s);
        std::fprintf(stderr,
                     "zelk: warning: '%s' is not UTF-8 text; documents show it with U+FFFD in place of its bad "
                     "bytes\n",
                     shown.c_str());
    }
    return to_valid_utf8(s);
}

// The text of an input line as a listing shows it under a column marker:
// each NUL, control byte, DEL or byte that starts no well-formed UTF-8
// sequence as one '?', so that the columns stay where they were; the rest
// as it is.
inline std::string visible_columns(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = utf8_sequence_length(s.substr(i));
        if (n == 0 || c < 0x20 || c == 0x7f) {
            out.push_back('?');
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace zelk
