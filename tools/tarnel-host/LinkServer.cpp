/*
 * Turns a Unix stream socket into a queue of line events, with separate input and output buffers
 * for each connection. listen() claims the path, and poll() then accepts, reads and writes in one
 * pass, while send() and taken() push queued output between polls. A write failure met by send()
 * or taken() is not reported there: the connection stays in the map until poll() or close()
 * removes it, so poll() has to keep being called. Connection ids keep counting up, even across
 * close(), so an old id does not come to mean a new peer.
 */
#include "tarnel-host/LinkServer.h"

#include "platform/LocalSocket.h"

#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace tarnel::host {

namespace {

// Copies without a length check, so the caller must have held `path` to localSocketPathLimit()
// first, as listen() does. The zeroed struct supplies the bytes after the path.
sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// Whether something accepts connections at `path` right now.
bool someoneListens(const std::string& path)
{
    // The probe connection closes again on return; a listener that is alive sees it as a peer that
    // comes and goes at once.
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe)
        return false;
    const sockaddr_un address = addressOf(path);
    return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

// Reads errno, so it has to run before another system call can overwrite the failure it describes.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

LinkServer::~LinkServer() { close(); }

bool LinkServer::listen(const std::string& path, std::string& error)
{
    // Starting over comes first: even a listen() that then fails has dropped the earlier
    // connections and socket.
    close();
    if (path.size() > localSocketPathLimit()) {
        error = "the socket path " + path + " is longer than " + std::to_string(localSocketPathLimit()) +
                " bytes, which a bridge cannot reach";
        return false;
    }
    // lstat does not follow links, so a symbolic link at the path counts as something other than a
    // socket and is refused, even if it points to one.
    struct stat existing{};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            error = path + " exists and is not a socket; it is left alone";
            return false;
        }
        if (someoneListens(path)) {
            error = "another host is already listening on " + path;
            return false;
        }
        // ENOENT is fine here: the file went away by itself after the lstat, and the path is free
        // either way.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = systemError("cannot remove the stale socket " + path);
            return false;
        }
    }
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener) {
        error = systemError("socket");
        return false;
    }
    const sockaddr_un address = addressOf(path);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        error = systemError("cannot bind " + path);
        return false;
    }
    // Nobody can connect between bind and ::listen, so the mode is in place before the first
    // connection is possible. The inode is noted for close(), which uses it to recognise this
    // socket file.
    struct stat bound{};
    // Only this user may connect (the folder should already see to that).
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &bound) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0) {
        // The message is built before the unlink, which could change errno.
        error = systemError("cannot listen on " + path);
        ::unlink(path.c_str());
        return false;
    }
    // Members are set only once everything has succeeded, so after a failure listener_ stays empty
    // and poll() does nothing.
    path_ = path;
    inode_ = bound.st_ino;
    listener_ = std::move(listener);
    return true;
}

void LinkServer::close()
{
    // Connections go even without a listener; the rest runs only while there is one, which makes a
    // second close() harmless.
    connections_.clear();
    if (!listener_)
        return;
    listener_.reset();
    // Only our own socket: another host may have replaced it meanwhile.
    struct stat current{};
    if (::lstat(path_.c_str(), &current) == 0 && S_ISSOCK(current.st_mode) && current.st_ino == inode_)
        ::unlink(path_.c_str());
}

void LinkServer::acceptAll(std::vector<Event>& events)
{
    for (;;) {
        UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd)
            return;  // EAGAIN: nobody else waiting (other errors: try again next turn)
        // A refused peer uses up an id too, and its Refused event comes without an Opened before
        // it or a Closed after it. Its descriptor closes when `fd` leaves scope.
        const int id = nextId_++;
        // The socket's mode already keeps other users out; the peer's
        // credentials make sure of it.
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            events.push_back({Event::Kind::Refused, id,
                              "peer of user " + std::to_string(peer.uid) + " is not this user"});
            continue;
        }
        connections_[id].fd = std::move(fd);
        events.push_back({Event::Kind::Opened, id, ""});
    }
}

// Reads until the socket is drained. Lines that arrived before the end of the stream are already
// in `events` when this returns false, so they precede the Closed event that poll() adds; an
// unfinished last line is dropped with the connection.
bool LinkServer::readFrom(int id, Connection& connection, std::vector<Event>& events, std::string& why)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(connection.fd.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
        if (got == 0) {
            why = "closed by the peer";
            return false;
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            why = systemError("read failed");
            return false;
        }
        connection.in.append(buffer, static_cast<size_t>(got));
        // Cuts out complete lines and keeps the remainder for the next read. With "ab\n\ncd"
        // buffered, "ab" becomes an event, the empty line is skipped, and "cd" stays.
        size_t start = 0;
        for (size_t end; (end = connection.in.find('\n', start)) != std::string::npos; start = end + 1) {
            if (end > start)
                events.push_back({Event::Kind::Line, id, connection.in.substr(start, end - start)});
        }
        connection.in.erase(0, start);
        if (connection.in.size() > kMaxLineBytes) {
            why = "sent a line longer than " + std::to_string(kMaxLineBytes) + " bytes";
            return false;
        }
    }
}

// True means the connection is still usable, not that all is written: when the socket is full, the
// remainder stays in `out` for a later call.
bool LinkServer::writeTo(Connection& connection, std::string& why)
{
    while (!connection.out.empty()) {
        const ssize_t sent =
            ::send(connection.fd.get(), connection.out.data(), connection.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            why = systemError("write failed");
            return false;
        }
        connection.out.erase(0, static_cast<size_t>(sent));
    }
    return true;
}

void LinkServer::poll(std::vector<Event>& events)
{
    if (!listener_)
        return;
    acceptAll(events);
    // `polled` and `ids` run in parallel, so the result at index i belongs to connection ids[i].
    // Peers accepted just above are included and can deliver lines in this same turn.
    std::vector<pollfd> polled;
    std::vector<int> ids;
    for (auto& [id, connection] : connections_) {
        // POLLOUT is asked for only with output waiting; an idle socket is nearly always writable
        // and would be reported every turn.
        polled.push_back({connection.fd.get(), static_cast<short>(POLLIN | (connection.out.empty() ? 0 : POLLOUT)), 0});
        ids.push_back(id);
    }
    if (polled.empty() || ::poll(polled.data(), polled.size(), 0) <= 0)
        return;
    for (size_t i = 0; i < polled.size(); ++i) {
        if (polled[i].revents == 0)
            continue;
        // Only a connection's own turn erases it, so this lookup finds the existing entry and does
        // not create one.
        Connection& connection = connections_[ids[i]];
        std::string why;
        bool open = true;
        if (polled[i].revents & (POLLIN | POLLHUP | POLLERR))
            open = readFrom(ids[i], connection, events, why);
        if (open && (polled[i].revents & POLLOUT))
            open = writeTo(connection, why);
        if (!open) {
            connections_.erase(ids[i]);
            events.push_back({Event::Kind::Closed, ids[i], why});
        }
    }
}

bool LinkServer::send(int connection, const std::string& line)
{
    const auto it = connections_.find(connection);
    if (it == connections_.end())
        return false;
    it->second.out += line;
    it->second.out += '\n';
    std::string why;
    // A failed write shows as a closed connection on the next poll.
    writeTo(it->second, why);
    return true;
}

bool LinkServer::taken(int connection)
{
    const auto it = connections_.find(connection);
    if (it == connections_.end())
        return true;
    std::string why;
    // Every failure here answers true, so that a caller waiting for the peer does not wait on a
    // connection that can no longer take anything.
    if (!writeTo(it->second, why))
        return true;  // the next poll reports it closed
    // For a Unix stream socket, what the peer has not read yet.
    int unread = 0;
    if (::ioctl(it->second.fd.get(), SIOCOUTQ, &unread) != 0)
        return true;
    // Both parts count: bytes can still be queued here, or be in the socket but not yet read by
    // the peer.
    return it->second.out.empty() && unread == 0;
}

}  // namespace tarnel::host
