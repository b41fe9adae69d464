#pragma once

// The events of musical content as the host and the host mod hold them,
// whoever made them (the song's timeline, the workstation's knowledge of a
// file, what the plug-in found): plain values, no ARA pointers.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnel {

// One point of the tempo map: where a quarter-note position falls in time.
// Laid out like ARA's tempo entry (time, then quarter position).
struct TempoPoint {
    double time = 0.0;     // seconds
    double quarter = 0.0;  // quarter notes at that time

    bool operator==(const TempoPoint&) const = default;
};

struct BarSignatureContent {
    int32_t numerator = 4;
    int32_t denominator = 4;
    double position = 0.0;  // quarter notes

    bool operator==(const BarSignatureContent&) const = default;
};

// ARA's markup of a key signature's or chord's twelve intervals, from the root up.
inline constexpr uint8_t kIntervalUnused = 0x00;
inline constexpr uint8_t kIntervalUsed = 0xFF;

// A key signature, valid from its position to the next one (the first also
// before it). Roots count along the circle of fifths, 0 being C.
struct KeySignatureSpec {
    double position = 0.0;  // quarter notes
    int32_t root = 0;
    std::array<uint8_t, 12> intervals{};  // unused or used
    std::string name;

    bool operator==(const KeySignatureSpec&) const = default;
};

// A chord, valid from its position to the next one.
struct ChordSpec {
    double position = 0.0;  // quarter notes
    int32_t root = 0;
    int32_t bass = 0;
    std::array<uint8_t, 12> intervals{};  // unused, used, or its diatonic degree 1..13
    std::string name;

    bool operator==(const ChordSpec&) const = default;
};

// One tuning: the concert pitch, and each pitch class's offset from equal
// temperament, chromatically up from the root.
struct TuningSpec {
    double concertPitch = 440.0;  // Hz
    int32_t root = 0;
    std::array<double, 12> tunings{};  // cents
    std::string name;

    bool operator==(const TuningSpec&) const = default;
};

// One note. A pitch or frequency ARA calls invalid is none.
struct NoteContent {
    double start = 0.0;     // seconds
    double duration = 0.0;  // note off, from the start
    double signal = 0.0;    // end of its sound, from the start
    double attack = 0.0;
    std::optional<int32_t> pitch;
    std::optional<double> frequency;
    double volume = 0.0;

    bool operator==(const NoteContent&) const = default;
};

}  // namespace tarnel
