#pragma once

// ipc/: the link between a bridge and the host mod: the socket client
// (IpcClient) and the messages both sides send, read and written.

#include <string>

namespace tarnel {

// A bridge's line to the host mod: one JSON message per line each way. In
// the workstation it is the socket (IpcClient); in a sandbox, the bridge in
// the workstation carries the lines.
class HostLink {
public:
    virtual ~HostLink() = default;

    virtual void start() = 0;
    // The owner's first main-thread call after init (hosts hear of its
    // descriptors and timers only from then on).
    virtual void begin() {}
    // Ends promptly; queued lines are dropped.
    virtual void stop() = 0;
    // The first message of every connection; sent at once when connected.
    virtual void setHello(const std::string& text) = 0;
    // One line to the host mod; dropped when not connected.
    virtual void send(const std::string& text) = 0;
    // The oldest received line, without its line feed.
    virtual bool poll(std::string& line) = 0;
};

}  // namespace tarnel
