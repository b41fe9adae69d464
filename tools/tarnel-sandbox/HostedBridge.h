#pragma once

// One track's bridge hosted in the sandbox: the real bridge plug-in, the
// host it sees (whose calls travel to the workstation's host as
// notifications, except timers, fds and callbacks, which this process
// serves), its lines to the host mod and its audio thread. Every call the
// bridge makes into its host is checked against the CLAP rules, as
// tarnel-host checks its plug-ins; a broken rule is logged
// ("sandbox: CLAP rule broken: ...").

#include "bridge/Descriptors.h"
#include "clap/clap.h"
#include "ipc/HostLink.h"
#include "sandbox/ControlChannel.h"
#include "tarnel-sandbox/AudioPool.h"
#include "tarnel-sandbox/BridgeAudio.h"
#include "clap-hosting/ClapRules.h"
#include "clap-hosting/EventLoop.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace tarnel::sandbox {

class HostedBridge : public host::LoopClient {
public:
    using Json = nlohmann::json;
    // Sends one notification about this bridge to the workstation (main thread).
    using Notify = std::function<void(Json)>;

    // Makes the plug-in the bridge hosts for `host`: the bridge itself, but
    // for tests of this host.
    using PluginMaker = std::function<const clap_plugin_t*(const clap_host_t* host,
                                                           const clap_plugin_descriptor_t* descriptor,
                                                           const std::string& path, std::unique_ptr<HostLink> link)>;

    // Creates and inits the bridge a "create" request describes; empty with
    // `error` when it cannot be created.
    // Its audio is served by `pool` while it is active.
    static std::unique_ptr<HostedBridge> create(host::EventLoop& loop, AudioPool& pool, Notify notify,
                                                const Json& request, std::string& error, const PluginMaker& make = {});
    ~HostedBridge() override;

    // A request for this bridge: the reply's members (with "ok").
    Json handle(const std::string& op, const Json& request, ControlChannel& control);
    // The plug-in extensions the bridge offers, by id.
    Json offeredExtensions() const;
    // A line from the host mod.
    void line(std::string text);
    // Gives the bridge the main-thread turn it asked for, if it did (values
    // the audio thread passes on to the controller), and the lines that came.
    void catchUp();
    // A notification: sent at once on the main thread, else at its next turn.
    void post(Json message);
    // What other threads asked for, sent from the main thread.
    void sendPending();
    // Main thread: logs the CLAP rules the bridge broke since the last call, and returns them.
    std::vector<std::string> reportRuleBreaks();

    void onTimer(clap_id id) override;
    void onFd(int fd, clap_posix_fd_flags_t flags) override;
    void onCallback() override;

    struct Key {
    private:
        friend class HostedBridge;
        Key() = default;
    };
    HostedBridge(Key, host::EventLoop& loop, AudioPool& pool, Notify notify);

private:
    class ForwardedLink;

    template <typename Ext>
    const Ext* extension(const char* id) const;
    bool offers(const char* id) const { return offered_.count(id) > 0; }
    Json activate(const Json& request, ControlChannel& control);
    // A transport-control request of the bridge, for the workstation's host.
    void requestTransport(Json message);
    void deactivate();

    static HostedBridge& of(const clap_host_t* host) { return *static_cast<HostedBridge*>(host->host_data); }
    static const void* hostExtension(const clap_host_t* host, const char* id);

    host::EventLoop& loop_;
    AudioPool& pool_;
    Notify notify_;
    host::ClapRules rules_;
    std::set<std::string> offered_;
    std::string hostName_, hostVendor_, hostUrl_, hostVersion_;
    clap_host_t host_{};
    std::vector<std::unique_ptr<Descriptor>> descriptor_;
    const clap_plugin_t* plugin_ = nullptr;
    std::deque<std::string> lines_;
    std::unique_ptr<BridgeAudio> audio_;  // while active, served by pool_
    bool active_ = false;
    bool offline_ = false;  // the render mode the workstation set last
    clap_track_info_t trackInfo_{};
    bool trackInfoKnown_ = false;
    std::atomic<bool> restartAsked_{false};
    std::atomic<bool> processAsked_{false};
    std::mutex pendingMutex_;
    std::vector<Json> pending_;  // notifications asked for off the main thread
};

}  // namespace tarnel::sandbox
