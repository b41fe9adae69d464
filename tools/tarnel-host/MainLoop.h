#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "clap/clap.h"

namespace tarnel::host {

class HostContext;

// The host's main thread between other work: fires timers, polls the
// registered file descriptors and answers request_callback, all on the
// thread that calls runOnce.
class MainLoop {
public:
    using Clock = std::chrono::steady_clock;

    explicit MainLoop(HostContext& context);

    // The instance whose on_timer, on_fd and on_main_thread are called, once
    // it is initialised; null when there is none (yet or any more).
    void setPlugin(const clap_plugin_t* plugin);

    // The host side of clap.timer-support and clap.posix-fd-support.
    bool registerTimer(uint32_t periodMs, clap_id& id);
    bool unregisterTimer(clap_id id);
    bool registerFd(int fd, clap_posix_fd_flags_t flags);
    bool modifyFd(int fd, clap_posix_fd_flags_t flags);
    bool unregisterFd(int fd);

    size_t timerCount() const { return timers_.size(); }
    size_t fdCount() const { return fds_.size(); }

    // Waits at most `maxWait` for a due timer or an fd event, then serves
    // whatever is due (pending callbacks first, so a request made before the
    // wait is not delayed by it).
    void runOnce(std::chrono::milliseconds maxWait);

private:
    struct Timer {
        clap_id id;
        std::chrono::milliseconds period;
        Clock::time_point due;
    };
    struct WatchedFd {
        int fd;
        clap_posix_fd_flags_t flags;
    };
    void serveCallback();
    void fireTimers();
    void pollFds(std::chrono::milliseconds wait);

    HostContext& context_;
    const clap_plugin_t* plugin_ = nullptr;
    std::vector<Timer> timers_;
    std::vector<WatchedFd> fds_;
    clap_id nextTimerId_ = 1;
};

}  // namespace tarnel::host
