// Checks shared by the tests: vectors compared component by component.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

namespace zelk::test {

// Components 0 to n - 1 of got against want: equal when tol is 0, else
// within tol. `what` names the vector in a failure.
inline void expect_vec(const double* got, const double* want, double tol, std::string_view what = "", int n = 3) {
    for (int i = 0; i < n; ++i) {
        if (tol == 0.0) EXPECT_EQ(got[i], want[i]) << what << "[" << i << "]";
        else EXPECT_NEAR(got[i], want[i], tol) << what << "[" << i << "]";
    }
}

// The same against the listed values (as many components as listed).
inline void expect_vec(const double* got, std::initializer_list<double> want, double tol = 0.0,
                       std::string_view what = "") {
    expect_vec(got, want.begin(), tol, what, static_cast<int>(want.size()));
}

}  // namespace zelk::test
