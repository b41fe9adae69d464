#include "audio/OutputMixer.h"

#include "audio/SpanLevels.h"
#include "audio/WideLoops.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// The loops of a span's mixing, on arrays that do not overlap, so that the
// compiler vectorises them (same operations in the same order as sample by
// sample).

TARNEL_WIDE_LOOPS
void addRendering(const float* __restrict rendered, int count, float* __restrict sum)
{
    for (int i = 0; i < count; ++i)
        sum[i] += rendered[i];
}

TARNEL_WIDE_LOOPS
void addLevelled(const float* __restrict rendered, const double* __restrict level, int count, float* __restrict sum)
{
    for (int i = 0; i < count; ++i)
        sum[i] += rendered[i] * static_cast<float>(level[i]);
}

// The pan law: unity at the centre, 0 and 1.64 at the extremes.
TARNEL_WIDE_LOOPS
void addPanned(const float* __restrict left, const float* __restrict right, const double* __restrict level,
               const double* __restrict pan, int count, float* __restrict leftSum, float* __restrict rightSum)
{
    for (int i = 0; i < count; ++i) {
        leftSum[i] += left[i] * static_cast<float>(level[i] * (1.0 - pan[i]) * (1.0 + 0.18 * pan[i]));
        rightSum[i] += right[i] * static_cast<float>(level[i] * (1.0 + pan[i]) * (1.0 - 0.18 * pan[i]));
    }
}

}  // namespace

void OutputMixer::prepare(double sampleRate, uint32_t maxFrames, uint32_t latency)
{
    sampleRate_ = sampleRate;
    maxFrames_ = maxFrames;
    latency_ = latency;
    for (int c = 0; c < 2; ++c) {
        delayLine_[c].assign(static_cast<size_t>(maxFrames) + latency + 1, 0.0f);
        delayed_[c].assign(maxFrames, 0.0f);
        sums_[c].assign(maxFrames, 0.0f);
    }
    covered_.assign(maxFrames, 0);
    for (std::vector<double>* scratch : {&levels_, &pans_, &fades_})
        scratch->assign(maxFrames, 0.0);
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
    const size_t n = delayLine_[0].size();
    const size_t count = static_cast<size_t>(frames);
    const size_t read = (writePos_ + n - latency_) % n;
    for (int c = 0; c < 2; ++c) {
        const float* input = nullptr;
        if (channels && channelCount > 0)
            input = channels[channelCount == 1 ? 0 : c];
        // The whole block in, then the block `latency` samples older out: the
        // line is longer than a block and the latency together, so no write
        // of this block reaches a sample it reads.
        float* line = delayLine_[c].data();
        const size_t first = std::min(count, n - writePos_);
        if (input) {
            std::copy_n(input, first, line + writePos_);
            std::copy_n(input + first, count - first, line);
        } else {
            std::fill_n(line + writePos_, first, 0.0f);
            std::fill_n(line, count - first, 0.0f);
        }
        const size_t older = std::min(count, n - read);
        std::copy_n(line + read, older, delayed_[c].data());
        std::copy_n(line, count - older, delayed_[c].data() + older);
    }
    writePos_ = (writePos_ + count) % n;
}

void OutputMixer::mix(float* const* const* sources, int sourceCount, int channelCount, int frames,
                      double songSeconds, bool playing)
{
    if (!prepared() || frames < 0 || static_cast<uint32_t>(frames) > maxFrames_ || sourceCount <= 0)
        return;
    pullSpans();
    const bool arranger = arranger_.load();

    // The renderings and the delayed input are `latency` samples late. Times
    // come from whole sample positions, as the plug-ins' project time does,
    // so a clip edge on a sample falls on the same sample here and there.
    const int64_t firstSample = std::llround(songSeconds * sampleRate_) - static_cast<int64_t>(latency_);
    const double t0 = static_cast<double>(firstSample) / sampleRate_;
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

    // Span by span over the samples each covers, then sample by sample for
    // the output: a sample inside any span carries the spans' sum, any other
    // the delayed input (plus the lanes, which are silent outside regions).
    std::fill_n(covered_.begin(), frames, uint8_t{0});
    for (int j = 0; j < 2; ++j)
        std::fill_n(sums_[j].begin(), frames, 0.0f);
    const auto timeAt = [&](int i) { return static_cast<double>(firstSample + i) / sampleRate_; };
    // The first sample at or after song time `edge` (the times grow with i).
    const auto firstAtOrAfter = [&](double edge) {
        double guess = std::ceil((edge - t0) * sampleRate_);
        int i = guess <= 0.0 ? 0 : guess >= frames ? frames : static_cast<int>(guess);
        while (i > 0 && timeAt(i - 1) >= edge)
            --i;
        while (i < frames && timeAt(i) < edge)
            ++i;
        return i;
    };
    for (size_t index : activeList_) {
        const Span& span = spans_[index];
        const int from = firstAtOrAfter(span.start);
        const int to = firstAtOrAfter(span.end);
        if (from >= to)
            continue;
        std::fill(covered_.begin() + from, covered_.begin() + to, uint8_t{1});
        if (span.lane < 0 || span.lane >= sourceCount || span.mute)
            continue;  // no renderer, or a level that is no number: silent
        const float* const* lane = sources[span.lane];
        // Past both fades and without a gain or pan curve the level is
        // exactly 1 throughout: the rendering is added as it is.
        const bool flat = span.gain.empty() && span.pan.empty() &&
                          fadeValue(span.fadeIn, timeAt(from) - span.start + span.fadeIn.offset) == 1.0 &&
                          fadeValue(span.fadeOut, span.end - timeAt(to - 1) + span.fadeOut.offset) == 1.0;
        if (flat) {
            for (int j = 0; j < channelCount; ++j)
                addRendering(lane[j] + from, to - from, sums_[j].data() + from);
            continue;
        }
        // The level and pan of the covered samples, block-wise (the same
        // formulas as Span::level, without a search or a cosine per sample).
        const int count = to - from;
        const bool panned = channelCount == 2 && !span.pan.empty();
        spanLevels(span, firstSample + from, sampleRate_, count, levels_.data(), panned ? pans_.data() : nullptr,
                   fades_.data());
        if (panned) {
            addPanned(lane[0] + from, lane[1] + from, levels_.data(), pans_.data(), count, sums_[0].data() + from,
                      sums_[1].data() + from);
            continue;
        }
        for (int j = 0; j < channelCount; ++j)
            addLevelled(lane[j] + from, levels_.data(), count, sums_[j].data() + from);
    }

    // The output is lane 0's own buffer: first the delayed input plus the
    // lanes (in the order of the lanes), then the spans' sums where they are.
    float* const* output = sources[0];
    const bool addLanes = arranger || !playing;
    for (int j = 0; j < channelCount; ++j) {
        float* out = output[j];
        const float* delayed = delayed_[j].data();
        if (addLanes) {
            for (int i = 0; i < frames; ++i)
                out[i] = delayed[i] + out[i];
            for (int s = 1; s < sourceCount; ++s) {
                const float* lane = sources[s][j];
                for (int i = 0; i < frames; ++i)
                    out[i] += lane[i];
            }
        } else {
            std::copy_n(delayed, frames, out);
        }
        const float* sum = sums_[j].data();
        const uint8_t* covered = covered_.data();
        for (int i = 0; i < frames; ++i) {
            const float spans = sum[i], other = out[i];  // both read: no branch
            out[i] = covered[i] ? spans : other;
        }
    }
}

}  // namespace tarnel
