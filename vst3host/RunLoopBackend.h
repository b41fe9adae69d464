#pragma once

#include <cstdint>

namespace tarnel {

// What the owner's event loop offers a plug-in's Linux run loop (an editor's
// frame, a module's run loop): watching file descriptors for reading and
// periodic timers. The owner tells the run loop when a watched descriptor is
// readable and when a timer is due. Main thread only.
class RunLoopBackend {
public:
    virtual ~RunLoopBackend() = default;
    // Starts watching `fd`; false when the loop cannot.
    virtual bool addFd(int fd) = 0;
    virtual void removeFd(int fd) = 0;
    // Starts a timer every `periodMs` milliseconds and names it in `id`;
    // false when the loop cannot.
    virtual bool addTimer(uint32_t periodMs, uint64_t& id) = 0;
    virtual void removeTimer(uint64_t id) = 0;
};

}  // namespace tarnel
