#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

// Records what a bridge plays (or receives) while the transport runs and
// writes each take to a stereo float WAV file. record() runs on the audio
// thread without locks or allocation; flush() writes on the main thread.
class OutputCapture {
public:
    double seconds = 0.0;  // longest take; 0: no capturing. Takes effect at prepare().

    // Main thread, while no block runs: sizes the take buffers.
    void prepare(double sampleRate);
    // Audio thread, at the end of every block.
    void record(const float* const* channels, int channelCount, int frames, bool playing, double songSeconds);
    // Main thread: writes a finished take to
    // <directory>/capture-<name>-<unix seconds>.wav and frees the buffer.
    void flush(const std::string& directory, const std::string& name);

    int64_t capacity() const { return static_cast<int64_t>(left_.size()); }

private:
    double sampleRate_ = 44100.0;
    std::vector<float> left_;
    std::vector<float> right_;
    std::atomic<int64_t> written_{0};
    std::atomic<bool> complete_{false};
    bool recording_ = false;
    double songStart_ = 0.0;
};

}  // namespace tarnel
