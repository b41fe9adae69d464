/*
 * Drives a render from the main thread and answers what the plug-ins ask for meanwhile. Offline,
 * `run` processes each block itself; in real time it starts the engine's thread and alternates
 * between the main loop and `serve`. `serve` is the shared path of rendering, idling and waiting:
 * for each track it handles a restart, then a flush, then the parameter output, and it calls the
 * chores last. A failed restart ends the surrounding call with its reason in `error`.
 */
#include "tarnel-host/Render.h"

#include <cstdio>
#include <optional>

#include "clap-hosting/AudioThreadScope.h"

namespace tarnel::host {

namespace {

const char* outputTypeName(uint16_t type)
{
    switch (type) {
    case CLAP_EVENT_PARAM_VALUE: return "value";
    case CLAP_EVENT_PARAM_GESTURE_BEGIN: return "gesture_begin";
    default: return "gesture_end";
    }
}

}  // namespace

// The loop, engine and track list are held by reference and must outlive the render.
// `flushPending_` gets one slot per track here, so the list must not grow afterwards.
Render::Render(MainLoop& loop, AudioEngine& engine, std::vector<std::unique_ptr<Track>>& tracks, bool offline,
               Chores chores)
    : loop_(loop),
      engine_(engine),
      tracks_(tracks),
      offline_(offline),
      chores_(std::move(chores)),
      flushPending_(tracks.size(), 0)
{
}

bool Render::run(std::string& error)
{
    // From here on the chores get the engine's position instead of -1, also in idle time after the
    // run.
    started_ = true;
    callbacksBefore_ = callbackRequests();
    const auto began = std::chrono::steady_clock::now();
    const auto refused = [&] {
        error = tracks_[engine_.refusedTrack()]->errorPrefix() + "the plug-in refused to start processing";
        return false;
    };
    if (offline_) {
        if (!engine_.startProcessing())
            return refused();
        // Served before each block, so what is due at a block's start reaches the plug-ins first.
        while (!engine_.done()) {
            if (!serve(error))
                return false;
            engine_.processBlock();
            // A zero wait handles what is ready without slowing the offline render down.
            loop_.runOnce(std::chrono::milliseconds(0));
        }
        engine_.stopProcessing();
    } else {
        engine_.startThread();
        while (!engine_.done()) {
            loop_.runOnce(std::chrono::milliseconds(10));
            if (!serve(error))
                return false;
            // Checked after `serve`, because a restart in there stops and restarts the thread. A
            // thread found stopped has either finished or been refused; `done` below tells which.
            if (!engine_.threadRunning())
                break;
        }
        engine_.stopThread();
        if (!engine_.done())
            return refused();
    }
    wallTime_ = std::chrono::steady_clock::now() - began;
    callbacksAfter_ = callbackRequests();
    for (const auto& track : tracks_)
        track->context->log().flush();
    // Collects the requests and parameter output left by the last blocks, which the loops above
    // may not have served.
    return serve(error);
}

// Wall time and the callback difference are set at the end of a successful `run`. A block's
// allowance is its own length: 512 frames at 48000 Hz give 10.667 ms.
std::string Render::statistics() const
{
    const BlockCounts counts = engine_.counts();
    const EngineSettings& settings = engine_.settings();
    char missed[64] = " offline";
    if (!offline_)
        std::snprintf(missed, sizeof missed, " in real time, %llu missed their deadline",
                      static_cast<unsigned long long>(counts.missed));
    char line[320];
    std::snprintf(line, sizeof line,
                  "render: %llu blocks%s; %.3f s of audio in %.3f s; longest block %.3f ms of %.3f ms; "
                  "%llu main-thread callbacks requested",
                  static_cast<unsigned long long>(counts.blocks), missed,
                  static_cast<double>(engine_.position()) / settings.sampleRate,
                  std::chrono::duration<double>(wallTime_).count(), counts.longestSeconds * 1e3,
                  settings.blockFrames / settings.sampleRate * 1e3,
                  static_cast<unsigned long long>(callbacksAfter_ - callbacksBefore_));
    return line;
}

uint64_t Render::callbackRequests() const
{
    uint64_t total = 0;
    for (const auto& track : tracks_)
        total += track->context->callbackRequests();
    return total;
}

// The condition never holds, so just the timeout or a failure ends the wait, and the timeout
// counts as success.
bool Render::idle(std::chrono::milliseconds duration, std::string& error)
{
    return serveUntil([] { return false; }, duration, error) != Wait::Failed;
}

Render::Wait Render::serveUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                                std::string& error)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the clock, so a condition that already holds gives Done even with a zero
        // timeout. The wait can overrun its timeout by a turn of the loop and the serving.
        if (done())
            return Wait::Done;
        if (std::chrono::steady_clock::now() >= end)
            return Wait::TimedOut;
        loop_.runOnce(std::chrono::milliseconds(10));
        if (!serve(error))
            return Wait::Failed;
    }
}

bool Render::serve(std::string& error)
{
    for (size_t i = 0; i < tracks_.size(); ++i) {
        Track& track = *tracks_[i];
        if (track.context->takeRestartRequest() && !restart(i, error))
            return false;
        // The request moves into `flushPending_` because `flush` may have to put it off to a later
        // turn. Coming after the restart, this also catches a flush asked for during it.
        if (track.context->takeFlushRequest())
            flushPending_[i] = 1;
        if (flushPending_[i])
            flush(i);
        // Follows the flush, so what that produced is logged in the same turn.
        drainOutput(track);
    }
    if (chores_)
        chores_(started_ ? engine_.position() : -1);
    return true;
}

// Takes one plug-in through stop, deactivate, activate and start, with the engine's thread halted
// throughout, then resumes whatever was running before.
bool Render::restart(size_t index, std::string& error)
{
    Track& track = *tracks_[index];
    track.context->record("restart");
    // The real-time thread stops processing every track when it stops, and starts them all again.
    const bool threadWasRunning = engine_.threadRunning();
    engine_.stopThread();
    // Read after the thread has stopped, so this is true when the main thread does the processing,
    // as offline. In real time the restarted thread starts the processing instead.
    const bool wasProcessing = track.processor->processing();
    track.processor->stopProcessing();
    track.instance->deactivate();
    // What the plug-in asked for while deactivating is served before it runs again.
    loop_.runOnce(std::chrono::milliseconds(0));
    const EngineSettings& settings = engine_.settings();
    if (!track.instance->activate(settings.sampleRate, 1, settings.blockFrames, error)) {
        error = track.errorPrefix() + error;
        return false;
    }
    if (wasProcessing && !track.processor->startProcessing()) {
        error = track.errorPrefix() + "the plug-in refused to start processing after a restart";
        return false;
    }
    if (threadWasRunning && !engine_.done())
        engine_.startThread();
    return true;
}

// Delivers parameter events outside process, on the thread that may call flush: the audio thread
// while active (the main thread is that thread offline), the main thread once deactivated.
void Render::flush(size_t index)
{
    Track& track = *tracks_[index];
    if (engine_.threadRunning()) {
        flushPending_[index] = 0;  // its next block carries the events
        return;
    }
    // In real time an active plug-in may not be flushed from this thread.
    if (!offline_ && track.instance->active())
        return;  // kept until deactivated
    // Cleared before the extension is looked up, so a plug-in without a flush function is not
    // tried again each turn.
    flushPending_[index] = 0;
    const auto* params = track.instance->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    if (!params || !params->flush)
        return;
    track.context->record("params flush");
    // The host sends no events of its own here; the call lets the plug-in hand over its output.
    InputEventList none(0);
    // Offline, an active plug-in is flushed on the main thread in its role as the audio thread.
    std::optional<AudioThreadScope> audio;
    // The role lasts until the function returns and so covers the flush call. A deactivated
    // plug-in is flushed in the plain main-thread role.
    if (track.instance->active())
        audio.emplace();
    track.processor->outputEvents().beginFlush();
    params->flush(track.instance->plugin(), none.clapList(), track.processor->outputEvents().clapList());
}

// Empties the track's queue, passing each event to the rules before logging it. Seventeen
// significant digits let a logged value be read back as the same double.
void Render::drainOutput(Track& track)
{
    ParamOutput event;
    while (track.processor->outputEvents().pop(event)) {
        track.context->rules().paramOutput(event);
        char line[160];
        if (event.type == CLAP_EVENT_PARAM_VALUE)
            std::snprintf(line, sizeof(line), "param output value id=%u value=%.17g flags=0x%x", event.paramId,
                          event.value, event.flags);
        else
            std::snprintf(line, sizeof(line), "param output %s id=%u", outputTypeName(event.type), event.paramId);
        track.context->record(line);
    }
}

}  // namespace tarnel::host
