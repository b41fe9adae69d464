#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "clap/clap.h"
#include "tarnel-host/Automation.h"
#include "tarnel-host/EventLists.h"
#include "tarnel-host/Transport.h"
#include "tarnel-host/WavIo.h"

namespace tarnel::host {

class HostContext;

struct EngineSettings {
    double sampleRate = 48000.0;
    uint32_t blockFrames = 256;
    uint32_t inputChannels = 2;
    uint32_t outputChannels = 2;
    int64_t totalFrames = 0;
};

// Feeds the plug-in block by block from the input, with the transport and
// the automation, into the output. Either a real-time thread paced at the
// sample rate (startThread/stopThread) or the caller's thread as fast as it
// goes (processBlock). Everything processBlock touches is allocated up front.
class AudioEngine {
public:
    AudioEngine(const clap_plugin_t* plugin, HostContext& context, const EngineSettings& settings,
                const AudioData& input, Transport& transport, Automation& automation);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // On the thread that processes; between them the plug-in is processing.
    // Both are no-ops when already in that state.
    bool startProcessing();
    void stopProcessing();
    // Main thread, while the real-time thread is not running.
    bool processing() const { return processing_; }
    // One block (shorter at the end). False when everything was rendered.
    bool processBlock();

    // Real-time thread: starts processing, paces blocks at the sample rate,
    // stops processing when stopped or done.
    void startThread();
    void stopThread();
    // True from startThread until the thread has stopped processing (done, refused or stopped).
    bool threadRunning() const { return threadActive_.load(std::memory_order_acquire); }

    bool done() const { return position_.load(std::memory_order_acquire) >= settings_.totalFrames; }
    int64_t position() const { return position_.load(std::memory_order_acquire); }
    size_t errorBlocks() const { return errorBlocks_.load(std::memory_order_relaxed); }
    const AudioData& output() const { return output_; }
    OutputEventQueue& outputEvents() { return outputEvents_; }

private:
    void threadMain();

    const clap_plugin_t* plugin_;
    HostContext& context_;
    EngineSettings settings_;
    const AudioData& input_;
    Transport& transport_;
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
    clap_event_transport_t transportEvent_{};

    std::atomic<int64_t> position_{0};
    std::atomic<size_t> errorBlocks_{0};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> threadActive_{false};
    bool processing_ = false;
    std::thread thread_;
};

}  // namespace tarnel::host
