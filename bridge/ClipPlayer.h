#pragma once

#include "ara/ClipSpec.h"
#include "ara/TimelineSpec.h"
#include "audio/OutputCapture.h"
#include "audio/OutputMixer.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

// The track's clips as the bridge plays them: the host mod's last snapshot
// (its timeline, its clips, whether the arranger plays), the spans the
// output mixer makes of them over the hosted plug-in's lanes, and the
// capture of what the track puts out (or takes in).
//
// Threads: the audio thread calls pushInput, mix, fallback and record; the
// main thread everything else (the mixer keeps its spans for the audio
// thread on its own terms).
class ClipPlayer {
public:
    ClipPlayer() = default;
    ClipPlayer(const ClipPlayer&) = delete;
    ClipPlayer& operator=(const ClipPlayer&) = delete;

    // The host mod's snapshot: its clips and whether the arranger plays.
    void setSnapshot(std::vector<ClipSpec> clips, bool arranger);
    bool haveSnapshot() const { return haveSnapshot_; }
    const std::vector<ClipSpec>& clips() const { return clips_; }
    // The host mod's last valid timeline (the default until one came).
    void setTimeline(TimelineSpec timeline)
    {
        timeline_ = std::move(timeline);
        haveTimeline_ = true;
    }
    const TimelineSpec& timeline() const { return timeline_; }
    bool haveTimeline() const { return haveTimeline_; }

    // How many lanes the clips need to play without cutting each other (at least 1).
    int lanesNeeded() const;
    // Plays the clips on `lanes` lanes (lane 0 is the main instance): the
    // mixer gets their spans, each clip its lane. The lanes that play something.
    std::set<int> play(int lanes);

    // What a capture request asks for: the input rather than the output,
    // and the longest take (it takes effect at the next activation).
    void setCapture(bool input, double seconds);
    bool capturesInput() const { return captureInput_.load(std::memory_order_relaxed); }
    double captureSeconds() const { return capture_.seconds; }
    // Writes a finished take, if there is one.
    void flushCapture(const std::string& directory, const std::string& name) { capture_.flush(directory, name); }

    // Activation.
    void prepare(double sampleRate, uint32_t maxFrames, uint32_t latency);
    bool prepared() const { return mixer_.prepared(); }

    // Audio thread: the track's input for this block (the mixer delays it by
    // the plug-in's latency).
    void pushInput(const float* const* channels, int channelCount, int frames)
    {
        mixer_.pushInput(channels, channelCount, frames);
    }
    // Audio thread: the block from the lanes' renderings inside the clips,
    // the input outside.
    void mix(float* const* const* sources, int sourceCount, int channelCount, int frames, double songSeconds,
             bool playing)
    {
        mixer_.mix(sources, sourceCount, channelCount, frames, songSeconds, playing);
    }
    // Audio thread: the block without any rendering: silence inside the
    // clips, the input outside.
    void fallback(float* const* out, int channelCount, uint32_t frames, double songSeconds, bool playing);
    // Audio thread: the capture's share of the block.
    void record(const float* const* input, int inputChannels, float* const* output, int outputChannels, int frames,
                bool playing, double songSeconds);

private:
    // The audible clips' spans (all on lane 0), and which clip each one is.
    std::vector<Span> spans(std::vector<size_t>& clipOfSpan) const;

    TimelineSpec timeline_;
    std::vector<ClipSpec> clips_;
    bool haveSnapshot_ = false;
    bool haveTimeline_ = false;
    bool arranger_ = true;
    OutputMixer mixer_;
    OutputCapture capture_;
    std::atomic<bool> captureInput_{false};
    std::set<std::string> mutedClips_;  // clips whose level is no number, said once
};

}  // namespace tarnel
