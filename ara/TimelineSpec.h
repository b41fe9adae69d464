#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// One point of the tempo map: where a quarter-note position falls in time.
// Laid out like ARA's tempo entry (time, then quarter position).
struct TempoPoint {
    double time = 0.0;     // seconds from the start of the song
    double quarter = 0.0;  // quarter notes at that time
};

// ARA's markup of a key signature's or chord's twelve intervals, from the root up.
inline constexpr uint8_t kIntervalUnused = 0x00;
inline constexpr uint8_t kIntervalUsed = 0xFF;

// A key signature of the song, valid from its position to the next one (the
// first also before it). Roots count along the circle of fifths, 0 being C.
struct KeySignatureSpec {
    double position = 0.0;  // quarter notes
    int32_t root = 0;
    std::array<uint8_t, 12> intervals{};  // unused or used
    std::string name;
};

// A chord of the song's chord track, valid from its position to the next one.
struct ChordSpec {
    double position = 0.0;  // quarter notes
    int32_t root = 0;
    int32_t bass = 0;
    std::array<uint8_t, 12> intervals{};  // unused, used, or its diatonic degree 1..13
    std::string name;
};

// The song's one tuning: the concert pitch, and each pitch class's offset
// from equal temperament, chromatically up from the root.
struct TuningSpec {
    double concertPitch = 440.0;  // Hz
    int32_t root = 0;
    std::array<double, 12> tunings{};  // cents
    std::string name;
};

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
