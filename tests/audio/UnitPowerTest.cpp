// The mixer's vectorised powers against std::pow, over the bases a fade's
// shape gives (0 to 1, down to the smallest doubles), a few it never should
// (above 1, no number), and exponents of every size, including those it
// leaves to std::pow.
#include "audio/UnitPower.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace tarnel {
namespace {

TEST(UnitPower, EqualsStdPowForEveryBaseAndExponent)
{
    std::vector<double> bases = {NAN, 1.0 + 1e-15, 2.0, 1e300, 0.0, DBL_TRUE_MIN, 1e-310, DBL_MIN, 1e-300, 1e-30, 1e-9, 0.5, M_SQRT1_2,
                                 M_SQRT2 / 2 + 1e-16, 0.999999, 1.0 - 1e-12, 1.0 - DBL_EPSILON / 2, 1.0};
    // And a fade's worth of steps, across every binade the series meets.
    for (int i = 1; i <= 2000; ++i)
        bases.push_back(std::pow(static_cast<double>(i) / 2000.0, 3.0));
    const double exponents[] = {1e-3, 0.4, 0.7, 1.0, 1.5, 2.0, 2.5, 7.0, 300.0, 1e6, 0.0, -1.5, INFINITY, NAN};
    std::vector<double> powers(bases.size());
    for (double exponent : exponents) {
        SCOPED_TRACE(exponent);
        unitPowers(bases.data(), exponent, static_cast<int>(bases.size()), powers.data());
        for (size_t i = 0; i < bases.size(); ++i) {
            const double expected = std::pow(bases[i], exponent);
            if (!std::isfinite(expected) || expected == 0.0) {
                EXPECT_TRUE(powers[i] == expected || (std::isnan(expected) && std::isnan(powers[i])))
                    << "base " << bases[i] << ": " << powers[i] << " vs " << expected;
                continue;
            }
            // The error of ln base, times the exponent, carries into the
            // power: it grows with the size of ln of the power.
            const double tolerance = 1e-12 + 1e-13 * std::fabs(std::log(expected));
            EXPECT_NEAR(powers[i] / expected, 1.0, tolerance) << "base " << bases[i] << ": " << powers[i] << " vs "
                                                              << expected;
        }
    }
}

}  // namespace
}  // namespace tarnel
