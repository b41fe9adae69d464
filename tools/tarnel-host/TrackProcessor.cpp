/*
 * Renders one track in blocks: process() fills input scratch buffers and an event list, hands both
 * to the plug-in, then copies its output scratch into the full-length output at the block's
 * offset. The constructor sizes every buffer, so frames must not exceed blockFrames and start +
 * frames must not exceed totalFrames. startProcessing() and stopProcessing() bracket the blocks,
 * and calls into the plug-in are made inside an AudioThreadScope.
 */
#include "tarnel-host/TrackProcessor.h"

#include <algorithm>
#include <cstring>

#include "clap-hosting/AudioThreadScope.h"
#include "tarnel-host/HostContext.h"

namespace tarnel::host {

TrackProcessor::TrackProcessor(const clap_plugin_t* plugin, HostContext& context, const EngineSettings& settings,
                               TrackChannels channels, const AudioData& input, Automation& automation)
    : plugin_(plugin),
      context_(context),
      channels_(channels),
      input_(input),
      automation_(automation),
      inScratch_(channels.input, std::vector<float>(settings.blockFrames)),
      outScratch_(channels.output, std::vector<float>(settings.blockFrames)),
      inEvents_(automation.size() + 16),
      outputEvents_(&context.rules().breaks())
{
    output_.sampleRate = settings.sampleRate;
    // Zero-filled for the whole render, which is what leaves silence where a block fails.
    output_.channels.assign(channels.output, std::vector<float>(static_cast<size_t>(settings.totalFrames)));
    for (std::vector<float>& channel : inScratch_)
        inPointers_.push_back(channel.data());
    for (std::vector<float>& channel : outScratch_)
        outPointers_.push_back(channel.data());
    // The pointer arrays are complete by now; taking data() before the last push_back could leave
    // it dangling when the vector grows. The scratch vectors must not be resized later either.
    inBuffer_.data32 = inPointers_.data();
    inBuffer_.channel_count = channels.input;
    outBuffer_.data32 = outPointers_.data();
    outBuffer_.channel_count = channels.output;
}

bool TrackProcessor::startProcessing()
{
    if (processing_)
        return true;
    AudioThreadScope audio;
    processing_ = plugin_->start_processing(plugin_);
    // Recorded after the call because the text depends on the plug-in's answer; a refusal leaves
    // processing_ false, so a later call tries again.
    context_.tryRecord(processing_ ? "start_processing" : "start_processing (refused)");
    return processing_;
}

void TrackProcessor::stopProcessing()
{
    if (!processing_)
        return;
    if (context_.habits().skipStopProcessing) {
        context_.tryRecord("stop_processing (skipped)");
        // Cleared although the plug-in was not told, so the next startProcessing() calls the
        // plug-in again.
        processing_ = false;
        return;
    }
    context_.tryRecord("stop_processing");
    AudioThreadScope audio;
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

void TrackProcessor::process(int64_t start, uint32_t frames, const clap_event_transport_t& transport)
{
    // Input: the file where it has samples, silence elsewhere (and for channels it lacks).
    for (uint32_t c = 0; c < channels_.input; ++c) {
        float* dest = inScratch_[c].data();
        std::fill(dest, dest + frames, 0.0f);
        if (c < input_.channels.size() && start < input_.frames()) {
            // With 256 frames at start 1000 of a 1100-frame input, 100 samples are copied and the
            // other 156 stay zero.
            const int64_t available = std::min<int64_t>(frames, input_.frames() - start);
            std::memcpy(dest, input_.channels[c].data() + start, static_cast<size_t>(available) * sizeof(float));
        }
    }
    for (uint32_t c = 0; c < channels_.output; ++c)
        std::fill(outScratch_[c].begin(), outScratch_[c].begin() + frames, 0.0f);

    inEvents_.clear();
    automation_.fill(inEvents_, start, frames);

    clap_process_t process{};
    process.steady_time = start;
    process.frames_count = frames;
    process.transport = &transport;
    // A side without channels is passed as no port at all, not as a port with zero channels.
    process.audio_inputs = channels_.input ? &inBuffer_ : nullptr;
    process.audio_inputs_count = channels_.input ? 1 : 0;
    process.audio_outputs = channels_.output ? &outBuffer_ : nullptr;
    process.audio_outputs_count = channels_.output ? 1 : 0;
    process.in_events = inEvents_.clapList();
    process.out_events = outputEvents_.clapList();
    outputEvents_.beginBlock(frames);
    clap_process_status status;
    {
        AudioThreadScope audio;
        status = plugin_->process(plugin_, &process);
    }

    // fetch_add returns the count before this block, so only the first failure is recorded while
    // errorBlocks() counts them all.
    if (status == CLAP_PROCESS_ERROR) {
        // The host discards a failed block: the output keeps its silence.
        if (errorBlocks_.fetch_add(1, std::memory_order_relaxed) == 0)
            context_.tryRecord("process returned an error (output of failed blocks is silence)");
        return;
    }
    for (uint32_t c = 0; c < channels_.output; ++c)
        std::memcpy(output_.channels[c].data() + start, outScratch_[c].data(), frames * sizeof(float));
}

}  // namespace tarnel::host
