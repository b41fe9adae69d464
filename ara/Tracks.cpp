// Tracks as region sequences, the plug-in instances that render them, track
// names and colours, the tempo map and the transport requests' owner.
#include "ara/AraDocument.h"
#include "ara/HostInterfaces.h"
#include "common/Log.h"

#include <algorithm>

namespace tarnel {

using namespace ARA;

// The result borrows the track's own name and colour storage, so it is valid only while the track
// lives and neither of them changes. The order index is the track's position in tracks_: the third
// track gets 2. A null colour pointer says that the track has none.
ARARegionSequenceProperties AraDocument::sequenceProperties(const Track* track) const
{
    const auto it = std::find_if(tracks_.begin(), tracks_.end(), [track](const auto& t) { return t.get() == track; });
    return {sizeof(ARARegionSequenceProperties), track->name.c_str(), static_cast<ARAInt32>(it - tracks_.begin()),
            musicalContext_, track->hasColor ? &track->color : nullptr};
}

AraDocument::Track* AraDocument::addTrack(const std::string& name, bool hidden)
{
    auto track = std::make_unique<Track>();
    track->name = name.empty() ? "Track" : name;
    track->hidden = hidden;
    // Filled in here because sequenceProperties() finds the index by searching tracks_, and the
    // new track is not in there yet. The index it will have is the current size: with two tracks
    // present it becomes 2.
    const ARARegionSequenceProperties properties = {sizeof(ARARegionSequenceProperties), track->name.c_str(),
                                                    static_cast<ARAInt32>(tracks_.size()), musicalContext_, nullptr};
    {
        const EditCycle cycle(*this);
        track->sequence =
            dc().createRegionSequence(controller_, toRef<ARARegionSequenceHostRef>(track.get()), &properties);
    }
    // The plug-in side holds the track's address as its host ref; moving the unique_ptr leaves the
    // object where it is, so that ref stays valid even when the vector reallocates.
    tracks_.push_back(std::move(track));
    logf("ara: track '%s' added to document '%s' (%d tracks)", name.c_str(), name_.c_str(),
         static_cast<int>(tracks_.size()));
    if (hidden)
        tellHiddenTracks();
    return tracks_.back().get();
}

void AraDocument::removeTrack(Track* track)
{
    const auto it = std::find_if(tracks_.begin(), tracks_.end(), [track](const auto& t) { return t.get() == track; });
    if (it == tracks_.end())
        return;
    // The clips go while the renderers are still listed, so playbackRenderer() can still find
    // them; detach() then empties that list. Both come before the sequence is destroyed, as the
    // editor renderer is released by naming it.
    setClips(track, {});
    detach(track);
    // The other tracks' views let go of the track while its sequence still
    // exists: some plug-ins' views only drop what they show of a destroyed
    // sequence when the edit cycle ends, and touch it then.
    const bool shown = std::any_of(tracks_.begin(), tracks_.end(), [track](const auto& t) {
        return t.get() != track && !t->renderers.empty() && t->renderers[0] && t->renderers[0]->editorViewRef;
    });
    if (shown)
        tellHiddenTracks(track);
    {
        const EditCycle cycle(*this);
        dc().destroyRegionSequence(controller_, track->sequence);
    }
    // Logged before the erase, which destroys the Track: the name is gone afterwards and the
    // caller's pointer dangles.
    logf("ara: track '%s' removed from document '%s'", track->name.c_str(), name_.c_str());
    tracks_.erase(it);
    if (shown)
        tellHiddenTracks();
}

// A negative lane, a lane past the end, an empty slot or an instance without the playback renderer
// role gives nullptr and leaves ref untouched, so callers test the returned interface before they
// use ref.
const ARAPlaybackRendererInterface* AraDocument::playbackRenderer(Track* track, int lane,
                                                                  ARAPlaybackRendererRef& ref) const
{
    if (lane < 0 || static_cast<size_t>(lane) >= track->renderers.size())
        return nullptr;
    const ARAPlugInExtensionInstance* instance = track->renderers[static_cast<size_t>(lane)];
    if (!instance || !instance->playbackRendererRef || !instance->playbackRendererInterface)
        return nullptr;
    ref = instance->playbackRendererRef;
    return instance->playbackRendererInterface;
}

// Runs the work directly when the track has no lock. attach() and detach() pass lambdas that
// capture their locals by reference, so a lock has to run the work before it returns.
void AraDocument::locked(Track* track, const std::function<void()>& work)
{
    if (track->lock)
        track->lock(work);
    else
        work();
}

void AraDocument::attach(Track* track, int lane, const ARAPlugInExtensionInstance* instance, Lock lock)
{
    if (lane < 0)
        return;
    // Lanes may arrive in any order: lane 2 on an empty list makes three slots, with 0 and 1 null
    // until their instances come.
    if (static_cast<size_t>(lane) >= track->renderers.size())
        track->renderers.resize(static_cast<size_t>(lane) + 1, nullptr);
    track->renderers[static_cast<size_t>(lane)] = instance;
    // An empty lock keeps the one set by an earlier lane; there is one lock per track, not per
    // lane.
    if (lock)
        track->lock = std::move(lock);
    if (lane == 0 && hiddenTold_)
        tellHiddenTracks(instance, nullptr);
    locked(track, [&] {
        // Only lane 0 carries the editor renderer, and it takes the whole sequence; the playback
        // renderers take single regions, each lane just its own.
        if (lane == 0 && instance && instance->editorRendererRef && instance->editorRendererInterface)
            instance->editorRendererInterface->addRegionSequence(instance->editorRendererRef, track->sequence);
        ARAPlaybackRendererRef renderer = nullptr;
        const ARAPlaybackRendererInterface* interface = playbackRenderer(track, lane, renderer);
        if (!interface)
            return;
        for (auto& [id, clip] : track->clips) {
            if (clip->spec.lane == lane && clip->region)
                interface->addPlaybackRegion(renderer, clip->region);
        }
    });
}

// Undoes attach() for all lanes at once: each region leaves the renderer of its clip's lane, then
// the lane 0 editor renderer gives up the sequence.
void AraDocument::detach(Track* track)
{
    if (track->renderers.empty() || !track->renderers[0])
        return;
    locked(track, [&] {
        for (auto& [id, clip] : track->clips) {
            ARAPlaybackRendererRef renderer = nullptr;
            if (!clip->region)
                continue;
            if (const auto* interface = playbackRenderer(track, clip->spec.lane, renderer))
                interface->removePlaybackRegion(renderer, clip->region);
        }
        const ARAPlugInExtensionInstance* editor = track->renderers[0];
        if (editor->editorRendererRef && editor->editorRendererInterface)
            editor->editorRendererInterface->removeRegionSequence(editor->editorRendererRef, track->sequence);
    });
    // Cleared last, since the lookups above need the list. From here on playbackRenderer() returns
    // nullptr for every lane of the track.
    track->renderers.clear();
}

// The renderer is looked up per clip, as clips of one track can sit on different lanes. Clips
// without a region or without a renderer on their lane are passed over. The call does not go
// through locked() itself.
void AraDocument::addRegions(Track* track, const std::vector<Clip*>& clips)
{
    for (Clip* clip : clips) {
        ARAPlaybackRendererRef renderer = nullptr;
        if (!clip->region)
            continue;
        if (const auto* interface = playbackRenderer(track, clip->spec.lane, renderer))
            interface->addPlaybackRegion(renderer, clip->region);
    }
}

// The lane is read from the clip's spec at this moment, so a clip that changes lane has to be
// removed before its spec is updated; otherwise the wrong renderer is asked.
void AraDocument::removeRegions(Track* track, const std::vector<Clip*>& clips)
{
    for (Clip* clip : clips) {
        ARAPlaybackRendererRef renderer = nullptr;
        if (!clip->region)
            continue;
        if (const auto* interface = playbackRenderer(track, clip->spec.lane, renderer))
            interface->removePlaybackRegion(renderer, clip->region);
    }
}

void AraDocument::setTrackName(Track* track, const std::string& name)
{
    if (name.empty() || name == track->name)
        return;
    track->name = name;
    updateSequence(track);
}

void AraDocument::setTrackColor(Track* track, const ARAColor& color)
{
    // hasColor is tested first so that the first colour is sent even when it equals the value the
    // field already holds.
    if (track->hasColor && track->color.r == color.r && track->color.g == color.g && track->color.b == color.b)
        return;
    track->color = color;
    track->hasColor = true;
    updateSequence(track);
}

void AraDocument::updateSequence(Track* track)
{
    const ARARegionSequenceProperties properties = sequenceProperties(track);
    const EditCycle cycle(*this);
    dc().updateRegionSequenceProperties(controller_, track->sequence, &properties);
}

void AraDocument::setTimeline(const TimelineSpec& timeline)
{
    // The plug-in trusts what it reads; a timeline ARA forbids never gets there.
    if (const std::string problem = timelineProblem(timeline); !problem.empty()) {
        logf("ara: timeline refused (%s), document '%s' keeps its own", problem.c_str(), name_.c_str());
        return;
    }
    // Compared before timeline_ is overwritten, as the flags below come from the difference
    // between old and new.
    const TimelineChange change = timelineChange(timeline_, timeline);
    if (!change.any())
        return;
    timeline_ = timeline;
    // The content is rebuilt before the plug-in hears of the change, so that what it reads in
    // answer is already the new timeline.
    rebuildTimelineContent();
    // The musical context has neither signal nor notes; of the rest, what did not change is said.
    ARAContentUpdateFlags unchanged = kARAContentUpdateSignalScopeRemainsUnchanged |
                                      kARAContentUpdateNoteScopeRemainsUnchanged;
    // The flags name what stayed the same, so a changed scope is one left out: with only
    // change.timing set, the harmonic and tuning flags are added and the timing flag is not.
    if (!change.timing)
        unchanged |= kARAContentUpdateTimingScopeRemainsUnchanged;
    if (!change.harmonic)
        unchanged |= kARAContentUpdateHarmonicScopeRemainsUnchanged;
    if (!change.tuning)
        unchanged |= kARAContentUpdateTuningScopeRemainsUnchanged;
    const EditCycle cycle(*this);
    dc().updateMusicalContextContent(controller_, musicalContext_, nullptr, unchanged);
}

ARAContentReaderHostRef AraDocument::openReader(std::unique_ptr<HostContentReader> reader)
{
    if (!reader)
        return nullptr;
    // The reader's address is both its ref and its key in the map, and is taken before the move
    // empties the pointer. The document owns the reader until closeReader().
    const auto ref = reinterpret_cast<ARAContentReaderHostRef>(reader.get());
    hostReaders_.emplace(ref, std::move(reader));
    return ref;
}

const HostContentReader* AraDocument::reader(ARAContentReaderHostRef ref) const
{
    // The ref is only looked up, not dereferenced, so an unknown or closed one gives nullptr.
    const auto found = hostReaders_.find(ref);
    return found == hostReaders_.end() ? nullptr : found->second.get();
}

void AraDocument::closeReader(ARAContentReaderHostRef ref)
{
    hostReaders_.erase(ref);
}

void AraDocument::rebuildTimelineContent()
{
    tempoEntries.clear();
    for (const TempoPoint& point : tempoEntriesOf(timeline_))
        tempoEntries.push_back({point.time, point.quarter});
    // A single signature at position 0 holds for the whole timeline.
    barSignature = {timeline_.sigNum, timeline_.sigDen, 0.0};
}

void AraDocument::setPlaybackOwner(const void* owner, PlaybackRequests requests)
{
    playbackOwner_.set(owner, std::move(requests));
}

void AraDocument::clearPlaybackOwner(const void* owner)
{
    playbackOwner_.clear(owner);
}

}  // namespace tarnel
