#include "bridge/EditorRunLoop.h"

namespace tarnel {

EditorRunLoop::EditorRunLoop(const clap_host_t* host) : host_(host)
{
    if (!host->get_extension)
        return;
    fds_ = static_cast<const clap_host_posix_fd_support_t*>(host->get_extension(host, CLAP_EXT_POSIX_FD_SUPPORT));
    timers_ = static_cast<const clap_host_timer_support_t*>(host->get_extension(host, CLAP_EXT_TIMER_SUPPORT));
}

bool EditorRunLoop::addFd(int fd)
{
    return fds_ && fds_->register_fd(host_, fd, CLAP_POSIX_FD_READ);
}

void EditorRunLoop::removeFd(int fd)
{
    if (fds_)
        fds_->unregister_fd(host_, fd);
}

bool EditorRunLoop::addTimer(uint32_t periodMs, uint64_t& id)
{
    clap_id timer = CLAP_INVALID_ID;
    if (!timers_ || !timers_->register_timer(host_, periodMs, &timer) || timer == CLAP_INVALID_ID)
        return false;
    id = timer;
    return true;
}

void EditorRunLoop::removeTimer(uint64_t id)
{
    if (timers_)
        timers_->unregister_timer(host_, static_cast<clap_id>(id));
}

}  // namespace tarnel
