#pragma once

// Between clap.posix-fd-support's flags and poll(2)'s events, for the loops
// that watch plug-ins' descriptors.

#include "clap/ext/posix-fd-support.h"

#include <poll.h>

namespace tarnel {

// What to ask poll() for a descriptor watched with `flags`.
inline short pollEventsOf(clap_posix_fd_flags_t flags)
{
    short events = 0;
    if (flags & CLAP_POSIX_FD_READ)
        events |= POLLIN;
    if (flags & CLAP_POSIX_FD_WRITE)
        events |= POLLOUT;
    return events;
}

// What to tell the plug-in of poll()'s `revents` (0: nothing to tell).
inline clap_posix_fd_flags_t clapFdFlagsOf(short revents)
{
    clap_posix_fd_flags_t flags = 0;
    if (revents & POLLIN)
        flags |= CLAP_POSIX_FD_READ;
    if (revents & POLLOUT)
        flags |= CLAP_POSIX_FD_WRITE;
    if (revents & (POLLERR | POLLHUP | POLLNVAL))
        flags |= CLAP_POSIX_FD_ERROR;
    return flags;
}

}  // namespace tarnel
