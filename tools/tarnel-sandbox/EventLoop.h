#pragma once

// The sandbox's main thread: waits for the control channel, the hosted
// plug-ins' file descriptors and timers, and for the main-thread callbacks
// they ask for from any thread.

#include "clap/ext/posix-fd-support.h"
#include "clap/id.h"
#include "common/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <vector>

namespace tarnel::sandbox {

// What the loop calls back on the main thread.
class LoopClient {
public:
    virtual ~LoopClient() = default;
    virtual void onTimer(clap_id id) = 0;
    virtual void onFd(int fd, clap_posix_fd_flags_t flags) = 0;
    virtual void onCallback() = 0;

    // From any thread: onCallback() at the loop's next turn.
    std::atomic<bool> callbackAsked{false};
};

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;

    EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    void add(LoopClient& client);
    // Drops the client with whatever timers and fds it still has.
    void remove(LoopClient& client);

    // From any thread: `client` wants its callback.
    void askCallback(LoopClient& client);

    // While one lives, the wakes this thread's askCallback() calls would make
    // wait until it ends: the sandbox's audio thread wakes the main thread
    // after it has answered its block, not while the workstation waits.
    class DeferredWakes {
    public:
        DeferredWakes();
        ~DeferredWakes();
        DeferredWakes(const DeferredWakes&) = delete;
        DeferredWakes& operator=(const DeferredWakes&) = delete;
    };

    bool addTimer(LoopClient& owner, uint32_t periodMs, clap_id& id);
    bool removeTimer(LoopClient& owner, clap_id id);
    bool addFd(LoopClient& owner, int fd, clap_posix_fd_flags_t flags);
    bool changeFd(LoopClient& owner, int fd, clap_posix_fd_flags_t flags);
    bool removeFd(LoopClient& owner, int fd);

    // Waits at most `maxWait` for `controlFd`, a plug-in's fd, a due timer or
    // a callback, serves the plug-ins' part, and returns whether `controlFd`
    // is readable (or closed).
    bool runOnce(int controlFd, std::chrono::milliseconds maxWait);

private:
    struct Timer {
        LoopClient* owner;
        clap_id id;
        std::chrono::milliseconds period;
        Clock::time_point due;
    };
    struct WatchedFd {
        LoopClient* owner;
        int fd;
        clap_posix_fd_flags_t flags;
    };
    void wake();
    void fireTimers();
    void serveCallbacks();

    UniqueFd wake_;
    std::vector<LoopClient*> clients_;
    std::vector<Timer> timers_;
    std::vector<WatchedFd> fds_;
    clap_id nextTimerId_ = 1;
};

}  // namespace tarnel::sandbox
