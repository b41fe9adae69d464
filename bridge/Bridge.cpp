// A bridge's life: made, initialised, activated and deactivated, destroyed;
// its module and main instance; the hello it opens the host mod's link with.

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
    : host_(host), link_(std::move(hostLink))
{
    hosted_.setPath(std::move(path));
    plugin_.desc = descriptor;
    plugin_.plugin_data = this;
}

bool Bridge::init()
{
    std::string error;
    const bool haveRuntimeDir = createRuntimeDir(error);
    setLogFile(haveRuntimeDir ? runtimeDir() + "/bridge.log" : std::string());
    if (!haveRuntimeDir)
        logf("bridge: cannot create the runtime directory: %s", error.c_str());

    hostGui_ = hostExtension<clap_host_gui_t>(host_, CLAP_EXT_GUI);
    latencyReport_.init();
    params_.init();
    pluginRequests_.init();
    hostTrackInfo_ = hostExtension<clap_host_track_info_t>(host_, CLAP_EXT_TRACK_INFO);
    if (!hostTrackInfo_)
        hostTrackInfo_ = hostExtension<clap_host_track_info_t>(host_, CLAP_EXT_TRACK_INFO_COMPAT);
    hostTransport_ = hostExtension<clap_host_transport_control_t>(host_, CLAP_EXT_TRANSPORT_CONTROL);
    hostParams_ = hostExtension<clap_host_params_t>(host_, CLAP_EXT_PARAMS);
    if (hostTransport_)
        playback_ =
            std::make_unique<PlaybackForwarder>(host_, hostTransport_, [this] { return transportTempo_.load(); });

    identity_.makeInstanceId();
    logf("bridge %s: init in host %s %s, instance %s", kBridgeVersion, host_->name ? host_->name : "",
         host_->version ? host_->version : "", identity_.instanceId().c_str());

    updateTrackInfo();
    // Before the module: whether the host can serve a run loop decides what the plug-in is offered.
    hostLoop_ = std::make_unique<HostRunLoop>(host_);
    runLoops_ = std::make_unique<PluginRunLoops>(*hostLoop_);
    editor_ = std::make_unique<EmbeddedEditor>(host_, *runLoops_);
    if (loadModule(hosted_.path()))
        createVst();
    else
        logf("bridge: running without ARA plug-in: %s", hosted_.lastError().c_str());

    // Registers nothing yet: it starts at the first main-thread call after init.
    timer_ = std::make_unique<Ticker>(host_, 30);

    link_.on("snapshot", [this](const Json& message) { handleSnapshot(message); });
    link_.on("edit", [this](const Json& message) { handleEdit(message); });
    link_.on("select", [this](const Json& message) { handleSelect(message); });
    link_.on("capture", [this](const Json& message) { handleCapture(message); });
    link_.on("bounce", [this](const Json& message) { handleBounce(message); });
    link_.on("content", [this](const Json& message) { content_.answer(message, binding_); });
    if (hostTransport_)
        link_.on("transport", [this](const Json& message) { handleTransport(message); });
    const clap_host_t* wakeHost = host_;
    link_.start(runtimeDir() + "/bridge.sock", [wakeHost] { wakeHost->request_callback(wakeHost); }, helloJson(),
                hostLoop_.get());
    return true;
}

void Bridge::destroy()
{
    timer_.reset();
    link_.stop();
    if (playback_)
        playback_->close();
    editor_.reset();
    // Whatever the plug-in's run loops still have with this host goes before
    // destroy returns; the module's moves on to another bridge if one serves.
    runLoops_.reset();
    hostLoop_.reset();
    bounces_.clear();
    hosted_.unprepareAll();
    binding_.leave(this);
    params_.setInstance(nullptr);
    hosted_.dropInstances();
    binding_.release();
    hosted_.unload();
    logf("bridge: destroyed instance %s", identity_.instanceId().c_str());
}

bool Bridge::activate(double rate, uint32_t frames)
{
    // A new parameter list that waited for a deactivation the host never gave
    // us a main-thread turn in is published now, before the audio thread runs.
    if (params_.pending() && hosted_.instance())
        params_.refresh(false);

    {
        const ReadAheadWatch::Scope ours = reads_.scope();
        hosted_.activate(rate, frames, bound());
    }
    planReads();  // in the rate the blocks come in
    const uint32_t latency = bound() && hosted_.instance() ? hosted_.instance()->latency() : latencyReport_.get();
    player_.prepare(rate, frames, latency);
    const bool sendFirstHello = !identity_.keysKnown();
    identity_.settleKeys();
    // The host may call back, and a slow peer may hold a send for a while.
    latencyReport_.activating(latency);
    if (sendFirstHello)
        sendHello();
    logf("bridge: activated sr=%.0f max=%u latency=%u", rate, frames, latency);
    return true;
}

void Bridge::deactivate()
{
    hosted_.deactivate();
    // A parameter list that changed while active can be published now.
    if (params_.pending())
        host_->request_callback(host_);
}

void Bridge::setRenderMode(clap_plugin_render_mode mode)
{
    const bool offline = mode == CLAP_RENDER_OFFLINE;
    if (offline == hosted_.offline())
        return;
    if (offline) {
        // Before the instances prepare again: the readers they make then are watched.
        const ReadAheadWatch::Scope ours = reads_.scope();
        followReads();
        hosted_.setOffline(true);
        planReads();
    } else {
        // While still offline, where a block waits for the lock instead of falling back.
        {
            const std::unique_lock<std::mutex> held = hosted_.holdRendering();
            reads_.clear();
        }
        hosted_.setOffline(false);
    }
    logf("bridge: render mode %s", offline ? "offline" : "realtime");
}

bool Bridge::loadModule(const std::string& path)
{
    if (!hosted_.load(path, runLoops_ && runLoops_->available()))
        return false;
    if (runLoops_)
        runLoops_->serve(hosted_.module());
    return true;
}

void Bridge::createVst()
{
    const bool created = hosted_.createInstance([this](Vst3Instance& instance) {
        instance.onRestart = [this](int flags) { params_.restartRequested(flags); };
        instance.onEdit = [this](const ParamEdit& edit) { params_.pushEdit(edit); };
        instance.onDirty = [this] { pluginRequests_.stateDirty(); };
        instance.onOpenEditor = [this] { pluginRequests_.showEditor(); };
    });
    // The audio thread renders the instance under the render lock; the
    // parameter mirror hands it the parameter changes under its own.
    if (created)
        params_.setInstance(hosted_.instance());
}

std::string Bridge::helloJson() const
{
    HelloInfo hello;
    identity_.describe(hello);
    hello.pid = static_cast<int64_t>(::getpid());
    hello.descriptor = plugin_.desc && plugin_.desc->id ? plugin_.desc->id : "";
    hello.bound = bound();
    hello.plugin = hosted_.module() ? hosted_.module()->name : "";
    hello.pluginPath = hosted_.path();
    hello.error = hosted_.module() ? "" : hosted_.lastError();
    hello.version = kVersion;
    if (bound())
        for (const AraDocument::Algorithm& algorithm : binding_.document()->algorithms())
            hello.algorithms.emplace_back(algorithm.id, algorithm.name);
    return writeHello(hello);
}

void Bridge::sendHello()
{
    link_.setHello(helloJson());
}

}  // namespace tarnel
