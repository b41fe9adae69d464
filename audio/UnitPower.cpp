#include "audio/UnitPower.h"

#include "audio/WideLoops.h"

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace tarnel {

namespace {

constexpr uint64_t kMantissa = 0x000fffffffffffffull;
constexpr uint64_t kExponentOfOne = 0x3ff0000000000000ull;
// The series below are cut where their next term falls under 1e-12 of the
// sum (a hundred thousand times finer than the mixer's tolerance), so that
// they stay short: 1/(2n + 1) for n = 0..7, the series of atanh over
// f^(2n + 1) for |f| < 0.172 ...
constexpr std::array<double, 8> kAtanhTerms = [] {
    std::array<double, 8> terms{};
    for (size_t n = 0; n < terms.size(); ++n)
        terms[n] = 1.0 / static_cast<double>(2 * n + 1);
    return terms;
}();
// ... and 1/k! for k = 0..10, the series of exp for |r| <= ln 2 / 2.
constexpr std::array<double, 11> kExpTerms = [] {
    std::array<double, 11> terms{};
    double factorial = 1.0;
    for (size_t k = 0; k < terms.size(); ++k) {
        factorial *= k > 0 ? static_cast<double>(k) : 1.0;
        terms[k] = 1.0 / factorial;
    }
    return terms;
}();

// c[I] + x2 (c[I + 2] + x2 (...)): every other coefficient, written out at
// compile time so that the loop calling it vectorises, with multiplications
// only (a division by a constant stays a division without fast-math).
template <size_t I, size_t N>
[[gnu::always_inline]] inline double everyOther(const std::array<double, N>& c, double x2)
{
    if constexpr (I + 2 >= N)
        return c[I];
    else
        return c[I] + x2 * everyOther<I + 2>(c, x2);
}

// The sum of c[i] x^i as two chains, of the even and the odd terms, which
// the processor runs side by side (one chain of dependent steps would leave
// it waiting on each).
template <size_t N>
[[gnu::always_inline]] inline double polynomial(const std::array<double, N>& c, double x)
{
    const double x2 = x * x;
    return everyOther<0>(c, x2) + x * everyOther<1>(c, x2);
}

// 1.5 * 2^52: added to a double of magnitude below 2^51, it leaves the
// nearest integer in the low bits of the sum (rounding without a conversion
// instruction, which SSE2 lacks for 64-bit integers).
constexpr double kRounder = 0x1.8p52;

// ln v for a normal v: v = m * 2^k with m in [sqrt(1/2), sqrt(2)), then
// ln m = 2 atanh(f) with f = (m - 1) / (m + 1), |f| < 0.172.
[[gnu::always_inline]] inline double naturalLog(double v)
{
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    // The biased exponent as a double, through the bits of 2^52 + exponent.
    const double biased = std::bit_cast<double>((bits >> 52) | 0x4330000000000000ull) - 0x1p52;
    const double mantissa = std::bit_cast<double>((bits & kMantissa) | kExponentOfOne);  // [1, 2)
    const bool high = mantissa > M_SQRT2;
    const double m = high ? 0.5 * mantissa : mantissa;
    const double k = (high ? biased + 1.0 : biased) - 1023.0;
    const double f = (m - 1.0) / (m + 1.0);
    return k * M_LN2 + 2.0 * f * polynomial(kAtanhTerms, f * f);
}

// e^y for y in [-708, 0]: y = n ln 2 + r with n whole and |r| <= ln 2 / 2,
// e^r from its Taylor series, 2^n from the exponent bits.
[[gnu::always_inline]] inline double exponential(double y)
{
    const double shifted = y * (1.0 / M_LN2) + kRounder;
    const double n = shifted - kRounder;
    const int64_t whole = std::bit_cast<int64_t>(shifted) - std::bit_cast<int64_t>(kRounder);
    const double r = y - n * M_LN2;
    return polynomial(kExpTerms, r) * std::bit_cast<double>(static_cast<uint64_t>(whole + 1023) << 52);
}

// The helpers above are always inlined, also into the AVX2 version of this
// function (a call to the baseline one would stop the vectorisation).
// Two loops rather than one: each series is a chain of dependent steps,
// and shorter iterations let the processor run more of them at once.
TARNEL_WIDE_LOOPS
void seriesPowers(const double* __restrict base, double exponent, double least, int count, double* __restrict out)
{
    for (int i = 0; i < count; ++i)
        out[i] = exponent * naturalLog(base[i] < least ? least : base[i]);
    for (int i = 0; i < count; ++i)
        out[i] = exponential(out[i]);
}

}  // namespace

void unitPowers(const double* __restrict base, double exponent, int count, double* __restrict out)
{
    if (!(exponent > 0.0 && exponent < DBL_MAX)) {
        for (int i = 0; i < count; ++i)
            out[i] = std::pow(base[i], exponent);
        return;
    }
    // Below `least` the power is under e^-708, where exponential's 2^n would
    // leave the normal numbers (and ln needs a normal number): std::pow there,
    // as for a base above 1 (or no number), which the series are not for.
    const double least = std::fmax(DBL_MIN, std::exp(-708.0 / exponent));
    seriesPowers(base, exponent, least, count, out);
    for (int i = 0; i < count; ++i) {
        if (!(base[i] >= least && base[i] <= 1.0))
            out[i] = std::pow(base[i], exponent);
    }
}

}  // namespace tarnel
