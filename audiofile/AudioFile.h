#pragma once

// audiofile/: reading the audio files clips play, and writing float WAV files.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarnel {

// What a clip's audio file holds.
struct AudioFileInfo {
    double sampleRate = 0.0;
    int32_t channels = 0;
    int64_t frames = 0;
};

// Opens the file, reads its properties and closes it again. Here and in
// AudioFileReader::open, only regular files are opened: a folder, FIFO,
// socket or device is refused ("not a regular file (a FIFO)") without
// waiting on it.
bool probeAudioFile(const std::string& path, AudioFileInfo& info, std::string& error);

// Random access to a file's samples as 32-bit float (or 64-bit, converted),
// never resampled or remixed. Any thread may read; calls on one reader are
// serialised, different readers run in parallel. A read that goes on where
// the last one ended is read ahead: each reader holds a quarter of a
// megabyte of decoded frames (half a megabyte more once it has read 64 bits
// of a file that floats cannot hold).
class AudioFileReader {
public:
    static std::unique_ptr<AudioFileReader> open(const std::string& path, std::string& error);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    const AudioFileInfo& info() const { return info_; }

    // Fills `count` frames from frame `start` (which may be negative) into
    // one buffer per file channel, float or double. Frames the file cannot
    // deliver read as zeros. False when seeking or reading failed.
    bool read(int64_t start, int64_t count, void* const* buffers, bool asDouble);

    struct File;
    AudioFileReader(std::unique_ptr<File> file, const AudioFileInfo& info);  // only open() can make a File

private:
    bool readFrames(int64_t start, int64_t count, void* const* buffers, int64_t offset, bool asDouble,
                    int64_t& done);
    bool fillWindow(int64_t start, int64_t frames, bool doubles);
    bool seekTo(int64_t frame);

    std::unique_ptr<File> file_;
    AudioFileInfo info_;
    std::mutex mutex_;
    int64_t nextFrame_ = -1;  // where the file reads next; -1: unknown, seek first
    // Frames [windowStart_, windowEnd_) as libsndfile decoded them,
    // interleaved: floats, or doubles for 64-bit reads of files that floats
    // cannot hold (that window is made on the first such read).
    int64_t windowFrames_ = 0;  // how many one window holds
    int64_t windowStart_ = 0;
    int64_t windowEnd_ = 0;
    bool windowHoldsDoubles_ = false;
    std::vector<float> floatWindow_;
    std::vector<double> doubleWindow_;
};

// Writes `frames` frames of `channelCount` channels as a 32-bit float WAV
// file, replacing an existing regular file; anything else at `path`, a
// symbolic link included, is refused and left untouched.
bool writeWavFloat(const std::string& path, double sampleRate, int channelCount, const float* const* channelData,
                   int64_t frames, std::string& error);

// A platform status code as text: "<decimal> '<four characters>'" when its
// four bytes are printable, else the decimal number alone.
std::string osStatusText(int32_t status);

}  // namespace tarnel
