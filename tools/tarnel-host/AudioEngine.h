#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "tarnel-host/TrackProcessor.h"
#include "tarnel-host/Transport.h"

namespace tarnel::host {

// What the engine measured of its blocks since it was made.
struct BlockCounts {
    uint64_t blocks = 0;         // processed, on either thread
    uint64_t missed = 0;         // real-time blocks that finished after their deadline
    double longestSeconds = 0.0; // the longest a block took to process
};

// Runs the tracks block by block on one timeline: each block, the transport
// is described once and every track processes it. Either a real-time thread
// paced at the sample rate (startThread/stopThread) or the caller's thread as
// fast as it goes (processBlock).
class AudioEngine {
public:
    AudioEngine(const EngineSettings& settings, Transport& transport);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Before anything is processed. The engine keeps the track; the caller
    // keeps `input`, `automation` and the plug-in alive as long as the engine.
    TrackProcessor& addTrack(const clap_plugin_t* plugin, HostContext& context, TrackChannels channels,
                             const AudioData& input, Automation& automation);
    size_t trackCount() const { return tracks_.size(); }
    TrackProcessor& track(size_t index) { return *tracks_[index]; }

    // On the thread that processes: every track starts (stops) processing.
    // False when a track refused (refusedTrack() says which); the ones
    // started before it are stopped again.
    bool startProcessing();
    void stopProcessing();
    size_t refusedTrack() const { return refusedTrack_; }
    // One block (shorter at the end). False when everything was rendered.
    bool processBlock();

    // Real-time thread: starts processing, paces blocks at the sample rate,
    // stops processing when stopped or done. A block is due when the one
    // before it has played (a block's duration after that one was due); one
    // that finishes later is missed, and the blocks after it are due from
    // then on, as a device goes on after an underrun.
    void startThread();
    void stopThread();
    // True from startThread until the thread has stopped processing (done, refused or stopped).
    bool threadRunning() const { return threadActive_.load(std::memory_order_acquire); }

    bool done() const { return position_.load(std::memory_order_acquire) >= settings_.totalFrames; }
    int64_t position() const { return position_.load(std::memory_order_acquire); }
    const EngineSettings& settings() const { return settings_; }
    // Any thread; exact once the processing thread has stopped.
    BlockCounts counts() const;

private:
    void threadMain();

    EngineSettings settings_;
    Transport& transport_;
    std::vector<std::unique_ptr<TrackProcessor>> tracks_;
    clap_event_transport_t transportEvent_{};
    size_t refusedTrack_ = 0;

    std::atomic<int64_t> position_{0};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> threadActive_{false};
    std::thread thread_;

    // Written by the processing thread only.
    std::atomic<uint64_t> blocks_{0};
    std::atomic<uint64_t> missed_{0};
    std::atomic<int64_t> longestNanos_{0};
};

}  // namespace tarnel::host
