#pragma once

// bridge/: the CLAP plug-in that hosts an ARA plug-in on a workstation track.
// A Bridge is one instance of it, made of parts that own their state: the
// hosted plug-in, the parameter mirror, the track's identity and its place in
// the shared ARA document, the clip player, the link to the host mod, the
// bounce queue, the content requests, the editor and the saved state. The host only ever sees the
// embedded clap_plugin (PluginCallbacks.cpp), whose callbacks dispatch here.
// This header is internal to the bridge (and its tests); nothing here is
// exported.

#include "bridge/BounceQueue.h"
#include "bridge/ClipPlayer.h"
#include "bridge/ContentExchange.h"
#include "bridge/DocumentBinding.h"
#include "bridge/EmbeddedEditor.h"
#include "bridge/HostModLink.h"
#include "bridge/HostedPlugin.h"
#include "bridge/OfflineReads.h"
#include "bridge/LatencyReport.h"
#include "bridge/MainThreadStart.h"
#include "bridge/ParamMirror.h"
#include "bridge/PlaybackForwarder.h"
#include "bridge/PluginRequests.h"
#include "bridge/PluginRunLoops.h"
#include "bridge/SavedState.h"
#include "bridge/Ticker.h"
#include "bridge/TrackIdentity.h"
#include "clap/clap.h"
#include "common/Version.h"
#include "ipc/HostLink.h"
#include "ipc/Messages.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnel {

inline constexpr const char* kBridgeVersion = kVersion;

// Threads, as CLAP has them: process and flushParams (while active) on the
// audio thread; everything else on the host's main thread. The parts say
// what of theirs the plug-in's own threads may call.
class Bridge {
public:
    // Without `link`, init() connects to the host mod's socket itself.
    Bridge(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor, std::string path,
           std::unique_ptr<HostLink> link = nullptr);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    static Bridge& from(const clap_plugin_t* plugin) { return *static_cast<Bridge*>(plugin->plugin_data); }
    clap_plugin_t& clapPlugin() { return plugin_; }

    // clap_plugin.
    bool init();
    void initReturned() { mainThreadStart_.initReturned(); }
    void destroy();
    bool activate(double sampleRate, uint32_t maxFrames);
    void deactivate();
    clap_process_status process(const clap_process_t& process);
    const void* extension(const char* id) const;
    // Every main-thread call from the host: the first after init registers
    // the tick and the plug-in's run loops with the host.
    void enterMainThread();
    void onMainThreadCallback();

    // clap.timer-support and clap.posix-fd-support: the tick, and the
    // plug-in's run loops.
    void onTimer(clap_id id);
    void onFd(int fd);

    // clap.render, clap.latency, clap.state, clap.track-info, clap.project-location.
    void setRenderMode(clap_plugin_render_mode mode);
    uint32_t latency() const { return latencyReport_.get(); }
    bool saveState(const clap_ostream_t* stream);
    bool loadState(const clap_istream_t* stream);
    void updateTrackInfo();
    void setProjectLocation(const clap_project_location_element_t* path, uint32_t count);

    // clap.params: the mirror answers; its flush, while active, on the audio thread.
    ParamMirror& params() { return params_; }
    void flushParams(const clap_input_events_t* in, const clap_output_events_t* out);

    // clap.gui: the editor answers what needs nothing else of the bridge.
    bool guiCreate(const char* api, bool floating);
    void guiRelease();
    bool guiSetParent(const clap_window_t* window);
    EmbeddedEditor* editor() { return editor_.get(); }

    // Main thread, what the tick and the host mod's lines do; also for tests
    // and benchmarks that drive a bridge past its host.
    void timerTick();
    // A line from the host mod, as if it came over the link.
    void receive(const std::string& line) { link_.handle(line); }
    // Clips to play, as a snapshot's (its timeline stays).
    void playClips(std::vector<ClipSpec> clips, bool arranger);
    // Joins the document if it has not; whether it is bound.
    bool ensureInstance(const char* reason);
    bool bound() const { return binding_.bound(); }
    std::string helloJson() const;

    // The parts, to look at (the hosted plug-in also to hold rendering off).
    HostedPlugin& hosted() { return hosted_; }
    const ClipPlayer& player() const { return player_; }
    const DocumentBinding& binding() const { return binding_; }
    const TrackIdentity& identity() const { return identity_; }
    const BounceQueue& bounces() const { return bounces_; }
    const SavedState& saved() const { return saved_; }

private:
    bool loadModule(const std::string& path);
    void createVst();
    void onMainThread();
    void updateLatency();
    void applyClips();
    void renameTrack(const std::string& name);
    PlaybackRequests playbackRequests();
    void sendHello();
    // The audio path: whether the plug-in rendered the block.
    bool renderBlock(const clap_process_t& block, float* const* out, int channels, const TransportInfo& transport);

    // One handler per type of host-mod message.
    void handleSnapshot(const Json& message);
    void handleEdit(const Json& message);
    void handleSelect(const Json& message);
    void handleCapture(const Json& message);
    void handleTransport(const Json& message);
    void handleBounce(const Json& message);
    // Offline, the plug-in's reads of the clips' files followed; main thread.
    void followReads();
    void planReads();

    const clap_host_t* host_;
    clap_plugin_t plugin_{};
    // What the host offers, read in init.
    const clap_host_gui_t* hostGui_ = nullptr;
    const clap_host_track_info_t* hostTrackInfo_ = nullptr;
    const clap_host_transport_control_t* hostTransport_ = nullptr;
    const clap_host_params_t* hostParams_ = nullptr;

    // The main thread's turns: from the first after init, a 30 ms tick.
    MainThreadStart mainThreadStart_;
    std::unique_ptr<Ticker> timer_;
    uint64_t idleTicks_ = 0;

    HostedPlugin hosted_;
    ParamMirror params_{host_};
    LatencyReport latencyReport_{host_};
    PluginRequests pluginRequests_{host_};
    TrackIdentity identity_;
    DocumentBinding binding_;
    // The sections of the state loaded last: the plug-in's and the track
    // archive, applied when the bridge joins its document (and saved again
    // as they are while it has none).
    SavedState saved_;
    ClipPlayer player_;
    // Offline, what each block waits for from the plug-in's streaming.
    OfflineReads reads_;
    // The host's fd and timer support, shared by the link and the run loops:
    // declared before both, it goes after them.
    std::unique_ptr<HostRunLoop> hostLoop_;
    HostModLink link_;
    BounceQueue bounces_{[this](const std::string& line) { link_.send(line); },
                         [host = host_] { host->request_callback(host); }};
    ContentExchange content_{[this](const std::string& line) { link_.send(line); }};
    // The plug-in's playback requests, to the host's transport control; the
    // tempo of the last block turns their seconds into beats.
    std::atomic<double> transportTempo_{120.0};
    std::unique_ptr<PlaybackForwarder> playback_;
    std::unique_ptr<PluginRunLoops> runLoops_;  // the editor's frame and the module's run loop
    std::unique_ptr<EmbeddedEditor> editor_;
};

// The clap_plugin of a new Bridge hosting the VST3 bundle at `path`; its
// lines to the host mod go through `link` when given.
const clap_plugin_t* createBridgePlugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                                        const std::string& path, std::unique_ptr<HostLink> link = nullptr);

}  // namespace tarnel
