// Matrix helpers of the search: index of the largest and smallest table
// value, sub-matrix copy, and matrix printout on the console or the trace
// unit.
//
// Matrices are stored column by column: element (i, j) of an m-row matrix is
// m[(i-1) + (j-1)*m], i and j counted from 1. Index results are 1-based.
#pragma once

#include <string_view>

namespace zelk {

// Index of the largest value of f(1..n) that is not the excluded-point value.
//
//   Given:    f     double[n]  table
//             n     int        table length
//   Returned: imax  int        1-based index; 0 when every value is excluded
//
//   Notes:
//   1) n <= 1 gives 1, even when f(1) is the excluded-point value (f is not
//      read).
//   2) Ties keep the first index. The excluded-point value is recognised by
//      its bit pattern (is_excluded).
//   3) Writes "maxi" and the result on the trace unit when TRACE.global is on.
void MAXI(int& imax, const double* f, int n);

// Index of the smallest value of f(1..n).
//
//   Given:    f     double[n]  table
//             n     int        table length
//   Returned: imin  int        1-based index (1 when n <= 1)
//
//   Notes:
//   1) Ties keep the first index; excluded-point values take part like any
//      other (they are very large).
//   2) Writes "mini" and the result on the trace unit when TRACE.global is on.
void MINI(int& imin, const double* f, int n);

// Copies the nr x nc matrix sub into the mr x mc matrix m so that sub(1,1)
// lands on m(i0, j0).
//
//   Given:    mr, mc  int               dimensions of m
//             sub     double[nr*nc]     the sub-matrix (column by column)
//             nr, nc  int               dimensions of sub
//             i0, j0  int               1-based row and column of sub(1,1) in m
//   Returned: m       double[mr*mc]     the matrix, sub copied in
//
//   Notes:
//   1) Fatal "0mimbed: imbedded matrix does not fit" when i0 + nr - 1 > mr or
//      j0 + nc - 1 > mc, and also when i0 < 1 or j0 < 1 (an origin outside
//      the matrix would write before its first element).
//   2) With TRACE.global on, m is printed with MTRACE under "mimbed".
void MIMBED(double* m, int mr, int mc, const double* sub, int nr, int nc, int i0, int j0);

// Prints the nrow x ncol matrix m under the heading name on the console
// (unit 6, connected first).
//
//   Layout: a line with one blank, a line with name from column 2; then per
//   block of columns j1..j2 a header line with the column numbers (I9 each,
//   20 columns apart, from column 11) and one line per row: the row number in
//   4 characters, then from column 11 the 20-character MPENCD cells of the
//   row's elements. Three columns per block on unit 6, six on other units.
void MPRINT(const double* m, int nrow, int ncol, std::string_view name);

// As MPRINT on the trace unit (TRACE.unit). A single row or a single column
// (nrow <= 1 or ncol <= 1) is written instead as one free-format record: name,
// then every element in storage order.
void MTRACE(const double* m, int nrow, int ncol, std::string_view name);

// Encodes value into the 20-character cell (not NUL-terminated).
//
//   Given:    value  double
//   Returned: cell   char[20]
//
//   Notes:
//   1) e is the decimal exponent of value rounded to 14 significant digits
//      (as written by 1PE21.13E3); 0 for a zero value.
//   2) -1 <= e <= 10: fixed form F17.(13-e), 14 significant digits, in the
//      first 17 characters, then 3 blanks.
//   3) otherwise |e| < 98: engineering form, exponent a multiple of 3:
//      1PE20.12E2, 2PE20.11E2 or 3PE20.10E2 by k = ((e + 330) mod 3) + 1
//      (1.5e11 gives "    150.00000000E+09").
//   4) |e| >= 98: 1PD20.11E3 ("  1.00000000000D+100").
//   5) A NaN or infinite value, which has no exponent, takes the fixed form
//      and shows "NaN" or "Infinity" right-justified in 17 characters.
void MPENCD(char cell[20], double value);

// Break-point query of the printout: both flags false (this system has no
// break points).
void BRKPTD(bool& flag, bool& flag2);

// Run-mode query of the printout: mode2 and mode set to "demand" (this
// system always runs interactively, never "batch").
void RUNMOD(std::string_view& mode, std::string_view& mode2);

}  // namespace zelk
