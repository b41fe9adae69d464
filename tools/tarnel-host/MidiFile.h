#pragma once

#include "ara/ContentEvents.h"

#include <string>
#include <vector>

namespace tarnel::host {

// One MIDI track: a session track's name and the notes of its clips, in song
// seconds.
struct MidiTrack {
    std::string name;
    std::vector<NoteContent> notes;
};

inline constexpr int kMidiPulsesPerQuarter = 960;

// Writes a Standard MIDI File (format 1, 960 pulses a quarter note, through
// libsmf): a tempo track from the song's tempo entries, then one track per
// `tracks`, its notes on channel 1. Seconds become pulses through the tempo
// entries; a note's key is its pitch, or the nearest pitch of its frequency,
// its velocity its volume (0..1 to 1..127). A note with neither pitch nor
// frequency, beyond MIDI's 128 keys or before the song's start is left out
// and counted in `leftOut`.
bool writeMidiFile(const std::string& path, const std::vector<MidiTrack>& tracks,
                   const std::vector<TempoPoint>& tempo, int& leftOut, std::string& error);

}  // namespace tarnel::host
