/*
 * Turns a timeline's tempo into entries, converts between seconds and quarter notes along them,
 * checks a timeline against ARA's rules and tells which parts of two timelines differ. The check
 * and the comparison both look at the result of tempoEntriesOf rather than at the raw tempo
 * fields. quarterAt and secondsAt are inverses that pick a segment and follow the straight line
 * through its ends, so they rely on strictly increasing entries, which timelineProblem verifies
 * and they do not.
 */
#include "ara/TimelineSpec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tarnel {

namespace {

std::string pointText(const TempoPoint& point)
{
    char text[80];
    std::snprintf(text, sizeof text, "[%g, %g]", point.time, point.quarter);
    return text;
}

std::string numberText(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// What is wrong with events at `position`s that must each come after the one
// before, "" when nothing is.
template <typename Event>
std::string positionsProblem(const std::vector<Event>& events, const char* what)
{
    for (size_t i = 0; i < events.size(); ++i) {
        const double position = events[i].position;
        const std::string event = std::string(what) + " " + std::to_string(i);
        if (!std::isfinite(position))
            return event + " is not at a finite position";
        if (i > 0 && !(events[i - 1].position < position))
            return event + " at quarter " + numberText(position) + " does not come after " + what + " " +
                   std::to_string(i - 1) + " at quarter " + numberText(events[i - 1].position);
    }
    return {};
}

// Tests the intervals with the caller's `allowed`, since keys and chords accept different
// markings. The text gives both indices, as in "chord 2 interval 4 is 14, not 0 to 13 or 255".
template <typename Event, typename Allowed>
std::string intervalsProblem(const std::vector<Event>& events, const char* what, Allowed allowed,
                             const char* allowedText)
{
    for (size_t i = 0; i < events.size(); ++i)
        for (size_t k = 0; k < events[i].intervals.size(); ++k)
            if (!allowed(events[i].intervals[k]))
                return std::string(what) + " " + std::to_string(i) + " interval " + std::to_string(k) + " is " +
                       std::to_string(events[i].intervals[k]) + ", not " + allowedText;
    return {};
}

// ARA carries the tuning as floats: the numbers must still be there as floats.
std::string tuningProblem(const TuningSpec& tuning)
{
    const auto asFloat = [](double value) { return static_cast<float>(value); };
    // Tested after the conversion: 1e-50 is above 0 as a double but 0 as a float, and is refused.
    if (!std::isfinite(asFloat(tuning.concertPitch)) || !(asFloat(tuning.concertPitch) > 0.0f))
        return "tuning concert pitch " + numberText(tuning.concertPitch) + " Hz is not a finite number above 0";
    for (size_t k = 0; k < tuning.tunings.size(); ++k)
        if (!std::isfinite(asFloat(tuning.tunings[k])))
            return "tuning offset " + std::to_string(k) + " is not finite";
    return {};
}

}  // namespace

std::vector<TempoPoint> tempoEntriesOf(const TimelineSpec& timeline)
{
    if (timeline.tempoMap.size() >= 2)
        return timeline.tempoMap;
    // At 120 bpm the second entry is {0.5, 1}. A tempo of 0 or below counts as 1 bpm and gives
    // {60, 1}, which avoids dividing by zero and keeps time increasing.
    return {{0.0, 0.0}, {60.0 / std::max(timeline.tempo, 1.0), 1.0}};
}

namespace {

// The segment of the entries that `value` of `of` falls into (the first or
// last beyond them), as its two ends.
template <typename Of>
std::pair<const TempoPoint*, const TempoPoint*> segmentOf(const std::vector<TempoPoint>& entries, double value, Of of)
{
    // A value on a boundary belongs to the later segment: with entries at 0, 2 and 4, the value 2
    // gives the pair (2, 4), as does 9, while -1 gives (0, 2). Needs at least two entries; the
    // pointers lead into the caller's vector.
    size_t i = 1;
    while (i + 1 < entries.size() && value >= of(entries[i]))
        ++i;
    return {&entries[i - 1], &entries[i]};
}

}  // namespace

double quarterAt(const std::vector<TempoPoint>& entries, double seconds)
{
    if (entries.size() < 2)
        return seconds * 2.0;  // 120 bpm
    const auto [a, b] = segmentOf(entries, seconds, [](const TempoPoint& p) { return p.time; });
    // With {0, 0}, {2, 4} and {4, 6}, 3 s gives 4 + 1 * 2 / 2 = 5 quarters, and 6 s, past the end,
    // gives 8.
    return a->quarter + (seconds - a->time) * (b->quarter - a->quarter) / (b->time - a->time);
}

double secondsAt(const std::vector<TempoPoint>& entries, double quarter)
{
    if (entries.size() < 2)
        return quarter / 2.0;
    const auto [a, b] = segmentOf(entries, quarter, [](const TempoPoint& p) { return p.quarter; });
    // The same line with the axes swapped: quarter 5 of that example gives 2 + 1 * 2 / 2 = 3 s.
    return a->time + (quarter - a->quarter) * (b->time - a->time) / (b->quarter - a->quarter);
}

std::string timelineProblem(const TimelineSpec& timeline)
{
    if (timeline.sigNum <= 0)
        return "bar signature numerator " + std::to_string(timeline.sigNum) + " is not above 0";
    if (timeline.sigDen <= 0 || (timeline.sigDen & (timeline.sigDen - 1)) != 0)
        return "bar signature denominator " + std::to_string(timeline.sigDen) + " is not a power of two";
    // An infinite tempo would put both derived entries at 0 s and be reported as a point out of
    // order; here it gets its own text. With a map of two points or more the tempo is unused and
    // not checked.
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
        // The match is exact: a map that merely passes through quarter 0 between two points is
        // refused.
        quarterZero = quarterZero || point.quarter == 0.0;
    }
    if (!quarterZero)
        return "no tempo point at quarter note 0";
    if (std::string problem = positionsProblem(timeline.keySignatures, "key signature"); !problem.empty())
        return problem;
    if (std::string problem = intervalsProblem(
            timeline.keySignatures, "key signature",
            [](uint8_t usage) { return usage == kIntervalUnused || usage == kIntervalUsed; }, "0 or 255");
        !problem.empty())
        return problem;
    if (std::string problem = positionsProblem(timeline.chords, "chord"); !problem.empty())
        return problem;
    if (std::string problem = intervalsProblem(
            timeline.chords, "chord", [](uint8_t usage) { return usage <= 13 || usage == kIntervalUsed; },
            "0 to 13 or 255");
        !problem.empty())
        return problem;
    if (timeline.tuning)
        return tuningProblem(*timeline.tuning);
    return {};
}

TimelineChange timelineChange(const TimelineSpec& before, const TimelineSpec& after)
{
    TimelineChange change;
    // Compares the entries, not the fields: 120 bpm without a map equals the map {0, 0}, {0.5, 1},
    // and a new `tempo` beside a map of two points or more is no change.
    change.timing = before.sigNum != after.sigNum || before.sigDen != after.sigDen ||
                    tempoEntriesOf(before) != tempoEntriesOf(after);
    change.harmonic = before.keySignatures != after.keySignatures || before.chords != after.chords;
    change.tuning = before.tuning != after.tuning;
    return change;
}

}  // namespace tarnel
