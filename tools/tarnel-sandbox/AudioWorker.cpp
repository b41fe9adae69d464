/*
 * Runs one plug-in's audio on a thread that the constructor starts and the destructor stops. run()
 * waits for calls on the shared channel, and serve() turns each into a CLAP process() or, for a
 * call without frames, a parameter flush. Input events and the answer's events pass through small
 * CLAP lists that live on the stack for that one call. finishCall() ends each call once its answer
 * is written. start_processing() and stop_processing() happen on the same thread, as CLAP demands
 * of audio-thread calls.
 */
#include "tarnel-sandbox/AudioWorker.h"

#include "clap-hosting/AudioThreadScope.h"
#include "clap-hosting/EventLoop.h"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace tarnel::sandbox {

namespace {

// Set once at the top of run(), so it reads true only on a worker's own thread.
thread_local bool tAudioThread = false;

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

// The thread starts inside the initialiser list and uses the other members at once, so thread_ has
// to stay the last member declared.
AudioWorker::AudioWorker(const clap_plugin_t* plugin, std::unique_ptr<AudioChannel> channel)
    : plugin_(plugin), channel_(std::move(channel)), inEvents_(kMaxAudioEvents), thread_([this] { run(); })
{
}

AudioWorker::~AudioWorker()
{
    // The flag goes first, so that the thread woken by wakeServer() finds it cleared and leaves
    // its loop. join() then also waits for stop_processing().
    running_.store(false);
    channel_->wakeServer();
    thread_.join();
}

bool AudioWorker::onAudioThread()
{
    return tAudioThread;
}

void AudioWorker::run()
{
    using namespace std::chrono_literals;
    tAudioThread = true;
    // What the bridge asks of its host from here is checked as audio-thread calls.
    const host::AudioThreadScope audioThread;
    // The workstation's audio thread waits for this one: it asks for the
    // real-time scheduling audio threads get, where the system grants it.
    sched_param priority{};
    // With a SCHED_FIFO maximum of 99 this asks for 70; a system with a lower maximum gets its own
    // maximum.
    priority.sched_priority = std::min(sched_get_priority_max(SCHED_FIFO), 70);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority);
    bool processing = false;
    while (running_.load()) {
        // The limit makes the loop look at running_ again even when no call comes.
        if (!channel_->waitForCall(100ms))
            continue;
        // A flush has no frames and does not start the processing; the first call with frames
        // does.
        if (!processing && channel_->call().frames > 0)
            processing = plugin_->start_processing(plugin_);
        // Lives until the end of this turn of the loop, thus past the finishCall() in serve().
        const host::EventLoop::DeferredWakes afterTheAnswer;
        serve();
    }
    if (processing)
        plugin_->stop_processing(plugin_);
}

void AudioWorker::serve()
{
    const AudioCall& call = channel_->call();
    AudioAnswer& answer = channel_->answer();
    // Both counts come from the caller and are capped here, so that the loops and arrays below
    // stay within their sizes.
    const uint32_t frames = std::min(call.frames, channel_->maxFrames());
    const uint32_t eventCount = std::min(call.eventCount, kMaxAudioEvents);

    const clap_event_header_t* headers[kMaxAudioEvents];
    uint32_t count = 0;
    // `count` moves on only when a header comes back: of three events with an unusable second one,
    // the third takes slot 1.
    for (uint32_t i = 0; i < eventCount; ++i)
        if (const clap_event_header_t* header = clapEventOf(call.events[i], inEvents_[count]))
            headers[count++] = header;
    InEvents in{{nullptr, nullptr, nullptr}, headers, count};
    // The list points at the struct around it, so `in` must not be copied or moved once this is
    // set.
    in.list.ctx = &in;
    in.list.size = [](const clap_input_events_t* list) { return static_cast<const InEvents*>(list->ctx)->count; };
    in.list.get = [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
        const auto* events = static_cast<const InEvents*>(list->ctx);
        return index < events->count ? events->headers[index] : nullptr;
    };
    answer.eventCount = 0;
    OutEvents out{{nullptr, nullptr}, &answer};
    out.list.ctx = &out;
    out.list.try_push = [](const clap_output_events_t* list, const clap_event_header_t* event) {
        AudioAnswer& target = *static_cast<const OutEvents*>(list->ctx)->answer;
        if (!event || target.eventCount >= kMaxAudioEvents)
            return false;
        // The event is written into the next free slot, which counts only after the increment
        // below; a refused event's slot is used again.
        if (!audioEventOf(*event, target.events[target.eventCount]))
            return true;  // not an event the workstation's side carries
        ++target.eventCount;
        return true;
    };

    if (frames == 0) {
        // A parameter flush between blocks.
        const auto* params = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
        if (params && params->flush)
            params->flush(plugin_, &in.list, &out.list);
        answer.buffers = 0;
        // Comes after everything written to the answer, on this path and on the one below.
        channel_->finishCall();
        return;
    }

    float* inputs[2] = {channel_->channel(0, 0), channel_->channel(0, 1)};
    float* outputs[2] = {channel_->channel(1, 0), channel_->channel(1, 1)};
    // The pointer arrays hold two channels: a call with 1 stays mono, one with 6 is cut to 2.
    clap_audio_buffer_t input{inputs, nullptr, std::min(call.channels, 2u), 0, 0};
    clap_audio_buffer_t output{outputs, nullptr, std::min(call.channels, 2u), 0, 0};
    clap_process_t process{};
    process.steady_time = call.steadyTime;
    process.frames_count = frames;
    // A null transport is CLAP's way to say that the host runs freely, without a timeline.
    process.transport = call.hasTransport ? &call.transport : nullptr;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &in.list;
    process.out_events = &out.list;
    plugin_->process(plugin_, &process);
    answer.buffers = 2;
    channel_->finishCall();
}

}  // namespace tarnel::sandbox
