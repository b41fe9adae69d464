// The C face of a Bridge: the clap_plugin callbacks and the extension tables
// the host reaches it through. No exception leaves here.

#include "bridge/Bridge.h"
#include "bridge/ClapFace.h"

#include "common/ExtensionTable.h"
#include "common/Log.h"

#include <cstring>
#include <exception>

namespace tarnel {

namespace {

// For calls that may come on the audio thread, or that must not start the tick and run loops:
// init, destroy, process, flush and the extension lookup among them.
Bridge& self(const clap_plugin_t* plugin)
{
    return Bridge::from(plugin);
}

// The bridge, for a call the host makes on its main thread: the first such
// call after init starts the bridge's tick and run loops.
Bridge& onMain(const clap_plugin_t* plugin)
{
    Bridge& bridge = Bridge::from(plugin);
    // Guarded on its own, so a failure to start the loops does not keep the host's actual call
    // from reaching the bridge.
    guardedVoid("main thread", [&] { bridge.enterMainThread(); });
    return bridge;
}

const clap_plugin_render_t kRender = {
    [](const clap_plugin_t*) -> bool { return false; },
    [](const clap_plugin_t* plugin, clap_plugin_render_mode mode) -> bool {
        // The host is told the mode was accepted even when the bridge failed to take it.
        guardedVoid("render mode", [&] { onMain(plugin).setRenderMode(mode); });
        return true;
    },
};

const clap_plugin_latency_t kLatency = {
    [](const clap_plugin_t* plugin) -> uint32_t { return onMain(plugin).latency(); },
};

const clap_plugin_state_t kState = {
    [](const clap_plugin_t* plugin, const clap_ostream_t* stream) -> bool {
        // A null stream is refused before the bridge is entered at all. The false given to guarded
        // is the answer when saving throws, so the host does not take a broken state for a good
        // one.
        return stream && guarded("state save", false, [&] { return onMain(plugin).saveState(stream); });
    },
    [](const clap_plugin_t* plugin, const clap_istream_t* stream) -> bool {
        return stream && guarded("state load", false, [&] { return onMain(plugin).loadState(stream); });
    },
};

// The callback says only that something changed and carries no data, so the bridge has to look up
// the track's details itself.
const clap_plugin_track_info_t kTrackInfo = {
    [](const clap_plugin_t* plugin) { guardedVoid("track info", [&] { onMain(plugin).updateTrackInfo(); }); },
};

const clap_plugin_project_location_t kProjectLocation = {
    [](const clap_plugin_t* plugin, const clap_project_location_element_t* path, uint32_t count) {
        guardedVoid("project location", [&] { onMain(plugin).setProjectLocation(path, count); });
    },
};

// The first five entries are main-thread calls in CLAP and go through onMain; flush, the last,
// does not. Pointers that are dereferenced into references are tested first, and a throw answers
// false.
const clap_plugin_params_t kParams = {
    [](const clap_plugin_t* plugin) -> uint32_t { return onMain(plugin).params().count(); },
    [](const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) -> bool {
        return info && guarded("params", false, [&] { return onMain(plugin).params().info(index, *info); });
    },
    [](const clap_plugin_t* plugin, clap_id id, double* value) -> bool {
        return value && guarded("params", false, [&] { return onMain(plugin).params().value(id, *value); });
    },
    [](const clap_plugin_t* plugin, clap_id id, double value, char* display, uint32_t size) -> bool {
        return guarded("params", false, [&] { return onMain(plugin).params().toText(id, value, display, size); });
    },
    [](const clap_plugin_t* plugin, clap_id id, const char* text, double* value) -> bool {
        return value && guarded("params", false, [&] { return onMain(plugin).params().fromText(id, text, *value); });
    },
    [](const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
        // CLAP calls flush on the audio thread while the plug-in is active, so this must not run
        // the main-thread start. The bridge treats the events as a block of one frame.
        self(plugin).flushParams(in, out);
    },
};

// The plug-in's editor, embedded in the host's X11 window.
const clap_plugin_gui_t kGui = {
    guiApiSupported,
    guiPreferredApi,
    [](const clap_plugin_t* plugin, const char* api, bool floating) -> bool {
        return guarded("gui create", false, [&] { return onMain(plugin).guiCreate(api, floating); });
    },
    [](const clap_plugin_t* plugin) { guardedVoid("gui destroy", [&] { onMain(plugin).guiRelease(); }); },
    [](const clap_plugin_t*, double) -> bool { return true; },
    [](const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) -> bool {
        // The editor is null while none exists, and the size query then fails. The same test
        // guards the resize calls below, each of which fetches the pointer anew instead of keeping
        // it, as gui destroy may have released the editor in between.
        EmbeddedEditor* editor = onMain(plugin).editor();
        return width && height && editor && guarded("gui", false, [&] { return editor->size(*width, *height); });
    },
    [](const clap_plugin_t* plugin) -> bool {
        EmbeddedEditor* editor = onMain(plugin).editor();
        return editor && guarded("gui", false, [&] { return editor->canResize(); });
    },
    [](const clap_plugin_t*, clap_gui_resize_hints_t*) -> bool { return false; },
    [](const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) -> bool {
        // Width and height are in and out: the host passes the size it would like and reads back
        // the one the editor can take.
        EmbeddedEditor* editor = onMain(plugin).editor();
        return width && height && editor &&
               guarded("gui", false, [&] { return editor->adjustSize(*width, *height); });
    },
    [](const clap_plugin_t* plugin, uint32_t width, uint32_t height) -> bool {
        EmbeddedEditor* editor = onMain(plugin).editor();
        return editor && guarded("gui", false, [&] { return editor->setSize(width, height); });
    },
    [](const clap_plugin_t* plugin, const clap_window_t* window) -> bool {
        return guarded("gui set_parent", false, [&] { return onMain(plugin).guiSetParent(window); });
    },
    [](const clap_plugin_t*, const clap_window_t*) -> bool { return false; },
    [](const clap_plugin_t*, const char*) {},
    [](const clap_plugin_t*) -> bool { return true; },
    [](const clap_plugin_t*) -> bool { return true; },
};

// Timers of the tick and of the plug-in's run loops arrive here alike, told apart by id. Those
// loops are themselves started through onMain, so self is enough.
const clap_plugin_timer_support_t kTimerSupport = {
    [](const clap_plugin_t* plugin, clap_id id) { guardedVoid("timer", [&] { self(plugin).onTimer(id); }); },
};

// The file descriptors registered with the host are the plug-in's run loops'.
const clap_plugin_posix_fd_support_t kPosixFdSupport = {
    [](const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t) {
        // The readiness flags are dropped, since the run loops' handlers take just the descriptor.
        guardedVoid("run loop fd", [&] { self(plugin).onFd(fd); });
    },
};

// Answers true even when init threw, so the host keeps the plug-in. It uses self because onMain
// would start the tick and run loops while init is still running, before the host reads the
// plug-in's timer and fd support. initReturned runs after the guard, so a throw does not skip it.
bool pluginInit(const clap_plugin_t* plugin)
{
    guardedVoid("init", [&] { self(plugin).init(); });
    self(plugin).initReturned();
    return true;
}

void pluginDestroy(const clap_plugin_t* plugin)
{
    // Takes back the ownership createBridgePlugin released to the host. The bridge is deleted at
    // the end of the scope, after destroy and even if that threw; the plugin pointer is dead from
    // then on.
    std::unique_ptr<Bridge> owned(&self(plugin));
    guardedVoid("destroy", [&] { owned->destroy(); });
}

// The minimum block size is ignored; only the maximum is passed on. True is returned even after a
// failure, as Bridge::process has a fallback for blocks that cannot be rendered.
bool pluginActivate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t maxFrames)
{
    guardedVoid("activate", [&] { onMain(plugin).activate(sampleRate, maxFrames); });
    return true;
}

void pluginDeactivate(const clap_plugin_t* plugin)
{
    guardedVoid("deactivate", [&] { onMain(plugin).deactivate(); });
}

// Start, stop and reset come on the audio thread and do nothing here: setting up and tearing down
// belong to activate and deactivate.
bool pluginStartProcessing(const clap_plugin_t*)
{
    return true;
}

void pluginStopProcessing(const clap_plugin_t*) {}

void pluginReset(const clap_plugin_t*) {}

// A null block is answered without touching the bridge. Bridge::process returns
// CLAP_PROCESS_CONTINUE on every path too, so the host is never told it may put the plug-in to
// sleep.
clap_process_status pluginProcess(const clap_plugin_t* plugin, const clap_process_t* process)
{
    // The audio path neither allocates nor throws; no guard needed here.
    return process ? self(plugin).process(*process) : CLAP_PROCESS_CONTINUE;
}

// CLAP lets the host ask from any thread, hence self and not onMain.
const void* pluginGetExtension(const clap_plugin_t* plugin, const char* id)
{
    return id ? self(plugin).extension(id) : nullptr;
}

void pluginOnMainThread(const clap_plugin_t* plugin)
{
    // This may be the first main-thread call after init, so the loops are started before the
    // callback's own work.
    Bridge& bridge = onMain(plugin);
    guardedVoid("main thread", [&] { bridge.onMainThreadCallback(); });
}

}  // namespace

const void* Bridge::extension(const char* id) const
{
    // The tables are constants shared by all bridges; each callback finds its own through the
    // plugin argument. The GUI entry is null without a loaded module, so the host is offered no
    // editor then. Both track info ids lead to one table, for hosts that know only the
    // compatibility id.
    return findExtension({{CLAP_EXT_AUDIO_PORTS, &kStereoAudioPorts},
                          {CLAP_EXT_RENDER, &kRender},
                          {CLAP_EXT_LATENCY, &kLatency},
                          {CLAP_EXT_STATE, &kState},
                          {CLAP_EXT_TRACK_INFO, &kTrackInfo},
                          {CLAP_EXT_TRACK_INFO_COMPAT, &kTrackInfo},
                          {CLAP_EXT_PROJECT_LOCATION, &kProjectLocation},
                          {CLAP_EXT_PARAMS, &kParams},
                          {CLAP_EXT_GUI, hosted_.module() ? &kGui : nullptr},
                          {CLAP_EXT_TIMER_SUPPORT, &kTimerSupport},
                          {CLAP_EXT_POSIX_FD_SUPPORT, &kPosixFdSupport}},
                         id);
}

const clap_plugin_t* createBridgePlugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                                        const std::string& path, std::unique_ptr<HostLink> link)
{
    // Held by a unique_ptr until the callbacks are filled in; the release at the end hands the
    // bridge to the host, and pluginDestroy is what takes it back.
    auto bridge = std::make_unique<Bridge>(host, descriptor, path, std::move(link));
    clap_plugin_t& plugin = bridge->clapPlugin();
    plugin.init = pluginInit;
    plugin.destroy = pluginDestroy;
    plugin.activate = pluginActivate;
    plugin.deactivate = pluginDeactivate;
    plugin.start_processing = pluginStartProcessing;
    plugin.stop_processing = pluginStopProcessing;
    plugin.reset = pluginReset;
    plugin.process = pluginProcess;
    plugin.get_extension = pluginGetExtension;
    plugin.on_main_thread = pluginOnMainThread;
    return &bridge.release()->clapPlugin();  // owned by the host until destroy
}

}  // namespace tarnel
