// Musical content that host and plug-in read from each other: content
// types, their event records, grades and update scopes.
#pragma once

#include <cstdint>

#include "ara/types.h"

namespace ARA {
extern "C" {

// Which parts of an object's content a change leaves untouched; 0 means
// everything may have changed.
using ARAContentUpdateFlags = ARAInt32;
constexpr ARAContentUpdateFlags kARAContentUpdateEverythingChanged = 0;
constexpr ARAContentUpdateFlags kARAContentUpdateSignalScopeRemainsUnchanged = 1 << 0;
constexpr ARAContentUpdateFlags kARAContentUpdateNoteScopeRemainsUnchanged = 1 << 1;
constexpr ARAContentUpdateFlags kARAContentUpdateTimingScopeRemainsUnchanged = 1 << 2;
constexpr ARAContentUpdateFlags kARAContentUpdateTuningScopeRemainsUnchanged = 1 << 3;
constexpr ARAContentUpdateFlags kARAContentUpdateHarmonicScopeRemainsUnchanged = 1 << 4;

// Each content type names the record struct a content reader returns.
using ARAContentType = ARAInt32;
constexpr ARAContentType kARAContentTypeNotes = 10;          // ARAContentNote
constexpr ARAContentType kARAContentTypeTempoEntries = 20;   // ARAContentTempoEntry
constexpr ARAContentType kARAContentTypeBarSignatures = 21;  // ARAContentBarSignature
constexpr ARAContentType kARAContentTypeStaticTuning = 31;   // ARAContentTuning
constexpr ARAContentType kARAContentTypeKeySignatures = 42;  // ARAContentKeySignature
constexpr ARAContentType kARAContentTypeSheetChords = 45;    // ARAContentChord

// How trustworthy a piece of content is, from a default guess up to user approval.
using ARAContentGrade = ARAInt32;
constexpr ARAContentGrade kARAContentGradeInitial = 0;
constexpr ARAContentGrade kARAContentGradeDetected = 1;
constexpr ARAContentGrade kARAContentGradeAdjusted = 2;
constexpr ARAContentGrade kARAContentGradeApproved = 3;

using ARAPitchNumber = ARAInt32;  // MIDI note number
constexpr ARAPitchNumber kARAInvalidPitchNumber = INT32_MIN;
constexpr float kARAInvalidFrequency = 0.0f;
constexpr float kARADefaultConcertPitchFrequency = 440.0f;

// Pitch classes counted along the circle of fifths, 0 being C.
using ARACircleOfFifthsIndex = ARAInt32;

using ARAKeySignatureIntervalUsage = ARAByte;
constexpr ARAKeySignatureIntervalUsage kARAKeySignatureIntervalUnused = 0x00;
constexpr ARAKeySignatureIntervalUsage kARAKeySignatureIntervalUsed = 0xFF;

// A chord interval is either unused, used, or tagged with its diatonic degree.
using ARAChordIntervalUsage = ARAByte;
constexpr ARAChordIntervalUsage kARAChordDiatonicDegree1 = 0x01;
constexpr ARAChordIntervalUsage kARAChordDiatonicDegree2 = 0x02;
constexpr ARAChordIntervalUsage kARAChordDiatonicDegree3 = 0x03;
constexpr ARAChordIntervalUsage kARAChordDiatonicDegree4 = 0x04;
constexpr ARAChordIntervalUsage kARAChordDiatonicDegree5 = 0x05;
constexpr ARAChordIntervalUsage kARAChordDiatonicDegree6 = 0x06;
constexpr ARAChordIntervalUsage kARAChordDiatonicDegree7 = 0x07;
constexpr ARAChordIntervalUsage kARAChordDiatonicDegree9 = 0x09;
constexpr ARAChordIntervalUsage kARAChordDiatonicDegree11 = 0x0B;
constexpr ARAChordIntervalUsage kARAChordDiatonicDegree13 = 0x0D;
constexpr ARAChordIntervalUsage kARAChordIntervalUsed = 0xFF;
constexpr ARAChordIntervalUsage kARAChordIntervalUnused = 0x00;

TARNEL_ARA_PACK_BEGIN

// Limits a content reader to part of the timeline (seconds).
struct ARAContentTimeRange {
    ARATimePosition start;
    ARATimeDuration duration;
};

// One point of the tempo map: where a quarter position falls in time.
struct ARAContentTempoEntry {
    ARATimePosition timePosition;
    ARAQuarterPosition quarterPosition;
};

struct ARAContentBarSignature {
    ARAInt32 numerator;
    ARAInt32 denominator;
    ARAQuarterPosition position;
};

struct ARAContentNote {
    float frequency;
    ARAPitchNumber pitchNumber;
    float volume;
    ARATimePosition startPosition;
    ARATimeDuration attackDuration;
    ARATimeDuration noteDuration;
    ARATimeDuration signalDuration;
};

struct ARAContentTuning {
    float concertPitchFrequency;
    ARACircleOfFifthsIndex root;
    float tunings[12];  // cents off equal temperament, chromatically upwards from root
    ARAUtf8String name;
};

struct ARAContentKeySignature {
    ARACircleOfFifthsIndex root;
    ARAKeySignatureIntervalUsage intervals[12];
    ARAUtf8String name;
    ARAQuarterPosition position;
};

struct ARAContentChord {
    ARACircleOfFifthsIndex root;
    ARACircleOfFifthsIndex bass;
    ARAChordIntervalUsage intervals[12];
    ARAUtf8String name;
    ARAQuarterPosition position;
};

TARNEL_ARA_PACK_END

}  // extern "C"

TARNEL_ARA_CHECK_SIZE(ARAContentTimeRange, 16, 16);
TARNEL_ARA_CHECK_SIZE(ARAContentTempoEntry, 16, 16);
TARNEL_ARA_CHECK_SIZE(ARAContentBarSignature, 16, 16);
TARNEL_ARA_CHECK_SIZE(ARAContentNote, 44, 48);
TARNEL_ARA_CHECK_SIZE(ARAContentTuning, 64, 64);
TARNEL_ARA_CHECK_SIZE(ARAContentKeySignature, 32, 32);
TARNEL_ARA_CHECK_SIZE(ARAContentChord, 36, 40);

}  // namespace ARA
