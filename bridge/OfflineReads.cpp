/*
 * Holds an offline block back for the source frames its clips need. follow keeps one watch per
 * file path, plan turns the track's clips into song and source ranges tied to those watches, and
 * waitFor maps a block through these ranges. plan leaves out a clip whose path has no watch, so
 * follow has to come first.
 */
#include "bridge/OfflineReads.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

void OfflineReads::follow(AraDocument& document, const std::vector<ClipSpec>& clips)
{
    std::map<std::string, std::shared_ptr<ReadAheadWatch>> kept;
    for (const ClipSpec& clip : clips) {
        if (clip.silent || kept.count(clip.path))
            continue;
        const auto it = watches_.find(clip.path);
        // A path already watched keeps its watch object instead of getting a new one.
        kept[clip.path] = it != watches_.end() ? it->second : document.watchFileReads(clip.path, this);
    }
    watches_ = std::move(kept);
}

void OfflineReads::plan(const AraDocument::Track& track, double sampleRate, int64_t latency)
{
    clips_.clear();
    latency_ = std::max<int64_t>(latency, 0);
    for (const auto& [id, clip] : track.clips) {
        if (!clip->region || !clip->modification || !clip->modification->source)
            continue;
        const ClipSpec& spec = clip->spec;
        const AraDocument::Source& source = *clip->modification->source;
        const auto watch = watches_.find(source.path);
        if (watch == watches_.end() || spec.duration <= 0.0 || spec.sourceDuration <= 0.0 ||
            source.info.sampleRate <= 0.0)
            continue;
        Clip planned;
        planned.songStart = std::llround(spec.start * sampleRate);
        planned.songEnd = std::llround((spec.start + spec.duration) * sampleRate);
        planned.sourceStart = spec.sourceStart * source.info.sampleRate;
        // Time stretch and sample rates in one factor: 2 s of a 44100 Hz source played over 4 s at
        // 48000 Hz give 0.5 * 44100 / 48000, about 0.459.
        planned.rate = spec.sourceDuration / spec.duration * source.info.sampleRate / sampleRate;
        planned.sourceEnd = std::min<int64_t>(
            source.info.frames,
            static_cast<int64_t>(std::ceil((spec.sourceStart + spec.sourceDuration) * source.info.sampleRate)));
        planned.watch = watch->second;
        clips_.push_back(std::move(planned));
    }
}

void OfflineReads::clear()
{
    clips_.clear();
    watches_.clear();
}

void OfflineReads::waitFor(int64_t projectTime, int64_t frames) const
{
    if (clips_.empty())
        return;
    // The block, what the plug-in may read ahead of it for its latency, and
    // the next block, for plug-ins that look a little further.
    const int64_t first = projectTime;
    // For 512 frames at 48000 with a latency of 1000 this is 50024.
    const int64_t end = projectTime + frames + latency_ + frames;
    // One deadline is shared by the clips; the budget does not start anew for each.
    const auto deadline = std::chrono::steady_clock::now() + kBlockBudget;
    for (const Clip& clip : clips_) {
        const int64_t from = std::max(first, clip.songStart);
        const int64_t to = std::min(end, clip.songEnd);
        if (from >= to)
            continue;
        // Rounded down here and up at the end, so that a fractional rate cuts off no edge frame.
        const auto sourceFirst =
            static_cast<int64_t>(std::floor(clip.sourceStart + static_cast<double>(from - clip.songStart) * clip.rate));
        const auto sourceEnd = std::min(
            clip.sourceEnd,
            static_cast<int64_t>(std::ceil(clip.sourceStart + static_cast<double>(to - clip.songStart) * clip.rate)));
        clip.watch->waitFor(sourceFirst, sourceEnd, deadline);
    }
}

}  // namespace tarnel
