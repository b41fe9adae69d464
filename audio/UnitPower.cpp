#include "audio/UnitPower.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace tarnel {

namespace {

constexpr uint64_t kMantissa = 0x000fffffffffffffull;
constexpr uint64_t kExponentOfOne = 0x3ff0000000000000ull;
// 1.5 * 2^52: added to a double of magnitude below 2^51, it leaves the
// nearest integer in the low bits of the sum (rounding without a conversion
// instruction, which SSE2 lacks for 64-bit integers).
constexpr double kRounder = 0x1.8p52;

// ln v for a normal v: v = m * 2^k with m in [sqrt(1/2), sqrt(2)), then
// ln m = 2 atanh(f) with f = (m - 1) / (m + 1), |f| < 0.172, whose series
// f + f^3/3 + ... has fallen below 1e-17 relative by its 21st power.
double naturalLog(double v)
{
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    // The biased exponent as a double, through the bits of 2^52 + exponent.
    const double biased = std::bit_cast<double>((bits >> 52) | 0x4330000000000000ull) - 0x1p52;
    const double mantissa = std::bit_cast<double>((bits & kMantissa) | kExponentOfOne);  // [1, 2)
    const bool high = mantissa > M_SQRT2;
    const double m = high ? 0.5 * mantissa : mantissa;
    const double k = (high ? biased + 1.0 : biased) - 1023.0;
    const double f = (m - 1.0) / (m + 1.0);
    const double f2 = f * f;
    double series = 1.0 / 21.0;
#pragma GCC unroll 16
    for (int n = 19; n >= 1; n -= 2)
        series = 1.0 / n + f2 * series;
    return k * M_LN2 + 2.0 * f * series;
}

// e^y for y in [-708, 0]: y = n ln 2 + r with n whole and |r| <= ln 2 / 2,
// e^r from its Taylor series (the 14th term is below 1e-17), 2^n from the
// exponent bits.
double exponential(double y)
{
    const double shifted = y * (1.0 / M_LN2) + kRounder;
    const double n = shifted - kRounder;
    const int64_t whole = std::bit_cast<int64_t>(shifted) - std::bit_cast<int64_t>(kRounder);
    const double r = y - n * M_LN2;
    double series = 1.0;
#pragma GCC unroll 16
    for (int k = 13; k >= 1; --k)
        series = 1.0 + r * series / k;
    return series * std::bit_cast<double>(static_cast<uint64_t>(whole + 1023) << 52);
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
    // leave the normal numbers (and ln needs a normal number): std::pow there.
    const double least = std::fmax(DBL_MIN, std::exp(-708.0 / exponent));
    for (int i = 0; i < count; ++i) {
        const double v = base[i] < least ? least : base[i];
        out[i] = exponential(exponent * naturalLog(v));
    }
    for (int i = 0; i < count; ++i) {
        if (base[i] < least)
            out[i] = std::pow(base[i], exponent);
    }
}

}  // namespace tarnel
