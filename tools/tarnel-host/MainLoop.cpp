/*
 * Runs one thread's event loop for several plug-ins, dispatching main-thread callbacks, timers and
 * file descriptor events. Contexts join through add(), and their plug-ins' registrations land in
 * shared lists where each entry carries a raw pointer to its owner; remove() must therefore run
 * before a context is destroyed. Each runOnce() serves callbacks, sleeps in poll for as long as
 * the timers allow, delivers descriptor events, fires due timers and serves callbacks again.
 * Plug-in code may change the lists while it is being called, so the dispatchers work from copies
 * and check that an entry still exists before using it.
 */
#include "tarnel-host/MainLoop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

#include "common/PosixFdPoll.h"
#include "tarnel-host/HostContext.h"

namespace tarnel::host {

namespace {

// Used for the log only. Read and error together give "read|error"; a value with none of the three
// known bits gives "none", even if unknown bits are set.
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

// The caller names the type that belongs to `id`; nothing checks that they match. The result is
// null without a plug-in or when the plug-in lacks the extension, so callers test it first.
template <typename Ext>
const Ext* pluginExtension(const clap_plugin_t* plugin, const char* id)
{
    return plugin ? static_cast<const Ext*>(plugin->get_extension(plugin, id)) : nullptr;
}

}  // namespace

MainLoop::MainLoop(HostContext& context) { add(context); }

void MainLoop::add(HostContext& context)
{
    // Adding a context twice must not list it twice, or it would be served and reported twice per
    // turn.
    if (std::find(contexts_.begin(), contexts_.end(), &context) == contexts_.end())
        contexts_.push_back(&context);
    context.setMainLoop(this);
}

void MainLoop::remove(HostContext& context)
{
    contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), &context), contexts_.end());
    // Timers and descriptors go along with the context because their owner pointers would
    // otherwise dangle and be followed on a later turn.
    std::erase_if(timers_, [&](const Timer& timer) { return timer.owner == &context; });
    std::erase_if(fds_, [&](const WatchedFd& watched) { return watched.owner == &context; });
    context.setMainLoop(nullptr);
}

bool MainLoop::registerTimer(HostContext& owner, uint32_t periodMs, clap_id& id)
{
    // Very short periods would starve the loop; 30 Hz must work, so anything up to that is honoured.
    const auto period = std::chrono::milliseconds(std::max<uint32_t>(periodMs, 1));
    // Ids count up across all owners and are not reused after a timer is withdrawn. fireTimers()
    // relies on this when it looks a timer up by id alone.
    id = nextTimerId_++;
    // The first firing comes one full period after registration. A requested period of 0 runs as 1
    // ms, while the log line shows the 0 that was asked for.
    timers_.push_back({&owner, id, period, Clock::now() + period});
    owner.record("timer register id=" + std::to_string(id) + " period=" + std::to_string(periodMs));
    return true;
}

bool MainLoop::unregisterTimer(HostContext& owner, clap_id id)
{
    // The owner is compared too, so one plug-in cannot withdraw another's timer by guessing its
    // id; that counts as an unknown id.
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& timer) { return timer.id == id && timer.owner == &owner; });
    owner.record("timer unregister id=" + std::to_string(id) + (it == timers_.end() ? " (unknown)" : ""));
    if (it == timers_.end()) {
        owner.rules().breaks().add("unregister_timer with id %u, which is not registered (never given out or "
                                   "already withdrawn)",
                                   id);
        return false;
    }
    timers_.erase(it);
    return true;
}

// The iterator is good only until fds_ next changes, so callers use it at once and do not keep it
// across a call into a plug-in.
std::vector<MainLoop::WatchedFd>::iterator MainLoop::findFd(const HostContext& owner, int fd)
{
    return std::find_if(fds_.begin(), fds_.end(),
                        [&](const WatchedFd& watched) { return watched.fd == fd && watched.owner == &owner; });
}

bool MainLoop::hasFd(const HostContext& owner, int fd) const
{
    return std::any_of(fds_.begin(), fds_.end(),
                       [&](const WatchedFd& watched) { return watched.fd == fd && watched.owner == &owner; });
}

bool MainLoop::registerFd(HostContext& owner, int fd, clap_posix_fd_flags_t flags)
{
    // Known means known for this owner: two plug-ins may each watch the same descriptor number,
    // and each gets its own event.
    const bool known = hasFd(owner, fd);
    // Flags of 0 pass, as only bits outside the known three are refused.
    const bool valid = fd >= 0 && !known && (flags & ~kKnownFdFlags) == 0;
    owner.record("fd register " + std::to_string(fd) + " flags=" + fdFlagsText(flags) +
                 (valid ? "" : known ? " (already registered)" : " (invalid)"));
    if (known)
        owner.rules().breaks().add("register_fd for fd %d, which is already registered (modify_fd changes its "
                                   "flags)",
                                   fd);
    else if (!valid)
        owner.rules().breaks().add("register_fd with fd %d and flags 0x%x: not an fd, or flags CLAP does not know",
                                   fd, flags);
    if (!valid)
        return false;
    fds_.push_back({&owner, fd, flags});
    return true;
}

bool MainLoop::modifyFd(HostContext& owner, int fd, clap_posix_fd_flags_t flags)
{
    auto it = findFd(owner, fd);
    // Unknown flags refuse the whole change, and the entry keeps the flags it had.
    const bool valid = it != fds_.end() && (flags & ~kKnownFdFlags) == 0;
    owner.record("fd modify " + std::to_string(fd) + " flags=" + fdFlagsText(flags) + (valid ? "" : " (refused)"));
    if (it == fds_.end())
        owner.rules().breaks().add("modify_fd for fd %d, which is not registered (register_fd comes first)", fd);
    else if (!valid)
        owner.rules().breaks().add("modify_fd for fd %d with flags 0x%x, which CLAP does not know", fd, flags);
    if (!valid)
        return false;
    it->flags = flags;
    return true;
}

bool MainLoop::unregisterFd(HostContext& owner, int fd)
{
    auto it = findFd(owner, fd);
    owner.record("fd unregister " + std::to_string(fd) + (it == fds_.end() ? " (unknown)" : ""));
    if (it == fds_.end()) {
        owner.rules().breaks().add("unregister_fd for fd %d, which is not registered", fd);
        return false;
    }
    fds_.erase(it);
    return true;
}

size_t MainLoop::timerCount(const HostContext& owner) const
{
    return static_cast<size_t>(
        std::count_if(timers_.begin(), timers_.end(), [&](const Timer& timer) { return timer.owner == &owner; }));
}

size_t MainLoop::fdCount(const HostContext& owner) const
{
    return static_cast<size_t>(
        std::count_if(fds_.begin(), fds_.end(), [&](const WatchedFd& watched) { return watched.owner == &owner; }));
}

void MainLoop::watchHostFd(int fd)
{
    // Duplicates are ignored, so registrations are not counted: one unwatchHostFd() undoes any
    // number of calls for the same descriptor.
    if (fd >= 0 && std::find(hostFds_.begin(), hostFds_.end(), fd) == hostFds_.end())
        hostFds_.push_back(fd);
}

void MainLoop::unwatchHostFd(int fd) { std::erase(hostFds_, fd); }

void MainLoop::serveCallbacks()
{
    // By index: a callback may not add or remove contexts, but stay safe if one does.
    for (size_t i = 0; i < contexts_.size(); ++i) {
        HostContext& context = *contexts_[i];
        const clap_plugin_t* plugin = context.plugin();
        // The order of the two tests matters: without a plug-in the request is not taken.
        if (!plugin || !context.takeCallbackRequest())
            continue;
        context.record("on_main_thread");
        plugin->on_main_thread(plugin);
    }
}

void MainLoop::fireTimers()
{
    // One reading of the clock serves the whole pass, so a timer that becomes due while others are
    // being fired waits for the next turn.
    const Clock::time_point now = Clock::now();
    // Copy the due ids: on_timer may register or unregister timers.
    std::vector<std::pair<HostContext*, clap_id>> due;
    for (Timer& timer : timers_) {
        if (timer.due > now)
            continue;
        // The next due time is moved on before any callback runs and stays on the timer's original
        // grid. With due 100, period 30 and now 175, it steps through 130 and 160 to 190, and the
        // timer fires once.
        due.emplace_back(timer.owner, timer.id);
        // Skip missed periods instead of firing a burst after a stall.
        while (timer.due <= now)
            timer.due += timer.period;
    }
    // Named copies, not structured bindings: older clang cannot capture those.
    for (const auto& entry : due) {
        HostContext* const owner = entry.first;
        const clap_id id = entry.second;
        // An earlier on_timer may have withdrawn this timer, or remove() may have dropped it with
        // its context. The check comes before `owner` is used, since that pointer may no longer be
        // valid.
        const bool stillThere =
            std::any_of(timers_.begin(), timers_.end(), [&](const Timer& timer) { return timer.id == id; });
        if (!stillThere)
            continue;
        owner->record("timer fire id=" + std::to_string(id));
        const clap_plugin_t* plugin = owner->plugin();
        const auto* ext = pluginExtension<clap_plugin_timer_support_t>(plugin, CLAP_EXT_TIMER_SUPPORT);
        if (ext && ext->on_timer)
            ext->on_timer(plugin, id);
    }
}

void MainLoop::pollFds(std::chrono::milliseconds wait)
{
    std::vector<pollfd> polled;
    // The copy keeps polled[i] and watchedNow[i] in step while on_fd registers or unregisters
    // descriptors in fds_.
    std::vector<WatchedFd> watchedNow = fds_;
    for (const WatchedFd& watched : watchedNow)
        polled.push_back({watched.fd, pollEventsOf(watched.flags), 0});
    // After the plug-ins' entries, so their indices match watchedNow.
    for (int fd : hostFds_)
        polled.push_back({fd, POLLIN, 0});
    const int ready = poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
    // Covers a timeout and a failed poll, such as one interrupted by a signal; the caller's next
    // turn polls again.
    if (ready <= 0)
        return;
    // Only the plug-ins' entries are visited. A readable host descriptor has done its work by
    // ending the wait.
    for (size_t i = 0; i < watchedNow.size(); ++i) {
        const pollfd& entry = polled[i];
        HostContext& owner = *watchedNow[i].owner;
        const clap_posix_fd_flags_t flags = clapFdFlagsOf(entry.revents);
        // An earlier on_fd may have unregistered this one.
        if (flags == 0 || !hasFd(owner, entry.fd))
            continue;
        owner.record("fd event " + std::to_string(entry.fd) + " flags=" + fdFlagsText(flags));
        const clap_plugin_t* plugin = owner.plugin();
        const auto* ext = pluginExtension<clap_plugin_posix_fd_support_t>(plugin, CLAP_EXT_POSIX_FD_SUPPORT);
        if (ext && ext->on_fd)
            ext->on_fd(plugin, entry.fd, flags);
    }
}

void MainLoop::runOnce(std::chrono::milliseconds maxWait)
{
    // This runs before the wait is worked out, so a timer registered in on_main_thread already
    // counts below.
    serveCallbacks();
    std::chrono::milliseconds wait = maxWait;
    const Clock::time_point now = Clock::now();
    // The nearest timer shortens the wait and an overdue one makes it 0. With maxWait 20 ms and a
    // timer due in 2.3 ms, the wait is 3 ms.
    for (const Timer& timer : timers_)
        // Rounded up: rounding down would spin without sleeping through the last millisecond.
        wait = std::min(wait, std::max(std::chrono::milliseconds(0),
                                       std::chrono::ceil<std::chrono::milliseconds>(timer.due - now)));
    // A callback requested meanwhile (from another thread) should not wait a whole period.
    wait = std::min(wait, std::chrono::milliseconds(5));
    // Because of the 5 ms cap the turn may end well before maxWait with nothing served; a caller
    // with a longer time to fill has to call again.
    pollFds(wait);
    fireTimers();
    // The second pass answers requests made during the wait or by the on_fd and on_timer calls
    // just above.
    serveCallbacks();
    // Reporting comes last so that breaks from every callback of this turn appear in the same
    // turn.
    for (HostContext* context : contexts_) {
        context->reportRuleBreaks();
        context->log().flush();
    }
}

}  // namespace tarnel::host
