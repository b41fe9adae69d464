#pragma once

// tools/clap-hosting/: hosting CLAP plug-ins on a main thread (this loop) and
// the CLAP rules a host checks its plug-ins against.

// The main thread of a program that hosts CLAP plug-ins (tarnel-host and
// tarnel-sandbox): it waits for the plug-ins' timers and file descriptors
// (clap.timer-support, clap.posix-fd-support), for the main-thread callbacks
// they ask for from any thread, and for descriptors of the program's own,
// and calls each plug-in back on this thread. What a host records or checks
// of its plug-ins (tarnel-host's CLAP rules) is a layer on top: the loop
// only says which registration it refused and why.

#include "clap/ext/posix-fd-support.h"
#include "clap/id.h"
#include "common/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnel::host {

// One hosted plug-in as the loop serves it; called back on the loop's thread.
class LoopClient {
public:
    virtual ~LoopClient() = default;
    virtual void onTimer(clap_id id) = 0;
    virtual void onFd(int fd, clap_posix_fd_flags_t flags) = 0;
    virtual void onCallback() = 0;

private:
    friend class EventLoop;
    std::atomic<bool> callbackAsked_{false};
};

// Why the loop refused a registration call (the plug-in broke a rule).
enum class LoopRefusal {
    None,               // done
    NotRegistered,      // a timer id or descriptor this client does not have
    AlreadyRegistered,  // a descriptor this client watches already
    BadFd,              // not a descriptor
    UnknownFlags,       // flags clap.posix-fd-support does not define
};

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;

    EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Main thread. A client is removed before it goes, with whatever timers
    // and descriptors it still has.
    void add(LoopClient& client);
    void remove(LoopClient& client);

    // Any thread: the client's onCallback at the loop's next turn (a wait
    // ends for it).
    void askCallback(LoopClient& client);
    // Main thread: whether the client asked for a callback not served yet;
    // it counts as served (for a caller that serves it at once).
    bool takeCallback(LoopClient& client);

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

    // Main thread: the host side of clap.timer-support and
    // clap.posix-fd-support for `owner`. Timer ids are unique across all
    // clients; so is nothing else: two clients may watch one descriptor,
    // and each hears of it.
    clap_id addTimer(LoopClient& owner, uint32_t periodMs);
    LoopRefusal removeTimer(LoopClient& owner, clap_id id);
    LoopRefusal addFd(LoopClient& owner, int fd, clap_posix_fd_flags_t flags);
    LoopRefusal changeFd(LoopClient& owner, int fd, clap_posix_fd_flags_t flags);
    LoopRefusal removeFd(LoopClient& owner, int fd);

    size_t timerCount() const { return timers_.size(); }
    size_t fdCount() const { return fds_.size(); }
    size_t timerCount(const LoopClient& owner) const;
    size_t fdCount(const LoopClient& owner) const;

    // Descriptors of the program's own (a control channel, the X connections
    // of its windows): a wait ends when one is readable. Whoever watches one
    // serves it after the turn; the loop only wakes up for it.
    void watchOwnFd(int fd);
    void unwatchOwnFd(int fd);

    // Waits at most `maxWait` for a due timer, a watched descriptor or a
    // callback, then serves the clients: callbacks asked for before the
    // wait, descriptors, due timers, callbacks asked for meanwhile. True
    // when one of the own descriptors is readable (or closed).
    bool runOnce(std::chrono::milliseconds maxWait);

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
    bool watches(const LoopClient& owner, int fd) const;
    bool serves(const LoopClient& client) const;
    void wake();
    void serveCallbacks();
    void fireTimers();

    UniqueFd wake_;
    std::vector<LoopClient*> clients_;
    std::vector<Timer> timers_;
    std::vector<WatchedFd> fds_;
    std::vector<int> ownFds_;
    clap_id nextTimerId_ = 1;
};

}  // namespace tarnel::host
