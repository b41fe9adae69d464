#include "bridge/Bridge.h"

#include "common/Log.h"

#include <cmath>
#include <cstring>
#include <set>

namespace tarnel {

namespace {

// A fixed-size text field of a host record, which may lack its terminator.
template <size_t N>
std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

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
    if (hostTrackInfo->get(host, &info) && (info.flags & CLAP_TRACK_INFO_HAS_TRACK_NAME))
        renameTrack(fieldText(info.name));
}

void Bridge::renameTrack(const std::string& name)
{
    if (name.empty() || name == trackName)
        return;
    trackName = name;
    if (document)
        document->setTrackName(track, trackName);
    sendHello();
}

void Bridge::setProjectLocation(const clap_project_location_element_t* path, uint32_t count)
{
    std::string newProjectId, newProjectName, newTrackId, newTrackName, newDeviceId;
    for (uint32_t i = 0; path && i < count; ++i) {
        const clap_project_location_element_t& element = path[i];
        switch (element.kind) {
        case CLAP_PROJECT_LOCATION_PROJECT:
            newProjectId = fieldText(element.id);
            newProjectName = fieldText(element.name);
            break;
        case CLAP_PROJECT_LOCATION_TRACK:
            newTrackId = fieldText(element.id);
            newTrackName = fieldText(element.name);
            if (element.flags & CLAP_PROJECT_LOCATION_HAS_COLOR) {
                trackColor = {element.color.red / 255.0f, element.color.green / 255.0f,
                              element.color.blue / 255.0f};
                trackColorKnown = true;
                if (document)
                    document->setTrackColor(track, araColor(trackColor));
            }
            break;
        case CLAP_PROJECT_LOCATION_DEVICE:
            newDeviceId = fieldText(element.id);
            break;
        default:
            break;
        }
    }
    const bool changed = newProjectId != projectId || newTrackId != trackId || newDeviceId != deviceId;
    projectId = newProjectId;
    projectName = newProjectName;
    trackId = newTrackId;
    deviceId = newDeviceId;
    if (changed)
        logf("bridge: location project %s '%s' track %s '%s' device %s", projectId.c_str(), projectName.c_str(),
             trackId.c_str(), newTrackName.c_str(), deviceId.c_str());
    renameTrack(newTrackName);
    if (!bound())
        ensureInstance("project location");
    if (changed)
        sendHello();
}

std::string Bridge::documentKey() const
{
    return hosted.path() + "|" + (projectId.empty() ? "instance-" + instanceId : projectId);
}

PlaybackRequests Bridge::playbackRequests()
{
    return playback ? playback->requests() : PlaybackRequests{};
}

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
        acquireDocument(hosted.module()->araFactory, key, projectName.empty() ? "TXQ" : projectName, error);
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
    track = joined->addTrack(trackName);
    if (trackColorKnown)
        joined->setTrackColor(track, araColor(trackColor));
    if (!saved.archive.empty())
        joined->setPendingArchive(track, saved.archive);
    joined->attach(track, 0, extension, hosted.renderLock());
    {
        // The audio thread reads the document under the render lock.
        const std::unique_lock<std::mutex> held = hosted.holdRendering();
        document = joined;
    }
    pluginRequests.joined(joined->dataChanges());
    hosted.prepareInstance();
    params.refresh(hosted.activated());
    if (instance->latency() != latency.load()) {
        latencyDirty.store(true);
        host->request_callback(host);
    }
    if (player.haveSnapshot()) {
        document->setTimeline(player.timeline());
        applyClips();
    }
    logf("bridge: ARA instance ready (%s), document %s has %d tracks", reason, key.c_str(),
         static_cast<int>(document->tracks().size()));
    sendHello();
    return true;
}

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
    for (size_t i = 0; i < hosted.laneCount(); ++i)
        hosted.setLaneActive(i, used.count(static_cast<int>(i) + 1) > 0);
}

}  // namespace tarnel
