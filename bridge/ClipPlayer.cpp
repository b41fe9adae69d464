/*
 * Turns the stored clip list into lane spans for the output mixer and passes audio blocks on to
 * the mixer and the capture. The lane count and the layout are each worked out afresh from the
 * same list, so a caller can ask for the count, add what lanes it can get, and then lay the clips
 * out on those.
 */
#include "bridge/ClipPlayer.h"

#include "audio/Span.h"
#include "common/Log.h"

#include <algorithm>

namespace tarnel {

void ClipPlayer::setSnapshot(std::vector<ClipSpec> clips, bool arranger)
{
    clips_ = std::move(clips);
    arranger_ = arranger;
    haveSnapshot_ = true;
}

std::vector<Span> ClipPlayer::spans(std::vector<size_t>& clipOfSpan) const
{
    std::vector<Span> spans;
    clipOfSpan.clear();
    for (size_t i = 0; i < clips_.size(); ++i) {
        // Silent clips get no span, so span and clip indices drift apart: with the second of three
        // clips silent, the spans map to clips 0 and 2.
        if (clips_[i].silent)
            continue;
        spans.push_back(spanOf(clips_[i]));
        clipOfSpan.push_back(i);
    }
    return spans;
}

int ClipPlayer::lanesNeeded() const
{
    std::vector<size_t> clipOfSpan;
    std::vector<Span> laid = spans(clipOfSpan);
    return assignLanes(laid);
}

std::set<int> ClipPlayer::play(int lanes)
{
    std::vector<size_t> clipOfSpan;
    std::vector<Span> laid = spans(clipOfSpan);
    assignLanes(laid);
    const int highest = std::max(lanes, 1) - 1;
    std::set<int> used;
    for (size_t i = 0; i < laid.size(); ++i) {
        // Clips beyond the lanes there are share the last one: with two lanes, a clip assigned
        // lane 3 plays on lane 1.
        laid[i].lane = std::min(laid[i].lane, highest);
        ClipSpec& clip = clips_[clipOfSpan[i]];
        clip.lane = laid[i].lane;
        used.insert(laid[i].lane);
        // Said once for each clip, however often the host mod sends it.
        if (laid[i].mute && mutedClips_.insert(clip.id).second)
            logf("mixer: clip %s plays silent: %s", clip.id.c_str(), spanProblem(clip).c_str());
    }
    mixer_.setSpans(std::move(laid), arranger_);
    return used;
}

void ClipPlayer::setCapture(bool input, double seconds)
{
    captureInput_.store(input);
    capture_.seconds = seconds;
}

void ClipPlayer::prepare(double sampleRate, uint32_t maxFrames, uint32_t latency)
{
    mixer_.prepare(sampleRate, maxFrames, latency);
    capture_.prepare(sampleRate);
}

void ClipPlayer::fallback(float* const* out, int channelCount, uint32_t frames, double songSeconds, bool playing)
{
    for (int c = 0; c < channelCount; ++c)
        std::fill_n(out[c], frames, 0.0f);
    // The output, just zeroed, is also the mixer's single source, so whatever it takes from a lane
    // is silence.
    float* const* sources[1] = {out};
    mixer_.mix(sources, 1, channelCount, static_cast<int>(frames), songSeconds, playing);
}

void ClipPlayer::record(const float* const* input, int inputChannels, float* const* output, int outputChannels,
                        int frames, bool playing, double songSeconds)
{
    if (captureInput_.load(std::memory_order_relaxed)) {
        if (input)
            capture_.record(input, inputChannels, frames, playing, songSeconds);
    } else {
        capture_.record(output, outputChannels, frames, playing, songSeconds);
    }
}

}  // namespace tarnel
