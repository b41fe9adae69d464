#pragma once

// audio/: what a bridge does with the audio around its plug-in: the output
// mixer and its spans, the output capture, and the offline bounce of a clip.

#include "audio/Span.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tarnel {

// Builds a bridge's output: inside a clip the rendering of its lane shaped by
// the clip's fades and envelopes, elsewhere the track input delayed by the
// plug-in's latency. The audio thread never allocates or blocks here: span
// lists arrive by swapping and are freed on the main thread.
class OutputMixer {
public:
    // Main thread, while no block runs.
    void prepare(double sampleRate, uint32_t maxFrames, uint32_t latency);
    // Main thread: the spans of the clips, and whether the workstation plays
    // the arrangement they come from.
    void setSpans(std::vector<Span> spans, bool arranger);

    // Audio thread, first thing of every block.
    void pushInput(const float* const* channels, int channelCount, int frames);
    // Audio thread: `sources[lane]` are the lanes' two-channel renderings;
    // sources[0] is also the output (`channelCount` 1 or 2 channels).
    void mix(float* const* const* sources, int sourceCount, int channelCount, int frames, double songSeconds,
             bool playing);

    bool prepared() const { return maxFrames_ > 0; }

private:
    void pullSpans();

    double sampleRate_ = 44100.0;
    uint32_t latency_ = 0;
    uint32_t maxFrames_ = 0;
    std::vector<float> delayLine_[2];
    std::vector<float> delayed_[2];
    std::vector<float> sums_[2];     // the spans' sum per sample of the block
    std::vector<uint8_t> covered_;   // whether a span covers the sample
    std::vector<double> levels_;     // one span's level, pan and fades over the block
    std::vector<double> pans_;
    std::vector<double> fades_;
    uint64_t writePos_ = 0;
    std::mutex spanMutex_;
    std::vector<Span> pendingSpans_;
    std::vector<size_t> pendingList_;
    std::atomic<uint64_t> generation_{0};
    uint64_t seenGeneration_ = 0;
    std::vector<Span> spans_;
    std::vector<size_t> activeList_;
    std::atomic<bool> arranger_{true};
};

}  // namespace tarnel
