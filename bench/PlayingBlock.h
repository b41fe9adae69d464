#pragma once

// One stereo block as a host hands it to a playing bridge: the input at a
// steady 0.1, `changes` Gain values spread over the block, and a transport
// at 120 bpm that walks through seconds 1 to 9 of the song (inside every
// clip the benchmarks lay out) and starts again.

#include "clap/clap.h"
#include "tarnel-host/EventLists.h"
#include "vst3host/Vst3Instance.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tarnel::bench {

class PlayingBlock {
public:
    PlayingBlock(uint32_t frames, double sampleRate, int changes)
        : frames_(frames), sampleRate_(sampleRate), events_(static_cast<size_t>(changes))
    {
        for (int c = 0; c < 2; ++c) {
            in_[c].assign(frames, 0.1f);
            out_[c].assign(frames, 0.0f);
            inPointers_[c] = in_[c].data();
            outPointers_[c] = out_[c].data();
        }
        input_.data32 = inPointers_;
        input_.channel_count = 2;
        output_.data32 = outPointers_;
        output_.channel_count = 2;
        for (int i = 0; i < changes; ++i) {
            clap_event_param_value_t event{};
            event.header = {sizeof(event), static_cast<uint32_t>(i * static_cast<int64_t>(frames) / changes),
                            CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = 0;  // Gain
            event.note_id = event.port_index = event.channel = event.key = -1;
            event.value = 0.5 + i * 0.01;
            events_.push(event.header);
        }
        transport_.header = {sizeof(transport_), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        transport_.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
        transport_.tempo = 120;
        process_.frames_count = frames;
        process_.transport = &transport_;
        process_.audio_inputs = &input_;
        process_.audio_inputs_count = 1;
        process_.audio_outputs = &output_;
        process_.audio_outputs_count = 1;
        process_.in_events = events_.clapList();
        process_.out_events = outEvents.clapList();
    }
    // The block points into itself.
    PlayingBlock(const PlayingBlock&) = delete;
    PlayingBlock& operator=(const PlayingBlock&) = delete;

    // The block at the song's current place; the next call gives the one after it.
    const clap_process_t* next()
    {
        transport_.song_pos_seconds =
            std::llround(static_cast<double>(position_) / sampleRate_ * static_cast<double>(CLAP_SECTIME_FACTOR));
        position_ += frames_;
        if (position_ > static_cast<int64_t>(sampleRate_) * 9)
            position_ = static_cast<int64_t>(sampleRate_);
        return &process_;
    }

    const float* output(int channel) const { return out_[channel].data(); }

    // What the plug-in pushed in its blocks, for the benchmark to drain.
    host::OutputEventQueue outEvents;

private:
    const uint32_t frames_;
    const double sampleRate_;
    std::vector<float> in_[2], out_[2];
    float* inPointers_[2]{};
    float* outPointers_[2]{};
    clap_audio_buffer_t input_{}, output_{};
    host::InputEventList events_;
    clap_event_transport_t transport_{};
    clap_process_t process_{};
    int64_t position_ = static_cast<int64_t>(sampleRate_);
};

// The same blocks handed straight to plug-in instances, the baseline a
// bridge is held against: `changes` Gain values each, the song walking
// through seconds 1 to 9 as PlayingBlock's does.
class DirectBlocks {
public:
    DirectBlocks(uint32_t frames, double sampleRate, int changes)
        : frames_(frames), sampleRate_(sampleRate), changes_(changes), left_(frames), right_(frames)
    {
        transport_.playing = true;
    }

    // One block through each of `instances`; the meters of those in
    // `metered` are read, as a bridge reads its main instance's.
    void play(const std::vector<Vst3Instance*>& instances, const std::vector<Vst3Instance*>& metered)
    {
        float* channels[2] = {left_.data(), right_.data()};
        transport_.seconds = static_cast<double>(position_) / sampleRate_;
        for (Vst3Instance* instance : instances) {
            for (int i = 0; i < changes_; ++i)
                instance->queueParam(0, i * static_cast<int>(frames_) / changes_, 0.5 + i * 0.01);
            instance->process(channels, 2, static_cast<int32_t>(frames_), position_, transport_);
        }
        for (Vst3Instance* instance : metered)
            instance->takeOutputParams([&](uint32_t, double value) { level_ = value; });
        position_ += frames_;
        if (position_ > static_cast<int64_t>(sampleRate_) * 9)
            position_ = static_cast<int64_t>(sampleRate_);
    }

    double level() const { return level_; }

private:
    const uint32_t frames_;
    const double sampleRate_;
    const int changes_;
    std::vector<float> left_, right_;
    TransportInfo transport_;
    int64_t position_ = static_cast<int64_t>(sampleRate_);
    double level_ = 0.0;
};

}  // namespace tarnel::bench
