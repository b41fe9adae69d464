#include "platform/LocalSocket.h"

#include <sys/socket.h>
#include <sys/un.h>

namespace tarnel {

void suppressSigpipe(int)
{
    // Linux has no socket option for it; sendFlags() carries MSG_NOSIGNAL.
}

int sendFlags()
{
    return MSG_NOSIGNAL;
}

size_t localSocketPathLimit()
{
    return sizeof(sockaddr_un::sun_path) - 1;
}

bool localPeerUser(int fd, uid_t& uid)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return false;
    uid = credentials.uid;
    return true;
}

}  // namespace tarnel
