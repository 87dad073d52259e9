/*
 * Searches tables for their extreme entries, copies one matrix into another and lays matrices out
 * as text. Console and trace printing share one block printer, which takes its page width from the
 * unit and two run-state queries and the text of each element from MPENCD. With TRACE.global on,
 * the searches and the copy also report their results, the copy through MTRACE.
 */
#include "search/matrix.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diag/errout.hpp"
#include "diag/trace.hpp"
#include "include/constants.hpp"
#include "platform/console.hpp"
#include "platform/format.hpp"

namespace zelk {
namespace {

// The blocked layout shared by MPRINT and MTRACE.
void print_blocked(int unit, const double* m, int nrow, int ncol, std::string_view name) {
    platform::write_record(unit, " ");
    std::string heading(" ");
    heading.append(name);
    platform::write_record(unit, heading);

    // Both queries return fixed answers here, so the width depends on the unit alone: three
    // columns on unit 6, six elsewhere.
    bool brk = false;
    bool brk2 = false;
    BRKPTD(brk, brk2);
    std::string_view mode;
    std::string_view mode2;
    RUNMOD(mode, mode2);
    // A console page is narrow: three columns a block there, six elsewhere.
    const int per_block = (unit == 6 && !brk && !brk2 && mode != "batch") ? 3 : 6;

    char cell[20];
    for (int j1 = 1; j1 <= ncol; j1 += per_block) {
        // The last block may be short: 7 columns at three a block print as 1-3, 4-6 and 7.
        const int j2 = j1 + per_block - 1 < ncol ? j1 + per_block - 1 : ncol;
        // (T11,6(I9,11X)): the blanks after the last number are never written.
        std::string header = fmt::X(10);
        for (int j = j1; j <= j2; ++j) {
            // 9 characters of number and 11 blanks make 20, the width of a cell, which keeps each
            // column number above its own column.
            if (j > j1) header += fmt::X(11);
            header += fmt::I(j, 9);
        }
        platform::write_record(unit, header);
        // (I4,T11,6A)
        for (int i = 1; i <= nrow; ++i) {
            std::string row = fmt::I(i, 4) + fmt::X(6);
            for (int j = j1; j <= j2; ++j) {
                MPENCD(cell, m[(i - 1) + static_cast<std::ptrdiff_t>(j - 1) * nrow]);
                row.append(cell, sizeof cell);
            }
            platform::write_record(unit, row);
        }
    }
}

}  // namespace

void MAXI(int& imax, const double* f, int n) {
    int result = 1;
    if (n > 1) {
        // 0 means no candidate yet; it is tested before f[result - 1] is read, so the index never
        // falls below the table.
        result = 0;
        for (int i = 1; i <= n; ++i) {
            if (is_excluded(f[i - 1])) continue;
            if (result == 0 || f[result - 1] < f[i - 1]) result = i;
        }
    }
    imax = result;
    if (TRACE.global) [[unlikely]]
        trace_values("maxi", result);
}

void MINI(int& imin, const double* f, int n) {
    int result = 1;
    for (int i = 2; i <= n; ++i)
        if (f[result - 1] > f[i - 1]) result = i;
    imin = result;
    if (TRACE.global) [[unlikely]]
        trace_values("mini", result);
}

void MIMBED(double* m, int mr, int mc, const double* sub, int nr, int nc, int i0, int j0) {
    // 64-bit sums: a huge origin or size must not wrap into "fits".
    if (i0 < 1 || j0 < 1 || std::int64_t{i0} + nr - 1 > mr || std::int64_t{j0} + nc - 1 > mc)
        ERROUT("0mimbed: imbedded matrix does not fit");
    // The two strides differ: m advances by mr per column, sub by nr. With mr = 6 and nr = 3, i0 =
    // 4 is the last row origin that fits (4 + 3 - 1 = 6).
    for (int i = 0; i < nr; ++i)
        for (int j = 0; j < nc; ++j)
            m[(i0 - 1 + i) + static_cast<std::ptrdiff_t>(j0 - 1 + j) * mr] =
                sub[i + static_cast<std::ptrdiff_t>(j) * nr];
    if (TRACE.global) [[unlikely]]
        MTRACE(m, mr, mc, "mimbed");
}

void MPRINT(const double* m, int nrow, int ncol, std::string_view name) {
    OPNUNT(6);
    print_blocked(6, m, nrow, ncol, name);
}

void MTRACE(const double* m, int nrow, int ncol, std::string_view name) {
    if (nrow <= 1 || ncol <= 1) {
        fmt::Record r;
        r.text(name);
        // An empty or negative dimension gives count 0, so the record holds the name alone and m
        // is not read.
        const std::int64_t count = nrow > 0 && ncol > 0 ? std::int64_t{nrow} * ncol : 0;
        for (std::int64_t k = 0; k < count; ++k) r.real(m[k]);
        trace_record(r.str());
        return;
    }
    print_blocked(TRACE.unit, m, nrow, ncol, name);
}

void MPENCD(char cell[20], double value) {
    // The exponent as 1PE21.13E3 writes it (characters 18 to 21), that is
    // after rounding to 14 significant digits. NaN and infinity have none:
    // they take the fixed form, which spells them out.
    int e = 0;
    if (std::isfinite(value)) {
        // Rounding can raise the exponent: 9.999999999999999 becomes 1.0000000000000E+001, so e is
        // 1, not 0.
        const std::string t = fmt::E(value, 21, 13, 3, 1);
        e = (t[18] - '0') * 100 + (t[19] - '0') * 10 + (t[20] - '0');
        if (t[17] == '-') e = -e;
    }

    std::string text;
    if (std::abs(e) < 98 && e >= -1 && e <= 10) {
        // At e = -1 a negative value such as -0.50000000000000 fills all 17 characters.
        text = fmt::F(value, 17, 13 - e);
    } else if (std::abs(e) < 98) {
        // 330 is a multiple of 3 that keeps the remainder non-negative for negative e. For 0.015,
        // e = -2 gives 328 mod 3 = 1 and k = 2, hence 15 with exponent -03.
        const int k = (e + 330) % 3 + 1;
        text = fmt::E(value, 20, 13 - k, 2, k);
    } else {
        text = fmt::E(value, 20, 11, 3, 1, 'D');
    }
    // Pads the 17-character fixed form, so the copy below always has 20 characters to read.
    text.resize(20, ' ');
    std::memcpy(cell, text.data(), 20);
}

void BRKPTD(bool& flag, bool& flag2) {
    flag = false;
    flag2 = false;
}

void RUNMOD(std::string_view& mode, std::string_view& mode2) {
    mode2 = "demand";
    mode = mode2;
}

}  // namespace zelk
