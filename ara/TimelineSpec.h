#pragma once

#include "ara/ContentEvents.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The song's musical context as the host mod sends it: the tempo map and
// bar signature, and, when it has them, key signatures, chords and tuning.
struct TimelineSpec {
    double tempo = 120.0;  // used when the map has fewer than two points
    int32_t sigNum = 4;
    int32_t sigDen = 4;
    std::vector<TempoPoint> tempoMap;  // in time order
    std::vector<KeySignatureSpec> keySignatures;  // in position order
    std::vector<ChordSpec> chords;                // in position order
    std::optional<TuningSpec> tuning;
};

// Which scopes of ARA's musical context content differ between two timelines.
struct TimelineChange {
    bool timing = false;    // tempo map, bar signature
    bool harmonic = false;  // key signatures, chords
    bool tuning = false;
    bool any() const { return timing || harmonic || tuning; }
};
TimelineChange timelineChange(const TimelineSpec& before, const TimelineSpec& after);

// The tempo entries the timeline gives ARA: the map, or two entries a
// quarter note apart at `tempo` (at least 1 bpm) when the map has fewer
// than two points.
std::vector<TempoPoint> tempoEntriesOf(const TimelineSpec& timeline);

// Seconds to quarter notes and back through tempo entries (at least two,
// increasing), the first and last tempo going on before and after them.
double quarterAt(const std::vector<TempoPoint>& entries, double seconds);
double secondsAt(const std::vector<TempoPoint>& entries, double quarter);

// Why ARA cannot take the timeline as musical context content, "" when it
// can. ARA's rules: at least two tempo entries, finite, each later than the
// one before in both seconds and quarter notes, one of them at quarter 0;
// a bar signature with a numerator above 0 and a power-of-two denominator;
// key signatures and chords at finite positions, each after the one before,
// their intervals marked as ARA marks them (a key's unused or used, a
// chord's also by its degree, 1 to 13); a tuning with a finite concert pitch
// above 0 and finite offsets.
std::string timelineProblem(const TimelineSpec& timeline);

}  // namespace tarnel
