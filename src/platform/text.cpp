/*
 * Checks and repairs UTF-8 with one decoder: utf8_sequence_length judges the bytes at a position,
 * and the other functions walk the text by the length it returns. Where it returns 0, the check
 * stops, while the two rewriting functions replace that single byte and go on with the next.
 */
#include "platform/text.hpp"

namespace zelk {

// AT must be less than s.size(): the first byte is read without a check.
std::size_t utf8_sequence_length(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(at);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // the range of the second byte
    if (c >= 0xc2 && c <= 0xdf) n = 2;
    else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        if (c == 0xe0) lo = 0xa0;       // overlong
        else if (c == 0xed) hi = 0x9f;  // surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        if (c == 0xf0) lo = 0x90;       // overlong
        else if (c == 0xf4) hi = 0x8f;  // above U+10FFFF
    } else {
        // Continuation bytes, 0xc0 and 0xc1 (overlong only) and 0xf5 upwards start no sequence.
        return 0;
    }
    // Must precede the reads of the later bytes, which would otherwise run past the end.
    if (s.size() - at < n) return 0;
    if (byte(at + 1) < lo || byte(at + 1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (byte(at + k) < 0x80 || byte(at + k) > 0xbf) return 0;
    return n;
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = utf8_sequence_length(s, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

std::string escaped_text(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (std::size_t at = 0; at < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[at]);
        const std::size_t n = utf8_sequence_length(s, at);
        // An escape byte 0x1b becomes the four characters \x1b; a backslash in the text is kept as
        // it is.
        if (n == 0 || c < 0x20 || c == 0x7f) {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
            ++at;
        } else {
            out.append(s.substr(at, n));
            at += n;
        }
    }
    return out;
}

std::string valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t n = utf8_sequence_length(s, at);
        // The bytes e2 82, a sequence cut short, give two U+FFFD, one for each byte.
        if (n == 0) {
            out += "\xef\xbf\xbd";
            ++at;
        } else {
            out.append(s.substr(at, n));
            at += n;
        }
    }
    return out;
}

}  // namespace zelk
