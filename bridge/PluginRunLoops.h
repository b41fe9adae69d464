#pragma once

#include "bridge/HostRunLoop.h"
#include "clap/clap.h"
#include "vst3host/PlugFrame.h"
#include "vst3host/Vst3Module.h"

#include <memory>

namespace tarnel {

// The Linux run loops the bridge serves for its plug-in on the host's main
// thread, through the host's fd and timer support (which the bridge's host
// loop shares out and routes the host's on_fd and on_timer through): the one of its editor's
// frame, and the one its module's factory got with the host context, which
// this bridge serves while no earlier bridge of the module does (the module's
// run loop moves on to another bridge when this one goes).
//
// Hosts read a plug-in's timer and fd support only once init has returned,
// so the module's run loop is served from start() on (the bridge's first
// main-thread call after init), never earlier; everything goes from the
// host when this goes. Main thread only.
class PluginRunLoops {
public:
    // From init; registers nothing with the host. `host` outlives this.
    explicit PluginRunLoops(HostRunLoop& host);
    ~PluginRunLoops();
    PluginRunLoops(const PluginRunLoops&) = delete;
    PluginRunLoops& operator=(const PluginRunLoops&) = delete;

    // Whether the host can serve a run loop; a module loaded by this bridge
    // offers its plug-in one then.
    bool available() const { return host_.available(); }

    // A frame for a new editor view, in place of any earlier one (detached
    // first); it offers a run loop when available(). Valid until dropFrame.
    PlugFrame& newFrame();
    // The view is gone: the frame withdraws from the host and lets go.
    void dropFrame();

    // The bridge's module: its run loop, if it has one, is served once started.
    void serve(std::shared_ptr<Vst3Module> module);

    // The bridge's first main-thread call after init: the host may hear of
    // the module's run loop from now on.
    void start();
    // Every main-thread callback (on_main_thread, the tick's on_timer).
    void onMainThread();

private:
    void startServing();
    void stopServing();

    HostRunLoop& host_;
    HostRunLoop::Client frameClient_;
    Steinberg::IPtr<PlugFrame> frame_;
    std::shared_ptr<Vst3Module> module_;  // held while its run loop may be offered
    std::unique_ptr<HostRunLoop::Client> moduleClient_;  // while this bridge offers to serve
    bool started_ = false;
};

}  // namespace tarnel
