// What the plug-in tells of content that changed, kept per track for its
// bridge to pass on.
#include "ara/AraDocument.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnel {

using namespace ARA;

namespace {

// Two ranges as one that covers both; none (all of it) when either is none.
std::optional<ARAContentTimeRange> merged(const std::optional<ARAContentTimeRange>& a,
                                          const std::optional<ARAContentTimeRange>& b)
{
    if (!a || !b)
        return std::nullopt;
    const double start = std::min(a->start, b->start);
    const double end = std::max(a->start + a->duration, b->start + b->duration);
    return ARAContentTimeRange{start, end - start};
}

void keep(AraDocument::Track& track, AraDocument::ContentChange change)
{
    for (AraDocument::ContentChange& kept : track.contentChanges) {
        if (kept.owner == change.owner && kept.key == change.key) {
            kept.range = merged(kept.range, change.range);
            kept.unchanged &= change.unchanged;  // what both left as it was
            return;
        }
    }
    track.contentChanges.push_back(std::move(change));
}

}  // namespace

void AraDocument::noteContentChanged(ContentOwner owner, const void* object, const ARAContentTimeRange* range,
                                     ARAContentUpdateFlags unchanged)
{
    if (!object)
        return;
    std::optional<ARAContentTimeRange> told;
    if (range && std::isfinite(range->start) && std::isfinite(range->duration) && range->duration >= 0.0)
        told = *range;
    for (const std::unique_ptr<Track>& track : tracks_) {
        if (track->hidden)
            continue;  // a bounce's own track: nobody to tell
        for (const auto& [id, clip] : track->clips) {
            const Modification* modification = clip->modification;
            std::string key;
            if (owner == ContentOwner::Region && clip.get() == object)
                key = id;
            else if (owner == ContentOwner::Modification && modification == object)
                key = modification->key;
            else if (owner == ContentOwner::Source && modification && modification->source == object)
                key = modification->source->path;
            else
                continue;
            keep(*track, {owner, key, told, unchanged});
            if (owner == ContentOwner::Region)
                break;  // a region is one clip's
        }
    }
}

std::vector<AraDocument::ContentChange> AraDocument::takeContentChanges(Track* track)
{
    return std::exchange(track->contentChanges, {});
}

}  // namespace tarnel
