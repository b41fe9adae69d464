/*
 * Settles at construction who serves the socket: with a usable host loop, start only logs and
 * begin attaches the socket to that loop; without one, start runs the link thread and begin does
 * nothing.
 */
#include "bridge/LinkSocket.h"

#include "common/Log.h"

namespace tarnel {

LinkSocket::LinkSocket(std::string path, std::function<void()> wake, HostRunLoop* loop,
                       std::function<void()> linesCame)
    : socket_(std::move(path), std::move(wake)),
      loop_(loop && loop->available() ? loop : nullptr),
      linesCame_(std::move(linesCame))
{
}

void LinkSocket::start()
{
    if (loop_) {
        logf("ipc: the socket is served on the host's main thread");
        return;
    }
    logf("ipc: the host watches no descriptors for its plug-ins; the link thread serves the socket");
    socket_.start();
}

void LinkSocket::begin()
{
    if (!loop_ || share_)
        return;
    share_ = std::make_unique<HostRunLoop::Client>(
        *loop_, HostRunLoop::Events{[this](int fd) { socket_.fdReady(fd); },
                                    [this](uint64_t id) { socket_.timerDue(id); }});
    socket_.serveOn(*share_, linesCame_);
}

void LinkSocket::stop()
{
    // The socket stops while the share it is served on still exists; the null loop_ then keeps a
    // later begin without effect.
    socket_.stop();
    share_.reset();
    loop_ = nullptr;
}

}  // namespace tarnel
