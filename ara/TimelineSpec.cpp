/*
 * Turns a timeline into the tempo entries that ARA reads, and puts into words why a timeline has
 * to be refused. timelineProblem checks the same list that tempoEntriesOf returns, so both agree
 * on when the fallback replaces a short map.
 */
#include "ara/TimelineSpec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnel {

namespace {

std::string pointText(const TempoPoint& point)
{
    char text[80];
    std::snprintf(text, sizeof text, "[%g, %g]", point.time, point.quarter);
    return text;
}

}  // namespace

std::vector<TempoPoint> tempoEntriesOf(const TimelineSpec& timeline)
{
    if (timeline.tempoMap.size() >= 2)
        return timeline.tempoMap;
    // At 120 bpm the second entry is 60 / 120 = 0.5 s at quarter 1. A tempo of 0 or below counts
    // as 1 bpm and gives 60 s, which avoids a division by zero.
    return {{0.0, 0.0}, {60.0 / std::max(timeline.tempo, 1.0), 1.0}};
}

std::string timelineProblem(const TimelineSpec& timeline)
{
    if (timeline.sigNum <= 0)
        return "bar signature numerator " + std::to_string(timeline.sigNum) + " is not above 0";
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4.
    if (timeline.sigDen <= 0 || (timeline.sigDen & (timeline.sigDen - 1)) != 0)
        return "bar signature denominator " + std::to_string(timeline.sigDen) + " is not a power of two";
    if (timeline.tempoMap.size() < 2 && !std::isfinite(timeline.tempo))
        return "tempo is not a finite number";
    const std::vector<TempoPoint> entries = tempoEntriesOf(timeline);
    bool quarterZero = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TempoPoint& point = entries[i];
        if (!std::isfinite(point.time) || !std::isfinite(point.quarter))
            return "tempo point " + pointText(point) + " is not finite";
        if (i > 0 && !(entries[i - 1].time < point.time && entries[i - 1].quarter < point.quarter))
            return "tempo point " + pointText(point) + " does not come after " + pointText(entries[i - 1]) +
                   " in both seconds and quarter notes";
        quarterZero = quarterZero || point.quarter == 0.0;
    }
    if (!quarterZero)
        return "no tempo point at quarter note 0";
    return {};
}

}  // namespace tarnel
