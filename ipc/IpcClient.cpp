#include "ipc/IpcClient.h"

#include "common/Log.h"
#include "platform/LocalSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRetryMs = 1000;

}  // namespace

IpcClient::IpcClient(std::string path, std::function<void()> wake) : path_(std::move(path)), wake_(std::move(wake)) {}

IpcClient::~IpcClient()
{
    stop();
}

void IpcClient::start()
{
    if (running_)
        return;
    if (pipe2(wakePipe_, O_CLOEXEC) != 0)
        wakePipe_[0] = wakePipe_[1] = -1;  // waits then simply run to their time-out
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void IpcClient::stop()
{
    if (!running_)
        return;
    running_ = false;
    if (wakePipe_[1] >= 0) {
        const char zero = 0;
        while (write(wakePipe_[1], &zero, 1) < 0 && errno == EINTR) {
        }
    }
    thread_.join();
    for (int& end : wakePipe_) {
        if (end >= 0)
            close(end);
        end = -1;
    }
}

void IpcClient::setHello(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hello_ = text;
    if (sendLocked(text))
        stalled_ = false;
}

void IpcClient::send(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the main thread's own messages tell that the peer reads again;
    // the hello of a fresh connection always fits.
    if (sendLocked(text))
        stalled_ = false;
}

bool IpcClient::sendLocked(const std::string& text)
{
    if (sock_ < 0)
        return false;
    std::string line = text;
    line += '\n';
    size_t sent = 0;
    bool stalled = false;
    const Clock::time_point deadline = Clock::now() + (stalled_ ? Clock::duration::zero() : kSendTimeout);
    while (sent < line.size()) {
        const ssize_t result = ::send(sock_, line.data() + sent, line.size() - sent, sendFlags());
        if (result > 0) {
            sent += static_cast<size_t>(result);
            continue;
        }
        if (result == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            stalled = true;
            break;
        }
        pollfd writable{sock_, POLLOUT, 0};
        ::poll(&writable, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
    if (sent == line.size())
        return true;
    if (stalled && !stalled_) {
        logf("ipc: the host mod is not reading; messages are dropped");
        stalled_ = true;
    }
    // Half a line on the wire would garble the next message: start over
    // with a fresh connection (and the hello) instead.
    if (sent > 0)
        shutdown(sock_, SHUT_RDWR);
    return false;
}

bool IpcClient::poll(std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (inbox_.empty())
        return false;
    line = std::move(inbox_.front());
    inbox_.pop_front();
    inboxBytes_ -= line.size();
    return true;
}

int IpcClient::connectOnce(bool& quiet)
{
    // Non-blocking from the start: a listener whose queue of connections is
    // full would otherwise hold the connect, and stop() with it, indefinitely.
    // A path cut to what fits would name another socket than the host mod's.
    if (path_.size() > localSocketPathLimit()) {
        if (!quiet)
            logf("ipc: cannot connect to %s: the path is %zu bytes, longer than the %zu a local socket can have",
                 path_.c_str(), path_.size(), localSocketPathLimit());
        quiet = true;
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.data(), path_.size());
    suppressSigpipe(fd);

    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (!quiet)
            logf("ipc: cannot connect to %s: %s", path_.c_str(), std::strerror(errno));
        quiet = true;
        close(fd);
        return -1;
    }
    // Whoever listens on our socket gets the track's data and steers the
    // plug-in: it must be the user's own process (or root's).
    uid_t peer = 0;
    if (!localPeerUser(fd, peer) || (peer != geteuid() && peer != 0)) {
        if (!quiet)
            logf("ipc: refusing %s: the listener runs as user %u, not as us", path_.c_str(),
                 static_cast<unsigned>(peer));
        quiet = true;
        close(fd);
        return -1;
    }
    quiet = false;
    logf("ipc: connected to %s", path_.c_str());
    return fd;
}

void IpcClient::waitForStop(int timeoutMs)
{
    // Without a pipe, poll() skips the entry and just waits.
    pollfd entry{wakePipe_[0], POLLIN, 0};
    ::poll(&entry, 1, timeoutMs);
}

void IpcClient::run()
{
    bool quiet = false;
    while (running_) {
        const int fd = connectOnce(quiet);
        if (fd < 0) {
            waitForStop(kRetryMs);
            continue;
        }
        {
            // The hello goes out before any message of the main thread can.
            std::lock_guard<std::mutex> lock(mutex_);
            sock_ = fd;
            if (!hello_.empty())
                sendLocked(hello_);
        }
        if (wake_)
            wake_();
        readUntilClosed(fd);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sock_ = -1;
        }
        close(fd);
        if (running_)
            logf("ipc: disconnected");
    }
}

void IpcClient::readUntilClosed(int fd)
{
    std::string pending;
    bool discarding = false;  // inside a line that grew past the limit
    std::vector<char> buffer(65536);
    while (running_) {
        bool full;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            full = inboxBytes_ > kMaxInboxBytes;
        }
        if (full) {
            waitForStop(10);
            continue;
        }
        pollfd entries[2] = {{fd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        const int result = ::poll(entries, wakePipe_[0] >= 0 ? 2 : 1, kRetryMs);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (!(entries[0].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got == 0)
            return;
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return;
        }
        pending.append(buffer.data(), static_cast<size_t>(got));

        bool queued = false;
        size_t lineFeed;
        while ((lineFeed = pending.find('\n')) != std::string::npos) {
            if (discarding) {
                discarding = false;
            } else if (lineFeed > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                inbox_.push_back(pending.substr(0, lineFeed));
                inboxBytes_ += lineFeed;
                queued = true;
            }
            pending.erase(0, lineFeed + 1);
        }
        if (pending.size() > kMaxLineBytes) {
            if (!discarding)
                logf("ipc: dropping a message longer than %zu bytes", kMaxLineBytes);
            discarding = true;
            pending.clear();
        }
        if (queued && wake_)
            wake_();
    }
}

}  // namespace tarnel
