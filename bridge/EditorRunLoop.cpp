/*
 * Passes an editor's descriptors and timers on to the host and keeps a list of those the host
 * accepted. Removal goes through the same lists, so the host is asked to withdraw only what was
 * registered here. Whatever is left in them is withdrawn by the destructor, which needs the host
 * to be still alive.
 */
#include "bridge/EditorRunLoop.h"

#include <algorithm>

namespace tarnel {

EditorRunLoop::EditorRunLoop(const clap_host_t* host) : host_(host)
{
    if (!host->get_extension)
        return;
    fds_ = static_cast<const clap_host_posix_fd_support_t*>(host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT));
    timers_ = static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
}

EditorRunLoop::~EditorRunLoop()
{
    // No null check is needed: the list can only have entries if the extension was found.
    for (int fd : registeredFds_)
        fds_->unregister_fd(host_, fd);
    for (clap_id id : registeredTimers_)
        timers_->unregister_timer(host_, id);
}

bool EditorRunLoop::addFd(int fd)
{
    if (!fds_ || !fds_->register_fd(host_, fd, CLAP_POSIX_FD_READ))
        return false;
    registeredFds_.push_back(fd);
    return true;
}

void EditorRunLoop::removeFd(int fd)
{
    const auto found = std::find(registeredFds_.begin(), registeredFds_.end(), fd);
    if (found == registeredFds_.end())
        return;  // never ours: the host must not hear of it
    registeredFds_.erase(found);
    fds_->unregister_fd(host_, fd);
}

bool EditorRunLoop::addTimer(uint32_t periodMs, uint64_t& id)
{
    clap_id timer = CLAP_INVALID_ID;
    // A timer counts as started only if the host both reports success and fills in an id.
    if (!timers_ || !timers_->register_timer(host_, periodMs, &timer) || timer == CLAP_INVALID_ID)
        return false;
    registeredTimers_.push_back(timer);
    id = timer;
    return true;
}

void EditorRunLoop::removeTimer(uint64_t id)
{
    // Ids are widened to 64 bits for the interface and narrowed back to the host's own type here.
    const auto found = std::find(registeredTimers_.begin(), registeredTimers_.end(), static_cast<clap_id>(id));
    if (found == registeredTimers_.end())
        return;
    registeredTimers_.erase(found);
    timers_->unregister_timer(host_, static_cast<clap_id>(id));
}

}  // namespace tarnel
