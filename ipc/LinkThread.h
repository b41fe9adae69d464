#pragma once

#include "common/UniqueFd.h"

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnel {

class IpcClient;

// The one thread that serves every host-mod connection of the process whose
// host cannot serve it on its main thread: it connects and reconnects them,
// reads their sockets and wakes their owners, however many bridges the
// project has. It runs while it has a connection to serve.
class LinkThread {
public:
    // Its name among the process's threads.
    static constexpr const char* kName = "tarnel-link";

    LinkThread();
    ~LinkThread();
    LinkThread(const LinkThread&) = delete;
    LinkThread& operator=(const LinkThread&) = delete;

    // Any thread. Once remove() returned, the thread no longer touches `client`.
    void add(IpcClient& client);
    void remove(IpcClient& client);

private:
    void run(uint64_t serial);
    void wake();

    std::mutex mutex_;
    std::vector<IpcClient*> clients_;
    // Counts the changes of clients_: a wait's findings about the sockets
    // are used only if none came or went meanwhile.
    uint64_t changes_ = 0;
    // Names the running thread; a thread whose serial is old ends.
    uint64_t serial_ = 0;
    std::thread thread_;
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
};

extern LinkThread gLinkThread;

}  // namespace tarnel
