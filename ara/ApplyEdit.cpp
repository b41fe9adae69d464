// Carrying out one edit of a track in a fixed order of ARA calls: sources,
// modifications, playback regions, archived and copied state, analysis,
// renderer registration and selection.
#include "ara/AraDocument.h"
#include "ara/HostInterfaces.h"
#include "common/Log.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

using namespace ARA;

namespace {

// A VST3 speaker arrangement has a bit for each of 64 speakers.
constexpr int32_t kMaxChannels = 64;

}  // namespace

// Works in two edit cycles with a gap between them. The first makes the sources, updates changed
// clips and restores the archive; in the gap the state to be copied is stored; the second makes
// the remaining clips and destroys what was removed. Regions leave their renderers before the
// first cycle and join them after the second.
void AraDocument::applyEdit(Track* track, Edit& edit)
{
    // 1. Clips that move to another lane.
    std::vector<std::pair<Clip*, const ClipSpec*>> moved;
    // Lanes are compared here because step 8 overwrites clip->spec, after which the old lane is no
    // longer known.
    for (const auto& [clip, incoming] : edit.changed) {
        if (clip->spec.lane != incoming->lane)
            moved.emplace_back(clip, incoming);
    }
    // 2.
    createSources(edit);
    // 3. Unregister from the renderers that play them now.
    std::vector<Clip*> leaving = edit.removed;
    for (const auto& [clip, incoming] : moved)
        leaving.push_back(clip);
    removeRegions(track, leaving);
    // 4. Modifications that lose their last clip.
    std::set<std::string> addedKeys;
    // A modification that loses its last clip but gains one in the same edit must not be
    // deactivated, so the keys of the added clips are gathered first.
    for (const ClipSpec* spec : edit.added)
        addedKeys.insert(spec->modificationKey());
    for (Clip* clip : edit.removed) {
        // Counting down clip by clip lists a shared modification once: with two removed clips on
        // it and a count of 2, the first brings it to 1 and only the second to 0.
        if (--clip->modification->useCount == 0 && !addedKeys.count(clip->modification->key))
            edit.orphaned.push_back(clip->modification);
    }
    // 5. Out of the track, alive until the end of the edit.
    std::vector<std::unique_ptr<Clip>> removedClips;
    // The clips leave the map now, which frees their ids for added clips, but the objects live on:
    // their addresses are the host refs of regions that still exist, and cloneSource reads them in
    // step 13.
    for (Clip* clip : edit.removed) {
        auto it = track->clips.find(clip->spec.id);
        removedClips.push_back(std::move(it->second));
        track->clips.erase(it);
    }

    EditCycle cycle(*this);  // 6.
    for (Source* source : edit.newSources) {  // 7.
        const size_t slash = source->path.rfind('/');
        const std::string name = slash == std::string::npos ? source->path : source->path.substr(slash + 1);
        // ARA needs the speakers of more than two channels, in the companion
        // API's terms: a VST3 arrangement of as many speakers, in VST3's
        // order, which for the usual layouts (5.1 ...) is a WAV file's.
        const int32_t channels = source->info.channels;
        // One bit for each channel from the lowest up: 6 channels give (1 << 6) - 1 = 63. With 64
        // channels the shift would be as wide as the type, which C++ leaves undefined, so that
        // case sets all bits directly. createSources lets no file with more through.
        const uint64_t speakers = channels >= kMaxChannels ? ~uint64_t{0} : (uint64_t{1} << channels) - 1;
        const bool surround = channels > 2;
        const ARAAudioSourceProperties properties = {sizeof(ARAAudioSourceProperties),
                                                     name.c_str(),
                                                     source->path.c_str(),
                                                     source->info.frames,
                                                     source->info.sampleRate,
                                                     channels,
                                                     kARAFalse,
                                                     surround ? kARAChannelArrangementVST3SpeakerArrangement
                                                              : kARAChannelArrangementUndefined,
                                                     surround ? &speakers : nullptr};
        // The host ref is the address of the Source, which sources_ owns through a unique_ptr, so
        // it stays valid as the map grows.
        source->ref = dc().createAudioSource(controller_, toRef<ARAAudioSourceHostRef>(source), &properties);
    }
    for (auto& [clip, incoming] : edit.changed) {  // 8.
        clip->spec = *incoming;
        const ARAPlaybackRegionProperties properties = regionProperties(track, clip->spec);
        dc().updatePlaybackRegionProperties(controller_, clip->region, &properties);
    }
    // 9. What the pending archive can restore decides which clips are made now.
    const std::optional<Archive> archive =
        track->pendingArchive.empty() ? std::nullopt : parseArchive(track->pendingArchive);
    // Without a pending archive, or with one that does not parse, nothing counts as archived.
    const auto archived = [&](const std::string& key) { return archive && archive->modificationIds.count(key); };
    std::vector<const ClipSpec*> deferred;
    for (const ClipSpec* spec : edit.added) {  // 10.
        const std::string& key = spec->modificationKey();
        // Clips made here are there when restorePending runs. If the archive holds modification A,
        // and new clips with keys B and C both name A as origin, B claims it and is made now with
        // originOf[B] = A. C finds A claimed and is deferred, and can then copy from B's clip in
        // step 13.
        if (modifications_.count(key) || archived(key)) {
            createClip(track, *spec, edit);
        } else if (!spec->origin.empty() && archived(spec->origin) && !track->claimedOrigins.count(spec->origin)) {
            track->claimedOrigins.insert(spec->origin);
            track->originOf[key] = spec->origin;
            createClip(track, *spec, edit);
        } else {
            deferred.push_back(spec);
        }
    }
    const bool restored = restorePending(track, edit.newSources, edit.newModifications);  // 11.
    // The cycle is closed because state is stored outside an editing block. What was just created
    // and restored can by now serve as the original of a copy.
    cycle.end();  // 12.

    // 13. A duplicated clip takes the state of the closest clip on its file.
    CopyList copies;
    std::vector<Clip*> removedList;
    for (auto& clip : removedClips)
        removedList.push_back(clip.get());
    // A clip with no candidate on its file gets no entry here and starts with a fresh
    // modification.
    for (const ClipSpec* spec : deferred) {
        if (const Modification* from = cloneSource(track, *spec, removedList))
            copies.emplace_back(from, spec->modificationKey());
    }
    std::vector<uint8_t> copied;
    if (!copies.empty())
        copied = storeModifications(copies);  // 14., outside an editing block

    // Opened again even when there is nothing to copy, since the steps up to 19 create, destroy
    // and deactivate objects.
    cycle.begin();  // 15.
    for (const ClipSpec* spec : deferred)  // 16.
        createClip(track, *spec, edit);
    // The copies are addressed by the new clips' keys, so the modifications must be made before
    // this. If storing gave no bytes, the clips exist all the same, without the copied state.
    if (!copied.empty())  // 17.
        restoreCopies(copied, copies);
    for (auto& clip : removedClips) {  // 18.
        if (clip->region)
            dc().destroyPlaybackRegion(controller_, clip->region);
    }
    // Orphans are deactivated, not destroyed, and stay in modifications_. When a clip with the
    // same key returns, createClip activates the modification again; the document's destructor
    // destroys it.
    for (Modification* orphan : edit.orphaned) {  // 19.
        dc().deactivateAudioModificationForUndoHistory(controller_, orphan->ref, kARATrue);
        orphan->deactivated = true;
    }
    cycle.end();  // 20.
    // Only after the cycle has ended and the regions are destroyed may the Clip objects go, as
    // their addresses were the regions' host refs.
    removedClips.clear();  // 21.
    // What the plug-in makes of it is the host's own bookkeeping, or an edit.
    const bool hostsOwn = track->hidden || restored || restoringArchive_;
    // Others outweighs HostsOwn until idle() resets the value: a bounce's edit that follows a
    // user's edit leaves it at Others, so the plug-in's answer still counts as a data change.
    if (!hostsOwn)
        editsSinceUpdates_ = EditsSinceUpdates::Others;
    else if (editsSinceUpdates_ == EditsSinceUpdates::None)
        editsSinceUpdates_ = EditsSinceUpdates::HostsOwn;
    // This comes after the restore, so content the plug-in then reports as complete is not
    // analysed again.
    enableSources(edit.newSources);  // 22.

    // 23. Register with the renderers of their (new) lanes.
    std::vector<Clip*> arriving = edit.newRegions;
    // Moved clips already carry their new lane from step 8, so they are registered there together
    // with the new regions.
    for (const auto& [clip, incoming] : moved)
        arriving.push_back(clip);
    addRegions(track, arriving);
    selectAll(track);  // 24.
    // The added figure counts new regions, so silent clips and clips skipped for want of a usable
    // file are not in it.
    logf("ara: track '%s' regions now %d (removed %zu, changed %zu, added %zu), document modifications %zu, "
         "sources %zu",
         track->name.c_str(), static_cast<int>(track->clips.size()), edit.removed.size(), edit.changed.size(),
         edit.newRegions.size(), modifications_.size(), sources_.size());
}

// Makes one Source per path, however many added clips share the file. A file that cannot be probed
// or has too many channels gets no entry, and createClip then leaves out its clips. The ARA object
// follows in step 7, so ref is still null when this returns.
void AraDocument::createSources(Edit& edit)
{
    for (const ClipSpec* spec : edit.added) {
        if (sources_.count(spec->path))
            continue;
        auto source = std::make_unique<Source>();
        source->path = spec->path;
        std::string error;
        if (!probeAudioFile(spec->path, source->info, error)) {
            logf("ara: skip %s: %s", spec->path.c_str(), error.c_str());
            continue;
        }
        if (source->info.channels > kMaxChannels) {
            logf("ara: skip %s: %d channels, more than ARA can place", spec->path.c_str(), source->info.channels);
            continue;
        }
        edit.newSources.push_back(source.get());
        sources_[spec->path] = std::move(source);
    }
    // The plug-in may read a source's host content while it is created: the
    // first clip on the file that carries some gives it.
    for (const ClipSpec* spec : edit.added) {
        if (!spec->sourceContent)
            continue;
        Source* source = sources_.count(spec->path) ? sources_.at(spec->path).get() : nullptr;
        // A null ref limits this to sources made in this edit; those the plug-in already knows are
        // left alone.
        if (source && !source->ref && !source->hostContent)
            source->hostContent = spec->sourceContent;
    }
}

// Needs an open edit cycle, and the source's ref must be set. Clips with the same key share one
// modification: the first creates it, later ones only raise its use count.
void AraDocument::createClip(Track* track, const ClipSpec& spec, Edit& edit)
{
    const auto found = sources_.find(spec.path);
    if (found == sources_.end())
        return;
    Source* source = found->second.get();
    const std::string& key = spec.modificationKey();
    Modification* modification = nullptr;
    if (auto it = modifications_.find(key); it != modifications_.end()) {
        modification = it->second.get();
        // A modification belongs to one source for good, so the same key on another file cannot be
        // served. The clip is skipped before any count changes.
        if (modification->source != source) {
            logf("ara: modification %s already used for another file, skip clip %s", key.c_str(), spec.id.c_str());
            return;
        }
    } else {
        auto made = std::make_unique<Modification>();
        made->key = key;
        made->name = spec.name;
        made->source = source;
        // Counts modifications on the source, not clips: three clips sharing one key add 1.
        ++source->useCount;
        const ARAAudioModificationProperties properties = {sizeof(ARAAudioModificationProperties),
                                                           made->name.c_str(), made->key.c_str()};
        made->ref = dc().createAudioModification(controller_, source->ref,
                                                 toRef<ARAAudioModificationHostRef>(made.get()), &properties);
        modification = made.get();
        edit.newModifications.push_back(modification);
        modifications_[key] = std::move(made);
    }
    if (modification->deactivated) {
        dc().deactivateAudioModificationForUndoHistory(controller_, modification->ref, kARAFalse);
        modification->deactivated = false;
    }
    // Pairs with the countdown in step 4 of applyEdit. Silent clips count too, so they keep their
    // modification from being orphaned.
    ++modification->useCount;

    auto clip = std::make_unique<Clip>();
    clip->spec = spec;
    clip->modification = modification;
    if (!clip->spec.silent) {
        // The clip's own copy of the spec is passed, not the argument: regionProperties trims its
        // times in place, and the result points to its name.
        const ARAPlaybackRegionProperties properties = regionProperties(track, clip->spec);
        clip->region = dc().createPlaybackRegion(controller_, modification->ref,
                                                 toRef<ARAPlaybackRegionHostRef>(clip.get()), &properties);
        edit.newRegions.push_back(clip.get());
    }
    track->clips[spec.id] = std::move(clip);
}

// Trims the spec to the file and describes the result to ARA. The returned struct points into
// spec.name and track->color, so both must outlive its use.
ARAPlaybackRegionProperties AraDocument::regionProperties(Track* track, ClipSpec& spec) const
{
    const Source& source = *sources_.at(spec.path);
    const double length = static_cast<double>(source.info.frames) / std::max(source.info.sampleRate, 1.0);
    // Timeline seconds per source second, taken before any trimming so that a trimmed clip keeps
    // its speed.
    const double ratio = spec.duration / spec.sourceDuration;
    // With start 10, duration 4, sourceStart -1 and sourceDuration 2, the ratio is 2: start
    // becomes 12, duration 2, sourceDuration 1 and sourceStart 0. sourceStart is reset last
    // because the lines before it still read it.
    if (spec.sourceStart < 0) {
        // The part before the file's start is cut off the front of the clip.
        spec.start += -spec.sourceStart * ratio;
        spec.duration -= -spec.sourceStart * ratio;
        spec.sourceDuration += spec.sourceStart;
        spec.sourceStart = 0;
    }
    // In a 10 s file, a clip from 8 s with sourceDuration 4 and duration 2 has ratio 0.5 and is
    // cut to 2 and 1. A start beyond the end gives zero for both. A file of no known length is not
    // trimmed against.
    if (length > 0 && spec.sourceStart + spec.sourceDuration > length) {
        spec.sourceDuration = std::max(length - spec.sourceStart, 0.0);
        spec.duration = ratio * spec.sourceDuration;
    }
    // The tolerance of a microsecond keeps rounding in the times from counting as a stretch.
    const bool stretched = std::fabs(spec.sourceDuration - spec.duration) > 0.000001
        && (factory_->supportedPlaybackTransformationFlags & kARAPlaybackTransformationTimestretch);
    // Unstretched, ARA plays the source at its own speed and wants both
    // durations the same: the clip then plays neither more of its source nor
    // longer on the timeline than it says.
    const double unstretched = std::min(spec.sourceDuration, spec.duration);
    return {sizeof(ARAPlaybackRegionProperties),
            stretched ? kARAPlaybackTransformationTimestretch : 0,
            spec.sourceStart,
            stretched ? spec.sourceDuration : unstretched,
            spec.start,
            stretched ? spec.duration : unstretched,
            nullptr,
            track->sequence,
            spec.name.c_str(),
            track->hasColor ? &track->color : nullptr};
}

// Picks the modification a new clip copies its state from. Removed clips score 3 for the same
// source range and 2 for another, clips still in the track 1 and 0, so a clip just replaced wins
// over any that stays. Null when no other modification is on the file.
const AraDocument::Modification* AraDocument::cloneSource(Track* track, const ClipSpec& spec,
                                                          const std::vector<Clip*>& removed) const
{
    const std::string& key = spec.modificationKey();
    const Modification* best = nullptr;
    int bestScore = -1;
    const auto consider = [&](const Clip* clip, int sameRange, int otherRange) {
        if (clip->modification->key == key || clip->modification->source->path != spec.path)
            return;
        const bool same = clip->spec.sourceStart == spec.sourceStart && clip->spec.sourceDuration == spec.sourceDuration;
        const int score = same ? sameRange : otherRange;
        // Only a higher score replaces the choice, so the first of equals is kept. Starting at -1
        // lets a score of 0 be chosen.
        if (score > bestScore) {
            bestScore = score;
            best = clip->modification;
        }
    };
    for (const Clip* clip : removed)
        consider(clip, 3, 2);
    for (const auto& [id, clip] : track->clips)
        consider(clip.get(), 1, 0);
    return best;
}

void AraDocument::enableSources(const std::vector<Source*>& sources)
{
    for (Source* source : sources) {
        // Access has to be on before analysis is requested, as the plug-in reads the samples for
        // it.
        dc().enableAudioSourceSamplesAccess(controller_, source->ref, kARATrue);
        std::vector<ARAContentType> incomplete;
        for (ARASize i = 0; i < factory_->analyzeableContentTypesCount; ++i) {
            const ARAContentType type = factory_->analyzeableContentTypes[i];
            if (dc().isAudioSourceContentAnalysisIncomplete(controller_, source->ref, type))
                incomplete.push_back(type);
        }
        // Also the case when the factory names no analysable content types: the source then counts
        // as analysed at once.
        if (incomplete.empty()) {
            source->analyzed = true;
            source->progress = 1.0f;
        } else {
            dc().requestAudioSourceContentAnalysis(controller_, source->ref, incomplete.size(), incomplete.data());
        }
    }
}

}  // namespace tarnel
