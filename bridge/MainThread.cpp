// A bridge's main-thread turns: the start after init, the 30 ms tick, the
// callbacks it asks the host for, and the host mod's lines, one handler per
// type of message.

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
    if (!mainThreadStart_.firstCall())
        return;
    if (timer_)
        timer_->start();
    if (runLoops_)
        runLoops_->start();
    link_.begin();
}

void Bridge::onMainThreadCallback()
{
    // Without a host timer the helper thread's callbacks carry the tick.
    if (runLoops_)
        runLoops_->onMainThread();
    if (timer_ && timer_->due())
        timerTick();
    else
        onMainThread();
}

void Bridge::onTimer(clap_id id)
{
    if (timer_ && timer_->owns(id)) {
        if (runLoops_)
            runLoops_->onMainThread();
        timerTick();
    } else if (hostLoop_) {
        hostLoop_->onTimer(id);
    }
}

void Bridge::onFd(int fd)
{
    if (hostLoop_)
        hostLoop_->onFd(fd);
}

void Bridge::timerTick()
{
    onMainThread();
    player_.flushCapture(runtimeDir() + "/captures", identity_.instanceId().substr(0, 8));
    if (bound()) {
        binding_.idle();
        content_.passOn(binding_);
        pluginRequests_.tick(binding_.dataChanges());
    } else {
        pluginRequests_.tick(std::nullopt);
        if (!hosted_.instance())
            return;
        if (++idleTicks_ != kBindAfterTicks || !ensureInstance("no project location"))
            return;
    }
    StatusInfo status;
    status.instance = identity_.instanceId();
    binding_.describe(status);
    link_.reportStatus(status);
}

void Bridge::onMainThread()
{
    if (params_.serviceMainThread(hosted_.activated()))
        latencyReport_.markDirty();
    updateLatency();
    if (playback_)
        playback_->forward();
    link_.serve();
    // A finished bounce job asks for this turn; the tick is the fallback.
    bounces_.pump();
}

void Bridge::updateLatency()
{
    if (latencyReport_.dirty() && bound() && hosted_.instance())
        latencyReport_.update(hosted_.instance()->latency(), hosted_.activated());
}

void Bridge::handleSnapshot(const Json& message)
{
    // Read whole before anything of it is used: a bad member rejects the snapshot.
    std::string error;
    std::string refused;
    TimelineSpec timeline = player_.timeline();
    check(readTimeline(message, timeline, refused, error), error);
    // A refused timeline changes nothing, also not the document the project's tracks share.
    const bool timelineTaken = refused.empty();
    if (!timelineTaken)
        logf("ipc: snapshot timeline refused (%s), the previous one stays", refused.c_str());
    std::vector<ClipSpec> clips;
    std::vector<std::string> contentRefused;
    check(readClips(message, clips, error, &contentRefused), error);
    for (const std::string& refusal : contentRefused)
        logf("ipc: snapshot source content refused (%s), the clip comes without it", refusal.c_str());
    const bool arranger = message.value("arranger", true);
    std::string newProject;
    std::string newTrack;
    if (identity_.projectId().empty())
        check(readProjectIds(message, newProject, newTrack, error), error);
    if (timelineTaken)
        player_.setTimeline(std::move(timeline));
    player_.setSnapshot(std::move(clips), arranger);
    if (identity_.adoptModProject(newProject, newTrack)) {
        logf("bridge: no project location from the host, using project %s track %s from the mod",
             identity_.projectId().c_str(), identity_.trackId().c_str());
        if (!bound())
            ensureInstance("snapshot");
        sendHello();
    }
    if (timelineTaken)
        binding_.setTimeline(player_.timeline());
    applyClips();
    logf("bridge: snapshot %zu clips, %zu tempo points, arranger %d, bound %d, lanes %d", player_.clips().size(),
         player_.timeline().tempoMap.size(), arranger ? 1 : 0, bound() ? 1 : 0,
         static_cast<int>(hosted_.laneCount()) + 1);
}

void Bridge::handleEdit(const Json& message)
{
    std::string error;
    std::vector<std::string> selection;
    check(readSelection(message, selection, error), error);
    binding_.setSelection(std::move(selection));
    if (ensureInstance("edit request"))
        binding_.showSelection();
    if (hostGui_)
        hostGui_->request_show(host_);
}

void Bridge::handleSelect(const Json& message)
{
    std::string error;
    std::vector<std::string> selection;
    check(readSelection(message, selection, error), error);
    binding_.setSelection(std::move(selection));
    binding_.select();
}

void Bridge::handleCapture(const Json& message)
{
    CaptureRequest request;
    std::string error;
    check(readCapture(message, request, error), error);
    player_.setCapture(request.input, request.seconds);
    host_->request_restart(host_);
}

void Bridge::handleTransport(const Json& message)
{
    // Acted on member by member: a bad "play" leaves the jump already asked for.
    if (message.contains("position")) {
        const double position = message.value("position", 0.0);
        if (const auto beats = beatTimeOf(position, transportTempo_.load()))
            hostTransport_->request_jump(host_, *beats);
        else
            logf("ipc: transport position %g s out of range, no jump", position);
    }
    if (message.contains("play")) {
        if (message.value("play", false))
            hostTransport_->request_continue(host_);
        else
            hostTransport_->request_stop(host_);
    }
}

void Bridge::handleBounce(const Json& message)
{
    BounceRequest request;
    std::string error;
    check(readBounce(message, request, error), error);
    bounces_.request(request, hosted_.module(), binding_.document());
}

}  // namespace tarnel
