#pragma once

#include <cstddef>
#include <sys/types.h>

namespace tarnel {

// Makes writes to a socket whose peer has gone fail with an error instead of
// raising SIGPIPE, together with the flags sendFlags() gives.
void suppressSigpipe(int fd);

// Flags for every send() on such a socket.
int sendFlags();

// The longest path a local socket can have (its address holds it with its
// terminator); a longer one names no socket that can be reached.
size_t localSocketPathLimit();

// The user the process at the other end of a connected local socket runs as.
bool localPeerUser(int fd, uid_t& uid);

}  // namespace tarnel
