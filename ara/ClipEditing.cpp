// Turning a track's new clip list into one edit: validation and change
// detection. An unchanged list costs the comparison only.
#include "ara/AraDocument.h"
#include "common/Log.h"

#include <cmath>

namespace tarnel {

namespace {

bool acceptable(const ClipSpec& clip)
{
    if (clip.id.empty() || clip.path.empty())
        return false;
    if (clip.silent)
        return true;
    if (!std::isfinite(clip.start) || !std::isfinite(clip.duration) || !std::isfinite(clip.sourceStart)
        || !std::isfinite(clip.sourceDuration))
        return false;
    return clip.duration > 0.0001 && clip.sourceDuration > 0.0001 && clip.duration / clip.sourceDuration <= 8
        && clip.sourceDuration / clip.duration <= 8 && clip.duration <= 86400 && clip.sourceDuration <= 86400
        && clip.sourceStart >= -0.001;
}

}  // namespace

void AraDocument::setClips(Track* track, const std::vector<ClipSpec>& clips)
{
    std::map<std::string, const ClipSpec*> accepted;
    for (const ClipSpec& clip : clips) {
        if (acceptable(clip)) {
            accepted[clip.id] = &clip;  // a later clip with the same id wins
        } else {
            logf("ara: reject region %s play %f+%f source %f+%f", clip.id.c_str(), clip.start, clip.duration,
                 clip.sourceStart, clip.sourceDuration);
        }
    }

    Edit edit;
    std::set<std::string> matched;
    for (auto& [id, clip] : track->clips) {
        const auto it = accepted.find(id);
        const ClipSpec* incoming = it == accepted.end() ? nullptr : it->second;
        if (incoming && incoming->path == clip->spec.path && incoming->silent == clip->spec.silent
            && incoming->modificationKey() == clip->modification->key) {
            matched.insert(id);
            if (clip->spec.silent || (clip->spec.sameRegion(*incoming) && clip->spec.lane == incoming->lane))
                clip->spec = *incoming;  // fades, curves, identities: no ARA call
            else
                edit.changed.emplace_back(clip.get(), incoming);
        } else {
            edit.removed.push_back(clip.get());
        }
    }
    for (const auto& [id, clip] : accepted) {
        if (!matched.count(id))
            edit.added.push_back(clip);
    }
    if (edit.added.empty() && edit.changed.empty() && edit.removed.empty())
        return;
    locked(track, [&] { applyEdit(track, edit); });
}

std::optional<SourceClip> AraDocument::wholeSource(const std::string& modificationKey) const
{
    const Modification* found = modification(modificationKey);
    if (!found)
        return std::nullopt;
    SourceClip whole;
    whole.clip.id = modificationKey + "@source";
    whole.clip.modification = modificationKey;
    whole.clip.path = found->source->path;
    whole.clip.name = found->name;
    const double seconds =
        static_cast<double>(found->source->info.frames) / std::max(found->source->info.sampleRate, 1.0);
    whole.clip.duration = seconds;
    whole.clip.sourceDuration = seconds;
    whole.sampleRate = found->source->info.sampleRate;
    whole.channels = found->source->info.channels;
    return whole;
}

}  // namespace tarnel
