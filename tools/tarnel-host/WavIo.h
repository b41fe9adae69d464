#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel::host {

// Audio held in memory, one buffer per channel, so the audio thread never
// touches a file.
struct AudioData {
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;
    int64_t frames() const { return channels.empty() ? 0 : static_cast<int64_t>(channels.front().size()); }
};

// Reads a whole audio file (any format libsndfile knows) as 32-bit float.
bool readAudioFile(const std::string& path, AudioData& audio, std::string& error);
// Writes a 32-bit float WAV file, replacing an existing one.
bool writeWavFile(const std::string& path, const AudioData& audio, std::string& error);

}  // namespace tarnel::host
