// The C face of a RemotePlugin: the clap_plugin callbacks and the extension
// tables the workstation reaches it through. No exception leaves here.

#include "remote/RemotePlugin.h"

#include "bridge/ClapFace.h"
#include "common/ExtensionTable.h"
#include "sandbox/Fields.h"

#include "common/Log.h"

#include <cstring>
#include <exception>

namespace tarnel {

namespace {

using Json = nlohmann::json;

RemotePlugin& self(const clap_plugin_t* plugin)
{
    return RemotePlugin::from(plugin);
}

// The plug-in, for a call the host makes on its main thread: the first such
// call after init starts its tick.
RemotePlugin& onMain(const clap_plugin_t* plugin)
{
    RemotePlugin& remote = RemotePlugin::from(plugin);
    // Guarded on its own, so a failure while starting the tick is swallowed here and the host's
    // actual call still goes ahead.
    guardedVoid("main thread", [&] { remote.enterMainThread(); });
    return remote;
}

// The first entry answers whether the plug-in has a hard realtime requirement: false lets the host
// render offline, which process() supports by waiting longer for the sandbox's answer.
const clap_plugin_render_t kRender = {
    [](const clap_plugin_t*) -> bool { return false; },
    [](const clap_plugin_t* plugin, clap_plugin_render_mode mode) -> bool {
        return guarded("render mode", false, [&] {
            // True is returned whether or not the sandbox took the request: setRenderMode()
            // reports nothing back, and a stored offline mode is replayed when the bridge is
            // started again.
            onMain(plugin).setRenderMode(mode == CLAP_RENDER_OFFLINE);
            return true;
        });
    },
};

const clap_plugin_latency_t kLatency = {
    [](const clap_plugin_t* plugin) -> uint32_t { return onMain(plugin).latency(); },
};

const clap_plugin_state_t kState = {
    [](const clap_plugin_t* plugin, const clap_ostream_t* stream) -> bool {
        return stream && guarded("state save", false, [&] { return onMain(plugin).saveState(stream); });
    },
    [](const clap_plugin_t* plugin, const clap_istream_t* stream) -> bool {
        return stream && guarded("state load", false, [&] { return onMain(plugin).loadState(stream); });
    },
};

const clap_plugin_track_info_t kTrackInfo = {
    [](const clap_plugin_t* plugin) {
        guardedVoid("track info", [&] { onMain(plugin).trackInfoChanged(); });
    },
};

const clap_plugin_project_location_t kProjectLocation = {
    [](const clap_plugin_t* plugin, const clap_project_location_element_t* path, uint32_t count) {
        guardedVoid("project location", [&] { onMain(plugin).setLocation(path, count); });
    },
};

// Null out-pointers are refused here because the entries dereference them to bind references;
// display, size and text go on unchecked, as paramToText() and paramFromText() test those
// themselves. When a call throws, the host sees zero parameters or false.
const clap_plugin_params_t kParams = {
    [](const clap_plugin_t* plugin) -> uint32_t {
        return guarded("params", 0u, [&] { return onMain(plugin).paramCount(); });
    },
    [](const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) -> bool {
        return info && guarded("params", false, [&] { return onMain(plugin).paramInfo(index, *info); });
    },
    [](const clap_plugin_t* plugin, clap_id id, double* value) -> bool {
        return value && guarded("params", false, [&] { return onMain(plugin).paramValue(id, *value); });
    },
    [](const clap_plugin_t* plugin, clap_id id, double value, char* display, uint32_t size) -> bool {
        return guarded("params", false, [&] { return onMain(plugin).paramToText(id, value, display, size); });
    },
    [](const clap_plugin_t* plugin, clap_id id, const char* text, double* value) -> bool {
        return value && guarded("params", false, [&] { return onMain(plugin).paramFromText(id, text, *value); });
    },
    [](const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
        // Uses self(), because the host flushes on the audio thread while the plug-in is active,
        // and starting the tick through onMain() would then happen on the wrong thread.
        guardedVoid("params flush", [&] { self(plugin).flushParams(in, out); });
    },
};

// One path for the editor calls: the result says whether the sandbox accepted the request, and
// reply carries any values back. request is taken by value, so it can be moved on into the message
// without another copy.
bool guiCall(const clap_plugin_t* plugin, const char* op, Json request, Json& reply)
{
    return guarded("gui", false, [&] { return onMain(plugin).gui(op, std::move(request), reply); });
}

// Filled by position, so the entries must stay in the order of clap_plugin_gui_t. Entries that
// return a constant do not reach the sandbox: scale, show and hide report success at once, while
// resize hints and a transient window are declined.
const clap_plugin_gui_t kGui = {
    guiApiSupported,
    guiPreferredApi,
    [](const clap_plugin_t* plugin, const char* api, bool floating) -> bool {
        Json reply;
        return api && guiCall(plugin, "guiCreate", {{"api", api}, {"floating", floating}}, reply);
    },
    [](const clap_plugin_t* plugin) {
        Json reply;
        guiCall(plugin, "guiDestroy", Json::object(), reply);
    },
    [](const clap_plugin_t*, double) -> bool { return true; },
    [](const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) -> bool {
        Json reply;
        if (!width || !height || !guiCall(plugin, "guiSize", Json::object(), reply))
            return false;
        *width = fieldOr(reply, "width", 0u);
        *height = fieldOr(reply, "height", 0u);
        return true;
    },
    [](const clap_plugin_t* plugin) -> bool {
        Json reply;
        // Yes or no is the outcome of the request itself; the reply's fields are not read, so a
        // dead sandbox also reads as not resizable.
        return guiCall(plugin, "guiCanResize", Json::object(), reply);
    },
    [](const clap_plugin_t*, clap_gui_resize_hints_t*) -> bool { return false; },
    [](const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) -> bool {
        Json reply;
        // Both values are input and output: a field that the reply lacks keeps the host's
        // proposal, so with 800 by 600 and a reply holding just width 780 the host gets 780 by
        // 600.
        if (!width || !height || !guiCall(plugin, "guiAdjustSize", {{"width", *width}, {"height", *height}}, reply))
            return false;
        *width = fieldOr(reply, "width", *width);
        *height = fieldOr(reply, "height", *height);
        return true;
    },
    [](const clap_plugin_t* plugin, uint32_t width, uint32_t height) -> bool {
        Json reply;
        return guiCall(plugin, "guiSetSize", {{"width", width}, {"height", height}}, reply);
    },
    [](const clap_plugin_t* plugin, const clap_window_t* window) -> bool {
        Json reply;
        // The sandbox embeds the editor into the workstation's window by its X11 id.
        return window && guiCall(plugin, "guiSetParent", {{"x11", window->x11}}, reply);
    },
    [](const clap_plugin_t*, const clap_window_t*) -> bool { return false; },
    [](const clap_plugin_t*, const char*) {},
    [](const clap_plugin_t*) -> bool { return true; },
    [](const clap_plugin_t*) -> bool { return true; },
};

const clap_plugin_timer_support_t kTimerSupport = {
    [](const clap_plugin_t* plugin, clap_id id) { guardedVoid("timer", [&] { self(plugin).onTimer(id); }); },
};

const clap_plugin_posix_fd_support_t kFdSupport = {
    [](const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t) {
        guardedVoid("link fd", [&] { self(plugin).onFd(fd); });
    },
};

bool pluginInit(const clap_plugin_t* plugin)
{
    const bool ok = guarded("init", false, [&] { return self(plugin).init(); });
    // Runs after a failed init too, as guarded() has by then turned an exception into false.
    self(plugin).initReturned();
    return ok;
}

void pluginDestroy(const clap_plugin_t* plugin)
{
    // Takes back the ownership that createRemotePlugin() released. This comes before destroy()
    // runs, so the object is freed at the end of this function even if destroy() throws; plugin
    // dangles afterwards.
    std::unique_ptr<RemotePlugin> owned(&self(plugin));
    guardedVoid("destroy", [&] { owned->destroy(); });
}

bool pluginActivate(const clap_plugin_t* plugin, double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    return guarded("activate", false, [&] { return onMain(plugin).activate(sampleRate, minFrames, maxFrames); });
}

void pluginDeactivate(const clap_plugin_t* plugin)
{
    guardedVoid("deactivate", [&] { onMain(plugin).deactivate(); });
}

// Uses self() rather than onMain(), since this is the audio thread, where the tick must not be
// started. A null process is answered without touching the plug-in.
clap_process_status pluginProcess(const clap_plugin_t* plugin, const clap_process_t* process)
{
    // The audio path neither allocates nor throws.
    return process ? self(plugin).process(*process) : CLAP_PROCESS_CONTINUE;
}

const void* pluginGetExtension(const clap_plugin_t* plugin, const char* id)
{
    return id ? self(plugin).extension(id) : nullptr;
}

void pluginOnMainThread(const clap_plugin_t* plugin)
{
    guardedVoid("main thread", [&] { onMain(plugin).onMainThread(); });
}

}  // namespace

// Works in two steps: the first test decides whether id may be shown at all, then the table maps
// it to its callbacks. offered_ is filled from the sandbox's create reply, so if the first start
// failed, just the four ids named in the test get through; asked for the parameters then, the host
// gets null.
const void* RemotePlugin::extension(const char* id) const
{
    // The ports, the latency, the tick and the link's socket are this side's own; the rest only
    // when the hosted bridge offers it.
    if (!id || (std::find(offered_.begin(), offered_.end(), id) == offered_.end() &&
                std::strcmp(id, CLAP_EXT_AUDIO_PORTS) != 0 && std::strcmp(id, CLAP_EXT_LATENCY) != 0 &&
                std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) != 0 && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) != 0))
        return nullptr;
    return findExtension({{CLAP_EXT_AUDIO_PORTS, &kStereoAudioPorts},
                          {CLAP_EXT_TIMER_SUPPORT, &kTimerSupport},
                          {CLAP_EXT_POSIX_FD_SUPPORT, &kFdSupport},
                          {CLAP_EXT_RENDER, &kRender},
                          {CLAP_EXT_LATENCY, &kLatency},
                          {CLAP_EXT_STATE, &kState},
                          {CLAP_EXT_TRACK_INFO, &kTrackInfo},
                          {CLAP_EXT_TRACK_INFO_COMPAT, &kTrackInfo},
                          {CLAP_EXT_PROJECT_LOCATION, &kProjectLocation},
                          {CLAP_EXT_PARAMS, &kParams},
                          {CLAP_EXT_GUI, &kGui}},
                         id);
}

const clap_plugin_t* createRemotePlugin(const clap_host_t* host, const Descriptor& descriptor)
{
    auto remote = std::make_unique<RemotePlugin>(host, descriptor);
    clap_plugin_t& plugin = remote->clapPlugin();
    plugin.init = pluginInit;
    plugin.destroy = pluginDestroy;
    plugin.activate = pluginActivate;
    plugin.deactivate = pluginDeactivate;
    // Start, stop and reset are answered here and not passed on: the sandbox is told of activate
    // and deactivate, not of these.
    plugin.start_processing = [](const clap_plugin_t*) { return true; };
    plugin.stop_processing = [](const clap_plugin_t*) {};
    plugin.reset = [](const clap_plugin_t*) {};
    plugin.process = pluginProcess;
    plugin.get_extension = pluginGetExtension;
    plugin.on_main_thread = pluginOnMainThread;
    return &remote.release()->clapPlugin();  // owned by the host until destroy
}

}  // namespace tarnel
