// Fortran-style record formatting: the one place where console and trace
// records are built.
//
// Edit descriptors follow Fortran editing as compilers write it:
//   Gw.d[Ee]  general editing (fixed form inside 0.1 <= |x| < 10**d after
//             rounding to d significant digits, else exponent form)
//   [k]PEw.d[Ee], Dw.dEe  exponent editing with an optional scale factor
//   Fw.d      fixed editing
//   Iw, Aw    integer and character editing
// A value that does not fit its field fills the field with asterisks. Where a
// negative value in exponent form leaves no room for the optional leading
// zero, the zero is dropped; an exponent beyond +-99 without an Ee part is
// written without its letter.
//
// Free-format records (the console records of the report and the trace):
// one blank column, then the items one after the other, texts as they are,
// doubles in the 25-character G25.15E3 field with the letter D, integers in
// a 12-character field, logicals as T or F in two characters.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace zelk::fmt {

// Gw.d, or Gw.dEe when e > 0; `letter` is the exponent letter (E or D).
std::string G(double v, int w, int d, int e = 0, char letter = 'E');
// kPEw.d, or kPEw.dEe when e > 0 (k is the scale factor, 0 for plain Ew.d).
std::string E(double v, int w, int d, int e = 0, int k = 0, char letter = 'E');
// Fw.d.
std::string F(double v, int w, int d);
// Iw: right-justified; asterisks when it does not fit.
std::string I(std::int64_t v, int w);
// Iw.m: at least m digits, with leading zeros.
std::string I(std::int64_t v, int w, int m);
// Aw: the leftmost w characters, or right-justified when shorter.
std::string A(std::string_view s, int w);
// Text cut or blank-padded on the right to exactly n characters (a Fortran
// CHARACTER*n assignment).
std::string pad(std::string_view s, std::size_t n);
// n blanks (nX).
inline std::string X(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

// The 25-character double field of free-format records (G25.15E3, letter D).
std::string g25(double v);

// A free-format record under construction.
class Record {
public:
    Record() : s_(" ") {}
    Record& text(std::string_view t) {
        s_.append(t);
        return *this;
    }
    Record& real(double v) {
        s_.append(g25(v));
        return *this;
    }
    Record& reals(std::span<const double> v) {
        for (double x : v) real(x);
        return *this;
    }
    Record& integer(std::int64_t v) {
        s_.append(I(v, 12));
        return *this;
    }
    Record& logical(bool b) {
        s_.append(b ? " T" : " F");
        return *this;
    }
    const std::string& str() const { return s_; }

private:
    std::string s_;
};

namespace detail {
inline void add(Record& r, std::string_view t) { r.text(t); }
inline void add(Record& r, const char* t) { r.text(t); }
inline void add(Record& r, const std::string& t) { r.text(t); }
inline void add(Record& r, bool b) { r.logical(b); }
inline void add(Record& r, std::span<const double> v) { r.reals(v); }
template <std::floating_point T>
void add(Record& r, T v) {
    r.real(static_cast<double>(v));
}
template <std::integral T>
requires(!std::same_as<T, bool>) void add(Record& r, T v) { r.integer(static_cast<std::int64_t>(v)); }
}  // namespace detail

// Builds one free-format record from its items in order.
template <class... Items>
std::string free_record(const Items&... items) {
    Record r;
    (detail::add(r, items), ...);
    return r.str();
}

}  // namespace zelk::fmt
