/*
 * Moves lines between the bridge and the host mod: the link calls serve when lines wait, serve
 * drains them in order, and handle parses each and passes it to the handler registered for its
 * type. Outgoing lines are dropped while there is no link.
 */
#include "bridge/HostModLink.h"

#include "common/Log.h"
#include "bridge/LinkSocket.h"

#include <cmath>
#include <exception>

namespace tarnel {

void HostModLink::start(const std::string& socketPath, std::function<void()> wake, const std::string& hello,
                        HostRunLoop* loop)
{
    if (!link_)
        link_ = std::make_unique<LinkSocket>(socketPath, std::move(wake), loop, [this] { serve(); });
    // The hello is in place before the link starts, so the first connection can open with it.
    link_->setHello(hello);
    link_->start();
}

void HostModLink::stop()
{
    if (!link_)
        return;
    link_->stop();
    link_.reset();
}

void HostModLink::serve()
{
    std::string line;
    // link_ is tested on each turn because a handler may call stop, which resets it.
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
    // Completion bypasses the 2 % threshold: a step from 0.99 to 1.0 is sent.
    const bool completed = status.analysis == 1.0f && lastAnalysis_ != 1.0f;
    if (std::fabs(status.analysis - lastAnalysis_) < 0.02f && status.clips == lastClips_ && !completed)
        return;
    // Updated only on sending, so small moves add up: after 0.50, 0.515 is held back but 0.53 goes
    // out.
    lastAnalysis_ = status.analysis;
    lastClips_ = status.clips;
    link_->send(writeStatus(status));
}

}  // namespace tarnel
