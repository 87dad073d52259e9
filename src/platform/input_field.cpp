#include "platform/input_field.hpp"

#include <charconv>
#include <string>
#include <system_error>

namespace zelk::fmt {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The field without its blanks (BN editing).
std::string squeeze(std::string_view field) {
    std::string s;
    s.reserve(field.size());
    for (char c : field)
        if (c != ' ') s.push_back(c);
    return s;
}

}  // namespace

bool read_I(std::int32_t& value, std::string_view field) {
    const std::string s = squeeze(field);
    if (s.empty()) {
        value = 0;
        return true;
    }
    std::size_t i = 0;
    const bool negative = s[0] == '-';
    if (s[0] == '-' || s[0] == '+') ++i;
    if (i == s.size()) return false;
    // The magnitude may reach 2**31 for the most negative value.
    constexpr std::int64_t limit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        if (!is_digit(s[i])) return false;
        magnitude = magnitude * 10 + (s[i] - '0');
        if (magnitude > limit) return false;
    }
    if (!negative && magnitude == limit) return false;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

bool read_G(double& value, std::string_view field) {
    const std::string s = squeeze(field);
    if (s.empty()) {
        value = 0.0;
        return true;
    }
    std::size_t i = 0;
    const bool negative = s[0] == '-';
    if (s[0] == '-' || s[0] == '+') ++i;

    // Mantissa: digits with at most one decimal point, at least one digit.
    std::string mantissa;
    int digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (is_digit(c)) {
            mantissa.push_back(c);
            ++digits;
        } else if (c == '.' && !point) {
            mantissa.push_back(c);
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;

    // Exponent: a letter with an optional sign, or a sign alone, then digits.
    // Its magnitude is held below a bound far past any double's range.
    long exponent = 0;
    if (i < s.size()) {
        const char c = s[i];
        if (c == 'E' || c == 'e' || c == 'D' || c == 'd') ++i;
        else if (c != '+' && c != '-') return false;
        bool exp_negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            exp_negative = s[i] == '-';
            ++i;
        }
        if (i == s.size()) return false;
        for (; i < s.size(); ++i) {
            if (!is_digit(s[i])) return false;
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (exp_negative) exponent = -exponent;
    }

    if (mantissa.find_first_of("123456789") == std::string::npos) {
        value = negative ? -0.0 : 0.0;
        return true;
    }
    const std::string text = mantissa + "e" + std::to_string(exponent);
    double v = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // Decimal order of the leading significant digit: below zero the
        // value underflowed, otherwise it overflowed.
        long order = exponent;
        const std::size_t dot = mantissa.find('.');
        const std::string_view whole = std::string_view(mantissa).substr(0, dot);
        const std::size_t lead = whole.find_first_not_of('0');
        if (lead != std::string_view::npos) {
            order += static_cast<long>(whole.size() - lead) - 1;
        } else {
            // A nonzero digit exists, so it is in the fraction.
            const std::string_view frac = std::string_view(mantissa).substr(dot + 1);
            order -= static_cast<long>(frac.find_first_not_of('0')) + 1;
        }
        if (order >= 0) return false;
        v = 0.0;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

}  // namespace zelk::fmt
