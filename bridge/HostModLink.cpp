#include "bridge/HostModLink.h"

#include "common/Log.h"
#include "ipc/IpcClient.h"

#include <cmath>
#include <exception>

namespace tarnel {

void HostModLink::start(const std::string& socketPath, std::function<void()> wake, const std::string& hello,
                        HostRunLoop* loop)
{
    if (!link_) {
        auto socket = std::make_unique<IpcClient>(socketPath, std::move(wake));
        socket_ = socket.get();
        link_ = std::move(socket);
    }
    link_->setHello(hello);
    if (socket_ && loop && loop->available())
        loop_ = loop;
    else
        link_->start();
}

void HostModLink::begin()
{
    if (!loop_ || loopClient_)
        return;
    loopClient_ = std::make_unique<HostRunLoop::Client>(
        *loop_, HostRunLoop::Events{[this](int fd) { socket_->fdReady(fd); },
                                    [this](uint64_t id) { socket_->timerDue(id); }});
    socket_->serveOn(*loopClient_, [this] { serve(); });
}

void HostModLink::stop()
{
    if (!link_)
        return;
    link_->stop();
    loopClient_.reset();
    loop_ = nullptr;
    socket_ = nullptr;
    link_.reset();
}

void HostModLink::serve()
{
    std::string line;
    while (link_ && link_->poll(line))
        handle(line);
}

void HostModLink::handle(const std::string& line)
{
    const std::optional<Json> message = parseMessage(line);
    if (!message) {
        logf("ipc: bad message");
        return;
    }
    std::string type;
    std::string error;
    if (!readType(*message, type, error)) {
        logf("ipc: bad message: %s", error.c_str());
        return;
    }
    const auto handler = handlers_.find(type);
    if (handler == handlers_.end()) {
        logf("ipc: unknown message type '%s'", type.c_str());
        return;
    }
    try {
        handler->second(*message);
    } catch (const std::exception& failure) {
        logf("ipc: bad message: %s", failure.what());
    }
}

void HostModLink::setHello(const std::string& hello)
{
    if (link_)
        link_->setHello(hello);
}

void HostModLink::send(const std::string& line)
{
    if (link_)
        link_->send(line);
}

void HostModLink::reportStatus(const StatusInfo& status)
{
    if (!link_)
        return;
    const bool completed = status.analysis == 1.0f && lastAnalysis_ != 1.0f;
    if (std::fabs(status.analysis - lastAnalysis_) < 0.02f && status.clips == lastClips_ && !completed)
        return;
    lastAnalysis_ = status.analysis;
    lastClips_ = status.clips;
    link_->send(writeStatus(status));
}

}  // namespace tarnel
