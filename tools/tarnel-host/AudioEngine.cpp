#include "tarnel-host/AudioEngine.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "tarnel-host/HostContext.h"

namespace tarnel::host {

AudioEngine::AudioEngine(const clap_plugin_t* plugin, HostContext& context, const EngineSettings& settings,
                         const AudioData& input, Transport& transport, Automation& automation)
    : plugin_(plugin),
      context_(context),
      settings_(settings),
      input_(input),
      transport_(transport),
      automation_(automation),
      inScratch_(settings.inputChannels, std::vector<float>(settings.blockFrames)),
      outScratch_(settings.outputChannels, std::vector<float>(settings.blockFrames)),
      inEvents_(automation.size() + 16)
{
    output_.sampleRate = settings.sampleRate;
    output_.channels.assign(settings.outputChannels, std::vector<float>(static_cast<size_t>(settings.totalFrames)));
    for (std::vector<float>& channel : inScratch_)
        inPointers_.push_back(channel.data());
    for (std::vector<float>& channel : outScratch_)
        outPointers_.push_back(channel.data());
    inBuffer_.data32 = inPointers_.data();
    inBuffer_.channel_count = settings.inputChannels;
    outBuffer_.data32 = outPointers_.data();
    outBuffer_.channel_count = settings.outputChannels;
}

AudioEngine::~AudioEngine() { stopThread(); }

bool AudioEngine::startProcessing()
{
    if (processing_)
        return true;
    processing_ = plugin_->start_processing(plugin_);
    context_.log().tryWrite(processing_ ? "start_processing" : "start_processing (refused)");
    return processing_;
}

void AudioEngine::stopProcessing()
{
    if (!processing_)
        return;
    context_.log().tryWrite("stop_processing");
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

bool AudioEngine::processBlock()
{
    const int64_t start = position_.load(std::memory_order_relaxed);
    if (start >= settings_.totalFrames)
        return false;
    const auto frames = static_cast<uint32_t>(std::min<int64_t>(settings_.blockFrames, settings_.totalFrames - start));

    // Input: the file where it has samples, silence elsewhere (and for channels it lacks).
    for (uint32_t c = 0; c < settings_.inputChannels; ++c) {
        float* dest = inScratch_[c].data();
        std::fill(dest, dest + frames, 0.0f);
        if (c < input_.channels.size() && start < input_.frames()) {
            const int64_t available = std::min<int64_t>(frames, input_.frames() - start);
            std::memcpy(dest, input_.channels[c].data() + start, static_cast<size_t>(available) * sizeof(float));
        }
    }
    for (uint32_t c = 0; c < settings_.outputChannels; ++c)
        std::fill(outScratch_[c].begin(), outScratch_[c].begin() + frames, 0.0f);

    inEvents_.clear();
    automation_.fill(inEvents_, start, frames);
    transport_.beginBlock(transportEvent_);

    clap_process_t process{};
    process.steady_time = start;
    process.frames_count = frames;
    process.transport = &transportEvent_;
    process.audio_inputs = settings_.inputChannels ? &inBuffer_ : nullptr;
    process.audio_inputs_count = settings_.inputChannels ? 1 : 0;
    process.audio_outputs = settings_.outputChannels ? &outBuffer_ : nullptr;
    process.audio_outputs_count = settings_.outputChannels ? 1 : 0;
    process.in_events = inEvents_.clapList();
    process.out_events = outputEvents_.clapList();
    const clap_process_status status = plugin_->process(plugin_, &process);

    if (status == CLAP_PROCESS_ERROR) {
        // The host discards a failed block: the output keeps its silence.
        if (errorBlocks_.fetch_add(1, std::memory_order_relaxed) == 0)
            context_.log().tryWrite("process returned an error (output of failed blocks is silence)");
    } else {
        for (uint32_t c = 0; c < settings_.outputChannels; ++c)
            std::memcpy(output_.channels[c].data() + start, outScratch_[c].data(), frames * sizeof(float));
    }
    transport_.endBlock(frames);
    position_.store(start + frames, std::memory_order_release);
    return true;
}

void AudioEngine::startThread()
{
    if (thread_.joinable())
        return;
    stopRequested_ = false;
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
        std::this_thread::sleep_until(next);
    }
    stopProcessing();
    threadActive_.store(false, std::memory_order_release);
}

}  // namespace tarnel::host
