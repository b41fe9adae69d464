/*
 * Moves all tracks along one frame position, on the caller's thread or on a thread paced by the
 * steady clock. Both ways go through processBlock(), which runs the tracks one after the other on
 * the same transport event and then advances transport and position together; startProcessing()
 * comes before it and stopProcessing() after it, on the same thread.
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
    // Joined first, so that the stopProcessing() below cannot run beside a block still being
    // processed.
    stopThread();
    // Offline the caller's thread is the audio thread; a render that ended early still stops.
    stopProcessing();
}

TrackProcessor& AudioEngine::addTrack(const clap_plugin_t* plugin, HostContext& context, TrackChannels channels,
                                      const AudioData& input, Automation& automation)
{
    tracks_.push_back(std::make_unique<TrackProcessor>(plugin, context, settings_, channels, input, automation));
    return *tracks_.back();
}

bool AudioEngine::startProcessing()
{
    for (size_t i = 0; i < tracks_.size(); ++i) {
        if (!tracks_[i]->startProcessing()) {
            refusedTrack_ = i;
            // This reaches the refusing track and the ones after it too, so a track's
            // stopProcessing() has to cope with a track that never started.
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
    // The last block is cut to what is left: 48000 frames in blocks of 256 make 187 full blocks
    // and one of 128.
    const auto frames = static_cast<uint32_t>(std::min<int64_t>(settings_.blockFrames, settings_.totalFrames - start));
    const auto began = std::chrono::steady_clock::now();
    transport_.beginBlock(transportEvent_);
    for (const auto& track : tracks_)
        track->process(start, frames, transportEvent_);
    transport_.endBlock(frames);
    position_.store(start + frames, std::memory_order_release);
    const int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began).count();
    blocks_.store(blocks_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (took > longestNanos_.load(std::memory_order_relaxed))
        longestNanos_.store(took, std::memory_order_relaxed);
    return true;
}

BlockCounts AudioEngine::counts() const
{
    BlockCounts counts;
    counts.blocks = blocks_.load(std::memory_order_relaxed);
    counts.missed = missed_.load(std::memory_order_relaxed);
    counts.longestSeconds = static_cast<double>(longestNanos_.load(std::memory_order_relaxed)) * 1e-9;
    return counts;
}

void AudioEngine::startThread()
{
    // A thread that ended by itself stays joinable, so a new one starts only after stopThread()
    // has joined the old one.
    if (thread_.joinable())
        return;
    stopRequested_ = false;
    // Set before the thread exists, so threadRunning() cannot read false between the start and the
    // thread's first step.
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
    const auto blockDuration = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(settings_.blockFrames / settings_.sampleRate));
    // Paced like an audio device: one block per block duration, without drift.
    Clock::time_point due = Clock::now();
    while (!stopRequested_.load(std::memory_order_relaxed) && processBlock()) {
        const Clock::time_point deadline = due + blockDuration;
        const Clock::time_point finished = Clock::now();
        if (finished > deadline) {
            missed_.store(missed_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            // The lost time is not caught up: with blocks of 5 ms, one that ends 7 ms after `due`
            // makes 7 ms the new `due`, and the next block starts at once.
            due = finished;
        } else {
            due = deadline;
        }
        std::this_thread::sleep_until(due);
    }
    stopProcessing();
    threadActive_.store(false, std::memory_order_release);
}

}  // namespace tarnel::host
