#include "platform/format.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zelk::fmt {
namespace {

// |v| rounded to n significant decimal digits: the digits and the decimal
// exponent x such that |v| ~ d.ddd * 10**x. The C library's conversion is
// exact, so the rounding is that of the binary value itself.
struct Digits {
    std::string digits;
    int exponent = 0;
};

Digits significant(double v, int n) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, std::fabs(v));
    Digits out;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') out.digits.push_back(*p);
    if (*p == 'e') out.exponent = std::atoi(p + 1);
    return out;
}

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

// Right-justifies `body` in w characters; when it is one too long and starts
// with an optional leading zero ("0." or "-0."), that zero is dropped.
std::string fit(std::string body, int w) {
    auto len = static_cast<int>(body.size());
    if (len > w) {
        if (body.rfind("-0.", 0) == 0) body.erase(1, 1);
        else if (body.rfind("0.", 0) == 0) body.erase(0, 1);
        len = static_cast<int>(body.size());
        if (len > w) return stars(w);
    }
    return std::string(static_cast<std::size_t>(w - len), ' ') + body;
}

}  // namespace

std::string F(double v, int w, int d) {
    if (!std::isfinite(v)) return fit(std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity"), w);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%#.*f", d, std::fabs(v));  // "#": F20.0 keeps its point
    std::string body = buf;
    if (std::signbit(v)) body.insert(body.begin(), '-');
    return fit(body, w);
}

std::string E(double v, int w, int d, int e, int k, char letter) {
    if (!std::isfinite(v)) return fit(std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity"), w);
    // With scale factor k > 0 the significand holds k digits before the
    // point and d - k + 1 after it; with k <= 0 it is 0.ddd with -k zeros.
    const int sig = k > 0 ? d + 1 : d + k;
    if (sig <= 0) return stars(w);
    std::string digits(static_cast<std::size_t>(sig), '0');
    int expo = 0;
    if (v != 0.0) {
        Digits r = significant(v, sig);
        digits = r.digits;
        expo = r.exponent + 1 - k;  // value = 0.digits * 10**(x+1)
    }
    std::string body = std::signbit(v) ? "-" : "";
    if (k > 0) {
        body += digits.substr(0, static_cast<std::size_t>(k));
        body += '.';
        body += digits.substr(static_cast<std::size_t>(k));
    } else {
        body += "0.";
        body += std::string(static_cast<std::size_t>(-k), '0');
        body += digits;
    }
    const int mag = std::abs(expo);
    char ebuf[16];
    if (e > 0) {
        if (e > 9) return stars(w);
        int limit = 1;
        for (int i = 0; i < e; ++i) limit *= 10;
        if (mag >= limit) return stars(w);
        std::snprintf(ebuf, sizeof ebuf, "%c%c%0*d", letter, expo < 0 ? '-' : '+', e, mag % 1000000000);
    } else if (mag <= 99) {
        std::snprintf(ebuf, sizeof ebuf, "%c%c%02d", letter, expo < 0 ? '-' : '+', mag);
    } else if (mag <= 999) {
        std::snprintf(ebuf, sizeof ebuf, "%c%03d", expo < 0 ? '-' : '+', mag);
    } else {
        return stars(w);
    }
    body += ebuf;
    return fit(body, w);
}

std::string G(double v, int w, int d, int e, char letter) {
    if (!std::isfinite(v)) return fit(std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity"), w);
    const int n = e > 0 ? e + 2 : 4;
    if (v == 0.0) return F(v, w - n, d - 1) + X(n);
    // The form is chosen after rounding to d significant digits, so a value
    // that rounds up to 0.1 or to 10**d takes the form of its rounded value.
    const Digits r = significant(v, d);
    const int k = r.exponent + 1;  // digits before the point in fixed form
    if (k >= 0 && k <= d) return F(v, w - n, d - k) + X(n);
    return E(v, w, d, e, 0, letter);
}

std::string I(std::int64_t v, int w) {
    std::string body = std::to_string(v);
    if (static_cast<int>(body.size()) > w) return stars(w);
    return std::string(static_cast<std::size_t>(w - static_cast<int>(body.size())), ' ') + body;
}

std::string I(std::int64_t v, int w, int m) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (static_cast<int>(digits.size()) < m)
        digits.insert(0, static_cast<std::size_t>(m - static_cast<int>(digits.size())), '0');
    if (v < 0) digits.insert(digits.begin(), '-');
    if (static_cast<int>(digits.size()) > w) return stars(w);
    return std::string(static_cast<std::size_t>(w - static_cast<int>(digits.size())), ' ') + digits;
}

std::string A(std::string_view s, int w) {
    const auto width = static_cast<std::size_t>(w > 0 ? w : 0);
    if (s.size() >= width) return std::string(s.substr(0, width));
    return std::string(width - s.size(), ' ') + std::string(s);
}

std::string pad(std::string_view s, std::size_t n) {
    std::string out(s.substr(0, n));
    out.resize(n, ' ');
    return out;
}

std::string g25(double v) { return G(v, 25, 15, 3, 'D'); }

}  // namespace zelk::fmt
