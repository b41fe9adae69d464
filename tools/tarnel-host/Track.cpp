/*
 * Joins each new track's context to the main loop and unwinds the tracks from last to first.
 */
#include "tarnel-host/Track.h"

#include "tarnel-host/MainLoop.h"

namespace tarnel::host {

Track& TrackSet::add(TrackSpec spec, RequestLog& log, double startBeats, bool prefixLog, const HostHabits& habits)
{
    auto track = std::make_unique<Track>();
    track->spec = std::move(spec);
    track->context = std::make_unique<HostContext>(log, track->spec.info, startBeats);
    track->context->setHabits(habits);
    if (prefixLog)
        track->context->setLogPrefix(track->spec.name + ": ");
    loop_.add(*track->context);
    tracks_.push_back(std::move(track));
    // The reference survives later adds, since growing the vector moves only the pointers.
    return *tracks_.back();
}

void TrackSet::destroyAll()
{
    // Runs until the list is empty, so the destructor's call after an explicit one does nothing.
    while (!tracks_.empty()) {
        Track& track = *tracks_.back();
        track.editor.reset();
        track.context->setPlugin(nullptr);
        track.instance.reset();
        track.context->reportRuleBreaks();
        loop_.remove(*track.context);
        tracks_.pop_back();
    }
}

}  // namespace tarnel::host
