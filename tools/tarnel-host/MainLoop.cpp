#include "tarnel-host/MainLoop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

#include "tarnel-host/HostContext.h"

namespace tarnel::host {

namespace {

std::string fdFlagsText(clap_posix_fd_flags_t flags)
{
    std::string text;
    for (auto [bit, name] : {std::pair{CLAP_POSIX_FD_READ, "read"}, std::pair{CLAP_POSIX_FD_WRITE, "write"},
                             std::pair{CLAP_POSIX_FD_ERROR, "error"}})
        if (flags & bit)
            text += (text.empty() ? "" : "|") + std::string(name);
    return text.empty() ? "none" : text;
}

constexpr clap_posix_fd_flags_t kKnownFdFlags = CLAP_POSIX_FD_READ | CLAP_POSIX_FD_WRITE | CLAP_POSIX_FD_ERROR;

}  // namespace

MainLoop::MainLoop(HostContext& context) : context_(context) {}

void MainLoop::setPlugin(const clap_plugin_t* plugin) { plugin_ = plugin; }

bool MainLoop::registerTimer(uint32_t periodMs, clap_id& id)
{
    // Very short periods would starve the loop; 30 Hz must work, so anything up to that is honoured.
    const auto period = std::chrono::milliseconds(std::max<uint32_t>(periodMs, 1));
    id = nextTimerId_++;
    timers_.push_back({id, period, Clock::now() + period});
    context_.record("timer register id=" + std::to_string(id) + " period=" + std::to_string(periodMs));
    return true;
}

bool MainLoop::unregisterTimer(clap_id id)
{
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& timer) { return timer.id == id; });
    context_.record("timer unregister id=" + std::to_string(id) + (it == timers_.end() ? " (unknown)" : ""));
    if (it == timers_.end())
        return false;
    timers_.erase(it);
    return true;
}

bool MainLoop::registerFd(int fd, clap_posix_fd_flags_t flags)
{
    const bool known = std::any_of(fds_.begin(), fds_.end(), [&](const WatchedFd& w) { return w.fd == fd; });
    const bool valid = fd >= 0 && !known && (flags & ~kKnownFdFlags) == 0;
    context_.record("fd register " + std::to_string(fd) + " flags=" + fdFlagsText(flags) +
                    (valid ? "" : known ? " (already registered)" : " (invalid)"));
    if (!valid)
        return false;
    fds_.push_back({fd, flags});
    return true;
}

bool MainLoop::modifyFd(int fd, clap_posix_fd_flags_t flags)
{
    auto it = std::find_if(fds_.begin(), fds_.end(), [&](const WatchedFd& w) { return w.fd == fd; });
    const bool valid = it != fds_.end() && (flags & ~kKnownFdFlags) == 0;
    context_.record("fd modify " + std::to_string(fd) + " flags=" + fdFlagsText(flags) + (valid ? "" : " (refused)"));
    if (!valid)
        return false;
    it->flags = flags;
    return true;
}

bool MainLoop::unregisterFd(int fd)
{
    auto it = std::find_if(fds_.begin(), fds_.end(), [&](const WatchedFd& w) { return w.fd == fd; });
    context_.record("fd unregister " + std::to_string(fd) + (it == fds_.end() ? " (unknown)" : ""));
    if (it == fds_.end())
        return false;
    fds_.erase(it);
    return true;
}

void MainLoop::serveCallback()
{
    if (!context_.takeCallbackRequest() || !plugin_)
        return;
    context_.record("on_main_thread");
    plugin_->on_main_thread(plugin_);
}

void MainLoop::fireTimers()
{
    const Clock::time_point now = Clock::now();
    // Copy the due ids: on_timer may register or unregister timers.
    std::vector<clap_id> due;
    for (Timer& timer : timers_) {
        if (timer.due > now)
            continue;
        due.push_back(timer.id);
        // Skip missed periods instead of firing a burst after a stall.
        while (timer.due <= now)
            timer.due += timer.period;
    }
    const auto* ext = plugin_ ? static_cast<const clap_plugin_timer_support_t*>(
                                    plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT))
                              : nullptr;
    for (clap_id id : due) {
        const bool stillThere =
            std::any_of(timers_.begin(), timers_.end(), [&](const Timer& timer) { return timer.id == id; });
        if (!stillThere)
            continue;
        context_.record("timer fire id=" + std::to_string(id));
        if (ext && ext->on_timer)
            ext->on_timer(plugin_, id);
    }
}

void MainLoop::pollFds(std::chrono::milliseconds wait)
{
    std::vector<pollfd> polled;
    for (const WatchedFd& watched : fds_) {
        short events = 0;
        if (watched.flags & CLAP_POSIX_FD_READ)
            events |= POLLIN;
        if (watched.flags & CLAP_POSIX_FD_WRITE)
            events |= POLLOUT;
        polled.push_back({watched.fd, events, 0});
    }
    const int ready = poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
    if (ready <= 0)
        return;
    const auto* ext = plugin_ ? static_cast<const clap_plugin_posix_fd_support_t*>(
                                    plugin_->get_extension(plugin_, CLAP_EXT_POSIX_FD_SUPPORT))
                              : nullptr;
    for (const pollfd& entry : polled) {
        clap_posix_fd_flags_t flags = 0;
        if (entry.revents & POLLIN)
            flags |= CLAP_POSIX_FD_READ;
        if (entry.revents & POLLOUT)
            flags |= CLAP_POSIX_FD_WRITE;
        if (entry.revents & (POLLERR | POLLHUP | POLLNVAL))
            flags |= CLAP_POSIX_FD_ERROR;
        // An earlier on_fd may have unregistered this one.
        const bool stillThere =
            std::any_of(fds_.begin(), fds_.end(), [&](const WatchedFd& w) { return w.fd == entry.fd; });
        if (flags == 0 || !stillThere)
            continue;
        context_.record("fd event " + std::to_string(entry.fd) + " flags=" + fdFlagsText(flags));
        if (ext && ext->on_fd)
            ext->on_fd(plugin_, entry.fd, flags);
    }
}

void MainLoop::runOnce(std::chrono::milliseconds maxWait)
{
    serveCallback();
    std::chrono::milliseconds wait = maxWait;
    const Clock::time_point now = Clock::now();
    for (const Timer& timer : timers_)
        // Rounded up: rounding down would spin without sleeping through the last millisecond.
        wait = std::min(wait, std::max(std::chrono::milliseconds(0),
                                       std::chrono::ceil<std::chrono::milliseconds>(timer.due - now)));
    // A callback requested meanwhile (from another thread) should not wait a whole period.
    wait = std::min(wait, std::chrono::milliseconds(5));
    pollFds(wait);
    fireTimers();
    serveCallback();
    context_.log().flush();
}

}  // namespace tarnel::host
