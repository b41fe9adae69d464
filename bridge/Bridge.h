#pragma once

// One instance of the CLAP plug-in on a workstation track: the hosted VST3
// plug-in (main instance plus extra playback lanes), its place in the shared
// ARA document, the link to the host mod, the output mixer and the parameter
// mirror. The host only ever sees the embedded clap_plugin. This header is
// internal to the bridge (and its tests); nothing here is exported.

#include "ara/AraDocument.h"
#include "common/Version.h"
#include "ara/ClipSpec.h"
#include "ara/TimelineSpec.h"
#include "audio/OutputCapture.h"
#include "audio/OutputMixer.h"
#include "bridge/BounceQueue.h"
#include "bridge/ClipPlayer.h"
#include "bridge/EmbeddedEditor.h"
#include "bridge/HostModLink.h"
#include "bridge/HostedPlugin.h"
#include "bridge/ParamMirror.h"
#include "bridge/LatencyReport.h"
#include "bridge/MainThreadStart.h"
#include "bridge/PlaybackForwarder.h"
#include "bridge/PluginRequests.h"
#include "bridge/SavedState.h"
#include "bridge/PluginRunLoops.h"
#include "bridge/SpscRing.h"
#include "bridge/Ticker.h"
#include "bridge/TrackIdentity.h"
#include "clap/clap.h"
#include "ipc/IpcClient.h"
#include "ipc/Messages.h"
#include "vst3host/Vst3Instance.h"
#include "vst3host/Vst3Module.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

inline constexpr const char* kBridgeVersion = kVersion;

class Bridge {
public:
    // Without `link`, init() connects to the host mod's socket itself.
    Bridge(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor, std::string path,
           std::unique_ptr<HostLink> link = nullptr);
    ~Bridge() = default;
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    static Bridge& from(const clap_plugin_t* plugin) { return *static_cast<Bridge*>(plugin->plugin_data); }

    // CLAP plug-in callbacks.
    bool init();
    void destroy();
    bool activate(double sampleRate, uint32_t maxFrames);
    void deactivate();
    clap_process_status process(const clap_process_t& process);
    const void* extension(const char* id) const;
    void setRenderMode(clap_plugin_render_mode mode);

    // clap.state.
    bool saveState(const clap_ostream_t* stream);
    bool loadState(const clap_istream_t* stream);

    // Lifecycle steps.
    bool loadModule(const std::string& path);
    void createVst();

    // clap.params flush: while active, on the audio thread.
    void flushParams(const clap_input_events_t* in, const clap_output_events_t* out);

    // The editor (clap.gui): what needs more than the editor part.
    bool guiCreate(const char* api, bool floating);
    void guiRelease();
    bool guiSetParent(const clap_window_t* window);

    // Audio path.


    // Main thread.
    // Every main-thread call from the host: the first after init registers
    // the tick and the plug-in's run loops with the host.
    void enterMainThread();
    void timerTick();
    void onMainThread();
    void handleSnapshot(const Json& message);
    void handleEdit(const Json& message);
    void handleSelect(const Json& message);
    void handleCapture(const Json& message);
    void handleTransport(const Json& message);
    void handleBounce(const Json& message);
    void updateLatency();
    void sendHello();

    // Identity and the document.
    void updateTrackInfo();
    void renameTrack(const std::string& name);
    void setProjectLocation(const clap_project_location_element_t* path, uint32_t count);
    bool ensureInstance(const char* reason);
    std::string documentKey() const;
    PlaybackRequests playbackRequests();
    void applyClips();
    bool addLane();
    std::string helloJson() const;
    bool bound() const { return document != nullptr; }

    // Members, as the host, the audio thread and the main thread share them.
    const clap_host_t* host;
    clap_plugin_t plugin{};
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_track_info_t* hostTrackInfo = nullptr;
    const clap_host_transport_control_t* hostTransport = nullptr;
    const clap_host_params_t* hostParams = nullptr;
    std::unique_ptr<PlaybackForwarder> playback;  // with the host's transport control
    MainThreadStart mainThreadStart;
    std::unique_ptr<Ticker> timer;
    uint64_t idleTicks = 0;
    HostedPlugin hosted;
    std::shared_ptr<AraDocument> document;
    AraDocument::Track* track = nullptr;
    bool bindFailed = false;
    ParamMirror params{host};
    // The sections of the state loaded last: the plug-in's and the track
    // archive, applied when the bridge joins its document (and saved again
    // as they are while it has none).
    SavedState saved;
    std::vector<std::string> selection;
    ClipPlayer player;
    BounceQueue bounces{[this](const std::string& line) { link.send(line); }};
    HostModLink link;
    TrackIdentity identity;
    LatencyReport latencyReport{host};
    PluginRequests pluginRequests{host};
    std::atomic<double> transportTempo{120.0};
    std::unique_ptr<PluginRunLoops> runLoops;  // the editor's frame and the module's run loop
    std::unique_ptr<EmbeddedEditor> editor;

};

// The clap_plugin of a new Bridge hosting the VST3 bundle at `path`; its
// lines to the host mod go through `link` when given.
const clap_plugin_t* createBridgePlugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                                        const std::string& path, std::unique_ptr<HostLink> link = nullptr);

}  // namespace tarnel
