// The tuned conic, Kepler and rotation routines against frozen copies of the
// routines they replaced: identical bits (signed zeros and NaN payloads
// included), identical fatal messages, identical trace lines.
//
// ZELK_BITEXACT_CASES=20000000 ./test_mechanics --gtest_filter='BitExact*'
// runs a long comparison by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fatal_and_trace.hpp"
#include "include/constants.hpp"
#include "mechanics/conic.hpp"
#include "mechanics/kepler.hpp"
#include "mechanics/vector/vector.hpp"
#include "support/bitexact.hpp"
#include "support/reference_mechanics.hpp"

namespace zelk {
namespace {

using test::Comparisons;
using test::hex;
using test::Inputs;
using test::Outcome;
using test::run_quietly;

// Compares each routine with its reference copy by running both on the same generated input
// through run_quietly and handing the two outcomes to a Comparisons object. The generator
// functions draw from an Inputs object, built from a fixed constant in each randomized test, so
// adding, dropping or moving a draw changes the cases that follow it. Numerical loops stop at the
// first check that returns false, and the failing input is described through a lambda. Fatal
// outcomes are compared like numerical ones, which is why the generators deliberately produce bad
// flags and impossible orbits. The trace tests use the same generators but compare captured lines
// instead of output values.
constexpr long DEFAULT_CASES = 150000;

// ---------------------------------------------------------------------------
// Inputs.

struct KeplerCase {
    // Both views refer to string literals held in the static arrays of kind(), so a case can be
    // copied freely without owning its text.
    std::string_view out, in;
    double e, x;
};

// An odd flag comes up in about 3% of the draws. As a case draws two flags, 0.97 * 0.97 leaves
// about 94% of the cases with both taken from the valid list. The upper index bounds are inclusive
// and must follow the lengths of the two arrays, 3 and 8.
std::string_view kind(Inputs& g) {
    static const std::string_view valid[] = {"mean", "ecc", "true"};
    static const std::string_view odd[] = {"MEAN", "Ecc", "true anomaly", "eccentric", "mea", "", "TRUEx", "ecc "};
    return g.chance(0.97) ? valid[g.integer(0, 2)] : odd[g.integer(0, 7)];
}

KeplerCase kepler_case(Inputs& g) {
    // Braced initialization evaluates its items from left to right, so the output flag, input flag
    // and eccentricity are drawn in that order. Arguments of an ordinary function call would have
    // no such guarantee.
    KeplerCase c{kind(g), kind(g), g.eccentricity(), 0.0};
    // One draw selects the range of x by cumulative thresholds, giving shares of 15%, 10%, 10% and
    // 65%. For example, u = 0.20 fails the first test and passes the second, so x comes from the
    // small signed logarithmic range.
    const double u = g.uniform(0.0, 1.0);
    if (u < 0.15) c.x = g.uniform(-1.0, 1.0);  // the series branches near periapsis
    else if (u < 0.25) c.x = g.sign() * g.log_uniform(-12.0, 0.0);
    else if (u < 0.35) c.x = g.sign() * g.log_uniform(0.0, 4.0);  // hyperbolic mean anomalies, many revolutions
    else c.x = g.angle();
    return c;
}

std::string describe(const KeplerCase& c) {
    // The flags are converted to std::string because a string_view cannot simply be joined to a
    // string with +. Their quotes make an empty flag or a trailing blank visible in the message.
    return "FKEPLR(\"" + std::string(c.out) + "\", e = " + hex(c.e) + ", x = " + hex(c.x) + ", \"" + std::string(c.in) +
           "\")";
}

struct ElementCase {
    double gm, a, e, i, node, argp, x;  // x: mean or true anomaly
};

ElementCase element_case(Inputs& g) {
    ElementCase c{};
    const double u = g.uniform(0.0, 1.0);
    // The thresholds give shares of 50%, 20%, 25% and 5% to the two fixed values, the logarithmic
    // range and the special values.
    c.gm = u < 0.5 ? 1.32712440018e11 : u < 0.7 ? 398600.4418 : u < 0.95 ? g.log_uniform(-10.0, 25.0) : g.special();
    c.e = g.eccentricity();
    const double v = g.uniform(0.0, 1.0);
    // The eccentricity has to be drawn before this, since it sets the sign of a: positive for an
    // ellipse, negative for a hyperbola. The two branches below ignore e, so contradictory pairs
    // such as a < 0 with e < 1 are also compared.
    if (v < 0.8) c.a = (c.e < 1.0 ? 1.0 : -1.0) * g.log_uniform(3.0, 10.0);
    else if (v < 0.9) c.a = g.sign() * g.log_uniform(-300.0, 300.0);
    else c.a = g.special();
    // Inclinations normally lie in 0..pi; the other 40% are arbitrary angles, so the routines are
    // also compared outside that range.
    c.i = g.chance(0.6) ? g.uniform(0.0, PI) : g.angle();
    c.node = g.angle();
    c.argp = g.angle();
    c.x = g.chance(0.8) ? g.angle() : g.sign() * g.log_uniform(-5.0, 4.0);
    return c;
}

std::string describe(const char* name, const ElementCase& c) {
    return std::string(name) + "(gm = " + hex(c.gm) + ", a = " + hex(c.a) + ", e = " + hex(c.e) + ", i = " + hex(c.i) +
           ", node = " + hex(c.node) + ", argp = " + hex(c.argp) + ", x = " + hex(c.x) + ")";
}

// A state: the state of random elements, a random vector pair, or one of the
// degenerate geometries (rectilinear, circular, equatorial, planar).
std::array<double, 6> state_case(Inputs& g, double& gm) {
    std::array<double, 6> s{};
    const double u = g.uniform(0.0, 1.0);
    // gm is an output as well: the caller must pass this same value to CONIC along with the
    // returned state. The nested draws give shares of 90%, 7% and 3%.
    gm = g.chance(0.9) ? 1.32712440018e11 : g.chance(0.7) ? g.log_uniform(-10.0, 25.0) : g.special();
    if (u < 0.45) {
        ElementCase c = element_case(g);
        // element_case drew a gm of its own. It is replaced so that the state belongs to the gm
        // the caller receives.
        c.gm = gm;
        // The reference forms the state, so the inputs of the CONIC comparison do not depend on
        // the tuned CARTES.
        const Outcome o = run_quietly([&](double* out) { ref::CARTES(out, c.gm, c.a, c.e, c.i, c.node, c.argp, c.x); });
        // Elements that CARTES rejects give no state. Such cases fall through to the random
        // vectors below, with s still all zero.
        if (!o.fatal) {
            for (int k = 0; k < 6; ++k) s[k] = o.out[k];
            return s;
        }
    }
    for (int k = 0; k < 3; ++k) s[k] = g.component(-5.0, 12.0);
    for (int k = 3; k < 6; ++k) s[k] = g.component(-5.0, 3.0);
    const double w = g.uniform(0.0, 1.0);
    if (w < 0.1) {  // rectilinear
        const double f = g.sign() * g.log_uniform(-12.0, -2.0);
        // A velocity that is a multiple of the position makes R x V vanish up to rounding. The
        // sign of f decides between outward and inward motion.
        for (int k = 0; k < 3; ++k) s[k + 3] = s[k] * f;
    } else if (w < 0.2) {  // circular equatorial
        const double r = g.log_uniform(3.0, 10.0);
        // sqrt(gm / r) is the circular speed, and its random sign gives both directions of motion.
        // With gm = 1.32712440018e11 and r = 1e8 it is about 36.43.
        s = {r, 0.0, 0.0, 0.0, g.sign() * std::sqrt(gm / r), 0.0};
    } else if (w < 0.35) {  // planar: z components zero
        // The two z components choose their zero signs independently. The zeros compare equal but
        // differ in their bits, and functions such as atan2 can turn that difference into another
        // angle.
        s[2] = g.chance(0.5) ? 0.0 : -0.0;
        s[5] = g.chance(0.5) ? 0.0 : -0.0;
    } else if (w < 0.4) {  // zero position
        // A single draw serves all three components, so the zero vector is either all +0 or all
        // -0.
        s[0] = s[1] = s[2] = g.chance(0.5) ? 0.0 : -0.0;
    }
    return s;
}

// ---------------------------------------------------------------------------
// Results.

TEST(BitExact, FkeplrMatchesTheReference) {
    Inputs g(0x5eed0001);
    Comparisons cmp("FKEPLR");
    const long n = test::bitexact_cases(DEFAULT_CASES);
    for (long k = 0; k < n; ++k) {
        const KeplerCase c = kepler_case(g);
        // The conversion returns one number, stored in out[0], hence the count of 1 passed to
        // check.
        const Outcome want = run_quietly([&](double* out) { out[0] = ref::FKEPLR(c.out, c.e, c.x, c.in); });
        const Outcome got = run_quietly([&](double* out) { out[0] = FKEPLR(c.out, c.e, c.x, c.in); });
        if (!cmp.check(want, got, 1, [&] { return describe(c); })) break;
        // KEPLER is the same conversion under its own name.
        if ((k & 15) == 0) {
            // One case in 16 is enough for the forwarding name: k = 0, 16, 32 and so on, or 9375
            // of 150000. The result is held against the FKEPLR reference already computed for this
            // case.
            const Outcome kep = run_quietly([&](double* out) { out[0] = KEPLER(c.out, c.e, c.x, c.in); });
            if (!cmp.check(want, kep, 1, [&] { return "KEPLER " + describe(c); })) break;
        }
    }
}

TEST(BitExact, AtanhMatchesTheReference) {
    Inputs g(0x5eed0002);
    Comparisons cmp("ATANH");
    // The division applies to whatever bitexact_cases returns, so a count raised by hand is
    // reduced too; the default of 150000 gives 15000 cases.
    const long n = test::bitexact_cases(DEFAULT_CASES) / 10;
    for (long k = 0; k < n; ++k) {
        // Half of the arguments cluster around +1 and -1, where the inverse hyperbolic tangent
        // becomes infinite and its domain ends.
        const double x = g.chance(0.5) ? g.uniform(-1.0, 1.0) : g.ulps(g.sign(), 3);
        const Outcome want = run_quietly([&](double* out) { out[0] = ref::ATANH(x); });
        const Outcome got = run_quietly([&](double* out) { out[0] = ATANH(x); });
        if (!cmp.check(want, got, 1, [&] { return "ATANH(" + hex(x) + ")"; })) break;
    }
}

TEST(BitExact, VrotaxAndVrotatMatchTheReference) {
    Inputs g(0x5eed0003);
    Comparisons cmp("VROTAX/VROTAT");
    const long n = test::bitexact_cases(DEFAULT_CASES);
    for (long k = 0; k < n; ++k) {
        // Vectors of every scale, some so small that the rotated components
        // underflow, where the signs of zeros decide the result.
        double v[3];
        const bool tiny = g.chance(0.2);
        for (double& x : v) x = tiny ? g.component(-323.0, -290.0) : g.component(-300.0, 300.0);
        if (g.chance(0.3)) v[g.integer(0, 2)] = g.chance(0.5) ? 0.0 : -0.0;
        const int axis = g.integer(1, 3);
        const double angle = g.angle();
        const bool in_place = g.chance(0.5);
        auto inputs = [&] {
            return "VROTAX(" + hex(v[0]) + ", " + hex(v[1]) + ", " + hex(v[2]) + ", axis " + std::to_string(axis) +
                   ", angle " + hex(angle) + (in_place ? ", in place)" : ")");
        };
        // Runs a rotation either with separate arrays or with the output aliasing the input. For
        // the aliased call v is first copied into out, so v keeps its value and the reference and
        // tuned routines start from the same vector.
        auto rotate = [&](auto f) {
            return run_quietly([&](double* out) {
                if (in_place) {
                    out[0] = v[0];
                    out[1] = v[1];
                    out[2] = v[2];
                    f(out, out);
                } else {
                    f(out, v);
                }
            });
        };
        const Outcome want = rotate([&](double* o, const double* i) { ref::VROTAX(o, i, axis, angle); });
        const Outcome got = rotate([&](double* o, const double* i) { VROTAX(o, i, axis, angle); });
        if (!cmp.check(want, got, 3, inputs)) break;

        // The pair rotation of TAXYZ: two vectors turned by one angle.
        double v2[3];
        for (double& x : v2) x = g.chance(0.5) ? g.component(-300.0, 300.0) : g.component(-323.0, 20.0);
        if (g.chance(0.3)) v2[g.integer(0, 2)] = g.chance(0.5) ? 0.0 : -0.0;
        // The reference turns the vectors in two separate calls, leaving the first in out[0..2]
        // and the second in out[3..5].
        const Outcome want_2 = run_quietly([&](double* out) {
            ref::VROTAX(out, v, axis, angle);
            ref::VROTAX(out + 3, v2, axis, angle);
        });
        const Outcome got_2 = run_quietly([&](double* out) {
            // The pair rotation works in place, so both vectors are loaded into the output first.
            // Sine and cosine are then formed once and shared by the two.
            for (int m = 0; m < 3; ++m) {
                out[m] = v[m];
                out[m + 3] = v2[m];
            }
            const double c = std::cos(angle);
            const double s = std::sin(angle);
            // The axis is a template argument counted from 0, while VROTAX counts from 1 at run
            // time; hence one test for each of the three values.
            if (axis == 1) vec_detail::rotate_pair_about_axis<0>(out, out + 3, c, s);
            if (axis == 2) vec_detail::rotate_pair_about_axis<1>(out, out + 3, c, s);
            if (axis == 3) vec_detail::rotate_pair_about_axis<2>(out, out + 3, c, s);
        });
        if (!cmp.check(want_2, got_2, 6,
                       [&] { return inputs() + " with " + hex(v2[0]) + ", " + hex(v2[1]) + ", " + hex(v2[2]); }))
            break;

        double pole[3];
        for (double& x : pole) x = g.chance(0.8) ? g.uniform(-2.0, 2.0) : g.component(-300.0, 300.0);
        if (g.chance(0.3)) pole[g.integer(0, 2)] = 0.0;
        // A pole whose length is NaN left the reference rotating about an
        // unset vector (see VrotatWithANanPole), so it has no reference result.
        if (std::isnan(ref::absv(pole, 3))) continue;
        const Outcome want_p = rotate([&](double* o, const double* i) { ref::VROTAT(o, i, pole, angle); });
        const Outcome got_p = rotate([&](double* o, const double* i) { VROTAT(o, i, pole, angle); });
        if (!cmp.check(want_p, got_p, 3,
                       [&] { return inputs() + " pole " + hex(pole[0]) + ", " + hex(pole[1]) + ", " + hex(pole[2]); }))
            break;
    }
}

TEST(BitExact, TaxyzAndCartesMatchTheReference) {
    Inputs g(0x5eed0004);
    Comparisons cmp("TAXYZ/CARTES");
    const long n = test::bitexact_cases(DEFAULT_CASES);
    for (long k = 0; k < n; ++k) {
        // One set of elements serves both routines: TAXYZ takes x as the true anomaly, CARTES
        // takes the same number as the mean anomaly.
        const ElementCase c = element_case(g);
        const Outcome want =
            run_quietly([&](double* out) { ref::TAXYZ(out, c.gm, c.a, c.e, c.i, c.node, c.argp, c.x); });
        const Outcome got = run_quietly([&](double* out) { TAXYZ(out, c.gm, c.a, c.e, c.i, c.node, c.argp, c.x); });
        if (!cmp.check(want, got, 6, [&] { return describe("TAXYZ", c); })) break;
        const Outcome want_c =
            run_quietly([&](double* out) { ref::CARTES(out, c.gm, c.a, c.e, c.i, c.node, c.argp, c.x); });
        const Outcome got_c = run_quietly([&](double* out) { CARTES(out, c.gm, c.a, c.e, c.i, c.node, c.argp, c.x); });
        if (!cmp.check(want_c, got_c, 6, [&] { return describe("CARTES", c); })) break;
    }
}

TEST(BitExact, ConicMatchesTheReference) {
    Inputs g(0x5eed0005);
    Comparisons cmp("CONIC");
    const long n = test::bitexact_cases(DEFAULT_CASES);
    for (long k = 0; k < n; ++k) {
        double gm;
        const std::array<double, 6> s = state_case(g, gm);
        // CONIC returns its elements through six separate references. They are bound here to
        // consecutive slots of one array, so that check can compare them as a block.
        auto conic = [&](auto f) {
            return run_quietly([&](double* o) { f(o[0], o[1], o[2], o[3], o[4], o[5], gm, s.data()); });
        };
        // The forwarded pack is used as lvalues, so CONIC writes directly into the output slots
        // and not into copies.
        const Outcome want = conic([](auto&&... a) { ref::CONIC(a...); });
        const Outcome got = conic([](auto&&... a) { CONIC(a...); });
        auto inputs = [&] {
            std::string d = "CONIC(gm = " + hex(gm);
            for (double x : s) d += ", " + hex(x);
            return d + ")";
        };
        if (!cmp.check(want, got, 6, inputs)) break;
        // The ephemeris leaves the elements of a state for later only when
        // CONIC cannot stop on it, and then forms them without the trace.
        if (conic_detail::cannot_stop(gm, s.data())) {
            EXPECT_FALSE(want.fatal) << inputs();
            // out[0] is the semi-major axis, which is negative for a hyperbola. A NaN would fail
            // this expectation as well.
            EXPECT_GE(want.out[0], 0.0) << inputs();  // not the hyperbolic branch
            // quiet_conic is compared with the reference result, not with that of the tuned CONIC.
            const Outcome quiet = run_quietly([&](double* o) { conic_detail::quiet_conic(o, gm, s.data()); });
            if (!cmp.check(want, quiet, 6, [&] { return "quiet_conic " + inputs(); })) break;
        }
    }
}

// ---------------------------------------------------------------------------
// Trace lines: the routines traced at several depths, and the helpers with
// the global flag alone, give the lines of the reference.

template <class F>
std::vector<std::string> traced_lines(std::string_view name, int levels, F&& f) {
    // An empty name selects the default capture, which limits tracing to no particular routine.
    // The capture must stay alive until its lines have been read.
    test::TraceCapture capture = name.empty() ? test::TraceCapture() : test::TraceCapture(name, levels);
    // The outcome is dropped on purpose. If the routine ends fatally, the lines traced up to that
    // point are still returned and compared.
    run_quietly([&](double* out) { f(out); });
    return capture.lines();
}

TEST(BitExact, TraceLinesMatchTheReference) {
    Inputs g(0x5eed0006);
    long compared = 0;
    const struct {
        std::string_view name;
        int levels;
    } settings[] = {{"taxyz", 1},  {"taxyz", 2}, {"cartes", 3}, {"cartes", 30}, {"kepler", 30},
                    {"fkeplr", 2}, {"conic", 1}, {"conic", 2},  {"vrotax", 1},  {"", 0}};
    for (int round = 0; round < 60; ++round) {
        // The inputs are drawn once per round and shared by all the settings, so within a round
        // only the trace name and depth vary.
        const ElementCase c = element_case(g);
        const KeplerCase kc = kepler_case(g);
        double gm;
        const std::array<double, 6> s = state_case(g, gm);
        double v[3] = {g.component(-3.0, 9.0), g.component(-3.0, 9.0), g.component(-3.0, 9.0)};
        for (const auto& set : settings) {
            auto both = [&](auto ref_f, auto new_f, const std::string& what) {
                const std::vector<std::string> want = traced_lines(set.name, set.levels, ref_f);
                const std::vector<std::string> got = traced_lines(set.name, set.levels, new_f);
                // Comparing whole vectors checks the number, order and text of the lines. A
                // mismatch does not stop the loop, so other settings are still reported.
                EXPECT_EQ(want, got) << what << " traced as \"" << set.name << "\", " << set.levels << " levels";
                ++compared;
            };
            both([&](double* o) { ref::TAXYZ(o, c.gm, c.a, c.e, c.i, c.node, c.argp, c.x); },
                 [&](double* o) { TAXYZ(o, c.gm, c.a, c.e, c.i, c.node, c.argp, c.x); }, describe("TAXYZ", c));
            both([&](double* o) { ref::CARTES(o, c.gm, c.a, c.e, c.i, c.node, c.argp, c.x); },
                 [&](double* o) { CARTES(o, c.gm, c.a, c.e, c.i, c.node, c.argp, c.x); }, describe("CARTES", c));
            both([&](double* o) { o[0] = ref::KEPLER(kc.out, kc.e, kc.x, kc.in); },
                 [&](double* o) { o[0] = KEPLER(kc.out, kc.e, kc.x, kc.in); }, describe(kc));
            both([&](double* o) { ref::CONIC(o[0], o[1], o[2], o[3], o[4], o[5], gm, s.data()); },
                 [&](double* o) { CONIC(o[0], o[1], o[2], o[3], o[4], o[5], gm, s.data()); }, "CONIC");
            // The axis cycles through 1, 2 and 3 with the round, and the node of the element case
            // serves as the rotation angle.
            both([&](double* o) { ref::VROTAX(o, v, 1 + round % 3, c.node); },
                 [&](double* o) { VROTAX(o, v, 1 + round % 3, c.node); }, "VROTAX");
        }
    }
    // The count should come to 3000: 60 rounds, 10 settings and 5 pairs of calls.
    std::printf("[ bitexact ] trace: %ld comparisons of trace output\n", compared);
}

// The trace output really is there to compare: a traced TAXYZ shows its
// entry, the perifocal vectors, six rotations and its exit.
TEST(BitExact, TracedTaxyzShowsItsSteps) {
    const std::vector<std::string> lines =
        traced_lines("taxyz", 2, [](double* o) { TAXYZ(o, 398600.4418, 7000.0, 0.1, 0.5, 1.0, 2.0, 0.3); });
    // This must be an ASSERT, because the lines below index up to 10 and a shorter trace would be
    // read out of range. Besides the ten lines checked, the twelve include one after the entry and
    // one after the exit, whose contents are not examined here.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], " Enter subroutine taxyz ");
    EXPECT_EQ(lines[2].substr(0, 7), " vload3");
    EXPECT_EQ(lines[3].substr(0, 7), " vload3");
    for (int k = 4; k < 10; ++k) EXPECT_EQ(lines[k].substr(0, 7), " vrotax") << k;
    EXPECT_EQ(lines[10], " Exit subroutine taxyz ");
}

}  // namespace
}  // namespace zelk
