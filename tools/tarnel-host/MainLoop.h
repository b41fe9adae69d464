#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "clap-hosting/EventLoop.h"
#include "clap/clap.h"

namespace tarnel::host {

class HostContext;

// How the request log tells of a descriptor event.
std::string fdEventText(int fd, clap_posix_fd_flags_t flags);

// tarnel-host's main thread: the shared event loop with the host's own layer
// on top. Each context added is served as one plug-in (its calls recorded in
// the request log), and what a plug-in asks of the loop is checked against
// the CLAP rules: an id it never had, an fd twice, unknown flags are refused
// and reported to the owner's rules, which are reported after every turn.
// Several plug-ins share one main thread, as they do in a workstation.
class MainLoop {
public:
    using Clock = EventLoop::Clock;

    MainLoop() = default;
    // A loop serving just `context`.
    explicit MainLoop(HostContext& context);
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Serves `context` from now on (and tells it so). Remove it before it goes:
    // removing drops whatever timers and fds it still has.
    void add(HostContext& context);
    void remove(HostContext& context);

    // Any thread: `context`'s plug-in asked for on_main_thread.
    void askCallback(HostContext& context);

    // The host side of clap.timer-support and clap.posix-fd-support, for the
    // plug-in of `owner`: recorded, and what the rules forbid is refused and
    // reported to the owner's rules.
    bool registerTimer(HostContext& owner, uint32_t periodMs, clap_id& id);
    bool unregisterTimer(HostContext& owner, clap_id id);
    bool registerFd(HostContext& owner, int fd, clap_posix_fd_flags_t flags);
    bool modifyFd(HostContext& owner, int fd, clap_posix_fd_flags_t flags);
    bool unregisterFd(HostContext& owner, int fd);

    size_t timerCount() const { return events_.timerCount(); }
    size_t fdCount() const { return events_.fdCount(); }
    // What `owner`'s plug-in has registered.
    size_t timerCount(const HostContext& owner) const;
    size_t fdCount(const HostContext& owner) const;

    // The host's own descriptors (the X connections of its editor windows):
    // a wait ends when one is readable. Whoever watches one serves it after
    // each turn; the loop only wakes up for it.
    void watchHostFd(int fd) { events_.watchOwnFd(fd); }
    void unwatchHostFd(int fd) { events_.unwatchOwnFd(fd); }

    // Waits at most `maxWait` (5 ms at the most: the plug-ins' other requests,
    // restarts and flushes, are looked at between turns) and serves whatever
    // is due; then reports the rules the plug-ins broke.
    void runOnce(std::chrono::milliseconds maxWait);

private:
    EventLoop events_;
    std::vector<HostContext*> contexts_;
};

}  // namespace tarnel::host
