#pragma once

// Stand-ins for what surrounds a plug-in's run loop in the host: a backend
// that records what it is asked (in place of the host's event loop), and a
// handler that counts its calls (in place of the plug-in's).

#include "vst3host/HostObject.h"
#include "vst3host/RunLoopBackend.h"

#include "pluginterfaces/gui/iplugview.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::test {

class RecordingBackend : public RunLoopBackend {
public:
    bool addFd(int fd) override
    {
        calls.push_back("addFd " + std::to_string(fd));
        return !refuse;
    }
    void removeFd(int fd) override { calls.push_back("removeFd " + std::to_string(fd)); }
    bool addTimer(uint32_t periodMs, uint64_t& id) override
    {
        id = nextId++;
        calls.push_back("addTimer " + std::to_string(periodMs) + " -> " + std::to_string(id));
        return !refuse;
    }
    void removeTimer(uint64_t id) override { calls.push_back("removeTimer " + std::to_string(id)); }

    // What the run loop asked since the last call.
    std::vector<std::string> taken() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;
    bool refuse = false;
    uint64_t nextId = 1;
};

// A plug-in's handler: counts its calls and runs `action` in each.
class Handler : public HostObject<Steinberg::Linux::IEventHandler, Steinberg::Linux::ITimerHandler> {
public:
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor fd) override
    {
        fds.push_back(fd);
        if (action)
            action();
    }
    void PLUGIN_API onTimer() override
    {
        ++ticks;
        if (action)
            action();
    }
    Steinberg::uint32 references()
    {
        addRef();
        return release();
    }

    std::vector<int> fds;
    int ticks = 0;
    std::function<void()> action;
};

}  // namespace tarnel::test
