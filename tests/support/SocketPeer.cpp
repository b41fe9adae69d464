/*
 * Listens on a Unix stream socket and splits what one client sends into lines. Received bytes
 * gather in pending_ until a line feed arrives, so a line may span several reads and one read may
 * bring several lines. Accepting a new client closes the old connection and drops its leftover
 * bytes. The waits go through poll, so a silent client costs a time-out and not a hang.
 */
#include "support/SocketPeer.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnel::test {

using Clock = std::chrono::steady_clock;

namespace {

// Gives 0 for a deadline already past, since poll takes a negative time-out as no limit.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

SocketPeer::SocketPeer(const std::string& path) : path_(path)
{
    // A socket file left at this path would make bind fail with EADDRINUSE.
    unlink(path.c_str());
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= keeps one byte for the closing zero, which the zeroed address already holds.
    if (path.size() >= sizeof address.sun_path) {
        ADD_FAILURE() << "socket path too long: " << path;
        return;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || listen(listener_, 4) != 0) {
        ADD_FAILURE() << "cannot listen on " << path << ": " << std::strerror(errno);
        close(listener_);
        listener_ = -1;
    }
}

SocketPeer::~SocketPeer()
{
    closeConnection();
    if (listener_ >= 0) {
        close(listener_);
        unlink(path_.c_str());
    }
}

bool SocketPeer::accept(std::chrono::milliseconds timeout)
{
    pollfd entry{listener_, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) != 1)
        return false;
    closeConnection();
    connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
}

bool SocketPeer::readLine(std::string& line, std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const size_t lineFeed = pending_.find('\n');
        if (lineFeed != std::string::npos) {
            // If pending_ holds ab, a line feed and cd, the caller gets ab, and cd stays for the
            // next call.
            line = pending_.substr(0, lineFeed);
            pending_.erase(0, lineFeed + 1);
            return true;
        }
        pollfd entry{connection_, POLLIN, 0};
        if (::poll(&entry, 1, remainingMs(deadline)) != 1)
            return false;
        char buffer[65536];
        const ssize_t got = recv(connection_, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

// Throws away what the client still sends, so lines of interest must be read before. A recv result
// of 0 or an error both count as closed.
bool SocketPeer::clientClosed(std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        pollfd entry{connection_, POLLIN, 0};
        if (::poll(&entry, 1, remainingMs(deadline)) != 1)
            return false;
        char buffer[65536];
        const ssize_t got = recv(connection_, buffer, sizeof buffer, 0);
        if (got <= 0)
            return true;
    }
}

void SocketPeer::write(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error, where a SIGPIPE would end the
        // test program. send may take only part of the bytes, so sent moves the start on.
        const ssize_t result = ::send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0) {
            ADD_FAILURE() << "peer write failed: " << std::strerror(errno);
            return;
        }
        sent += static_cast<size_t>(result);
    }
}

void SocketPeer::closeConnection()
{
    if (connection_ >= 0)
        close(connection_);
    connection_ = -1;
    pending_.clear();
}

}  // namespace tarnel::test
