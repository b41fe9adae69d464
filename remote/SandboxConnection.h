#pragma once

// The sandbox of one isolated plug-in as the workstation process sees it:
// the process, its control channel, the requests its bridges make and the
// notifications they get (see sandbox/Protocol.h). Every bridge of the
// plug-in in this process shares it, so the plug-in's documents are shared
// as they are in process.

#include "sandbox/CrashHistory.h"
#include "sandbox/SandboxProcess.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

class SandboxConnection {
public:
    using Json = nlohmann::json;

    // A bridge of the plug-in in the workstation.
    class Client {
    public:
        virtual ~Client() = default;
        // Any thread: asks the host for a main-thread turn (then deliver()).
        virtual void wake() = 0;
        // Any thread: the sandbox is gone; the audio thread stops waiting for it.
        virtual void sandboxGone() = 0;
        // Main thread: a notification for this bridge.
        virtual void notified(const Json& message) = 0;
    };

    // The running sandbox for `bundlePath`, started when none runs in this
    // process. Empty with `error` when it cannot start, or when the plug-in
    // crashed kMostCrashes times within a minute (until every bridge of it
    // in this process has gone: the project was closed).
    static std::shared_ptr<SandboxConnection> forPlugin(const std::string& bundlePath, std::string& error);
    static constexpr int kMostCrashes = 3;
    // A bridge of `bundlePath` exists / has gone (crashes are forgotten with the last).
    static void bridgeCreated(const std::string& bundlePath);
    static void bridgeDestroyed(const std::string& bundlePath);
    // Counts this connection's end as one crash of its plug-in (once, whoever asks first).
    void countCrash();
    // Where tarnel-sandbox is: beside the bridge's bundle (a build tree) or
    // in the bin folder of its prefix (an installation).
    static std::string programPath();
    // Another tarnel-sandbox for programPath() to give (empty: the default),
    // for programs that link the bridge rather than load its bundle.
    static void setProgramPath(std::string path);

    ~SandboxConnection();
    SandboxConnection(const SandboxConnection&) = delete;
    SandboxConnection& operator=(const SandboxConnection&) = delete;

    // The bridge's number in the sandbox.
    int64_t attach(Client& client);
    void detach(int64_t bridge);

    // Main thread: one request for `bridge` and its reply; notifications
    // arriving meanwhile are delivered first. False with `error` when the
    // sandbox is gone or did not answer within its limit (it is then killed).
    bool request(int64_t bridge, Json message, Json& reply, std::string& error, int passFd = -1);
    // Main thread: a message that is not answered.
    void tell(int64_t bridge, Json message);
    // Main thread: the notifications that arrived.
    void deliver();

    // Main thread: kills a sandbox that stopped answering (`why`, as in
    // "its audio thread did not answer for 2 s"); it then ends like a crashed one.
    void giveUp(const std::string& why);

    bool alive() const { return !gone_.load(); }
    // How the sandbox ended, once it has (main thread).
    std::string howItEnded();
    pid_t pid() const { return process_->pid(); }

    struct Key {
    private:
        friend class SandboxConnection;
        Key() = default;
    };
    SandboxConnection(Key, std::string bundlePath, std::unique_ptr<SandboxProcess> process);

private:
    void read();
    void lose();
    bool takeReply(int64_t id, Json& reply, std::unique_lock<std::mutex>& lock);

    const std::string bundlePath_;
    std::unique_ptr<SandboxProcess> process_;
    std::atomic<bool> gone_{false};
    bool crashCounted_ = false;
    std::string givenUpFor_;  // why it was killed, when it was (main thread)
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Json> inbox_;
    std::vector<int64_t> waiting_;     // requests waiting for their reply, innermost last
    std::map<int64_t, Json> early_;    // replies to outer requests that came during an inner one
    std::map<int64_t, Client*> clients_;
    int64_t nextBridge_ = 1;
    int64_t nextRequest_ = 1;
    std::thread reader_;
};

}  // namespace tarnel
