#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

// One point of the tempo map: where a quarter-note position falls in time.
// Laid out like ARA's tempo entry (time, then quarter position).
struct TempoPoint {
    double time = 0.0;     // seconds from the start of the song
    double quarter = 0.0;  // quarter notes at that time
};

// The song's tempo map and bar signature as the host mod sends them.
struct TimelineSpec {
    double tempo = 120.0;  // used when the map has fewer than two points
    int32_t sigNum = 4;
    int32_t sigDen = 4;
    std::vector<TempoPoint> tempoMap;  // in time order
};

// The tempo entries the timeline gives ARA: the map, or two entries a
// quarter note apart at `tempo` (at least 1 bpm) when the map has fewer
// than two points.
std::vector<TempoPoint> tempoEntriesOf(const TimelineSpec& timeline);

// Why ARA cannot take the timeline as musical context content, "" when it
// can. ARA's rules: at least two tempo entries, finite, each later than the
// one before in both seconds and quarter notes, one of them at quarter 0;
// a bar signature with a numerator above 0 and a power-of-two denominator.
std::string timelineProblem(const TimelineSpec& timeline);

}  // namespace tarnel
