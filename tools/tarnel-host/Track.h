#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tarnel-host/Automation.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/PluginEditor.h"
#include "tarnel-host/PluginInstance.h"
#include "tarnel-host/SessionSpec.h"
#include "tarnel-host/TrackProcessor.h"
#include "tarnel-host/WavIo.h"

namespace tarnel::host {

class MainLoop;

// One plug-in instance on its track, with what it runs with.
struct Track {
    TrackSpec spec;
    AudioData input;
    std::unique_ptr<HostContext> context;
    std::unique_ptr<Automation> automation;
    std::unique_ptr<PluginInstance> instance;
    std::unique_ptr<PluginEditor> editor;  // while its editor is open
    TrackProcessor* processor = nullptr;  // the engine's, once rendering is set up

    // Put before this track's error texts: "track 'NAME': " in a session,
    // nothing for the command line's single plug-in.
    std::string errorPrefix() const { return spec.name.empty() ? "" : "track '" + spec.name + "': "; }
};

// The tracks of a run. They go in reverse order of creation, each editor
// closed and plug-in destroyed while its context still serves it, and its
// context then leaving the main loop.
class TrackSet {
public:
    explicit TrackSet(MainLoop& loop) : loop_(loop) {}
    ~TrackSet() { destroyAll(); }
    TrackSet(const TrackSet&) = delete;
    TrackSet& operator=(const TrackSet&) = delete;

    // A track with its context joined to the loop; its plug-in is made by the caller.
    Track& add(TrackSpec spec, RequestLog& log, double startBeats, bool prefixLog, const HostHabits& habits = {});
    void destroyAll();

    std::vector<std::unique_ptr<Track>>& all() { return tracks_; }

private:
    MainLoop& loop_;
    std::vector<std::unique_ptr<Track>> tracks_;
};

}  // namespace tarnel::host
