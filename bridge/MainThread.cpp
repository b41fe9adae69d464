#include "bridge/Bridge.h"

#include "bridge/BeatTime.h"
#include "common/Log.h"
#include "common/RuntimePaths.h"

#include <cmath>
#include <stdexcept>

namespace tarnel {

namespace {

constexpr uint64_t kBindAfterTicks = 600;  // 18 s of 30 ms ticks

// The handlers throw the reader's error text; handleLine logs it.
void check(bool ok, const std::string& error)
{
    if (!ok)
        throw std::runtime_error(error);
}

}  // namespace

void Bridge::enterMainThread()
{
    if (!mainThreadStart.firstCall())
        return;
    if (timer)
        timer->start();
    if (runLoops)
        runLoops->start();
}

void Bridge::timerTick()
{
    onMainThread();
    bounces.pump();
    player.flushCapture(runtimeDir() + "/captures", identity.instanceId().substr(0, 8));
    if (document) {
        document->idle();
        pluginRequests.tick(document->dataChanges());
    } else {
        pluginRequests.tick(std::nullopt);
        if (!hosted.instance())
            return;
        if (++idleTicks != kBindAfterTicks || !ensureInstance("no project location"))
            return;
    }
    StatusInfo status;
    status.instance = identity.instanceId();
    status.clips = document->clipCount(track);
    status.analysis = document->analysisProgress(track);
    status.documentTracks = static_cast<int64_t>(document->tracks().size());
    link.reportStatus(status);
}

void Bridge::onMainThread()
{
    if (params.serviceMainThread(hosted.activated()))
        latencyReport.markDirty();
    updateLatency();
    if (playback)
        playback->forward();
    link.serve();
}

void Bridge::updateLatency()
{
    if (latencyReport.dirty() && bound() && hosted.instance())
        latencyReport.update(hosted.instance()->latency(), hosted.activated());
}

void Bridge::handleSnapshot(const Json& message)
{
    // Read whole before anything of it is used: a bad member rejects the snapshot.
    std::string error;
    std::string refused;
    TimelineSpec timeline = player.timeline();
    check(readTimeline(message, timeline, refused, error), error);
    if (!refused.empty())
        logf("ipc: snapshot timeline refused (%s), the previous one stays", refused.c_str());
    std::vector<ClipSpec> clips;
    check(readClips(message, clips, error), error);
    const bool arranger = message.value("arranger", true);
    std::string newProject;
    std::string newTrack;
    if (identity.projectId().empty())
        check(readProjectIds(message, newProject, newTrack, error), error);
    player.setTimeline(std::move(timeline));
    player.setSnapshot(std::move(clips), arranger);
    if (identity.adoptModProject(newProject, newTrack)) {
        logf("bridge: no project location from the host, using project %s track %s from the mod",
             identity.projectId().c_str(), identity.trackId().c_str());
        if (!bound())
            ensureInstance("snapshot");
        sendHello();
    }
    if (document)
        document->setTimeline(player.timeline());
    applyClips();
    logf("bridge: snapshot %zu clips, %zu tempo points, arranger %d, bound %d, lanes %d", player.clips().size(),
         player.timeline().tempoMap.size(), arranger ? 1 : 0, bound() ? 1 : 0,
         static_cast<int>(hosted.laneCount()) + 1);
}

void Bridge::handleEdit(const Json& message)
{
    std::string error;
    check(readSelection(message, selection, error), error);
    if (ensureInstance("edit request")) {
        if (selection.empty() || document->select(track, selection) == 0)
            document->selectAll(track);
    }
    if (hostGui)
        hostGui->request_show(host);
}

void Bridge::handleSelect(const Json& message)
{
    std::string error;
    check(readSelection(message, selection, error), error);
    if (document)
        document->select(track, selection);
}

void Bridge::handleCapture(const Json& message)
{
    CaptureRequest request;
    std::string error;
    check(readCapture(message, request, error), error);
    player.setCapture(request.input, request.seconds);
    host->request_restart(host);
}

void Bridge::handleTransport(const Json& message)
{
    // Acted on member by member: a bad "play" leaves the jump already asked for.
    if (message.contains("position")) {
        const double position = message.value("position", 0.0);
        if (const auto beats = beatTimeOf(position, transportTempo.load()))
            hostTransport->request_jump(host, *beats);
        else
            logf("ipc: transport position %g s out of range, no jump", position);
    }
    if (message.contains("play")) {
        if (message.value("play", false))
            hostTransport->request_continue(host);
        else
            hostTransport->request_stop(host);
    }
}

void Bridge::handleBounce(const Json& message)
{
    BounceRequest request;
    std::string error;
    check(readBounce(message, request, error), error);
    bounces.request(request, hosted.module(), document);
}

}  // namespace tarnel
