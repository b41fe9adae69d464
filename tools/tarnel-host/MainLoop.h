#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "clap/clap.h"

namespace tarnel::host {

class HostContext;

// The host's main thread between other work: fires timers, polls the
// registered file descriptors and answers request_callback, all on the
// thread that calls runOnce. It serves every context added to it, each
// calling back its own plug-in (HostContext::plugin), so several plug-ins
// share one main thread as they do in a workstation.
class MainLoop {
public:
    using Clock = std::chrono::steady_clock;

    MainLoop() = default;
    // A loop serving just `context`.
    explicit MainLoop(HostContext& context);
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Serves `context` from now on (and tells it so). Remove it before it goes:
    // removing drops whatever timers and fds it still has.
    void add(HostContext& context);
    void remove(HostContext& context);

    // The host side of clap.timer-support and clap.posix-fd-support, for the
    // plug-in of `owner`. Timer ids are unique across all plug-ins. What the
    // rules forbid (an id it never had, an fd twice, unknown flags) is
    // refused and reported to the owner's rules.
    bool registerTimer(HostContext& owner, uint32_t periodMs, clap_id& id);
    bool unregisterTimer(HostContext& owner, clap_id id);
    bool registerFd(HostContext& owner, int fd, clap_posix_fd_flags_t flags);
    bool modifyFd(HostContext& owner, int fd, clap_posix_fd_flags_t flags);
    bool unregisterFd(HostContext& owner, int fd);

    size_t timerCount() const { return timers_.size(); }
    size_t fdCount() const { return fds_.size(); }
    // What `owner`'s plug-in has registered.
    size_t timerCount(const HostContext& owner) const;
    size_t fdCount(const HostContext& owner) const;

    // The host's own descriptors (the X connections of its editor windows):
    // a wait ends when one is readable. Whoever watches one serves it after
    // each turn; the loop only wakes up for it.
    void watchHostFd(int fd);
    void unwatchHostFd(int fd);

    // Waits at most `maxWait` for a due timer or an fd event, then serves
    // whatever is due (pending callbacks first, so a request made before the
    // wait is not delayed by it); then reports the rules the plug-ins broke.
    void runOnce(std::chrono::milliseconds maxWait);

private:
    struct Timer {
        HostContext* owner;
        clap_id id;
        std::chrono::milliseconds period;
        Clock::time_point due;
    };
    struct WatchedFd {
        HostContext* owner;
        int fd;
        clap_posix_fd_flags_t flags;
    };
    std::vector<WatchedFd>::iterator findFd(const HostContext& owner, int fd);
    bool hasFd(const HostContext& owner, int fd) const;
    void serveCallbacks();
    void fireTimers();
    void pollFds(std::chrono::milliseconds wait);

    std::vector<HostContext*> contexts_;
    std::vector<Timer> timers_;
    std::vector<WatchedFd> fds_;
    std::vector<int> hostFds_;
    clap_id nextTimerId_ = 1;
};

}  // namespace tarnel::host
