#include "bridge/Bridge.h"

#include "audio/Span.h"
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
    return modulePath + "|" + (projectId.empty() ? "instance-" + instanceId : projectId);
}

PlaybackRequests Bridge::playbackRequests()
{
    return playback ? playback->requests() : PlaybackRequests{};
}

bool Bridge::ensureInstance(const char* reason)
{
    if (document)
        return true;
    if (!instance || bindFailed)
        return false;
    std::string error;
    const std::string key = documentKey();
    std::shared_ptr<AraDocument> joined =
        acquireDocument(module->araFactory, key, projectName.empty() ? "TXQ" : projectName, error);
    const ARA::ARAPlugInExtensionInstance* extension = nullptr;
    if (joined) {
        extension = instance->bindAra(joined->controllerRef(), kAraAllRoles);
        if (!extension)
            bindFailed = true;
    }
    if (!extension) {
        const std::string text = error.empty() ? "bindToDocumentController failed" : error;
        lastError = text;
        logf("bridge: cannot start %s: %s", modulePath.c_str(), text.c_str());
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
    joined->attach(track, 0, extension, renderLock());
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        document = joined;
        pluginRequests.joined(joined->dataChanges());
        if (activated)
            prepareLogged(*instance);
    }
    params.refresh(activated);
    if (instance->latency() != latency.load()) {
        latencyDirty.store(true);
        host->request_callback(host);
    }
    if (haveSnapshot) {
        document->setTimeline(timeline);
        applyClips();
    }
    logf("bridge: ARA instance ready (%s), document %s has %d tracks", reason, key.c_str(),
         static_cast<int>(document->tracks().size()));
    sendHello();
    return true;
}

bool Bridge::addLane()
{
    const int number = static_cast<int>(lanes.size()) + 1;
    std::string error;
    std::unique_ptr<Vst3Instance> created = Vst3Instance::create(module, error);
    const ARA::ARAPlugInExtensionInstance* extension =
        created ? created->bindAra(document->controllerRef(), kAraPlaybackRenderer) : nullptr;
    if (!extension) {
        logf("bridge: no playback renderer for lane %d: %s", number,
             error.empty() ? "bindToDocumentController failed" : error.c_str());
        return false;
    }
    created->offline = offlineRender.load();
    std::vector<uint8_t> component, controller;
    if (instance->saveState(component, controller))
        created->loadState(component, controller);
    auto lane = std::make_unique<Lane>();
    lane->instance = std::move(created);
    lane->left.assign(maxFrames, 0.0f);
    lane->right.assign(maxFrames, 0.0f);
    lane->channels = {lane->left.data(), lane->right.data()};
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        if (activated)
            prepareLogged(*lane->instance);
        lanes.push_back(std::move(lane));
        laneOutputs.resize(lanes.size() + 1);
    }
    document->attach(track, number, extension, renderLock());
    logf("bridge: playback renderer for lane %d added", number);
    return true;
}

void Bridge::applyClips()
{
    std::vector<Span> spans;
    std::vector<size_t> spanClip;
    for (size_t i = 0; i < clips.size(); ++i) {
        const ClipSpec& clip = clips[i];
        if (clip.silent)
            continue;
        spans.push_back(spanOf(clip));
        spanClip.push_back(i);
    }
    const int needed = assignLanes(spans);
    if (document) {
        while (static_cast<int>(lanes.size()) + 1 < needed)
            if (!addLane())
                break;
    }
    const int highest = document ? static_cast<int>(lanes.size()) : 0;
    std::set<int> used;
    for (size_t i = 0; i < spans.size(); ++i) {
        spans[i].lane = std::min(spans[i].lane, highest);
        clips[spanClip[i]].lane = spans[i].lane;
        used.insert(spans[i].lane);
    }
    mixer.setSpans(std::move(spans), arranger);
    for (size_t i = 0; i < lanes.size(); ++i)
        if (!used.count(static_cast<int>(i) + 1))
            lanes[i]->active.store(false, std::memory_order_release);
    if (document)
        document->setClips(track, clips);
    for (size_t i = 0; i < lanes.size(); ++i)
        lanes[i]->active.store(used.count(static_cast<int>(i) + 1) > 0, std::memory_order_release);
}

}  // namespace tarnel
