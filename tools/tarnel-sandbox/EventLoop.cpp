/*
 * Multiplexes one thread's work with poll: a control descriptor, the clients' descriptors, their
 * timers, and callbacks asked for from other threads. Those threads only set a client's atomic
 * flag and write to an eventfd; the lists have no lock and belong to the loop's thread. Clients
 * are held by plain pointer, so each must be removed before it dies.
 */
#include "tarnel-sandbox/EventLoop.h"

#include "common/PosixFdPoll.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace tarnel::sandbox {

EventLoop::EventLoop() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void EventLoop::add(LoopClient& client)
{
    clients_.push_back(&client);
}

void EventLoop::remove(LoopClient& client)
{
    std::erase(clients_, &client);
    std::erase_if(timers_, [&](const Timer& timer) { return timer.owner == &client; });
    std::erase_if(fds_, [&](const WatchedFd& watched) { return watched.owner == &client; });
}

namespace {

// The loop owed a wake by this thread, while it defers them.
thread_local bool tDeferring = false;
// Many requests while deferring leave a single owed wake; the clients' own flags record who asked.
thread_local EventLoop* tOwedWake = nullptr;

}  // namespace

EventLoop::DeferredWakes::DeferredWakes() { tDeferring = true; }

EventLoop::DeferredWakes::~DeferredWakes()
{
    tDeferring = false;
    if (EventLoop* loop = std::exchange(tOwedWake, nullptr))
        loop->wake();
}

// The flag is set before the wake, so a loop that wakes up finds it.
void EventLoop::askCallback(LoopClient& client)
{
    client.callbackAsked.store(true, std::memory_order_release);
    if (tDeferring)
        tOwedWake = this;
    else
        wake();
}

// An eventfd adds up what is written, so three wakes before the loop reads are taken with one
// read.
void EventLoop::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof(one));
}

bool EventLoop::addTimer(LoopClient& owner, uint32_t periodMs, clap_id& id)
{
    // Ids count up over all clients and are not reused on removal, so a stale id does not hit a
    // newer timer.
    id = nextTimerId_++;
    // A period of 0 becomes 1 ms; otherwise the timer would be due at every turn and poll would
    // never wait.
    const std::chrono::milliseconds period(std::max<uint32_t>(periodMs, 1));
    timers_.push_back({&owner, id, period, Clock::now() + period});
    return true;
}

bool EventLoop::removeTimer(LoopClient& owner, clap_id id)
{
    return std::erase_if(timers_, [&](const Timer& timer) { return timer.owner == &owner && timer.id == id; }) > 0;
}

bool EventLoop::addFd(LoopClient& owner, int fd, clap_posix_fd_flags_t flags)
{
    // One entry per descriptor, whoever owns it, because runOnce() finds the owner by the
    // descriptor alone.
    if (fd < 0 || std::any_of(fds_.begin(), fds_.end(), [&](const WatchedFd& watched) { return watched.fd == fd; }))
        return false;
    fds_.push_back({&owner, fd, flags});
    return true;
}

bool EventLoop::changeFd(LoopClient& owner, int fd, clap_posix_fd_flags_t flags)
{
    for (WatchedFd& watched : fds_) {
        if (watched.owner == &owner && watched.fd == fd) {
            watched.flags = flags;
            return true;
        }
    }
    return false;
}

bool EventLoop::removeFd(LoopClient& owner, int fd)
{
    return std::erase_if(fds_, [&](const WatchedFd& watched) { return watched.owner == &owner && watched.fd == fd; }) >
           0;
}

void EventLoop::fireTimers()
{
    const Clock::time_point now = Clock::now();
    // A timer callback may add or remove timers: fire from a copy of the due ids.
    std::vector<std::pair<LoopClient*, clap_id>> due;
    for (Timer& timer : timers_) {
        if (timer.due <= now) {
            due.emplace_back(timer.owner, timer.id);
            // Counted from now, not from the missed time: a 10 ms timer served 35 ms late fires
            // once, and next in 10 ms.
            timer.due = now + timer.period;
        }
    }
    for (const auto& [owner, id] : due) {
        const bool stillThere = std::any_of(timers_.begin(), timers_.end(),
                                            [&](const Timer& timer) { return timer.owner == owner && timer.id == id; });
        if (stillThere)
            owner->onTimer(id);
    }
}

// Works on a copy, as a callback may add or remove clients, and skips those removed meanwhile. The
// flag is cleared before the call, so a request made during onCallback() is kept for the next
// pass.
void EventLoop::serveCallbacks()
{
    const std::vector<LoopClient*> clients = clients_;
    for (LoopClient* client : clients)
        if (std::find(clients_.begin(), clients_.end(), client) != clients_.end() &&
            client->callbackAsked.exchange(false, std::memory_order_acq_rel))
            client->onCallback();
}

bool EventLoop::runOnce(int controlFd, std::chrono::milliseconds maxWait)
{
    serveCallbacks();
    // The nearest deadline sets the wait: with `maxWait` 50 ms and a timer due in 4 ms, poll waits
    // at most 4. An overdue timer gives a negative wait, raised to 0 below because poll takes a
    // negative one as endless.
    Clock::time_point wakeAt = Clock::now() + maxWait;
    for (const Timer& timer : timers_)
        wakeAt = std::min(wakeAt, timer.due);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now()).count();

    std::vector<pollfd> polled;
    // The order matters below: index 0 is the control channel, 1 the wake, and the watched
    // descriptors start at 2.
    polled.push_back({controlFd, POLLIN, 0});
    polled.push_back({wake_.get(), POLLIN, 0});
    for (const WatchedFd& watched : fds_)
        polled.push_back({watched.fd, pollEventsOf(watched.flags), 0});
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long long>(wait, 0)));
    if (ready > 0 && (polled[1].revents & POLLIN)) {
        uint64_t count = 0;
        // Reading resets the counter; left unread, it would make every later poll return at once.
        [[maybe_unused]] const ssize_t got = ::read(wake_.get(), &count, sizeof(count));
    }
    if (ready > 0) {
        // The watched list may change in a callback: serve by fd, checking it is still watched.
        for (size_t i = 2; i < polled.size(); ++i) {
            const clap_posix_fd_flags_t flags = clapFdFlagsOf(polled[i].revents);
            if (flags == 0)
                continue;
            const auto watched = std::find_if(fds_.begin(), fds_.end(),
                                              [&](const WatchedFd& entry) { return entry.fd == polled[i].fd; });
            if (watched != fds_.end())
                watched->owner->onFd(polled[i].fd, flags);
        }
    }
    fireTimers();
    serveCallbacks();
    // Any returned event counts, not just POLLIN, so a hang-up also sends the caller to the
    // channel. A poll that times out or fails gives false.
    return ready > 0 && polled[0].revents != 0;
}

}  // namespace tarnel::sandbox
