// A bridge and its document: where the workstation says the track sits, the
// moment the bridge joins the project's ARA document, and the clips it plays
// there.

#include "bridge/Bridge.h"

#include "common/Log.h"

#include <cstring>
#include <set>

namespace tarnel {

void Bridge::updateTrackInfo()
{
    if (!hostTrackInfo_ || !hostTrackInfo_->get)
        return;
    clap_track_info_t info{};
    if (hostTrackInfo_->get(host_, &info) && (info.flags & CLAP_TRACK_INFO_HAS_TRACK_NAME))
        renameTrack(std::string(info.name, strnlen(info.name, sizeof(info.name))));
}

void Bridge::renameTrack(const std::string& name)
{
    if (!identity_.rename(name))
        return;
    binding_.rename(identity_.trackName());
    sendHello();
}

void Bridge::setProjectLocation(const clap_project_location_element_t* path, uint32_t count)
{
    const TrackIdentity::Moved moved = identity_.setLocation(path, count);
    if (moved.colored)
        binding_.recolor(*identity_.trackColor());
    if (moved.changed)
        logf("bridge: location project %s '%s' track %s '%s' device %s", identity_.projectId().c_str(),
             identity_.projectName().c_str(), identity_.trackId().c_str(), moved.trackName.c_str(),
             identity_.deviceId().c_str());
    renameTrack(moved.trackName);
    if (!bound())
        ensureInstance("project location");
    if (moved.changed)
        sendHello();
}

PlaybackRequests Bridge::playbackRequests()
{
    return playback_ ? playback_->requests() : PlaybackRequests{};
}

bool Bridge::ensureInstance(const char* reason)
{
    if (bound())
        return true;
    Vst3Instance* const instance = hosted_.instance();
    if (!instance || binding_.refused())
        return false;
    std::string error;
    if (!binding_.join(hosted_, identity_, saved_, this, playbackRequests(), error)) {
        logf("bridge: cannot start %s: %s", hosted_.path().c_str(), error.c_str());
        return false;
    }
    pluginRequests_.joined(binding_.dataChanges());
    hosted_.prepareInstance();
    params_.refresh(hosted_.activated());
    if (instance->latency() != latencyReport_.get()) {
        latencyReport_.markDirty();
        host_->request_callback(host_);
    }
    if (player_.haveTimeline())
        binding_.setTimeline(player_.timeline());
    if (player_.haveSnapshot())
        applyClips();
    logf("bridge: ARA instance ready (%s), document %s has %d tracks", reason, binding_.key().c_str(),
         static_cast<int>(binding_.document()->tracks().size()));
    sendHello();
    return true;
}

void Bridge::playClips(std::vector<ClipSpec> clips, bool arranger)
{
    player_.setSnapshot(std::move(clips), arranger);
    applyClips();
}

void Bridge::applyClips()
{
    // Offline, the readers the plug-in makes as it hears of the clips (or as
    // a new lane prepares) are watched.
    const ReadAheadWatch::Scope ours = reads_.scope();
    if (hosted_.offline())
        followReads();
    if (bound()) {
        while (static_cast<int>(hosted_.laneCount()) + 1 < player_.lanesNeeded())
            if (!binding_.addLane(hosted_))
                break;
    }
    const std::set<int> used = player_.play(bound() ? static_cast<int>(hosted_.laneCount()) + 1 : 1);
    // A lane whose clips go stops before the document hears of it, and one
    // that gets clips starts after.
    for (size_t i = 0; i < hosted_.laneCount(); ++i)
        if (!used.count(static_cast<int>(i) + 1))
            hosted_.setLaneActive(i, false);
    binding_.setClips(player_.clips());
    planReads();
    for (size_t i = 0; i < hosted_.laneCount(); ++i)
        hosted_.setLaneActive(i, used.count(static_cast<int>(i) + 1) > 0);
}

void Bridge::followReads()
{
    if (bound())
        reads_.follow(*binding_.document(), player_.clips());
}

void Bridge::planReads()
{
    if (!bound() || !hosted_.offline() || !binding_.track())
        return;
    // Offline, a block waits for the lock rather than falling back meanwhile.
    const int64_t latency = hosted_.instance() ? hosted_.instance()->latency() : 0;
    const std::unique_lock<std::mutex> held = hosted_.holdRendering();
    reads_.plan(*binding_.track(), hosted_.sampleRate(), latency);
}

}  // namespace tarnel
