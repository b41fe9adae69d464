#include "bridge/Bridge.h"

#include "common/Log.h"
#include "common/RuntimePaths.h"

#include <cstdio>
#include <random>
#include <unistd.h>

namespace tarnel {

namespace {

// 32 lowercase hex digits from MT19937-64 seeded with 64 bits of the
// system's randomness.
std::string makeInstanceId()
{
    std::random_device device("/dev/urandom");
    const uint64_t high = static_cast<uint32_t>(device());
    const uint64_t low = static_cast<uint32_t>(device());
    std::mt19937_64 generator((high << 32) | low);
    const unsigned long long first = generator();
    const unsigned long long second = generator();
    char text[33];
    std::snprintf(text, sizeof(text), "%016llx%016llx", first, second);
    return text;
}

template <typename Ext>
const Ext* hostExtension(const clap_host_t* host, const char* id)
{
    return host->get_extension ? static_cast<const Ext*>(host->get_extension(host, id)) : nullptr;
}

}  // namespace

Bridge::Bridge(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor, std::string path,
               std::unique_ptr<HostLink> link)
    : host(host), modulePath(std::move(path)), ipc(std::move(link))
{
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

    instanceId = makeInstanceId();
    logf("bridge %s: init in host %s %s, instance %s", kBridgeVersion, host->name ? host->name : "",
         host->version ? host->version : "", instanceId.c_str());

    updateTrackInfo();
    // Before the module: whether the host can serve a run loop decides what the plug-in is offered.
    runLoops = std::make_unique<PluginRunLoops>(host);
    editor = std::make_unique<EmbeddedEditor>(host, *runLoops);
    if (loadModule(modulePath))
        createVst();
    else
        logf("bridge: running without ARA plug-in: %s", lastError.c_str());

    // Registers nothing yet: it starts at the first main-thread call after init.
    timer = std::make_unique<Ticker>(host, 30);

    if (!ipc) {
        const clap_host_t* wakeHost = host;
        ipc = std::make_unique<IpcClient>(runtimeDir() + "/bridge.sock",
                                          [wakeHost] { wakeHost->request_callback(wakeHost); });
    }
    ipc->setHello(helloJson());
    ipc->start();
    return true;
}

void Bridge::destroy()
{
    timer.reset();
    if (ipc) {
        ipc->stop();
        ipc.reset();
    }
    if (playback)
        playback->close();
    editor.reset();
    // Whatever the plug-in's run loops still have with this host goes before
    // destroy returns; the module's moves on to another bridge if one serves.
    runLoops.reset();
    bounces.clear();
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        if (instance)
            instance->unprepare();
        for (const auto& lane : lanes)
            lane->instance->unprepare();
    }
    if (document) {
        document->clearPlaybackOwner(this);
        document->removeTrack(track);
        track = nullptr;
    }
    params.setInstance(nullptr);
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        lanes.clear();
        laneOutputs.resize(1);
        instance.reset();
    }
    document.reset();
    module.reset();
    logf("bridge: destroyed instance %s", instanceId.c_str());
}

void Bridge::prepareLogged(Vst3Instance& vst)
{
    std::string error;
    if (!vst.prepare(sampleRate, static_cast<int>(maxFrames), 2, error))
        logf("bridge: prepare failed: %s", error.c_str());
}

bool Bridge::activate(double rate, uint32_t frames)
{
    // A new parameter list that waited for a deactivation the host never gave
    // us a main-thread turn in is published now, before the audio thread runs.
    if (params.pending() && instance)
        params.refresh(activated);

    sampleRate = rate;
    maxFrames = frames;
    bool sendFirstHello = false;
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        if (bound() && instance) {
            prepareLogged(*instance);
            for (const auto& lane : lanes)
                prepareLogged(*lane->instance);
            latency.store(instance->latency());
        }
        for (const auto& lane : lanes) {
            lane->left.assign(maxFrames, 0.0f);
            lane->right.assign(maxFrames, 0.0f);
            lane->channels = {lane->left.data(), lane->right.data()};
        }
        mixer.prepare(sampleRate, maxFrames, latency.load());
        if (!keysKnown) {
            keysKnown = true;
            sendFirstHello = true;
        }
        capture.prepare(sampleRate);
        activated = true;
    }
    // Outside the render lock: the host may call back, and a slow peer may hold a send for a while.
    latencyReport.activating(latency.load());
    if (sendFirstHello)
        sendHello();
    logf("bridge: activated sr=%.0f max=%u latency=%u", sampleRate, maxFrames, latency.load());
    return true;
}

void Bridge::deactivate()
{
    {
        std::lock_guard<std::mutex> lock(renderMutex);
        if (instance) {
            instance->unprepare();
            for (const auto& lane : lanes)
                lane->instance->unprepare();
        }
        activated = false;
    }
    // A parameter list that changed while active can be published now.
    if (params.pending())
        host->request_callback(host);
}

void Bridge::setRenderMode(clap_plugin_render_mode mode)
{
    const bool offline = mode == CLAP_RENDER_OFFLINE;
    if (offline == offlineRender.load())
        return;
    std::lock_guard<std::mutex> lock(renderMutex);
    offlineRender.store(offline);
    // A prepared instance is set up again so the new process mode takes effect.
    auto apply = [&](Vst3Instance& vst) {
        vst.offline = offline;
        if (vst.prepared)
            prepareLogged(vst);
    };
    if (instance)
        apply(*instance);
    for (const auto& lane : lanes)
        apply(*lane->instance);
    logf("bridge: render mode %s", offline ? "offline" : "realtime");
}

bool Bridge::loadModule(const std::string& path)
{
    std::string error;
    module = Vst3Module::load(path, error, runLoops && runLoops->available());
    if (!module) {
        lastError = path + ": " + error;
        return false;
    }
    if (runLoops)
        runLoops->serve(module);
    modulePath = path;
    lastError.clear();
    return true;
}

void Bridge::createVst()
{
    std::string error;
    std::unique_ptr<Vst3Instance> created = Vst3Instance::create(module, error);
    if (!created) {
        lastError = error;
        logf("bridge: cannot create %s: %s", modulePath.c_str(), error.c_str());
        return;
    }
    created->offline = offlineRender.load();
    created->onRestart = [this](int flags) { params.restartRequested(flags); };
    created->onEdit = [this](const ParamEdit& edit) { params.pushEdit(edit); };
    created->onDirty = [this] { pluginRequests.stateDirty(); };
    created->onOpenEditor = [this] { pluginRequests.showEditor(); };
    {
        // The audio thread renders the instance under the render lock; the
        // parameter mirror hands it the parameter changes under its own.
        std::lock_guard<std::mutex> lock(renderMutex);
        instance = std::move(created);
    }
    params.setInstance(instance.get());
}

std::string Bridge::helloJson() const
{
    HelloInfo hello;
    hello.instance = instanceId;
    hello.pid = static_cast<int64_t>(::getpid());
    hello.track = trackName;
    hello.projectId = projectId;
    hello.trackId = trackId;
    hello.deviceId = deviceId;
    hello.descriptor = plugin.desc && plugin.desc->id ? plugin.desc->id : "";
    hello.bound = bound();
    if (keysKnown)
        hello.keys = keys;
    hello.plugin = module ? module->name : "";
    hello.pluginPath = modulePath;
    hello.error = module ? "" : lastError;
    hello.version = kVersion;
    return writeHello(hello);
}

void Bridge::sendHello()
{
    if (ipc)
        ipc->setHello(helloJson());
}

}  // namespace tarnel
