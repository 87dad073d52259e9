// Small text helpers shared by every floor: blank trimming and the shortest
// decimal form of a double.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace zelk {

// The text without leading blanks, trailing blanks, or both (blanks are
// ' ' only: tabs and line ends are kept).
constexpr std::string_view trim_left(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    return b == std::string_view::npos ? std::string_view{} : s.substr(b);
}
constexpr std::string_view trim_right(std::string_view s) {
    const auto e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}
constexpr std::string_view trim(std::string_view s) { return trim_right(trim_left(s)); }

// True when the text is empty or blanks only.
constexpr bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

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

}  // namespace zelk
