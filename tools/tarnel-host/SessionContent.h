#pragma once

// What the bridges of a session found in their clips, once the render is
// done: asked through the host mod, written as JSON (--content), as a MIDI
// file (--midi), and drawn in the session's picture.

#include "ara/ContentEvents.h"
#include "ara/TimelineSpec.h"
#include "tarnel-host/HostMod.h"
#include "tarnel-host/MidiFile.h"
#include "tarnel-host/SessionSpec.h"

#include <map>
#include <string>
#include <vector>

namespace tarnel::host {

// The song's timeline as the session's snapshots give it: tempo, signature,
// tempo map, key signatures and chords (what does not read is left out).
TimelineSpec sessionTimeline(const SessionSpec& spec);

// {"tracks": [{"name": track, "results": its content answer's results}]}
bool writeContentFile(const std::string& path, const SessionSpec& spec, const HostMod& hostMod, std::string& error);

// The notes of each clip of one track's content results, by clip id.
std::map<std::string, std::vector<NoteContent>> clipNotes(const Json& results);

// Every track's notes, for a MIDI file.
std::vector<MidiTrack> midiTracks(const SessionSpec& spec, const HostMod& hostMod);

}  // namespace tarnel::host
