#include "bridge/Bridge.h"

#include "common/Log.h"

#include <algorithm>
#include <cmath>
#include <shared_mutex>

namespace tarnel {

namespace {

// The host's transport for one block, in the instance's terms.
TransportInfo transportFrom(const clap_event_transport_t* event)
{
    TransportInfo info;
    if (!event)
        return info;
    const uint32_t flags = event->flags;
    info.playing = (flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
    info.tempo = (flags & CLAP_TRANSPORT_HAS_TEMPO) ? event->tempo : 120.0;
    if (flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) {
        info.timeSigNum = event->tsig_num;
        info.timeSigDen = event->tsig_denom;
    }
    if (flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE)
        info.beats = static_cast<double>(event->song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR);
    if (flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)
        info.seconds = static_cast<double>(event->song_pos_seconds) / static_cast<double>(CLAP_SECTIME_FACTOR);
    else if (info.tempo > 0.0)
        info.seconds = info.beats * 60.0 / info.tempo;
    info.loopActive = (flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0;
    info.loopStart = static_cast<double>(event->loop_start_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR);
    info.loopEnd = static_cast<double>(event->loop_end_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR);
    return info;
}

}  // namespace

clap_process_status Bridge::process(const clap_process_t& block)
{
    if (block.audio_outputs_count == 0 || !block.audio_outputs)
        return CLAP_PROCESS_CONTINUE;
    const clap_audio_buffer_t& output = block.audio_outputs[0];
    float* const* out = output.data32;
    if (!out || output.channel_count == 0)
        return CLAP_PROCESS_CONTINUE;
    const float* const* input = nullptr;
    int inputChannels = 0;
    if (block.audio_inputs_count > 0 && block.audio_inputs && block.audio_inputs[0].data32) {
        input = block.audio_inputs[0].data32;
        inputChannels = static_cast<int>(block.audio_inputs[0].channel_count);
    }
    const int nch = output.channel_count < 2 ? 1 : 2;
    const uint32_t frames = block.frames_count;
    const TransportInfo transport = transportFrom(block.transport);
    transportTempo.store(transport.tempo, std::memory_order_relaxed);

    player.pushInput(input, inputChannels, static_cast<int>(frames));
    params.takeBlock(block.in_events, block.out_events, frames);

    std::unique_lock<std::mutex> lock = hosted.lockForBlock();
    std::shared_lock<EditGate> editsHeldOff;
    // Nor does an offline block go to a plug-in that plays silence while another track edits the document.
    if (lock.owns_lock() && hosted.offline() && document)
        editsHeldOff = document->renderingLock();
    if (lock.owns_lock() && hosted.ready(frames)) {
        params.takeLaneChanges([this](const LaneParam& change) { hosted.queueLaneParam(change); });
        const int64_t projectTime = std::llround(transport.seconds * hosted.sampleRate());
        float* const* const* outputs = hosted.render(out, nch, frames, projectTime, transport);
        bool queued = false;
        hosted.instance()->takeOutputParams([&](uint32_t id, double value) {
            if (params.output(id, value, block.out_events))
                queued = true;
        });
        if (queued)
            host->request_callback(host);
        player.mix(outputs, hosted.outputCount(), nch, static_cast<int>(frames), transport.seconds,
                   transport.playing);
    } else {
        player.fallback(out, nch, frames, transport.seconds, transport.playing);
    }
    if (editsHeldOff.owns_lock())
        editsHeldOff.unlock();
    if (lock.owns_lock())
        lock.unlock();
    // Channels beyond the stereo pair carry nothing of ours.
    for (uint32_t c = 2; c < output.channel_count; ++c)
        if (out[c])
            std::fill_n(out[c], frames, 0.0f);

    player.record(input, inputChannels, out, nch, static_cast<int>(frames), transport.playing, transport.seconds);
    return CLAP_PROCESS_CONTINUE;
}

void Bridge::flushParams(const clap_input_events_t* in, const clap_output_events_t* out)
{
    params.takeBlock(in, out, 1);
    hosted.ifRenderingFree(
        [this] { params.takeLaneChanges([this](const LaneParam& change) { hosted.queueLaneParam(change); }); });
}

}  // namespace tarnel
