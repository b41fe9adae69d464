/*
 * Runs one turn at a time of a poll-based loop that calls clients back for timers, descriptors and
 * requested callbacks. Another thread reaches the loop through askCallback alone, which sets the
 * client's atomic flag and writes to an eventfd that the poll also watches. The lists of clients,
 * timers and descriptors have no lock and belong to the main thread. Since a callback may change
 * those lists, each turn works from copies and looks an entry up again before calling its owner.
 */
#include "clap-hosting/EventLoop.h"

#include "clap-hosting/PosixFdPoll.h"

#include <algorithm>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace tarnel::host {

namespace {

constexpr clap_posix_fd_flags_t kKnownFdFlags = CLAP_POSIX_FD_READ | CLAP_POSIX_FD_WRITE | CLAP_POSIX_FD_ERROR;

// The loop owed a wake by this thread, while it defers them.
thread_local bool tDeferring = false;
thread_local EventLoop* tOwedWake = nullptr;

}  // namespace

// Non-blocking, so neither a wake from another thread nor the read in runOnce can stall its
// caller.
EventLoop::EventLoop() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void EventLoop::add(LoopClient& client)
{
    // Kept free of duplicates, so adding a client twice does no harm.
    if (!serves(client))
        clients_.push_back(&client);
}

void EventLoop::remove(LoopClient& client)
{
    // The timers and descriptors hold plain pointers to their owner, so they have to go together
    // with the client. Removing a client that was never added changes nothing.
    std::erase(clients_, &client);
    std::erase_if(timers_, [&](const Timer& timer) { return timer.owner == &client; });
    std::erase_if(fds_, [&](const WatchedFd& watched) { return watched.owner == &client; });
}

bool EventLoop::serves(const LoopClient& client) const
{
    return std::find(clients_.begin(), clients_.end(), &client) != clients_.end();
}

EventLoop::DeferredWakes::DeferredWakes() { tDeferring = true; }

EventLoop::DeferredWakes::~DeferredWakes()
{
    tDeferring = false;
    // The exchange also clears the debt, so the next scope on this thread starts owing nothing.
    // Several askCallback() calls within one scope end in a single wake.
    if (EventLoop* loop = std::exchange(tOwedWake, nullptr))
        loop->wake();
}

void EventLoop::askCallback(LoopClient& client)
{
    // Set before the wake: the other way round, the loop could wake, find no request and go back
    // to sleep. Requests made before the loop serves them merge into one onCallback.
    client.callbackAsked_.store(true, std::memory_order_release);
    if (tDeferring)
        tOwedWake = this;
    else
        wake();
}

bool EventLoop::takeCallback(LoopClient& client)
{
    // The flag is cleared before the caller runs the callback, so a request made from inside
    // onCallback is kept for a later pass.
    return client.callbackAsked_.exchange(false, std::memory_order_acq_rel);
}

void EventLoop::wake()
{
    const uint64_t one = 1;
    // The result can be ignored: a write that fails because the counter is full leaves the eventfd
    // readable, and the loop wakes all the same.
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof(one));
}

clap_id EventLoop::addTimer(LoopClient& owner, uint32_t periodMs)
{
    // Very short periods would starve the loop; 30 Hz must work, so anything up to that is honoured.
    const std::chrono::milliseconds period(std::max<uint32_t>(periodMs, 1));
    const clap_id id = nextTimerId_++;
    // The first firing comes one period from now. The minimum of 1 ms also lets the catch-up loop
    // in fireTimers end; with a period of 0 the due time would never pass now.
    timers_.push_back({&owner, id, period, Clock::now() + period});
    return id;
}

LoopRefusal EventLoop::removeTimer(LoopClient& owner, clap_id id)
{
    const bool removed =
        std::erase_if(timers_, [&](const Timer& timer) { return timer.owner == &owner && timer.id == id; }) > 0;
    return removed ? LoopRefusal::None : LoopRefusal::NotRegistered;
}

bool EventLoop::watches(const LoopClient& owner, int fd) const
{
    return std::any_of(fds_.begin(), fds_.end(),
                       [&](const WatchedFd& watched) { return watched.owner == &owner && watched.fd == fd; });
}

LoopRefusal EventLoop::addFd(LoopClient& owner, int fd, clap_posix_fd_flags_t flags)
{
    // Tested first, so registering a watched descriptor again is answered AlreadyRegistered even
    // when the new flags are unknown.
    if (watches(owner, fd))
        return LoopRefusal::AlreadyRegistered;
    if (fd < 0)
        return LoopRefusal::BadFd;
    if ((flags & ~kKnownFdFlags) != 0)
        return LoopRefusal::UnknownFlags;
    fds_.push_back({&owner, fd, flags});
    return LoopRefusal::None;
}

LoopRefusal EventLoop::changeFd(LoopClient& owner, int fd, clap_posix_fd_flags_t flags)
{
    const auto found = std::find_if(fds_.begin(), fds_.end(),
                                    [&](const WatchedFd& watched) { return watched.owner == &owner && watched.fd == fd; });
    if (found == fds_.end())
        return LoopRefusal::NotRegistered;
    // A refused change leaves the earlier flags in force.
    if ((flags & ~kKnownFdFlags) != 0)
        return LoopRefusal::UnknownFlags;
    found->flags = flags;
    return LoopRefusal::None;
}

LoopRefusal EventLoop::removeFd(LoopClient& owner, int fd)
{
    const bool removed =
        std::erase_if(fds_, [&](const WatchedFd& watched) { return watched.owner == &owner && watched.fd == fd; }) > 0;
    return removed ? LoopRefusal::None : LoopRefusal::NotRegistered;
}

size_t EventLoop::timerCount(const LoopClient& owner) const
{
    return static_cast<size_t>(
        std::count_if(timers_.begin(), timers_.end(), [&](const Timer& timer) { return timer.owner == &owner; }));
}

size_t EventLoop::fdCount(const LoopClient& owner) const
{
    return static_cast<size_t>(
        std::count_if(fds_.begin(), fds_.end(), [&](const WatchedFd& watched) { return watched.owner == &owner; }));
}

void EventLoop::watchOwnFd(int fd)
{
    if (fd >= 0 && std::find(ownFds_.begin(), ownFds_.end(), fd) == ownFds_.end())
        ownFds_.push_back(fd);
}

void EventLoop::unwatchOwnFd(int fd) { std::erase(ownFds_, fd); }

void EventLoop::serveCallbacks()
{
    // A callback may add or remove clients: serve a copy, checking each is still served.
    const std::vector<LoopClient*> clients = clients_;
    // serves() compares addresses only, so it has to come before takeCallback, which reads the
    // client: an earlier callback may have removed and destroyed it.
    for (LoopClient* client : clients)
        if (serves(*client) && takeCallback(*client))
            client->onCallback();
}

void EventLoop::fireTimers()
{
    const Clock::time_point now = Clock::now();
    // on_timer may register or unregister timers: fire from a copy of the due ids.
    std::vector<std::pair<LoopClient*, clap_id>> due;
    // With a period of 10 ms, a due time of 100 and now at 135, the timer fires once and its due
    // time moves through 110, 120 and 130 to 140, keeping its original rhythm.
    for (Timer& timer : timers_) {
        if (timer.due > now)
            continue;
        due.emplace_back(timer.owner, timer.id);
        // Missed periods are skipped rather than fired in a burst after a stall.
        while (timer.due <= now)
            timer.due += timer.period;
    }
    for (const auto& entry : due) {
        LoopClient* const owner = entry.first;
        const clap_id id = entry.second;
        // Looked up again because an earlier onTimer in this pass may have withdrawn the timer or
        // removed its owner.
        const bool stillThere = std::any_of(timers_.begin(), timers_.end(),
                                            [&](const Timer& timer) { return timer.owner == owner && timer.id == id; });
        if (stillThere)
            owner->onTimer(id);
    }
}

bool EventLoop::runOnce(std::chrono::milliseconds maxWait)
{
    serveCallbacks();
    // With a maxWait of 50 ms and a timer due in 3.2 ms the wait becomes 4 ms; an overdue timer
    // makes it 0, so poll only looks and returns.
    std::chrono::milliseconds wait = maxWait;
    const Clock::time_point now = Clock::now();
    for (const Timer& timer : timers_)
        // Rounded up: rounding down would spin without sleeping through the last millisecond.
        wait = std::min(wait, std::max(std::chrono::milliseconds(0),
                                       std::chrono::ceil<std::chrono::milliseconds>(timer.due - now)));

    // The clients' descriptors first, so their indices match watchedNow.
    const std::vector<WatchedFd> watchedNow = fds_;
    std::vector<pollfd> polled;
    for (const WatchedFd& watched : watchedNow)
        polled.push_back({watched.fd, pollEventsOf(watched.flags), 0});
    // The order in polled is clients' descriptors, wake, own descriptors: with two client
    // descriptors the wake sits at index 2 and the own ones start at 3.
    const size_t wakeIndex = polled.size();
    polled.push_back({wake_.get(), POLLIN, 0});
    for (int fd : ownFds_)
        polled.push_back({fd, POLLIN, 0});
    // On a timeout or an error, such as an interrupting signal, revents is not looked at, but
    // timers and callbacks are still served below.
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait.count()));

    bool ownReady = false;
    if (ready > 0) {
        // Reading sets the eventfd's counter back to zero; left unread, it would make the
        // following polls return at once.
        if (polled[wakeIndex].revents & POLLIN) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake_.get(), &count, sizeof(count));
        }
        for (size_t i = wakeIndex + 1; i < polled.size(); ++i)
            ownReady = ownReady || polled[i].revents != 0;
        for (size_t i = 0; i < watchedNow.size(); ++i) {
            const clap_posix_fd_flags_t flags = clapFdFlagsOf(polled[i].revents);
            LoopClient& owner = *watchedNow[i].owner;
            // An earlier callback may have withdrawn this one, or its owner.
            if (flags != 0 && serves(owner) && watches(owner, polled[i].fd))
                owner.onFd(polled[i].fd, flags);
        }
    }
    fireTimers();
    // Last, so that callbacks requested from onFd or onTimer are served in this same turn.
    serveCallbacks();
    return ownReady;
}

}  // namespace tarnel::host
