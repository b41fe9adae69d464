// Turning a track's new clip list into one edit: validation and change
// detection. An unchanged list costs the comparison only.
#include "ara/AraDocument.h"
#include "common/Log.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

namespace tarnel {

using namespace ARA;

namespace {

// Decides whether a clip may reach the plug-in at all. The stretch between file and song is
// limited to a factor of 8 either way: 4 s of song from 0.5 s of file gives exactly 8 and passes,
// 4.1 s is refused.
bool acceptable(const ClipSpec& clip)
{
    if (clip.id.empty() || clip.path.empty())
        return false;
    // A silent clip needs only an id and a path; its times go unchecked, so later code can't rely
    // on them being finite.
    if (clip.silent)
        return true;
    // `start` has no range test below, so only this stops an infinite or NaN one.
    if (!std::isfinite(clip.start) || !std::isfinite(clip.duration) || !std::isfinite(clip.sourceStart)
        || !std::isfinite(clip.sourceDuration))
        return false;
    // The two minimum lengths come first so that neither division can meet a zero.
    return clip.duration > 0.0001 && clip.sourceDuration > 0.0001 && clip.duration / clip.sourceDuration <= 8
        && clip.sourceDuration / clip.duration <= 8 && clip.duration <= 86400 && clip.sourceDuration <= 86400
        && clip.sourceStart >= -0.001;
}

}  // namespace

// Works on the raw list, rejected clips included, and matches by path alone. A clip without
// content leaves what its source already holds, and a file that has no source yet is passed over.
void AraDocument::updateHostContent(const std::vector<ClipSpec>& clips)
{
    std::vector<std::pair<Source*, ARAContentUpdateFlags>> updates;
    for (const ClipSpec& clip : clips) {
        if (!clip.sourceContent)
            continue;
        const auto found = sources_.find(clip.path);
        Source* source = found == sources_.end() ? nullptr : found->second.get();
        if (!source || !source->ref || source->hostContent == clip.sourceContent)
            continue;
        if (std::any_of(updates.begin(), updates.end(), [&](const auto& update) { return update.first == source; }))
            continue;  // the first clip on the file speaks for it
        // What stayed as it was: the signal always (the file is the file).
        const SourceContentSpec none;
        // A source without earlier content is compared with an empty one, so a scope that is empty
        // in both, at equal grade, still counts as unchanged.
        const SourceContentSpec& before = source->hostContent ? *source->hostContent : none;
        const SourceContentSpec& after = *clip.sourceContent;
        ARAContentUpdateFlags unchanged =
            kARAContentUpdateSignalScopeRemainsUnchanged | kARAContentUpdateTuningScopeRemainsUnchanged;
        // The grade belongs to all three tests: a new grade alone reports notes, timing and
        // harmony as changed.
        if (before.notes == after.notes && before.grade == after.grade)
            unchanged |= kARAContentUpdateNoteScopeRemainsUnchanged;
        if (before.tempo == after.tempo && before.barSignatures == after.barSignatures && before.grade == after.grade)
            unchanged |= kARAContentUpdateTimingScopeRemainsUnchanged;
        if (before.keySignatures == after.keySignatures && before.chords == after.chords && before.grade == after.grade)
            unchanged |= kARAContentUpdateHarmonicScopeRemainsUnchanged;
        // `before` may refer into `hostContent`, so this assignment has to follow the comparisons.
        source->hostContent = clip.sourceContent;
        updates.emplace_back(source, unchanged);
    }
    if (updates.empty())
        return;
    // One cycle spans all the updates, and the return above keeps an unchanged list from opening
    // any. The null range passed below stands for the whole source.
    const EditCycle cycle(*this);
    for (const auto& [source, unchanged] : updates)
        dc().updateAudioSourceContent(controller_, source->ref, nullptr, unchanged);
}

// The fast path: compares clip i of the list with clip i of the remembered order, with no lookup
// by id. The first loop only checks, so false means nothing was touched and setClips can start
// afresh.
bool AraDocument::updateInListOrder(Track* track, const std::vector<ClipSpec>& clips)
{
    // An empty `listOrder` means no usable order is known, so an empty clip list takes the long
    // way too.
    if (track->listOrder.empty() || track->listOrder.size() != clips.size() || track->clips.size() != clips.size())
        return false;
    std::vector<std::pair<Clip*, const ClipSpec*>> changed;
    std::vector<char> regionChanges(clips.size(), 0);
    for (size_t i = 0; i < clips.size(); ++i) {
        Clip* clip = track->listOrder[i];
        const ClipSpec& incoming = clips[i];
        // A moved clip fails on its id. A new path, silence or modification key needs the clip
        // replaced, which only the long way does.
        if (incoming.id != clip->spec.id || !acceptable(incoming) || incoming.path != clip->spec.path
            || incoming.silent != clip->spec.silent || incoming.modificationKey() != clip->modification->key)
            return false;
        if (!clip->spec.silent && !(clip->spec.sameRegion(incoming) && clip->spec.lane == incoming.lane)) {
            changed.emplace_back(clip, &incoming);
            regionChanges[i] = 1;
        }
    }
    // The list is the track's clips, each once: take over what changed.
    for (size_t i = 0; i < clips.size(); ++i) {
        Clip* clip = track->listOrder[i];
        // Clips marked in `regionChanges` are left to applyEdit, which gets their new spec through
        // the pointer into `clips`.
        if (!regionChanges[i] && !(clip->spec == clips[i]))
            clip->spec = clips[i];  // fades, curves, identities: no ARA call
    }
    if (changed.empty())
        return true;
    Edit edit;
    edit.changed = std::move(changed);
    // Sorting by id makes the edit's order independent of the list's.
    std::sort(edit.changed.begin(), edit.changed.end(),
              [](const auto& a, const auto& b) { return a.first->spec.id < b.first->spec.id; });
    locked(track, [&] { applyEdit(track, edit); });
    return true;
}

// Every failure leaves `listOrder` empty, which sends the next call the long way. Equal sizes,
// every id found and no repeats together prove that the list names each clip of the track exactly
// once.
void AraDocument::rememberListOrder(Track* track, const std::vector<ClipSpec>& clips)
{
    track->listOrder.clear();
    if (clips.size() != track->clips.size())
        return;
    for (const ClipSpec& clip : clips) {
        const auto it = track->clips.find(clip.id);
        if (it == track->clips.end()) {
            track->listOrder.clear();
            return;
        }
        track->listOrder.push_back(it->second.get());
    }
    // An id sent twice would name one clip twice: no fast path then.
    std::vector<Clip*> distinct = track->listOrder;
    // Sorted in a copy, because `listOrder` itself must keep the order of the list.
    std::sort(distinct.begin(), distinct.end());
    if (std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end())
        track->listOrder.clear();
}

void AraDocument::setClips(Track* track, const std::vector<ClipSpec>& clips)
{
    updateHostContent(clips);
    if (updateInListOrder(track, clips)) {
        requestAlgorithms(clips);
        return;
    }

    // Accepted clips by id; a later clip with the same id wins. Keyed by
    // views into `clips`, so an unchanged list allocates little.
    std::unordered_map<std::string_view, size_t> accepted;
    accepted.reserve(clips.size());
    for (size_t i = 0; i < clips.size(); ++i) {
        const ClipSpec& clip = clips[i];
        if (acceptable(clip)) {
            // With id "a" at 0 and 3, index 3 is kept; if the clip at 3 is rejected, 0 stays.
            accepted.insert_or_assign(std::string_view(clip.id), i);
        } else {
            // A rejected clip is missing from `accepted`, so a clip of the track with that id is
            // removed below unless another entry supplies it.
            logf("ara: reject region %s play %f+%f source %f+%f", clip.id.c_str(), clip.start, clip.duration,
                 clip.sourceStart, clip.sourceDuration);
        }
    }

    Edit edit;
    std::vector<char> matched(clips.size(), 0);
    for (auto& [id, clip] : track->clips) {
        const auto it = accepted.find(std::string_view(id));
        const ClipSpec* incoming = it == accepted.end() ? nullptr : &clips[it->second];
        // When one of these differs, the old clip goes to `removed` and its index stays unmatched,
        // so the same id is also added: a replacement.
        if (incoming && incoming->path == clip->spec.path && incoming->silent == clip->spec.silent
            && incoming->modificationKey() == clip->modification->key) {
            matched[it->second] = 1;
            if (clip->spec.silent || (clip->spec.sameRegion(*incoming) && clip->spec.lane == incoming->lane)) {
                if (!(clip->spec == *incoming))
                    clip->spec = *incoming;  // fades, curves, identities: no ARA call
            } else
                edit.changed.emplace_back(clip.get(), incoming);
        } else {
            edit.removed.push_back(clip.get());
        }
    }
    for (const auto& [id, index] : accepted) {
        if (!matched[index])
            edit.added.push_back(&clips[index]);
    }
    if (!edit.added.empty() || !edit.changed.empty() || !edit.removed.empty()) {
        // `accepted` is unordered, so without this sort the order of additions would be arbitrary.
        std::sort(edit.added.begin(), edit.added.end(),
                  [](const ClipSpec* a, const ClipSpec* b) { return a->id < b->id; });
        locked(track, [&] { applyEdit(track, edit); });
    }
    requestAlgorithms(clips);
    // Has to follow applyEdit, since it looks up the clips the track holds after the edit.
    rememberListOrder(track, clips);
}

// Describes a modification's entire file as one unstretched clip: both starts keep their default 0
// and both durations are the file's length. An unknown key gives nullopt.
std::optional<SourceClip> AraDocument::wholeSource(const std::string& modificationKey) const
{
    const Modification* found = modification(modificationKey);
    if (!found)
        return std::nullopt;
    SourceClip whole;
    whole.clip.id = modificationKey + "@source";
    // Set explicitly, as modificationKey() would otherwise fall back to the suffixed id.
    whole.clip.modification = modificationKey;
    whole.clip.path = found->source->path;
    whole.clip.name = found->name;
    // 96000 frames at 48000 Hz give 2 s; the lower bound of 1 keeps a zero rate from dividing.
    const double seconds =
        static_cast<double>(found->source->info.frames) / std::max(found->source->info.sampleRate, 1.0);
    whole.clip.duration = seconds;
    whole.clip.sourceDuration = seconds;
    whole.sampleRate = found->source->info.sampleRate;
    whole.channels = found->source->info.channels;
    return whole;
}

}  // namespace tarnel
