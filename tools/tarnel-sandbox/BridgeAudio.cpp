/*
 * Serves one plug-in's audio calls on whichever pool thread asks, without a thread of its own.
 * serveIfAsked() takes a waiting call, sets the thread's scheduling, starts the plug-in's
 * processing if needed and lets serve() run the block or the flush. The state kept between calls,
 * such as processing_ and the event storage, has no lock, so calls must not overlap. stop() ends
 * the processing and has to come after the last call.
 */
#include "tarnel-sandbox/BridgeAudio.h"

#include "clap-hosting/EventLoop.h"
#include "tarnel-sandbox/AudioPool.h"

#include <algorithm>
#include <utility>

namespace tarnel::sandbox {

namespace {

// The block's events as the plug-in reads them.
struct InEvents {
    clap_input_events_t list;
    const clap_event_header_t* const* headers;
    uint32_t count;
};

// What the plug-in pushes goes into the answer, up to what it holds.
struct OutEvents {
    clap_output_events_t list;
    AudioAnswer* answer;
};

}  // namespace

// The event storage gets its full size here, so serve() need not grow it during a block.
BridgeAudio::BridgeAudio(const clap_plugin_t* plugin, std::unique_ptr<AudioChannel> channel)
    : plugin_(plugin), channel_(std::move(channel)), inEvents_(kMaxAudioEvents)
{
}

bool BridgeAudio::serveIfAsked()
{
    // False tells the pool thread that there was nothing to do here.
    if (!channel_->takeCall())
        return false;
    // Asked for at each call, before any plug-in code runs, because setOffline() may have changed
    // the mode since the last one. Relaxed order is enough: the flag announces no other data.
    AudioPool::scheduleFor(offline_.load(std::memory_order_relaxed));
    // Only a call with frames starts the processing. The result is kept for the later calls, which
    // may run on another thread.
    if (!processing_ && channel_->call().frames > 0)
        processing_ = plugin_->start_processing(plugin_);
    // What the bridge asks of the main thread in this call wakes it once the
    // workstation has its answer, not while it waits.
    const host::EventLoop::DeferredWakes afterTheAnswer;
    serve();
    return true;
}

void BridgeAudio::stop()
{
    // Clears the flag while reading it, so a second stop() does nothing.
    if (std::exchange(processing_, false))
        plugin_->stop_processing(plugin_);
}

void BridgeAudio::serve()
{
    const AudioCall& call = channel_->call();
    AudioAnswer& answer = channel_->answer();
    const uint32_t frames = std::min(call.frames, channel_->maxFrames());
    // The cap matches the length of `headers` and inEvents_, which both hold kMaxAudioEvents.
    const uint32_t eventCount = std::min(call.eventCount, kMaxAudioEvents);

    const clap_event_header_t* headers[kMaxAudioEvents];
    uint32_t count = 0;
    // An event without a CLAP form leaves no gap: its slot in inEvents_ goes to the next one, and
    // `count` ends as the number of usable headers.
    for (uint32_t i = 0; i < eventCount; ++i)
        if (const clap_event_header_t* header = clapEventOf(call.events[i], inEvents_[count]))
            headers[count++] = header;
    InEvents in{{nullptr, nullptr, nullptr}, headers, count};
    // `in` refers to itself from here and has to stay where it is until the plug-in returns.
    in.list.ctx = &in;
    in.list.size = [](const clap_input_events_t* list) { return static_cast<const InEvents*>(list->ctx)->count; };
    in.list.get = [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
        const auto* events = static_cast<const InEvents*>(list->ctx);
        return index < events->count ? events->headers[index] : nullptr;
    };
    // Reset before the plug-in can push, since try_push appends at this index.
    answer.eventCount = 0;
    OutEvents out{{nullptr, nullptr}, &answer};
    out.list.ctx = &out;
    out.list.try_push = [](const clap_output_events_t* list, const clap_event_header_t* event) {
        AudioAnswer& target = *static_cast<const OutEvents*>(list->ctx)->answer;
        // False means that the answer is full or the event null; an event that is merely not
        // carried is dropped with true.
        if (!event || target.eventCount >= kMaxAudioEvents)
            return false;
        if (!audioEventOf(*event, target.events[target.eventCount]))
            return true;  // not an event the workstation's side carries
        ++target.eventCount;
        return true;
    };

    // The plug-in is active here, and CLAP wants an active plug-in's flush on the audio thread, so
    // it comes through this channel.
    if (frames == 0) {
        // A parameter flush between blocks.
        const auto* params = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
        if (params && params->flush)
            params->flush(plugin_, &in.list, &out.list);
        answer.buffers = 0;
        channel_->finishCall();
        return;
    }

    float* inputs[2] = {channel_->channel(0, 0), channel_->channel(0, 1)};
    float* outputs[2] = {channel_->channel(1, 0), channel_->channel(1, 1)};
    // At most two channels, the length of the pointer arrays: 1 stays 1, 8 becomes 2.
    clap_audio_buffer_t input{inputs, nullptr, std::min(call.channels, 2u), 0, 0};
    clap_audio_buffer_t output{outputs, nullptr, std::min(call.channels, 2u), 0, 0};
    clap_process_t process{};
    process.steady_time = call.steadyTime;
    process.frames_count = frames;
    process.transport = call.hasTransport ? &call.transport : nullptr;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &in.list;
    process.out_events = &out.list;
    plugin_->process(plugin_, &process);
    answer.buffers = 2;
    // The events and `buffers` have to be in the answer before this call.
    channel_->finishCall();
}

}  // namespace tarnel::sandbox
