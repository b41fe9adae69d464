#pragma once

#include "bridge/HostRunLoop.h"
#include "ipc/HostLink.h"
#include "ipc/IpcClient.h"

#include <functional>
#include <memory>
#include <string>

namespace tarnel {

// The socket to the host mod, served where the host lets it be: on the
// host's main thread, through its fd and timer support, where the host
// offers both (from the first main-thread call after init, when hosts
// first hear of descriptors), or else by the process's link thread from
// start() on. Main thread only.
class LinkSocket : public HostLink {
public:
    // `wake` asks for a main-thread turn when the link thread queued lines;
    // `linesCame` handles them at once where the host's main thread serves
    // the socket. `loop` (may be null) outlives this.
    LinkSocket(std::string path, std::function<void()> wake, HostRunLoop* loop, std::function<void()> linesCame);
    ~LinkSocket() override { stop(); }

    void start() override;
    void begin() override;
    void stop() override;
    void setHello(const std::string& text) override { socket_.setHello(text); }
    void send(const std::string& text) override { socket_.send(text); }
    bool poll(std::string& line) override { return socket_.poll(line); }

private:
    IpcClient socket_;
    HostRunLoop* loop_;  // null where the host cannot serve the socket
    std::function<void()> linesCame_;
    std::unique_ptr<HostRunLoop::Client> share_;  // the socket's share of the host's loop
};

}  // namespace tarnel
