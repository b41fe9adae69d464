/*
 * Joins a bridge to the ARA document acquired under its key, then keeps the track's name, colour
 * and clips there in step with what the host and the clip player give. ensureInstance makes the
 * join; names, locations and clips may come earlier, so their paths check for a document, and the
 * join picks up what identity and player hold by then. Changes the host mod should know of end in
 * a new hello.
 */
#include "bridge/Bridge.h"

#include "common/Log.h"

#include <cmath>
#include <cstring>
#include <set>

namespace tarnel {

namespace {

ARA::ARAColor araColor(const std::array<float, 3>& color)
{
    return ARA::ARAColor{color[0], color[1], color[2]};
}

}  // namespace

void Bridge::updateTrackInfo()
{
    if (!hostTrackInfo || !hostTrackInfo->get)
        return;
    clap_track_info_t info{};
    // The name may fill its array with no terminator, so the read is bounded by the array's size.
    if (hostTrackInfo->get(host, &info) && (info.flags & CLAP_TRACK_INFO_HAS_TRACK_NAME))
        renameTrack(std::string(info.name, strnlen(info.name, sizeof(info.name))));
}

void Bridge::renameTrack(const std::string& name)
{
    if (!identity.rename(name))
        return;
    if (document)
        document->setTrackName(track, identity.trackName());
    sendHello();
}

void Bridge::setProjectLocation(const clap_project_location_element_t* path, uint32_t count)
{
    const TrackIdentity::Moved moved = identity.setLocation(path, count);
    if (moved.colored && document)
        document->setTrackColor(track, araColor(*identity.trackColor()));
    if (moved.changed)
        logf("bridge: location project %s '%s' track %s '%s' device %s", identity.projectId().c_str(),
             identity.projectName().c_str(), identity.trackId().c_str(), moved.trackName.c_str(),
             identity.deviceId().c_str());
    renameTrack(moved.trackName);
    // Comes after the location and name are stored, since the join takes its key, document name,
    // track name and colour from identity.
    if (!bound())
        ensureInstance("project location");
    if (moved.changed)
        sendHello();
}

std::string Bridge::documentKey() const
{
    return identity.documentKey(hosted.path());
}

PlaybackRequests Bridge::playbackRequests()
{
    return playback ? playback->requests() : PlaybackRequests{};
}

// True at once when a document is already joined. A failed bindAra sets bindFailed, so later calls
// give up early; failing to acquire a document does not, and the next call tries again.
bool Bridge::ensureInstance(const char* reason)
{
    if (document)
        return true;
    Vst3Instance* const instance = hosted.instance();
    if (!instance || bindFailed)
        return false;
    std::string error;
    const std::string key = documentKey();
    std::shared_ptr<AraDocument> joined =
        acquireDocument(hosted.module()->araFactory, key, identity.documentName(), error);
    const ARA::ARAPlugInExtensionInstance* extension = nullptr;
    if (joined) {
        extension = instance->bindAra(joined->controllerRef(), kAraAllRoles);
        if (!extension)
            bindFailed = true;
    }
    if (!extension) {
        const std::string text = error.empty() ? "bindToDocumentController failed" : error;
        logf("bridge: cannot start %s: %s", hosted.path().c_str(), text.c_str());
        return false;
    }
    if (!saved.component.empty() && !instance->loadState(saved.component, saved.controller))
        logf("bridge: cannot apply the saved plug-in state");
    joined->setPlaybackOwner(this, playbackRequests());
    track = joined->addTrack(identity.trackName());
    if (identity.trackColor())
        joined->setTrackColor(track, araColor(*identity.trackColor()));
    if (!saved.archive.empty())
        joined->setPendingArchive(track, saved.archive);
    // Number 0 is the main instance; added lanes count from 1.
    joined->attach(track, 0, extension, hosted.renderLock());
    {
        // The audio thread reads the document under the render lock.
        const std::unique_lock<std::mutex> held = hosted.holdRendering();
        document = joined;
    }
    pluginRequests.joined(joined->dataChanges());
    hosted.prepareInstance();
    params.refresh(hosted.activated());
    // A differing latency is only marked here; the host is asked for a callback to deal with it
    // later.
    if (instance->latency() != latencyReport.get()) {
        latencyReport.markDirty();
        host->request_callback(host);
    }
    // A snapshot that came before the join reached only the player, so its timeline and clips go
    // to the document now.
    if (player.haveSnapshot()) {
        document->setTimeline(player.timeline());
        applyClips();
    }
    logf("bridge: ARA instance ready (%s), document %s has %d tracks", reason, key.c_str(),
         static_cast<int>(document->tracks().size()));
    sendHello();
    return true;
}

// Needs a joined document; applyClips checks for one before calling.
bool Bridge::addLane()
{
    const ARA::ARAPlugInExtensionInstance* extension = hosted.addLane(document->controllerRef());
    if (!extension)
        return false;
    const int number = static_cast<int>(hosted.laneCount());
    document->attach(track, number, extension, hosted.renderLock());
    logf("bridge: playback renderer for lane %d added", number);
    return true;
}

void Bridge::applyClips()
{
    if (document) {
        // The + 1 counts the main instance: with three lanes needed and none added yet, two are
        // added. If one cannot be added the loop ends, and the player is told the smaller number.
        while (static_cast<int>(hosted.laneCount()) + 1 < player.lanesNeeded())
            if (!addLane())
                break;
    }
    const std::set<int> used = player.play(document ? static_cast<int>(hosted.laneCount()) + 1 : 1);
    // A lane whose clips go stops before the document hears of it, and one
    // that gets clips starts after.
    for (size_t i = 0; i < hosted.laneCount(); ++i)
        if (!used.count(static_cast<int>(i) + 1))
            hosted.setLaneActive(i, false);
    if (document)
        document->setClips(track, player.clips());
    // Index i is lane i + 1. With two added lanes and used = {0, 2}, lane 1 was stopped above and
    // lane 2 starts here.
    for (size_t i = 0; i < hosted.laneCount(); ++i)
        hosted.setLaneActive(i, used.count(static_cast<int>(i) + 1) > 0);
}

}  // namespace tarnel
