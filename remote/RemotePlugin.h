#pragma once

// remote/: the workstation's side of an isolated plug-in: the CLAP plug-in
// that forwards to a bridge in a sandbox, and the sandbox it shares.

// A track's bridge whose plug-in is isolated in a sandbox process: the CLAP
// plug-in the workstation sees forwards its calls to the bridge hosted in
// the sandbox, carries the host mod's lines both ways, and plays the
// fallback (the input outside the track's clips, silence inside) for every
// block the sandbox does not render in time.

#include "audio/OutputMixer.h"
#include "bridge/Descriptors.h"
#include "bridge/HostRunLoop.h"
#include "bridge/MainThreadStart.h"
#include "bridge/Ticker.h"
#include "clap/clap.h"
#include "bridge/LinkSocket.h"
#include "remote/SandboxConnection.h"
#include "sandbox/AudioChannel.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>
#include <string>

namespace tarnel {

class RemotePlugin : public SandboxConnection::Client {
public:
    using Json = nlohmann::json;

    RemotePlugin(const clap_host_t* host, const Descriptor& descriptor);
    ~RemotePlugin() override;

    static RemotePlugin& from(const clap_plugin_t* plugin) { return *static_cast<RemotePlugin*>(plugin->plugin_data); }
    clap_plugin_t& clapPlugin() { return plugin_; }

    // CLAP plug-in calls.
    bool init();
    void destroy();
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    clap_process_status process(const clap_process_t& block);
    const void* extension(const char* id) const;
    void onMainThread();
    // After init, every main-thread call from the host; the first starts the tick.
    void initReturned() { mainThreadStart_.initReturned(); }
    void enterMainThread();
    // clap.timer-support: the tick, which serves what on_main_thread serves
    // for hosts that do not answer request_callback, and the link's timer.
    void onTimer(clap_id id);
    // clap.posix-fd-support: the link's socket, where the host serves it.
    void onFd(int fd);

    // Extensions, as the workstation calls them.
    void setRenderMode(bool offline);
    uint32_t latency() const { return latency_.load(); }
    bool saveState(const clap_ostream_t* stream);
    bool loadState(const clap_istream_t* stream);
    void trackInfoChanged();
    void setLocation(const clap_project_location_element_t* path, uint32_t count);
    uint32_t paramCount();
    bool paramInfo(uint32_t index, clap_param_info_t& info);
    bool paramValue(clap_id id, double& value);
    bool paramToText(clap_id id, double value, char* display, uint32_t size);
    bool paramFromText(clap_id id, const char* text, double& value);
    void flushParams(const clap_input_events_t* in, const clap_output_events_t* out);
    // A gui call by its name in the protocol; `reply` holds its answer.
    bool gui(const char* op, Json request, Json& reply);

    // SandboxConnection::Client.
    void wake() override;
    void sandboxGone() override;
    void notified(const Json& message) override;

private:
    // Starts the bridge in the sandbox (a new one after a crash) and gives it
    // what it had: location, render mode, state, activation, clips, editor.
    bool startBridge(std::string& error);
    bool activateInSandbox();
    // After the sandbox died: say so, start it again and restore the bridge.
    void recover();
    void sendStatusError(const std::string& error);
    // Keeps the bridge's state as it is now, to restore it after a crash.
    void copyState();
    void keepState(const std::vector<uint8_t>& state);
    bool request(const char* op, Json message, Json& reply, int passFd = -1);
    // Audio thread: flags a sandbox whose audio thread stopped answering.
    void watchAnswer(AudioChannel::Outcome outcome, std::chrono::steady_clock::time_point asked,
                     std::chrono::milliseconds limit);
    void fallbackBlock(float* const* out, int channels, uint32_t frames, const clap_event_transport_t* transport);
    void forwardLine(const std::string& line);

    const clap_host_t* host_;
    clap_plugin_t plugin_{};
    const Descriptor& descriptor_;
    const clap_host_latency_t* hostLatency_ = nullptr;
    const clap_host_params_t* hostParams_ = nullptr;
    const clap_host_gui_t* hostGui_ = nullptr;
    const clap_host_state_t* hostState_ = nullptr;
    const clap_host_track_info_t* hostTrackInfo_ = nullptr;
    const clap_host_transport_control_t* hostTransport_ = nullptr;
    std::shared_ptr<SandboxConnection> sandbox_;
    int64_t bridge_ = 0;
    bool created_ = false;
    std::vector<std::string> offered_;  // the hosted bridge's extensions
    MainThreadStart mainThreadStart_;
    std::unique_ptr<Ticker> ticker_;
    // The link to the host mod; the host's loop, which may serve it, outlives it.
    std::unique_ptr<HostRunLoop> hostLoop_;
    std::unique_ptr<LinkSocket> link_;
    // The audio thread's block; one that a crash replaced stays alive until
    // deactivation, in case the audio thread still holds it.
    std::atomic<AudioChannel*> audio_{nullptr};
    std::vector<std::unique_ptr<AudioChannel>> audioBlocks_;
    uint32_t minFrames_ = 1;
    std::atomic<bool> lost_{false};
    std::atomic<bool> edited_{false};  // a gesture ended or a value was set, on the audio thread
    std::atomic<bool> hung_{false};    // the sandbox's audio thread stopped answering
    bool stateDirty_ = false;          // the hosted bridge told its host so since the last turn
    bool dirtyCopyDue_ = false;        // a change of that kind is not in state_ yet
    std::chrono::steady_clock::time_point lastCopy_{};
    // Audio thread: when the call still unanswered was made (0: none is).
    std::chrono::steady_clock::time_point unansweredSince_{};
    bool down_ = false;
    bool restoring_ = false;  // the restarted bridge's hellos wait until it has its state back
    // What a restarted bridge is given back.
    std::vector<uint8_t> state_;
    Json location_;
    std::string snapshotLine_;
    std::string selectLine_;
    std::string hello_;
    Json lastStatus_;
    bool guiCreated_ = false;
    std::optional<uint64_t> guiParent_;
    std::optional<std::pair<uint32_t, uint32_t>> guiSize_;
    OutputMixer fallback_;
    double sampleRate_ = 48000.0;
    uint32_t maxFrames_ = 0;
    bool active_ = false;
    std::atomic<bool> offline_{false};
    std::atomic<uint32_t> latency_{0};
};

// The clap_plugin of a new RemotePlugin for `descriptor`.
const clap_plugin_t* createRemotePlugin(const clap_host_t* host, const Descriptor& descriptor);

}  // namespace tarnel
