#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ara/ClipSpec.h"
#include "ara/ContentEvents.h"
#include "tarnel-host/WavIo.h"

namespace tarnel::host {

// One row of a session's picture.
struct PictureTrack {
    std::string name;
    std::vector<ClipSpec> clips;      // as the host mod sent them last
    const AudioData* output = nullptr;  // what the track put out; may be null
    // What the plug-in found in each clip (song time), by clip id.
    std::map<std::string, std::vector<NoteContent>> notes;
};

// The song's key signatures and chords along the time axis: where each
// starts (seconds) and its name.
struct PictureHarmony {
    std::vector<std::pair<double, std::string>> keys;
    std::vector<std::pair<double, std::string>> chords;
};

// Draws a session as a person would want to see it, with cairo: for each
// track its clips on the lanes the bridge plays them on (overlapping clips on
// lanes of their own), each with its name, its level over time (fades and
// gain curve) as a line and the plug-in's notes in it as a small piano roll,
// above the waveform of what the track put out; the song's key signatures and
// chords, then a time axis in seconds at the bottom. Written as a PNG file to
// `path`.
bool drawSessionPicture(const std::string& path, const std::string& title, const std::vector<PictureTrack>& tracks,
                        const PictureHarmony& harmony, double seconds, std::string& error);

}  // namespace tarnel::host
