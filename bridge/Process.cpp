// A bridge's audio path: one block from the host, rendered by the hosted
// plug-in under its render lock and mixed with the track's input, or the
// fallback when it cannot render.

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
    // A transport without a tempo counts as 120 beats per minute, so the seconds derived below
    // stay defined.
    info.tempo = (flags & CLAP_TRANSPORT_HAS_TEMPO) ? event->tempo : 120.0;
    if (flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) {
        info.timeSigNum = event->tsig_num;
        info.timeSigDen = event->tsig_denom;
    }
    // CLAP positions are fixed-point integers; dividing by the factor gives beats with their
    // fraction.
    if (flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE)
        info.beats = static_cast<double>(event->song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR);
    // The host's own seconds win. Otherwise they follow from the beats at the current tempo: 8
    // beats at 120 give 8 * 60 / 120 = 4 seconds. That assumes the tempo has been constant since
    // the start.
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
    const int channels = output.channel_count < 2 ? 1 : 2;
    const int frames = static_cast<int>(block.frames_count);
    const TransportInfo transport = transportFrom(block.transport);
    transportTempo_.store(transport.tempo, std::memory_order_relaxed);

    player_.pushInput(input, inputChannels, frames);
    params_.takeBlock(block.in_events, block.out_events, block.frames_count);
    if (!renderBlock(block, out, channels, transport))
        player_.fallback(out, channels, block.frames_count, transport.seconds, transport.playing);
    // Channels beyond the stereo pair carry nothing of ours.
    for (uint32_t c = 2; c < output.channel_count; ++c)
        if (out[c])
            std::fill_n(out[c], frames, 0.0f);
    player_.record(input, inputChannels, out, channels, frames, transport.playing, transport.seconds);
    return CLAP_PROCESS_CONTINUE;
}

bool Bridge::renderBlock(const clap_process_t& block, float* const* out, int channels, const TransportInfo& transport)
{
    const uint32_t frames = block.frames_count;
    const std::unique_lock<std::mutex> lock = hosted_.lockForBlock();
    if (!lock.owns_lock())
        return false;
    const int64_t projectTime = std::llround(transport.seconds * hosted_.sampleRate());
    // An export waits for the frames the plug-in streams ahead, before any
    // other track's edits are held off for the block.
    if (hosted_.offline() && transport.playing)
        reads_.waitFor(projectTime, frames);
    // Nor does an offline block go to a plug-in that plays silence while another track edits the document.
    const std::shared_lock<EditGate> editsHeldOff =
        hosted_.offline() ? binding_.renderingLock() : std::shared_lock<EditGate>();
    if (!hosted_.ready(frames))
        return false;
    params_.takeLaneChanges([this](const LaneParam& change) { hosted_.queueLaneParam(change); });
    float* const* const* outputs = nullptr;
    {
        // Readers the plug-in makes as it renders are the track's (watched offline only).
        const ReadAheadWatch::Scope ours = reads_.scope();
        outputs = hosted_.render(out, channels, frames, projectTime, transport);
    }
    // The controller hears of them at the tick: no main-thread callback per block.
    hosted_.instance()->takeOutputParams(
        [&](uint32_t id, double value) { params_.output(id, value, block.out_events); });
    player_.mix(outputs, hosted_.outputCount(), channels, static_cast<int>(frames), transport.seconds,
                transport.playing);
    return true;
}

void Bridge::flushParams(const clap_input_events_t* in, const clap_output_events_t* out)
{
    params_.takeBlock(in, out, 1);
    hosted_.ifRenderingFree(
        [this] { params_.takeLaneChanges([this](const LaneParam& change) { hosted_.queueLaneParam(change); }); });
}

}  // namespace tarnel
