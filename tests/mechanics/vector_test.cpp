// Vector and matrix library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fatal_and_trace.hpp"
#include "include/constants.hpp"
#include "mechanics/vector/vector.hpp"
#include "support/expect.hpp"

namespace zelk {
namespace {

using test::expect_vec;
using test::fatal_of;

// ---------------------------------------------------------------------------
// Norms and products.

TEST(Absv, ScaledLength) {
    // The count n is passed apart from the data, so the same three numbers can be tried with n = 0
    // and n = -1. The failure message prints x[0], so every row needs at least one element.
    struct Case {
        std::vector<double> x;
        int n;
        double want;
    };
    // In the first row the squares 9e400 and 16e400 exceed the double range, near 1.8e308.
    // Factoring out the largest component avoids that: 4e200 * sqrt(0.75^2 + 1) = 4e200 * 1.25 =
    // 5e200.
    const Case cases[] = {
        {{3e200, 4e200, 0.0}, 3, 5e200},     // squares would overflow
        {{3e-200, 4e-200, 0.0}, 3, 5e-200},  // squares would underflow
        {{0.0, 1e-310, 0.0}, 3, 1e-310},     // subnormal component
        {{0.0, 0.0, 0.0}, 3, 0.0},
        {{3.0, 4.0, 12.0}, 0, 0.0},  // n = 0
        {{3.0, 4.0, 12.0}, -1, 0.0},
        {{-3.0, -4.0, 12.0}, 3, 13.0},
        {{-2.0}, 1, 2.0},
        {{1.0, 1.0, 1.0, 1.0, 1.0, 1.0}, 6, std::sqrt(6.0)},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ABSV(c.x.data(), c.n), c.want) << c.x[0] << " n=" << c.n;
}

TEST(Dot, AccumulatesFromZeroInAscendingOrder) {
    // Doubles near 1e16 are 2 apart, so 1 + 1e16 rounds back to 1e16 and the leading 1 is lost.
    // The sum therefore shows in which order the products were added.
    const double a[3] = {1.0, 1e16, -1e16};
    const double b[3] = {1.0, 1.0, 1.0};
    EXPECT_EQ(DOT(a, b, 3), 0.0);  // (0 + 1 + 1e16) - 1e16; descending would give 1
    EXPECT_EQ(DOT(a, b, 0), 0.0);
    const double c[3] = {2.0, -3.0, 0.5};
    // 4 + 9 + 0.25: each product and partial sum is exactly representable, so equality can be
    // demanded.
    EXPECT_EQ(DOT(c, c, 3), 13.25);
}

TEST(Vcross, RightHandedWithFirstFactorScaled) {
    const double x[3] = {1.0, 0.0, 0.0};
    const double y[3] = {0.0, 1.0, 0.0};
    const double z[3] = {0.0, 0.0, 1.0};
    double c[3];
    VCROSS(c, x, y);
    expect_vec(c, {0.0, 0.0, 1.0});
    VCROSS(c, y, x);
    expect_vec(c, {0.0, 0.0, -1.0});
    VCROSS(c, z, x);
    expect_vec(c, {0.0, 1.0, 0.0});
    // a = (3, 5, 0) is divided by 5 through the reciprocal 0.2, so
    // t(1) = 3 * 0.2 = 0.6000000000000001 and c(2) = -5 t(1).
    const double a[3] = {3.0, 5.0, 0.0};
    // The textbook product is (5, -3, 0). Going through 0.6000000000000001 makes the middle
    // component about -3.0000000000000004, a result that gives away the scaling.
    VCROSS(c, a, z);
    expect_vec(c, {5.0, -(3.0 * 0.2) * 5.0, 0.0});
    // Guards the check above: if the scaled and unscaled formulas rounded alike, that check could
    // not tell them apart.
    EXPECT_NE(c[1], -3.0);
}

TEST(Vcross, ZeroFirstFactorGivesZero) {
    const double zero[3] = {0.0, 0.0, 0.0};
    // The infinity matters: 0 * inf is NaN, so plain component arithmetic would not give zeros
    // here. The 7s in c show that the zeros are really written.
    const double b[3] = {1.0, HUGE_VAL, 3.0};
    double c[3] = {7.0, 7.0, 7.0};
    VCROSS(c, zero, b);
    expect_vec(c, {0.0, 0.0, 0.0});
}

TEST(Vcross, ResultMayBeEitherOperand) {
    const double a0[3] = {1.0, 2.0, 3.0};
    const double b0[3] = {-4.0, 0.5, 2.0};
    // The reference comes from a call with three separate arrays. Scaling by 1/3 may round, so the
    // aliased calls are compared with the routine's own result, not with the textbook (2.5, -14,
    // 8.5).
    double want[3];
    VCROSS(want, a0, b0);
    double a[3] = {1.0, 2.0, 3.0};
    // A component stored too early would spoil the later ones: the second still needs a[0] and
    // a[2], the third a[0] and a[1].
    VCROSS(a, a, b0);
    expect_vec(a, {want[0], want[1], want[2]});
    double b[3] = {-4.0, 0.5, 2.0};
    VCROSS(b, a0, b);
    expect_vec(b, {want[0], want[1], want[2]});
    // And against the textbook components.
    expect_vec(want, {2.0 * 2.0 - 3.0 * 0.5, 3.0 * -4.0 - 1.0 * 2.0, 1.0 * 0.5 - 2.0 * -4.0}, 1e-15);
}

TEST(Ucrosm, UnitCrossProductAndMagnitude) {
    const double a[3] = {2.0, 0.0, 0.0};
    const double b[3] = {0.0, 3.0, 0.0};
    double c[3];
    // A magnitude cannot be negative, so -1 left in place would reveal that cmag was never set.
    // The raw product is (0, 0, 6), which splits into 6 and a unit z vector.
    double cmag = -1.0;
    UCROSM(cmag, c, a, b);
    EXPECT_EQ(cmag, 6.0);
    expect_vec(c, {0.0, 0.0, 1.0});
    // Parallel operands: zero result and magnitude, no error.
    const double p[3] = {1.0, 0.0, 0.0};
    const double q[3] = {2.0, 0.0, 0.0};
    // A caller recognises parallel operands by cmag = 0. The vector is cleared as well, whereas
    // VUNITM leaves its output alone on zero input.
    UCROSM(cmag, c, p, q);
    EXPECT_EQ(cmag, 0.0);
    expect_vec(c, {0.0, 0.0, 0.0});
}

TEST(Ucross, UnitCrossProductOrFatal) {
    const double a[3] = {0.0, 0.0, 4.0};
    const double b[3] = {1.0, 0.0, 0.0};
    double c[3];
    UCROSS(c, a, b);
    expect_vec(c, {0.0, 1.0, 0.0});
    const double p[3] = {1.0, 0.0, 0.0};
    const double q[3] = {2.0, 0.0, 0.0};
    // The same parallel pair that UCROSM accepts is fatal here, because UCROSS has no magnitude
    // argument through which to report it.
    EXPECT_EQ(fatal_of([&] { UCROSS(c, p, q); }), "0ucross error: cross product is zero");
}

TEST(Vunitm, UnitVectorAndMagnitude) {
    const double x[3] = {5.0, 0.0, 12.0};
    double u[3];
    double m;
    VUNITM(m, u, x, 3);
    EXPECT_EQ(m, 13.0);
    expect_vec(u, {5.0 / 13.0, 0.0, 12.0 / 13.0});  // divided, not multiplied by 1/13
    // Zero input: magnitude 0, u untouched, no error.
    const double zero[3] = {0.0, 0.0, 0.0};
    // Distinct values make a write to any element visible. A caller must test m before using u,
    // since after zero input u still holds whatever it held before.
    double keep[3] = {9.0, 8.0, 7.0};
    VUNITM(m, keep, zero, 3);
    EXPECT_EQ(m, 0.0);
    expect_vec(keep, {9.0, 8.0, 7.0});
    // In place.
    double v[2] = {3.0, -4.0};
    // The length has to be complete before the first element is overwritten; then 3/5 and -4/5
    // follow from m = 5.
    VUNITM(m, v, v, 2);
    EXPECT_EQ(m, 5.0);
    expect_vec(v, {0.6, -0.8});
}

TEST(Vunit, UnitVectorOrFatal) {
    const double x[3] = {0.0, -2.0, 0.0};
    double u[3];
    VUNIT(u, x, 3);
    expect_vec(u, {0.0, -1.0, 0.0});
    const double zero[3] = {0.0, 0.0, 0.0};
    // VUNIT returns no magnitude, so zero input ends in a fatal error where VUNITM would report 0.
    EXPECT_EQ(fatal_of([&] { VUNIT(u, zero, 3); }), "0vunit: input is zero");
}

// ---------------------------------------------------------------------------
// Element-wise operations: exact results, output aliasing the first operand,
// and a scalar that is an element of the output (read before writing).

TEST(Elementwise, ResultsAndAliasing) {
    // Small integers and halves keep every product and sum below exact, so the expected values can
    // be written as plain decimals.
    const double a[3] = {2.0, 3.0, 4.0};
    const double b[3] = {1.0, -1.0, 0.5};
    const double c[3] = {-2.0, 0.0, 8.0};
    double y[3];

    VSCALE(y, a, 1.5, 3);
    expect_vec(y, {3.0, 4.5, 6.0});
    VDIV(y, a, 4.0, 3);
    expect_vec(y, {0.5, 0.75, 1.0});
    // Each scalar follows its own vector: 2*2 - 3*1 = 1, 2*3 + 3*1 = 9, 2*4 - 3*0.5 = 6.5.
    VCOMB(y, a, 2.0, b, -3.0, 3);
    expect_vec(y, {1.0, 9.0, 6.5});
    // First element: 1*2 + 2*1 + 0.25*(-2) = 3.5. The zero in c leaves the second at 3 - 2 = 1.
    VCOMB3(y, a, 1.0, b, 2.0, c, 0.25, 3);
    expect_vec(y, {3.5, 1.0, 7.0});
    VSUM(y, a, b, 3);
    expect_vec(y, {3.0, 2.0, 4.5});
    VDIF(y, a, b, 3);
    expect_vec(y, {1.0, 4.0, 3.5});
    // The scalar multiplies the second vector, not the first: 2 + 4*1 = 6, 3 - 4 = -1, 4 + 4*0.5 =
    // 6.
    VINCR(y, a, b, 4.0, 3);
    expect_vec(y, {6.0, -1.0, 6.0});
    VNEG(y, b, 3);
    expect_vec(y, {-1.0, 1.0, -0.5});

    // In place, with the scalar taken from the array being overwritten.
    double x[3] = {2.0, 3.0, 4.0};
    // The factor is 2 throughout. Read again after the first store it would be 4, and the
    // remaining elements would come out as 12 and 16.
    VSCALE(x, x, x[0], 3);
    expect_vec(x, {4.0, 6.0, 8.0});
    double d[3] = {2.0, 3.0, 4.0};
    // A divisor read again after the first store would be 1 and leave 3 and 4 undivided.
    VDIV(d, d, d[0], 3);
    expect_vec(d, {1.0, 1.5, 2.0});
    double e[3] = {2.0, 3.0, 4.0};
    VINCR(e, e, b, e[0], 3);
    expect_vec(e, {4.0, 1.0, 5.0});
    double f[3] = {2.0, 3.0, 4.0};
    // Both scalars live in the output: f[0] = 2 and f[1] = 3 must be held before storing, giving
    // 2*2 + 3*1 = 7, 2*3 - 3 = 3 and 2*4 + 1.5 = 9.5.
    VCOMB(f, f, f[0], b, f[1], 3);
    expect_vec(f, {7.0, 3.0, 9.5});
    double g[3] = {2.0, 3.0, 4.0};
    VFILL(g, g[2], 3);
    expect_vec(g, {4.0, 4.0, 4.0});
    double h[3] = {2.0, 3.0, 4.0};
    VNEG(h, h, 3);
    expect_vec(h, {-2.0, -3.0, -4.0});
}

TEST(Elementwise, ArithmeticOrder) {
    // VDIV multiplies by the reciprocal: 5 * (1/3) is not 5/3.
    const double five = 5.0;
    double y;
    VDIV(&y, &five, 3.0, 1);
    // The rounded reciprocal gives 1.6666666666666665, one unit in the last place below the
    // directly divided 1.6666666666666667. Replacing the multiplication by a division would change
    // results bit for bit.
    EXPECT_EQ(y, 5.0 * (1.0 / 3.0));
    EXPECT_NE(y, 5.0 / 3.0);
    // VCOMB3 adds the third term last: (1 + 1e16) - 1e16 = 0.
    const double one = 1.0;
    const double big = 1e16;
    // Cancelling the two large terms first would leave 1, so the 0 fixes the grouping from left to
    // right.
    VCOMB3(&y, &one, 1.0, &big, 1.0, &big, -1.0, 1);
    EXPECT_EQ(y, 0.0);
}

TEST(Elementwise, NonPositiveLengthTouchesNothing) {
    double x[2] = {1.0, 2.0};
    const double a[2] = {5.0, 6.0};
    std::int32_t ix[2] = {1, 2};
    const std::int32_t ia[2] = {5, 6};
    // Both zero and a negative count are tried. The sources and fill values differ from the
    // destinations, so a single stray store by any of these calls would show in the checks after
    // the loop.
    for (int n : {0, -3}) {
        VZERO(x, n);
        VFILL(x, 9.0, n);
        VSCALE(x, a, 2.0, n);
        VDIV(x, a, 2.0, n);
        VCOMB(x, a, 1.0, a, 1.0, n);
        VCOMB3(x, a, 1.0, a, 1.0, a, 1.0, n);
        VSUM(x, a, a, n);
        VDIF(x, a, a, n);
        VINCR(x, a, a, 1.0, n);
        VNEG(x, a, n);
        VEQUAL(x, a, n);
        VCOPY(x, a, n, 1);
        IFILL(ix, 9, n);
        IEQUAL(ix, ia, n);
    }
    expect_vec(x, {1.0, 2.0});
    EXPECT_EQ(ix[0], 1);
    EXPECT_EQ(ix[1], 2);
}

TEST(Copies, FillsCopiesAndStrides) {
    double x[4] = {1.0, 2.0, 3.0, 4.0};
    // The count stops one short of the array, so the surviving 4 shows that no element past n is
    // cleared.
    VZERO(x, 3);
    expect_vec(x, {0.0, 0.0, 0.0, 4.0});
    VFILL(x, -2.5, 4);
    expect_vec(x, {-2.5, -2.5, -2.5, -2.5});

    const double src[6] = {10.0, 11.0, 12.0, 13.0, 14.0, 15.0};
    double y[3];
    // A source stride of 0 keeps rereading src[0]. With stride 2 the elements read are src[0],
    // src[2] and src[4]; the destination is filled contiguously in each case.
    VCOPY(y, src, 3, 0);  // broadcast
    expect_vec(y, {10.0, 10.0, 10.0});
    VCOPY(y, src, 3, 1);
    expect_vec(y, {10.0, 11.0, 12.0});
    VCOPY(y, src, 3, 2);
    expect_vec(y, {10.0, 12.0, 14.0});
    VEQUAL(y, src + 3, 3);
    expect_vec(y, {13.0, 14.0, 15.0});

    std::int32_t iy[3];
    IFILL(iy, -7, 3);
    EXPECT_EQ(iy[0], -7);
    EXPECT_EQ(iy[2], -7);
    const std::int32_t isrc[3] = {4, 5, 6};
    IEQUAL(iy, isrc, 3);
    EXPECT_EQ(iy[0], 4);
    EXPECT_EQ(iy[1], 5);
    EXPECT_EQ(iy[2], 6);

    double v[3];
    VLOAD3(v, 1.0, -2.0, 3.5);
    expect_vec(v, {1.0, -2.0, 3.5});
}

TEST(Vaxial, ClearsBeforeReadingTheValue) {
    double v[4] = {5.0, 6.0, 7.0, 8.0};
    // The position counts from one, so 3 selects v[2]; the last argument is the length to clear.
    VAXIAL(v, 2.5, 3, 4);
    expect_vec(v, {0.0, 0.0, 2.5, 0.0});
    // The value is read after v is cleared, so an element of v reads as 0.
    double w[3] = {5.0, 6.0, 7.0};
    // This is the reverse of VSCALE and its relatives, which read the scalar first. To keep w[1] =
    // 6, a caller must copy it to a local variable before the call.
    VAXIAL(w, w[1], 2, 3);
    expect_vec(w, {0.0, 0.0, 0.0});
}

// ---------------------------------------------------------------------------
// Rotations.

// Rodrigues' formula, for comparison.
void rodrigues(double* out, const double* v, const double* pole, double angle) {
    // The pole is normalised here, so any nonzero length works. Both products with v are formed
    // before the loop stores anything. For x turned a quarter turn about z, k x v is y and k.v is
    // 0, so the result is y.
    const double n = std::sqrt(pole[0] * pole[0] + pole[1] * pole[1] + pole[2] * pole[2]);
    const double k[3] = {pole[0] / n, pole[1] / n, pole[2] / n};
    const double kxv[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    const double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    for (int j = 0; j < 3; ++j)
        out[j] = v[j] * std::cos(angle) + kxv[j] * std::sin(angle) + k[j] * kv * (1.0 - std::cos(angle));
}

TEST(Vrotat, EdgeCases) {
    const double x[3] = {1.0, 0.0, 0.0};
    double out[3];
    // A pole of length 5 must turn the vector without stretching it. The small tolerance is needed
    // because HALFPI is rounded and its cosine is about 6e-17, not 0.
    const double up5[3] = {0.0, 0.0, 5.0};
    VROTAT(out, x, up5, HALFPI);
    expect_vec(out, {0.0, 1.0, 0.0}, 1e-16);
    // Reversing the pole reverses the sense of the turn, so x goes to -y.
    const double down[3] = {0.0, 0.0, -1.0};
    VROTAT(out, x, down, HALFPI);
    expect_vec(out, {0.0, -1.0, 0.0}, 1e-16);
    // Along the pole: returned unchanged, bit for bit.
    const double z2[3] = {0.0, 0.0, 2.0};
    const double up[3] = {0.0, 0.0, 1.0};
    // The vector has length 2 and the pole length 1, so what counts is the direction they share.
    // Exact equality excludes a result merely rounded close to the input.
    VROTAT(out, z2, up, 1.234);
    expect_vec(out, {0.0, 0.0, 2.0});
    const double zero[3] = {0.0, 0.0, 0.0};
    VROTAT(out, zero, up, 1.234);
    expect_vec(out, {0.0, 0.0, 0.0});
    EXPECT_EQ(fatal_of([&] { VROTAT(out, x, zero, 1.0); }), "0vrotat: zero pole vector");
}

// A pole whose length is NaN (a NaN component, or an infinite one that
// makes the scaled sum NaN) has no unit vector; it is refused like a zero
// pole instead of rotating about an unset vector.
TEST(Vrotat, PoleWithoutALengthIsRefused) {
    const double x[3] = {1.0, 2.0, 3.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN appears in different positions because comparisons with NaN are false: a search for
    // the largest component can keep or skip it depending on where it stands.
    const double poles[][3] = {{1.0, nan, 0.0}, {0.0, 0.0, nan}, {HUGE_VAL, 1.0, 0.0}, {nan, 1.0, 0.0}};
    for (const auto& pole : poles) {
        double out[3];
        EXPECT_EQ(fatal_of([&] { VROTAT(out, x, pole, 1.0); }), "0vrotat: zero pole vector")
            << pole[0] << " " << pole[1] << " " << pole[2];
    }
}

TEST(Vrotat, MatchesRodriguesAndPreservesLength) {
    const double v[3] = {1.5, -2.0, 0.7};
    // None of these poles has unit length, and the angles include negative ones, a half turn and
    // one beyond pi.
    const double poles[][3] = {{1.0, 2.0, 3.0}, {-0.3, 0.0, 1e-3}, {0.0, 7.0, 0.0}};
    for (const auto& pole : poles) {
        for (double angle : {-2.5, -0.1, 0.4, PI, 5.0}) {
            double got[3];
            double want[3];
            VROTAT(got, v, pole, angle);
            rodrigues(want, v, pole, angle);
            expect_vec(got, {want[0], want[1], want[2]}, 1e-14);
            EXPECT_NEAR(ABSV(got, 3), ABSV(v, 3), 1e-14);
            // In place.
            double w[3] = {v[0], v[1], v[2]};
            VROTAT(w, w, pole, angle);
            // Compared with got, not with want: aliasing must not change the result, while the
            // formula above may differ from the routine in the last digits.
            expect_vec(w, {got[0], got[1], got[2]});
        }
    }
}

TEST(Vrotax, CoordinateAxes) {
    const double v[3] = {0.3, -1.2, 2.0};
    const double axes[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    for (int iaxis = 1; iaxis <= 3; ++iaxis) {
        for (double angle : {-1.0, 0.5, 3.0}) {
            double got[3];
            double want[3];
            VROTAX(got, v, iaxis, angle);
            // Axis numbers count from one and array rows from zero, hence iaxis - 1.
            VROTAT(want, v, axes[iaxis - 1], angle);
            expect_vec(got, {want[0], want[1], want[2]});  // same arithmetic
        }
    }
    // Active right-handed quarter turns.
    const double y[3] = {0.0, 1.0, 0.0};
    const double z[3] = {0.0, 0.0, 1.0};
    double out[3];
    // The vector moves and the axes stay: about x, y goes to z; about y, z goes to x. Turning the
    // frame instead would flip both signs.
    VROTAX(out, y, 1, HALFPI);
    expect_vec(out, {0.0, 0.0, 1.0}, 1e-16);
    VROTAX(out, z, 2, HALFPI);
    expect_vec(out, {1.0, 0.0, 0.0}, 1e-16);
    // Not an axis number: no pole, so the vector comes back unchanged (and
    // nothing is written outside the pole vector).
    for (int iaxis : {0, 4, -1}) {
        // Unlike a zero pole handed to VROTAT, a bad axis number is not fatal, so a caller gets no
        // sign that the rotation was skipped.
        VROTAX(out, y, iaxis, HALFPI);
        expect_vec(out, {0.0, 1.0, 0.0});
    }
}

// ---------------------------------------------------------------------------
// Angles.

TEST(Angles, SignedAndUnsigned) {
    const double x[3] = {1.0, 0.0, 0.0};
    const double y[3] = {0.0, 1.0, 0.0};
    const double up[3] = {0.0, 0.0, 1.0};
    const double down[3] = {0.0, 0.0, -1.0};
    struct Case {
        const char* units;
        const double* ref;
        double want;
    };
    // The sign is that of x cross y, here +z, along the reference vector. A capital D still
    // selects degrees, while the d in "rd" does not, since it is not the first letter; an empty
    // string means radians.
    const Case cases[] = {
        {"radian", up, HALFPI}, {"radian", down, -HALFPI}, {"deg", up, 90.0}, {"deg", down, -90.0},
        {"Degrees", up, 90.0},  {"d", down, -90.0},        {"", up, HALFPI},  {"rd", up, HALFPI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(ANGVR(x, y, c.units, c.ref), c.want);
        EXPECT_EQ(ANGVR3(x, y, c.units, c.ref), c.want);
        // ANGV takes no reference vector and so cannot tell the two senses apart: the rows for up
        // and down share one positive answer.
        EXPECT_EQ(ANGV(x, y, c.units), std::fabs(c.want));
    }
    const double back[3] = {-1.0, 1.0, 0.0};
    EXPECT_NEAR(ANGV(x, back, "r"), 0.75 * PI, 1e-15);
    EXPECT_NEAR(ANGVR(x, back, "r", down), -0.75 * PI, 1e-15);
}

TEST(Angles, OppositeAndZeroVectors) {
    const double a[3] = {1.0, 2.0, 3.0};
    // b is -2 a, so the cross product vanishes and gives the angle no sign. The answer is +pi.
    const double b[3] = {-2.0, -4.0, -6.0};
    const double down[3] = {0.0, 0.0, -1.0};
    EXPECT_EQ(ANGVR(a, b, "r", down), PI);
    EXPECT_EQ(ANGVR3(a, b, "r", down), PI);
    EXPECT_EQ(ANGV(a, b, "r"), PI);
    // Nearly opposite, a hair clockwise: atan2 rounds to -pi, reported as pi.
    const double x[3] = {1.0, 0.0, 0.0};
    const double nx[3] = {-1.0, -1e-17, 0.0};
    const double up[3] = {0.0, 0.0, 1.0};
    // The result range is open at -pi and closed at +pi, so a half turn has one representation.
    EXPECT_EQ(ANGVR(x, nx, "r", up), PI);
    EXPECT_EQ(ANGVR3(x, nx, "r", up), PI);
    const double zero[3] = {0.0, 0.0, 0.0};
    // A zero vector has no direction; ANGVR3 answers 0 for it in either position instead of
    // stopping.
    EXPECT_EQ(ANGVR3(zero, b, "deg", down), 0.0);
    EXPECT_EQ(ANGVR3(a, zero, "r", down), 0.0);
}

TEST(Atan3, QuadrantsAndDefault) {
    struct Case {
        double y, x, dflt, want;
    };
    // The default 7 lies outside the range of an arctangent, so it cannot be mistaken for a
    // computed angle. For y = -0 and x = -1 the standard atan2 gives -pi, where ATAN3 must give
    // +pi.
    const Case cases[] = {
        {0.0, 0.0, 7.0, 7.0},    {-0.0, -0.0, 7.0, 7.0},        {0.0, -1.0, 7.0, PI},
        {-0.0, -1.0, 7.0, PI},   {1.0, 0.0, 7.0, HALFPI},       {-1.0, 0.0, 7.0, -HALFPI},
        {1.0, 1.0, 0.0, PI / 4}, {-1.0, -1.0, 0.0, -0.75 * PI}, {0.0, 2.0, 7.0, 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(ATAN3(c.y, c.x, c.dflt), c.want) << c.y << ", " << c.x;
}

// ---------------------------------------------------------------------------
// Integer helpers.

TEST(Dcomp, MixedRadixDigits) {
    struct Case {
        int n;
        std::vector<std::int32_t> base;
        std::int32_t number;
        std::vector<std::int32_t> want;
    };
    // Digits come off from the right: 725 = 12*60 + 5, and 12 is below 60, which leaves 0 in
    // front. For 100000 the remainders are 40, 46 and, with radix 24, 3 from 27, leaving 1 day.
    const Case cases[] = {
        {3, {60, 60}, 725, {0, 12, 5}},
        {3, {60}, 725, {0, 12, 5}},  // the last radix serves deeper digits
        {1, {60, 60}, 725, {725}},
        {3, {60, 60}, 3725, {1, 2, 5}},
        {3, {60, 60}, 7325, {2, 2, 5}},             // the first digit is unbounded
        {3, {60, 60}, -725, {0, -12, -5}},          // truncation toward zero
        {4, {24, 60, 60}, 100000, {1, 3, 46, 40}},  // days, hours, minutes, seconds
        {4, {24, 60}, 100000, {1, 3, 46, 40}},
        {4, {10}, 1234, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        // Filling with 99 exposes a digit that was never stored, including leading ones that
        // should be 0.
        std::vector<std::int32_t> id(c.n, 99);
        DCOMP(id.data(), c.n, c.base.data(), static_cast<int>(c.base.size()), c.number);
        EXPECT_EQ(id, c.want) << c.number;
    }
}

TEST(Igfind, FirstGreaterOrdinal) {
    const std::int32_t t[3] = {10, 20, 30};
    const std::int32_t strided[5] = {10, 99, 20, 99, 30};
    struct Case {
        const std::int32_t* array;
        int n, inc;
        std::int32_t ival, want;
    };
    // The match must be strictly greater, so 30 finds nothing and gives 0. A negative increment
    // still yields an ordinal counted from the front: 5 gives 3, not 1. In the strided array the
    // 99s would match if visited, and ordinals count visited elements, so 20 at index 2 is number
    // 2.
    const Case cases[] = {
        {t, 3, 1, 15, 2},  {t, 3, 1, 30, 0}, {t, 3, 1, 5, 1},        {t, 3, -1, 5, 3},       {t, 3, -1, 25, 3},
        {t, 3, -1, 30, 0}, {t, 0, 1, 5, 0},  {strided, 3, 2, 15, 2}, {strided, 3, -2, 5, 3}, {strided, 3, 2, 30, 0},
    };
    for (const Case& c : cases) {
        std::int32_t found = -1;
        // The ordinal comes back both as the return value and through found; the preset -1 shows
        // that found is also set when there is no match.
        EXPECT_EQ(IGFIND(found, c.ival, c.array, c.n, c.inc), c.want) << c.ival << " inc=" << c.inc;
        EXPECT_EQ(found, c.want);
    }
    std::int32_t found;
    EXPECT_EQ(fatal_of([&] { IGFIND(found, 5, t, 3, 0); }), "0igfind: increment must not be zero");
}

// ---------------------------------------------------------------------------
// Tracing: compound operations show only their own line and leave the
// global flag as they found it.

TEST(VectorTrace, CompoundOperationsShowOneLine) {
    const double a[3] = {1.0, 2.0, 3.0};
    // Not parallel to a and not zero, so neither UCROSS nor VROTAT, which takes b as its pole,
    // ends in a fatal error.
    const double b[3] = {0.0, 1.0, 0.5};
    double c[3];
    double m;
    struct Case {
        const char* name;
        std::function<void()> call;
        std::size_t lines;
    };
    // The lambdas share c and m by reference and overwrite them, but their inputs a and b are
    // constant, so the rows do not depend on their order.
    const Case cases[] = {
        {" vcross", [&] { VCROSS(c, a, b); }, 1},      {" ucrosm", [&] { UCROSM(m, c, a, b); }, 1},
        {" ucross", [&] { UCROSS(c, a, b); }, 1},      {" vunit", [&] { VUNIT(c, a, 3); }, 1},
        {" vrotat", [&] { VROTAT(c, a, b, 1.0); }, 1}, {" vrotax", [&] { VROTAX(c, a, 2, 1.0); }, 1},
        {"   angv", [&] { ANGV(a, b, "r"); }, 1},  // (A7,(T8,G20.9))
        {" angvr", [&] { ANGVR(a, b, "r", a); }, 1},   {" angvr3", [&] { ANGVR3(a, b, "r", a); }, 1},
        {" vzero", [&] { VZERO(c, 3); }, 1},           {" vaxial", [&] { VAXIAL(c, 1.0, 1, 3); }, 1},
        {" absv", [&] { VUNITM(m, c, a, 3); }, 2},  // VUNITM shows ABSV, then itself
        {"", [&] { VCOPY(c, a, 3, 1); }, 0},       // not traced
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        test::TraceCapture capture;
        k.call();
        // A routine that silences its inner calls must switch the flag back on, or all later
        // tracing would be lost.
        EXPECT_TRUE(TRACE.global);
        const auto lines = capture.lines();
        // A fatal assertion, so that lines[0] below is not read from an empty list.
        ASSERT_EQ(lines.size(), k.lines);
        if (k.lines > 0) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(lines[0].rfind(k.name, 0), 0u) << lines[0];
        }
    }
}

TEST(VectorTrace, LineContents) {
    const double a[3] = {1.0, 0.0, 0.0};
    const double b[3] = {0.0, 1.0, 0.0};
    double c[3];
    std::int32_t found;
    const std::int32_t t[3] = {10, 20, 30};
    test::TraceCapture capture;
    VCROSS(c, a, b);
    // 20 is the first entry above 15, so the traced value is its ordinal 2, not the entry itself.
    IGFIND(found, 15, t, 3, 1);
    ANGV(a, b, "d");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], fmt::free_record("vcross", 0.0, 0.0, 1.0));
    EXPECT_EQ(lines[1], fmt::free_record("igfind", 2));
    EXPECT_EQ(lines[2], "   angv" + fmt::G(90.0, 20, 9));  // (A7,(T8,G20.9))
}

TEST(VectorTrace, SilentWhenOff) {
    const double a[3] = {1.0, 2.0, 3.0};
    double c[3];
    // No trace capture is set up here, so this also depends on earlier tests having left tracing
    // off.
    testing::internal::CaptureStderr();
    VCROSS(c, a, a);
    VSCALE(c, a, 2.0, 3);
    ABSV(a, 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace zelk
