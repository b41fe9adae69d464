#include "bridge/Bridge.h"

#include "common/Log.h"
#include "common/RuntimePaths.h"

#include <cstdio>
#include <unistd.h>

namespace tarnel {

namespace {

template <typename Ext>
const Ext* hostExtension(const clap_host_t* host, const char* id)
{
    return host->get_extension ? static_cast<const Ext*>(host->get_extension(host, id)) : nullptr;
}

}  // namespace

Bridge::Bridge(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor, std::string path,
               std::unique_ptr<HostLink> hostLink)
    : host(host), link(std::move(hostLink))
{
    hosted.setPath(std::move(path));
    plugin.desc = descriptor;
    plugin.plugin_data = this;
}

bool Bridge::init()
{
    std::string error;
    const bool haveRuntimeDir = createRuntimeDir(error);
    setLogFile(haveRuntimeDir ? runtimeDir() + "/bridge.log" : std::string());
    if (!haveRuntimeDir)
        logf("bridge: cannot create the runtime directory: %s", error.c_str());

    hostGui = hostExtension<clap_host_gui_t>(host, CLAP_EXT_GUI);
    latencyReport.init();
    params.init();
    pluginRequests.init();
    hostTrackInfo = hostExtension<clap_host_track_info_t>(host, CLAP_EXT_TRACK_INFO);
    if (!hostTrackInfo)
        hostTrackInfo = hostExtension<clap_host_track_info_t>(host, CLAP_EXT_TRACK_INFO_COMPAT);
    hostTransport = hostExtension<clap_host_transport_control_t>(host, CLAP_EXT_TRANSPORT_CONTROL);
    hostParams = hostExtension<clap_host_params_t>(host, CLAP_EXT_PARAMS);
    if (hostTransport)
        playback = std::make_unique<PlaybackForwarder>(host, hostTransport, [this] { return transportTempo.load(); });

    identity.makeInstanceId();
    logf("bridge %s: init in host %s %s, instance %s", kBridgeVersion, host->name ? host->name : "",
         host->version ? host->version : "", identity.instanceId().c_str());

    updateTrackInfo();
    // Before the module: whether the host can serve a run loop decides what the plug-in is offered.
    runLoops = std::make_unique<PluginRunLoops>(host);
    editor = std::make_unique<EmbeddedEditor>(host, *runLoops);
    if (loadModule(hosted.path()))
        createVst();
    else
        logf("bridge: running without ARA plug-in: %s", hosted.lastError().c_str());

    // Registers nothing yet: it starts at the first main-thread call after init.
    timer = std::make_unique<Ticker>(host, 30);

    link.on("snapshot", [this](const Json& message) { handleSnapshot(message); });
    link.on("edit", [this](const Json& message) { handleEdit(message); });
    link.on("select", [this](const Json& message) { handleSelect(message); });
    link.on("capture", [this](const Json& message) { handleCapture(message); });
    link.on("bounce", [this](const Json& message) { handleBounce(message); });
    if (hostTransport)
        link.on("transport", [this](const Json& message) { handleTransport(message); });
    const clap_host_t* wakeHost = host;
    link.start(runtimeDir() + "/bridge.sock", [wakeHost] { wakeHost->request_callback(wakeHost); }, helloJson());
    return true;
}

void Bridge::destroy()
{
    timer.reset();
    link.stop();
    if (playback)
        playback->close();
    editor.reset();
    // Whatever the plug-in's run loops still have with this host goes before
    // destroy returns; the module's moves on to another bridge if one serves.
    runLoops.reset();
    bounces.clear();
    hosted.unprepareAll();
    if (document) {
        document->clearPlaybackOwner(this);
        document->removeTrack(track);
        track = nullptr;
    }
    params.setInstance(nullptr);
    hosted.dropInstances();
    document.reset();
    hosted.unload();
    logf("bridge: destroyed instance %s", identity.instanceId().c_str());
}

bool Bridge::activate(double rate, uint32_t frames)
{
    // A new parameter list that waited for a deactivation the host never gave
    // us a main-thread turn in is published now, before the audio thread runs.
    if (params.pending() && hosted.instance())
        params.refresh(false);

    hosted.activate(rate, frames, bound());
    const uint32_t latency =
        bound() && hosted.instance() ? hosted.instance()->latency() : latencyReport.get();
    player.prepare(rate, frames, latency);
    const bool sendFirstHello = !identity.keysKnown();
    identity.settleKeys();
    // The host may call back, and a slow peer may hold a send for a while.
    latencyReport.activating(latency);
    if (sendFirstHello)
        sendHello();
    logf("bridge: activated sr=%.0f max=%u latency=%u", rate, frames, latency);
    return true;
}

void Bridge::deactivate()
{
    hosted.deactivate();
    // A parameter list that changed while active can be published now.
    if (params.pending())
        host->request_callback(host);
}

void Bridge::setRenderMode(clap_plugin_render_mode mode)
{
    if (hosted.setOffline(mode == CLAP_RENDER_OFFLINE))
        logf("bridge: render mode %s", mode == CLAP_RENDER_OFFLINE ? "offline" : "realtime");
}

bool Bridge::loadModule(const std::string& path)
{
    if (!hosted.load(path, runLoops && runLoops->available()))
        return false;
    if (runLoops)
        runLoops->serve(hosted.module());
    return true;
}

void Bridge::createVst()
{
    const bool created = hosted.createInstance([this](Vst3Instance& instance) {
        instance.onRestart = [this](int flags) { params.restartRequested(flags); };
        instance.onEdit = [this](const ParamEdit& edit) { params.pushEdit(edit); };
        instance.onDirty = [this] { pluginRequests.stateDirty(); };
        instance.onOpenEditor = [this] { pluginRequests.showEditor(); };
    });
    // The audio thread renders the instance under the render lock; the
    // parameter mirror hands it the parameter changes under its own.
    if (created)
        params.setInstance(hosted.instance());
}

std::string Bridge::helloJson() const
{
    HelloInfo hello;
    identity.describe(hello);
    hello.pid = static_cast<int64_t>(::getpid());
    hello.descriptor = plugin.desc && plugin.desc->id ? plugin.desc->id : "";
    hello.bound = bound();
    hello.plugin = hosted.module() ? hosted.module()->name : "";
    hello.pluginPath = hosted.path();
    hello.error = hosted.module() ? "" : hosted.lastError();
    hello.version = kVersion;
    return writeHello(hello);
}

void Bridge::sendHello()
{
    link.setHello(helloJson());
}

}  // namespace tarnel
