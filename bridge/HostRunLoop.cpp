/*
 * Shares one host's descriptor and timer support among several clients, each known by a serial
 * number. A descriptor is registered with the host once however many clients watch it, while each
 * timer belongs to one client. Host callbacks enter through onFd and onTimer and are routed by
 * serial to the client's handlers. The loop must outlive its clients, because a client's
 * destructor calls back into it to withdraw what it still holds.
 */
#include "bridge/HostRunLoop.h"

#include <algorithm>

namespace tarnel {

HostRunLoop::HostRunLoop(const clap_host_t* host) : host_(host)
{
    if (!host->get_extension)
        return;
    const auto* fds =
        static_cast<const clap_host_posix_fd_support_t*>(host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT));
    const auto* timers =
        static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
    // An extension lacking either half of its pair is treated as absent, so later code can test
    // one pointer and call both functions.
    if (fds && fds->register_fd && fds->unregister_fd)
        fds_ = fds;
    if (timers && timers->register_timer && timers->unregister_timer)
        timers_ = timers;
}

HostRunLoop::~HostRunLoop()
{
    // Clients went first and took theirs along; this is only what a client
    // could not give back.
    std::vector<int> fds;
    for (const Watch& watched : watches_) {
        // Several watches may name the same descriptor, but the host holds a single registration
        // for it, to be withdrawn once.
        if (std::find(fds.begin(), fds.end(), watched.fd) == fds.end())
            fds.push_back(watched.fd);
    }
    for (int fd : fds)
        fds_->unregister_fd(host_, fd);
    for (const Timer& timer : hostTimers_)
        timers_->unregister_timer(host_, timer.id);
}

void HostRunLoop::onFd(int fd)
{
    // Serials are collected before any handler runs, since a handler that adds or removes a watch
    // would invalidate iteration over the list. Serials rather than pointers also let a client
    // destroyed by an earlier handler be noticed instead of dereferenced.
    std::vector<uint64_t> due;
    for (const Watch& watched : watches_) {
        if (watched.fd == fd)
            due.push_back(watched.client);
    }
    // A client's handler may withdraw its own descriptor or another's.
    for (uint64_t serial : due) {
        const bool still = std::any_of(watches_.begin(), watches_.end(),
                                       [&](const Watch& w) { return w.client == serial && w.fd == fd; });
        Client* client = still ? find(serial) : nullptr;
        if (client && client->events_.fdReady)
            client->events_.fdReady(fd);
    }
}

// True means the timer belongs to a current client, even one without a timer handler; false leaves
// the id unclaimed for the caller.
bool HostRunLoop::onTimer(clap_id id)
{
    const auto found =
        std::find_if(hostTimers_.begin(), hostTimers_.end(), [id](const Timer& t) { return t.id == id; });
    Client* client = found == hostTimers_.end() ? nullptr : find(found->client);
    if (!client)
        return false;
    if (client->events_.timerDue)
        client->events_.timerDue(id);
    return true;
}

uint64_t HostRunLoop::join(Client& client)
{
    clients_.push_back(&client);
    // Serials count upwards and are not handed out again when a client leaves, so a stale one
    // cannot match a newer client.
    return nextClient_++;
}

bool HostRunLoop::watch(uint64_t client, int fd)
{
    if (!fds_)
        return false;
    const auto mine = [&](const Watch& w) { return w.client == client && w.fd == fd; };
    // Watching twice succeeds but leaves one record, so a single unwatch undoes it.
    if (std::any_of(watches_.begin(), watches_.end(), mine))
        return true;
    // Room first, so that nothing can fail once the host watches it.
    watches_.reserve(watches_.size() + 1);
    // Only the first watcher reaches the host. If clients 1 and 2 both watch descriptor 7, it is
    // registered for client 1, and client 2 just adds a record.
    if (!watched(fd) && !fds_->register_fd(host_, fd, CLAP_POSIX_FD_READ))
        return false;
    watches_.push_back({client, fd});
    return true;
}

void HostRunLoop::unwatch(uint64_t client, int fd)
{
    const auto found =
        std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) { return w.client == client && w.fd == fd; });
    if (found == watches_.end())
        return;  // never the client's: the host must not hear of it
    watches_.erase(found);
    // Checked after the erase, so this client's own record no longer counts: the host drops the
    // descriptor when its last watcher has gone.
    if (!watched(fd))
        fds_->unregister_fd(host_, fd);
}

bool HostRunLoop::startTimer(uint64_t client, uint32_t periodMs, uint64_t& id)
{
    if (!timers_)
        return false;
    // As in watch, memory is secured first: a failed allocation after registering would leave the
    // host a timer with no record of it here.
    hostTimers_.reserve(hostTimers_.size() + 1);
    clap_id timer = CLAP_INVALID_ID;
    if (!timers_->register_timer(host_, periodMs, &timer) || timer == CLAP_INVALID_ID)
        return false;
    hostTimers_.push_back({client, timer});
    id = timer;
    return true;
}

void HostRunLoop::stopTimer(uint64_t client, uint64_t id)
{
    // The owner must match as well as the id, so one client cannot stop another's timer.
    const auto found = std::find_if(hostTimers_.begin(), hostTimers_.end(),
                                    [&](const Timer& t) { return t.client == client && t.id == id; });
    if (found == hostTimers_.end())
        return;
    // Copied out because the erase invalidates the iterator.
    const clap_id timer = found->id;
    hostTimers_.erase(found);
    timers_->unregister_timer(host_, timer);
}

// Withdraws everything the client holds, then forgets the client. Descriptors and timers are
// gathered into separate lists first, because unwatch and stopTimer erase from the very vectors
// being searched.
void HostRunLoop::leave(uint64_t client)
{
    std::vector<int> fds;
    for (const Watch& watched : watches_) {
        if (watched.client == client)
            fds.push_back(watched.fd);
    }
    for (int fd : fds)
        unwatch(client, fd);
    std::vector<clap_id> timers;
    for (const Timer& timer : hostTimers_) {
        if (timer.client == client)
            timers.push_back(timer.id);
    }
    for (clap_id timer : timers)
        stopTimer(client, timer);
    std::erase_if(clients_, [client](const Client* c) { return c->serial_ == client; });
}

bool HostRunLoop::watched(int fd) const
{
    return std::any_of(watches_.begin(), watches_.end(), [fd](const Watch& w) { return w.fd == fd; });
}

// Gives null for a client that has left, which the callbacks take as nothing to deliver.
HostRunLoop::Client* HostRunLoop::find(uint64_t client) const
{
    const auto found =
        std::find_if(clients_.begin(), clients_.end(), [client](const Client* c) { return c->serial_ == client; });
    return found == clients_.end() ? nullptr : *found;
}

// Joining only stores this object's address and returns a serial; no handler is called while the
// client is still being built.
HostRunLoop::Client::Client(HostRunLoop& loop, Events events)
    : loop_(loop), serial_(loop.join(*this)), events_(std::move(events))
{
}

HostRunLoop::Client::~Client()
{
    loop_.leave(serial_);
}

bool HostRunLoop::Client::addFd(int fd)
{
    return loop_.watch(serial_, fd);
}

void HostRunLoop::Client::removeFd(int fd)
{
    loop_.unwatch(serial_, fd);
}

bool HostRunLoop::Client::addTimer(uint32_t periodMs, uint64_t& id)
{
    return loop_.startTimer(serial_, periodMs, id);
}

void HostRunLoop::Client::removeTimer(uint64_t id)
{
    loop_.stopTimer(serial_, id);
}

}  // namespace tarnel
