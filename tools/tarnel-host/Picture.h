#pragma once

#include <string>
#include <vector>

#include "ara/ClipSpec.h"
#include "tarnel-host/WavIo.h"

namespace tarnel::host {

// One row of a session's picture.
struct PictureTrack {
    std::string name;
    std::vector<ClipSpec> clips;      // as the host mod sent them last
    const AudioData* output = nullptr;  // what the track put out; may be null
};

// Draws a session as a person would want to see it, with cairo: for each
// track its clips on the lanes the bridge plays them on (overlapping clips on
// lanes of their own), each with its name and its level over time (fades and
// gain curve) as a line, above the waveform of what the track put out; a time
// axis in seconds at the bottom. Written as a PNG file to `path`.
bool drawSessionPicture(const std::string& path, const std::string& title, const std::vector<PictureTrack>& tracks,
                        double seconds, std::string& error);

}  // namespace tarnel::host
