#pragma once

#include "clap/clap.h"

#include <cmath>
#include <cstdint>
#include <optional>

namespace tarnel {

// Song seconds as CLAP beat time at `tempo` (quarter notes per minute);
// empty when the result is no number or lies outside what beat time holds,
// where converting it would give an arbitrary position.
inline std::optional<clap_beattime> beatTimeOf(double seconds, double tempo)
{
    const double beatTime = std::round(seconds * tempo / 60.0 * static_cast<double>(CLAP_BEATTIME_FACTOR));
    // 2^63 is the first double past the range; the lowest value is -2^63 itself.
    constexpr double kLimit = 9223372036854775808.0;
    if (!(beatTime >= -kLimit && beatTime < kLimit))
        return std::nullopt;
    return static_cast<clap_beattime>(beatTime);
}

}  // namespace tarnel
