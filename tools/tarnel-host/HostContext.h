#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clap/clap.h"
#include "clap-hosting/ClapRules.h"
#include "clap-hosting/EventLoop.h"
#include "tarnel-host/RequestLog.h"

namespace tarnel::host {

class MainLoop;
class Transport;

// Habits of older real hosts this host can take on, to try a plug-in against
// them: each is something a host does that a strict one would not.
struct HostHabits {
    bool ignoreCallbackRequests = false;  // request_callback is taken and nothing follows
    bool skipStopProcessing = false;      // deactivate comes without stop_processing first
};

// What clap.track-info/1 answers.
struct TrackInfo {
    std::optional<std::string> name;
    std::optional<clap_color_t> color;
    int32_t channelCount = 2;  // of the track's audio, i.e. the input file's
};

// The clap_host_t the plug-in sees and the host side of every extension it
// may ask for. Requests are recorded in the log and handed on: timers and fds
// to the main loop, transport requests to the transport, callbacks, restarts
// and flushes to whoever runs the main thread (take* below). Every call is
// checked against the CLAP rules (rules()); a call that breaks one is
// refused where it can be, and reported as "CLAP rule broken: ...".
class HostContext : public LoopClient {
public:
    HostContext(RequestLog& log, TrackInfo trackInfo, double startBeats);
    HostContext(const HostContext&) = delete;
    HostContext& operator=(const HostContext&) = delete;

    const clap_host_t* clapHost() const { return &host_; }
    RequestLog& log() { return log_; }

    // Wiring, main thread, before the plug-in can call. MainLoop::add sets the loop.
    void setMainLoop(MainLoop* loop) { loop_.store(loop); }
    void setTransport(Transport* transport) { transport_ = transport; }
    // Put before every line this context records, so the lines of several
    // plug-ins in one log tell whose they are. Set before the plug-in exists.
    void setLogPrefix(std::string prefix) { prefix_ = std::move(prefix); }
    // The instance the main loop calls back for this context (timers, fds,
    // on_main_thread), once initialised; null when there is none (yet or any more).
    void setPlugin(const clap_plugin_t* plugin);
    const clap_plugin_t* plugin() const { return plugin_; }
    // Set before the plug-in exists.
    void setHabits(const HostHabits& habits) { habits_ = habits; }
    const HostHabits& habits() const { return habits_; }
    // While true, clap.latency changed is allowed.
    void setActivating(bool activating) { rules_.setActivating(activating); }
    // While true, structural parameter rescans break a rule.
    void setPluginActive(bool active) { rules_.setActive(active); }

    // The plug-in's init and destroy, made through the context so that its
    // rules follow the plug-in's life. Main thread.
    bool initPlugin(const clap_plugin_t* plugin);
    void destroyPlugin(const clap_plugin_t* plugin);

    ClapRules& rules() { return rules_; }
    // Main thread: prints the rules broken since the last call on standard
    // error ("tarnel-host: CLAP rule broken: ...") and records them; returns them.
    std::vector<std::string> reportRuleBreaks();

    bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }

    // Main thread: each returns whether the request came since the last call.
    bool takeCallbackRequest() { return callbackRequested_.exchange(false); }
    bool takeRestartRequest() { return restartRequested_.exchange(false); }
    bool takeFlushRequest() { return flushRequested_.exchange(false); }
    bool takeLatencyChange() { return latencyChanged_.exchange(false); }
    // Every request_callback the plug-in made, served or not; any thread.
    uint64_t callbackRequests() const { return callbackRequests_.load(std::memory_order_relaxed); }
    unsigned dirtyCount() const { return dirtyCount_; }

    // The plug-in's wishes for its editor window (clap.gui). Show and hide
    // are served on the main loop, never inside the plug-in's own call; the
    // latest of them counts.
    enum class GuiRequest { None, Show, Hide };
    GuiRequest takeGuiRequest() { return static_cast<GuiRequest>(guiRequest_.exchange(0)); }
    // While an editor window is open, request_resize on the main thread goes
    // to `handler` (which answers it); without one any size is fine.
    void setResizeHandler(std::function<bool(uint32_t width, uint32_t height)> handler)
    {
        resizeHandled_ = static_cast<bool>(handler);
        resizeHandler_ = std::move(handler);
    }
    // A size asked for from another thread while a window was open: the
    // main loop applies it (and tells the plug-in with set_size).
    std::optional<std::pair<uint32_t, uint32_t>> takeResizeRequest();

    // Writes a line from any thread without ever blocking a thread that must not block.
    void record(const std::string& line);
    // For threads that must neither block nor allocate (see RequestLog::tryWrite).
    void tryRecord(const char* line);

    // LoopClient: the main loop calls the plug-in back, each call recorded.
    void onTimer(clap_id id) override;
    void onFd(int fd, clap_posix_fd_flags_t flags) override;
    void onCallback() override;

private:
    static HostContext& from(const clap_host_t* host) { return *static_cast<HostContext*>(host->host_data); }
    static const void* getExtension(const clap_host_t* host, const char* id);
    static void requestRestart(const clap_host_t* host);
    static void requestProcess(const clap_host_t* host);
    static void requestCallback(const clap_host_t* host);

    // Refuses a main-thread-only call from another thread (a broken rule).
    bool onMainThread(const char* what) { return rules_.mainThreadCall(what); }
    void requestTransport(const char* what, const struct TransportRequests& requests);

    RequestLog& log_;
    std::string prefix_;
    const clap_plugin_t* plugin_ = nullptr;
    TrackInfo trackInfo_;
    HostHabits habits_;
    double startBeats_;
    std::thread::id mainThread_;
    std::atomic<MainLoop*> loop_{nullptr};
    Transport* transport_ = nullptr;
    ClapRules rules_;

    std::atomic<bool> callbackRequested_{false};
    std::atomic<uint64_t> callbackRequests_{0};
    std::atomic<bool> restartRequested_{false};
    std::atomic<bool> flushRequested_{false};
    std::atomic<bool> latencyChanged_{false};
    unsigned dirtyCount_ = 0;
    std::atomic<int> guiRequest_{0};           // a GuiRequest
    std::atomic<uint64_t> pendingResize_{0};   // width << 32 | height; 0 for none
    std::atomic<bool> resizeHandled_{false};   // whether resizeHandler_ is set, for other threads
    std::function<bool(uint32_t, uint32_t)> resizeHandler_;

    clap_host_t host_;
    clap_host_gui_t gui_;
    clap_host_latency_t latency_;
    clap_host_track_info_t trackInfoExt_;
    clap_host_transport_control_t transportControl_;
    clap_host_params_t params_;
    clap_host_timer_support_t timerSupport_;
    clap_host_posix_fd_support_t fdSupport_;
    clap_host_log_t logExt_;
    clap_host_state_t state_;
};

}  // namespace tarnel::host
