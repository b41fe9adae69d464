/*
 * Captures one take at a time in two fixed buffers, which the audio and main threads hand to each
 * other through complete_. While it is false, record() fills the buffers and advances written_;
 * when the transport stops, record() sets it and leaves them alone. flush() then writes the file
 * and clears the flag, which opens the buffers for the next take. A capacity of 0, before
 * prepare() or when it refuses a length, turns record() into a no-op.
 */
#include "audio/OutputCapture.h"

#include "audiofile/AudioFile.h"
#include "common/Log.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>

namespace tarnel {

void OutputCapture::prepare(double sampleRate)
{
    sampleRate_ = sampleRate;
    left_ = {};
    right_ = {};
    written_.store(0, std::memory_order_release);
    complete_.store(false, std::memory_order_release);
    recording_ = false;

    // 2.5 s at 44100 Hz gives 110250 frames; a length below one frame truncates to 0 and leaves
    // capturing off.
    const double frames = seconds > 0.0 && sampleRate > 0.0 ? std::trunc(sampleRate * seconds) : 0.0;
    if (!(frames >= 1.0))
        return;
    // The length comes from the host mod: one beyond any frame count or
    // beyond memory switches capturing off rather than failing activation.
    bool fits = frames < static_cast<double>(INT64_MAX / 2);
    // Tested before the cast, because converting a double beyond the integer's range is undefined.
    if (fits) {
        try {
            left_.assign(static_cast<size_t>(frames), 0.0f);
            right_.assign(static_cast<size_t>(frames), 0.0f);
        } catch (const std::exception&) {
            fits = false;
        }
    }
    // The left buffer may have been allocated when the right one failed; capacity() reads the
    // left, so both are emptied.
    if (!fits) {
        left_ = {};
        right_ = {};
        logf("bridge: capture of %.3f s does not fit in memory, capturing is off", seconds);
    }
}

void OutputCapture::record(const float* const* channels, int channelCount, int frames, bool playing,
                           double songSeconds)
{
    const int64_t capacity = this->capacity();
    if (capacity == 0 || complete_.load(std::memory_order_acquire))
        return;

    const int64_t written = written_.load(std::memory_order_relaxed);  // only this thread writes it
    if (playing) {
        if (written == 0)
            songStart_ = songSeconds;
        recording_ = true;
        // A full buffer drops the rest: with 110250 frames of room and 110080 written, a block of
        // 512 adds 170, later ones nothing. The take still ends only when the transport stops.
        const int64_t n = std::min<int64_t>(capacity - written, std::max(frames, 0));
        if (n > 0 && channelCount > 0) {
            const float* first = channels[0];
            // A mono input goes to both sides.
            const float* second = channelCount > 1 ? channels[1] : channels[0];
            std::copy_n(first, n, left_.data() + written);
            std::copy_n(second, n, right_.data() + written);
            // Stored after the samples, so whoever reads this count with acquire also sees the
            // frames it covers.
            written_.store(written + n, std::memory_order_release);
        }
        return;
    }
    if (recording_ && written > 0)
        complete_.store(true, std::memory_order_release);
    recording_ = false;
}

void OutputCapture::flush(const std::string& directory, const std::string& name)
{
    if (!complete_.load(std::memory_order_acquire))
        return;

    // When the folder cannot be made, the writer fails and says why.
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);

    // Two takes can end within one second; the later must not replace the
    // earlier.
    const std::string stem = directory + "/capture-" + name + "-" + std::to_string(std::time(nullptr));
    std::string path = stem + ".wav";
    for (int copy = 2; std::filesystem::exists(path, ignored); ++copy)
        path = stem + "-" + std::to_string(copy) + ".wav";

    const int64_t frames = written_.load(std::memory_order_acquire);
    const float* channels[2] = {left_.data(), right_.data()};
    std::string error;
    const bool written = writeWavFloat(path, sampleRate_, 2, channels, frames, error);
    logf("bridge: capture %s from song %.3f s, %zu frames: %s", path.c_str(), songStart_, static_cast<size_t>(frames),
         written ? "ok" : error.c_str());

    // The count is reset before the flag: once complete_ is false, record() may start again at
    // once and has to find 0.
    written_.store(0, std::memory_order_release);
    complete_.store(false, std::memory_order_release);
}

}  // namespace tarnel
