/*
 * Drives the tracks over one shared position, either from its own paced thread or from a caller
 * that calls processBlock in a loop. Both ways use the same sequence: startProcessing, blocks
 * until the position reaches totalFrames, then stopProcessing. The position, the stop request and
 * the running flag are atomics, so other threads can watch or end a run.
 */
#include "tarnel-host/AudioEngine.h"

#include <algorithm>
#include <chrono>

namespace tarnel::host {

AudioEngine::AudioEngine(const EngineSettings& settings, Transport& transport)
    : settings_(settings), transport_(transport)
{
}

AudioEngine::~AudioEngine()
{
    // Joined first, so the tracks are not stopped here while the thread is still processing them.
    stopThread();
    // Offline the caller's thread is the audio thread; a render that ended early still stops.
    stopProcessing();
}

TrackProcessor& AudioEngine::addTrack(const clap_plugin_t* plugin, HostContext& context, TrackChannels channels,
                                      const AudioData& input, Automation& automation)
{
    // Held by pointer, so the returned reference stays valid when the vector grows.
    tracks_.push_back(std::make_unique<TrackProcessor>(plugin, context, settings_, channels, input, automation));
    return *tracks_.back();
}

bool AudioEngine::startProcessing()
{
    for (size_t i = 0; i < tracks_.size(); ++i) {
        if (!tracks_[i]->startProcessing()) {
            refusedTrack_ = i;
            // Reaches every track, including the refusing one and those not yet started.
            stopProcessing();
            return false;
        }
    }
    return true;
}

void AudioEngine::stopProcessing()
{
    for (const auto& track : tracks_)
        track->stopProcessing();
}

bool AudioEngine::processBlock()
{
    const int64_t start = position_.load(std::memory_order_relaxed);
    if (start >= settings_.totalFrames)
        return false;
    // With 1000 total frames and blocks of 512, the blocks are 512 and 488 frames, and the third
    // call returns false.
    const auto frames = static_cast<uint32_t>(std::min<int64_t>(settings_.blockFrames, settings_.totalFrames - start));
    transport_.beginBlock(transportEvent_);
    for (const auto& track : tracks_)
        track->process(start, frames, transportEvent_);
    transport_.endBlock(frames);
    position_.store(start + frames, std::memory_order_release);
    return true;
}

void AudioEngine::startThread()
{
    // A thread that ran to its end is still joinable, so a restart needs stopThread first.
    if (thread_.joinable())
        return;
    stopRequested_ = false;
    // Set before the thread exists, so threadRunning is already true when this returns.
    threadActive_ = true;
    thread_ = std::thread([this] { threadMain(); });
}

void AudioEngine::stopThread()
{
    if (!thread_.joinable())
        return;
    stopRequested_ = true;
    thread_.join();
}

void AudioEngine::threadMain()
{
    if (!startProcessing()) {
        threadActive_.store(false, std::memory_order_release);
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto blockDuration = std::chrono::duration<double>(settings_.blockFrames / settings_.sampleRate);
    Clock::time_point next = Clock::now();
    while (!stopRequested_.load(std::memory_order_relaxed) && processBlock()) {
        // Pace like an audio device: one block per block duration, without drift.
        next += std::chrono::duration_cast<Clock::duration>(blockDuration);
        // The deadline builds on the previous one, not on the current time, so a late block
        // shortens the next wait.
        std::this_thread::sleep_until(next);
    }
    stopProcessing();
    threadActive_.store(false, std::memory_order_release);
}

}  // namespace tarnel::host
