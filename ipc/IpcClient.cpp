#include "ipc/IpcClient.h"

#include "common/Log.h"
#include "ipc/LinkThread.h"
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

constexpr size_t kReadBytes = 65536;

}  // namespace

IpcClient::IpcClient(std::string path, std::function<void()> wake) : path_(std::move(path)), wake_(std::move(wake)) {}

IpcClient::~IpcClient()
{
    // Destroying a std::thread that was not joined would end the process.
    stop();
}

void IpcClient::start()
{
    if (served_ != Served::Not)
        return;
    buffer_.resize(kReadBytes);
    served_ = Served::ByLinkThread;
    gLinkThread.add(*this);
}

void IpcClient::serveOn(RunLoopBackend& loop, std::function<void()> linesCame)
{
    if (served_ != Served::Not)
        return;
    buffer_.resize(kReadBytes);
    linesCame_ = std::move(linesCame);
    if (!loop.addTimer(static_cast<uint32_t>(kRetryInterval.count()), retryTimer_)) {
        handToLinkThread();
        return;
    }
    loop_ = &loop;
    served_ = Served::OnLoop;
    if (connectIfDue(Clock::now()))
        watchOnLoop();
}

void IpcClient::fdReady(int fd)
{
    if (served_ != Served::OnLoop || fd != sock_)
        return;
    if (heldBack()) {
        // Watched again once poll() made room; a readable socket left
        // watched would only wake the loop for nothing.
        loop_->removeFd(sock_);
        watching_ = false;
        return;
    }
    // What the socket holds, up to a few reads a turn (a host may tell of a
    // readable socket only once, not while it stays readable); a flood does
    // not keep the main thread from the rest of its work.
    bool queued = false;
    for (int reads = 0; reads < kReadsPerTurn && !heldBack(); ++reads) {
        const Read read = readSome();
        if (read == Read::Closed) {
            if (queued)
                tellOwner();
            if (connectIfDue(Clock::now()))
                watchOnLoop();
            return;
        }
        if (read == Read::Empty)
            break;
        queued = queued || read == Read::Lines;
    }
    if (queued)
        tellOwner();
}

void IpcClient::timerDue(uint64_t id)
{
    if (served_ == Served::OnLoop && id == retryTimer_ && connectIfDue(Clock::now()))
        watchOnLoop();
}

void IpcClient::watchOnLoop()
{
    tellOwner();
    if (sock_ < 0 || served_ != Served::OnLoop)
        return;  // the owner's turn closed it, or a refusal handed it on
    if (loop_->addFd(sock_)) {
        watching_ = true;
        return;
    }
    loop_->removeTimer(retryTimer_);
    loop_ = nullptr;
    handToLinkThread();
}

void IpcClient::handToLinkThread()
{
    logf("ipc: the host cannot watch the link's socket on its main thread; a thread of ours serves it");
    served_ = Served::ByLinkThread;
    gLinkThread.add(*this);
}

void IpcClient::stop()
{
    if (served_ == Served::ByLinkThread)
        gLinkThread.remove(*this);
    if (served_ == Served::OnLoop) {
        if (watching_)
            loop_->removeFd(sock_);
        loop_->removeTimer(retryTimer_);
        watching_ = false;
        loop_ = nullptr;
    }
    if (served_ != Served::Not)
        disconnect(true);
    served_ = Served::Not;
    std::lock_guard<std::mutex> lock(mutex_);
    inbox_.clear();
    inboxBytes_ = 0;
}

void IpcClient::tellOwner() const
{
    const std::function<void()>& owner = served_ == Served::OnLoop ? linesCame_ : wake_;
    if (owner)
        owner();
}

void IpcClient::setHello(const std::string& text)
{
    // One lock covers storing and sending. If sock_ is still -1, run() sends the stored text once
    // it connects; otherwise it goes out here. Neither order loses the hello or sends it twice.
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

// The lock stays held through the waits below, so poll() and the client thread's queueing can be
// held up for as long as kSendTimeout.
bool IpcClient::sendLocked(const std::string& text)
{
    if (sock_ < 0)
        return false;
    std::string line = text;
    line += '\n';
    size_t sent = 0;
    bool stalled = false;
    // During a stall the deadline is now: the line gets one attempt, and a full socket buffer
    // drops it without waiting.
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
    bool watchAgain = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (inbox_.empty())
            return false;
        line = std::move(inbox_.front());
        inbox_.pop_front();
        inboxBytes_ -= line.size();
        watchAgain = served_ == Served::OnLoop && !watching_ && sock_ >= 0 && inboxBytes_ <= kMaxInboxBytes;
    }
    // Served on the loop, poll() runs on the loop's thread too.
    if (watchAgain)
        watching_ = loop_->addFd(sock_);
    return true;
}

bool IpcClient::heldBack()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inboxBytes_ > kMaxInboxBytes;
}

bool IpcClient::connectIfDue(Clock::time_point now)
{
    if (sock_ >= 0 || now < nextAttempt_)
        return false;
    const int fd = connectOnce();
    if (fd < 0) {
        nextAttempt_ = now + kRetryInterval;
        return false;
    }
    // The hello goes out before any message of the main thread can.
    std::lock_guard<std::mutex> lock(mutex_);
    sock_ = fd;
    if (!hello_.empty())
        sendLocked(hello_);
    return true;
}

int IpcClient::connectOnce()
{
    // Non-blocking from the start: a listener whose queue of connections is
    // full would otherwise hold the connect, and stop() with it, indefinitely.
    // A path cut to what fits would name another socket than the host mod's.
    if (path_.size() > localSocketPathLimit()) {
        if (!quiet_)
            logf("ipc: cannot connect to %s: the path is %zu bytes, longer than the %zu a local socket can have",
                 path_.c_str(), path_.size(), localSocketPathLimit());
        quiet_ = true;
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
        if (!quiet_)
            logf("ipc: cannot connect to %s: %s", path_.c_str(), std::strerror(errno));
        quiet_ = true;
        close(fd);
        return -1;
    }
    // Whoever listens on our socket gets the track's data and steers the
    // plug-in: it must be the user's own process (or root's).
    uid_t peer = 0;
    if (!localPeerUser(fd, peer) || (peer != geteuid() && peer != 0)) {
        if (!quiet_)
            logf("ipc: refusing %s: the listener runs as user %u, not as us", path_.c_str(),
                 static_cast<unsigned>(peer));
        quiet_ = true;
        close(fd);
        return -1;
    }
    quiet_ = false;
    logf("ipc: connected to %s", path_.c_str());
    return fd;
}

IpcClient::Read IpcClient::readSome()
{
    const ssize_t got = recv(sock_, buffer_.data(), buffer_.size(), 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Read::Empty;
    if (got <= 0) {
        disconnect(false);
        return Read::Closed;
    }
    pending_.append(buffer_.data(), static_cast<size_t>(got));

    bool queued = false;
    size_t start = 0;
    size_t lineFeed;
    while ((lineFeed = pending_.find('\n', start)) != std::string::npos) {
        if (discarding_) {
            discarding_ = false;
        } else if (lineFeed > start) {
            std::lock_guard<std::mutex> lock(mutex_);
            inbox_.push_back(pending_.substr(start, lineFeed - start));
            inboxBytes_ += lineFeed - start;
            queued = true;
        }
        start = lineFeed + 1;
    }
    pending_.erase(0, start);
    if (pending_.size() > kMaxLineBytes) {
        if (!discarding_)
            logf("ipc: dropping a message longer than %zu bytes", kMaxLineBytes);
        discarding_ = true;
        pending_.clear();
    }
    // What a long line made it hold is not kept for the lines after it.
    if (pending_.empty() && pending_.capacity() > 4 * kReadBytes)
        std::string().swap(pending_);
    return queued ? Read::Lines : Read::Nothing;
}

void IpcClient::disconnect(bool stopping)
{
    int fd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fd = sock_;
        sock_ = -1;
    }
    if (fd < 0)
        return;
    if (served_ == Served::OnLoop && watching_) {
        loop_->removeFd(fd);
        watching_ = false;
    }
    close(fd);
    std::string().swap(pending_);
    discarding_ = false;
    // A lost connection is tried again at once, then every second.
    nextAttempt_ = Clock::time_point{};
    if (!stopping)
        logf("ipc: disconnected");
}

}  // namespace tarnel
