#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "clap/clap.h"
#include "tarnel-host/Automation.h"
#include "tarnel-host/EventLists.h"
#include "tarnel-host/WavIo.h"

namespace tarnel::host {

class HostContext;

// What every track of a render shares.
struct EngineSettings {
    double sampleRate = 48000.0;
    uint32_t blockFrames = 256;
    int64_t totalFrames = 0;
};

// Channel counts of one plug-in's main ports.
struct TrackChannels {
    uint32_t input = 2;
    uint32_t output = 2;
};

// One plug-in's part of each block: feeds it its input and automation,
// collects what it puts out. Everything process() touches is allocated up
// front; start/stop/process run on the thread that processes.
class TrackProcessor {
public:
    TrackProcessor(const clap_plugin_t* plugin, HostContext& context, const EngineSettings& settings,
                   TrackChannels channels, const AudioData& input, Automation& automation);
    TrackProcessor(const TrackProcessor&) = delete;
    TrackProcessor& operator=(const TrackProcessor&) = delete;

    // Both are no-ops when already in that state.
    bool startProcessing();
    void stopProcessing();
    bool processing() const { return processing_; }

    // The block [start, start + frames) of the render.
    void process(int64_t start, uint32_t frames, const clap_event_transport_t& transport);

    HostContext& context() { return context_; }
    size_t errorBlocks() const { return errorBlocks_.load(std::memory_order_relaxed); }
    const AudioData& output() const { return output_; }
    OutputEventQueue& outputEvents() { return outputEvents_; }

private:
    const clap_plugin_t* plugin_;
    HostContext& context_;
    TrackChannels channels_;
    const AudioData& input_;
    Automation& automation_;

    AudioData output_;
    std::vector<std::vector<float>> inScratch_;
    std::vector<std::vector<float>> outScratch_;
    std::vector<float*> inPointers_;
    std::vector<float*> outPointers_;
    clap_audio_buffer_t inBuffer_{};
    clap_audio_buffer_t outBuffer_{};
    InputEventList inEvents_;
    OutputEventQueue outputEvents_;
    std::atomic<size_t> errorBlocks_{0};
    bool processing_ = false;
};

}  // namespace tarnel::host
