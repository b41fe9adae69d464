#include "audio/OutputMixer.h"

#include <algorithm>

namespace tarnel {

void OutputMixer::prepare(double sampleRate, uint32_t maxFrames, uint32_t latency)
{
    sampleRate_ = sampleRate;
    maxFrames_ = maxFrames;
    latency_ = latency;
    for (int c = 0; c < 2; ++c) {
        delayLine_[c].assign(static_cast<size_t>(maxFrames) + latency + 1, 0.0f);
        delayed_[c].assign(maxFrames, 0.0f);
    }
    writePos_ = 0;
    pullSpans();
}

void OutputMixer::setSpans(std::vector<Span> spans, bool arranger)
{
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    std::vector<size_t> list;
    list.reserve(spans.size());  // the audio thread fills it without allocating
    {
        std::lock_guard<std::mutex> lock(spanMutex_);
        // Frees the list the audio thread retired (or one it never took).
        pendingSpans_ = std::move(spans);
        pendingList_ = std::move(list);
        ++generation_;
    }
    arranger_ = arranger;
}

void OutputMixer::pullSpans()
{
    if (generation_.load() == seenGeneration_)
        return;
    std::unique_lock<std::mutex> lock(spanMutex_, std::try_to_lock);
    if (!lock.owns_lock())
        return;  // the main thread is handing over: next block
    seenGeneration_ = generation_.load();
    std::swap(spans_, pendingSpans_);
    std::swap(activeList_, pendingList_);
}

void OutputMixer::pushInput(const float* const* channels, int channelCount, int frames)
{
    if (!prepared() || frames < 0 || static_cast<uint32_t>(frames) > maxFrames_)
        return;
    const uint64_t n = delayLine_[0].size();
    for (int c = 0; c < 2; ++c) {
        const float* input = nullptr;
        if (channels && channelCount > 0)
            input = channels[channelCount == 1 ? 0 : c];
        float* line = delayLine_[c].data();
        // Positions wrap by comparison, not by division, sample by sample.
        uint64_t write = writePos_;
        uint64_t read = (writePos_ + n - latency_) % n;
        for (int k = 0; k < frames; ++k) {
            line[write] = input ? input[k] : 0.0f;
            delayed_[c][static_cast<size_t>(k)] = line[read];
            if (++write == n)
                write = 0;
            if (++read == n)
                read = 0;
        }
    }
    writePos_ = (writePos_ + static_cast<uint64_t>(frames)) % n;
}

void OutputMixer::mix(float* const* const* sources, int sourceCount, int channelCount, int frames,
                      double songSeconds, bool playing)
{
    if (!prepared() || frames < 0 || static_cast<uint32_t>(frames) > maxFrames_ || sourceCount <= 0)
        return;
    pullSpans();
    const bool arranger = arranger_.load();

    // The renderings and the delayed input are `latency` samples late.
    const double t0 = songSeconds - latency_ / sampleRate_;
    activeList_.clear();
    if (playing && arranger) {
        const double blockEnd = t0 + frames / sampleRate_;
        for (size_t i = 0; i < spans_.size() && spans_[i].start < blockEnd; ++i) {
            if (spans_[i].end > t0)
                activeList_.push_back(i);  // capacity reserved with the list
        }
    }
    if (frames == 0 || channelCount == 0)
        return;

    float* const* output = sources[0];
    for (int i = 0; i < frames; ++i) {
        const double t = t0 + i / sampleRate_;
        bool covered = false;
        float sums[2] = {0.0f, 0.0f};
        for (size_t index : activeList_) {
            const Span& span = spans_[index];
            if (t < span.start || t >= span.end)
                continue;
            covered = true;
            if (span.lane < 0 || span.lane >= sourceCount)
                continue;  // no renderer: silent
            const double level = span.level(t);
            if (channelCount == 1) {
                sums[0] += sources[span.lane][0][i] * static_cast<float>(level);
                continue;
            }
            // The pan law: unity at the centre, 0 and 1.64 at the extremes.
            const double pan = span.pan.empty() ? 0.0 : envelopeValue(span.pan, t);
            for (int j = 0; j < 2; ++j) {
                const double q = j == 0 ? -pan : pan;
                sums[j] += sources[span.lane][j][i] * static_cast<float>(level * (1.0 + q) * (1.0 - 0.18 * q));
            }
        }
        for (int j = 0; j < channelCount; ++j) {
            float value;
            if (covered) {
                value = sums[j];
            } else {
                value = delayed_[j][static_cast<size_t>(i)];
                if (arranger || !playing) {
                    for (int s = 0; s < sourceCount; ++s)
                        value += sources[s][j][i];
                }
            }
            output[j][i] = value;
        }
    }
}

}  // namespace tarnel
