/*
 * Moves whole audio files between disk and AudioData, handing the file code one pointer per
 * channel. Both functions return false on failure, with a message that names the path.
 */
#include "tarnel-host/WavIo.h"

#include "audiofile/AudioFile.h"

namespace tarnel::host {

bool readAudioFile(const std::string& path, AudioData& audio, std::string& error)
{
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::open(path, error);
    if (!reader) {
        // The right-hand side is built first, so the reader's own reason ends up behind the path.
        error = "cannot read input " + path + ": " + error;
        return false;
    }
    const AudioFileInfo& info = reader->info();
    audio.sampleRate = info.sampleRate;
    // Sized before the pointers are taken. If the read below fails, audio has already been
    // overwritten.
    audio.channels.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(info.frames)));
    std::vector<void*> buffers;
    for (std::vector<float>& channel : audio.channels)
        buffers.push_back(channel.data());
    if (!reader->read(0, info.frames, buffers.data(), false)) {
        error = "cannot read the samples of " + path;
        return false;
    }
    return true;
}

bool writeWavFile(const std::string& path, const AudioData& audio, std::string& error)
{
    std::vector<const float*> buffers;
    for (const std::vector<float>& channel : audio.channels)
        buffers.push_back(channel.data());
    // The length comes from the first channel, so every other channel must hold at least as many
    // samples.
    if (!writeWavFloat(path, audio.sampleRate, static_cast<int>(buffers.size()), buffers.data(), audio.frames(), error)) {
        error = "cannot write output " + path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace tarnel::host
