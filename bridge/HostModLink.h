#pragma once

#include "bridge/HostRunLoop.h"
#include "ipc/HostLink.h"
#include "ipc/Messages.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tarnel {

// A bridge's link to the host mod: the connection (a HostLink: the socket,
// or in a sandbox the workstation's bridge), the hello every connection
// opens with, the status of the track's ARA work (sent when it moved), and
// the lines that come, each handed to the handler of its type. The socket is
// served on the host's main thread where the host can watch it, else by the
// process's link thread; everything here is the main thread's.
class HostModLink {
public:
    // What is done with a message of one type; it throws what is wrong with it.
    using Handler = std::function<void(const Json& message)>;

    // With `link`, lines go through it; without, start() connects to the socket.
    explicit HostModLink(std::unique_ptr<HostLink> link) : link_(std::move(link)) {}
    ~HostModLink() { stop(); }
    HostModLink(const HostModLink&) = delete;
    HostModLink& operator=(const HostModLink&) = delete;

    // From init: connects to `socketPath` (unless a link was given). Where
    // `loop` is given and can serve descriptors and timers, the socket is
    // served by it from begin() on and the lines are handled as they come;
    // elsewhere the link thread serves it from now on and asks for a
    // main-thread turn through `wake` whenever a line comes. `loop` outlives
    // the link.
    void start(const std::string& socketPath, std::function<void()> wake, const std::string& hello,
               HostRunLoop* loop = nullptr);
    // The first main-thread call after init: hosts hear of descriptors and
    // timers only from then on.
    void begin()
    {
        if (link_)
            link_->begin();
    }
    // Ends the connection; lines not served are dropped.
    void stop();

    // Messages of `type` go to `handler` from now on.
    void on(const std::string& type, Handler handler) { handlers_[type] = std::move(handler); }
    // The lines that came, in order.
    void serve();
    // One line: to its type's handler, or logged and dropped when it is bad
    // or of a type nothing handles.
    void handle(const std::string& line);

    void setHello(const std::string& hello);
    void send(const std::string& line);
    // The track's ARA work, sent when the analysis moved by 2 % or more,
    // completed, or the clip count changed.
    void reportStatus(const StatusInfo& status);

private:
    std::unique_ptr<HostLink> link_;
    std::map<std::string, Handler> handlers_;
    float lastAnalysis_ = -1.0f;
    int64_t lastClips_ = 0;
};

}  // namespace tarnel
