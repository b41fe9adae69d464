#pragma once

#include "ara/ContentEvents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

// What the workstation knows of a clip's audio file and offers the plug-in
// (ARA's host content of an audio source), for example the notes of a MIDI
// take recorded with the audio, or a loop's known tempo: a plug-in may take
// it instead of analysing. Times in the file's seconds, positions in
// quarter notes.
struct SourceContentSpec {
    int32_t grade = 2;  // ARA's content grade: 0 initial, 1 detected, 2 adjusted, 3 approved
    std::vector<NoteContent> notes;
    std::vector<TempoPoint> tempo;
    std::vector<BarSignatureContent> barSignatures;
    std::vector<KeySignatureSpec> keySignatures;
    std::vector<ChordSpec> chords;

    bool operator==(const SourceContentSpec&) const = default;
};

// Why ARA cannot take it as content, "" when it can (the rules ARA's
// content validator checks): notes in start order with no negative volume
// or duration, a pitch and a frequency both given or both not; a tempo map
// of two entries or more, each later than the one before in seconds and
// quarter notes; bar signatures with numerators above 0 and power-of-two
// denominators, in order, a whole number of bars apart; key signatures and
// chords as in the song's timeline; finite numbers throughout.
std::string sourceContentProblem(const SourceContentSpec& content);

}  // namespace tarnel
