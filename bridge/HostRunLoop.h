#pragma once

#include "clap/clap.h"
#include "vst3host/RunLoopBackend.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarnel {

// The host's fd and timer support (clap.posix-fd-support and
// clap.timer-support, whose callbacks reach the bridge's on_fd and
// on_timer), shared by the run loops the bridge serves for its plug-in. Each
// of them has a Client, a RunLoopBackend of its own, and hears only of what it
// registered; a descriptor several clients watch is registered with the host
// once. Main thread only. The owner opens clients only once the plug-in's
// init has returned, and what is still registered when the loop goes is
// withdrawn then, so nothing outlives the plug-in in the host.
class HostRunLoop {
public:
    // What a client hears: one of its descriptors is readable, one of its timers is due.
    struct Events {
        std::function<void(int fd)> fdReady;
        std::function<void(uint64_t id)> timerDue;
    };
    class Client;

    explicit HostRunLoop(const clap_host_t* host);
    ~HostRunLoop();
    HostRunLoop(const HostRunLoop&) = delete;
    HostRunLoop& operator=(const HostRunLoop&) = delete;

    // Whether the host can serve both; without them no client can register.
    bool available() const { return fds_ && timers_; }

    // From the plug-in's on_fd and on_timer; onTimer is false for a timer
    // that is none of the clients'.
    void onFd(int fd);
    bool onTimer(clap_id id);

private:
    friend class Client;
    struct Watch {
        uint64_t client;
        int fd;
    };
    struct Timer {
        uint64_t client;
        clap_id id;
    };

    uint64_t join(Client& client);
    bool watch(uint64_t client, int fd);
    void unwatch(uint64_t client, int fd);
    bool startTimer(uint64_t client, uint32_t periodMs, uint64_t& id);
    void stopTimer(uint64_t client, uint64_t id);
    void leave(uint64_t client);
    bool watched(int fd) const;
    Client* find(uint64_t client) const;

    const clap_host_t* host_;
    const clap_host_posix_fd_support_t* fds_ = nullptr;
    const clap_host_timer_support_t* timers_ = nullptr;
    uint64_t nextClient_ = 1;
    std::vector<Client*> clients_;
    std::vector<Watch> watches_;
    std::vector<Timer> hostTimers_;
};

// One run loop's share of the host loop; it must go before the loop does.
class HostRunLoop::Client final : public RunLoopBackend {
public:
    Client(HostRunLoop& loop, Events events);
    ~Client() override;  // withdraws what it still has
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool addFd(int fd) override;
    void removeFd(int fd) override;
    bool addTimer(uint32_t periodMs, uint64_t& id) override;
    void removeTimer(uint64_t id) override;

private:
    friend class HostRunLoop;

    HostRunLoop& loop_;
    const uint64_t serial_;
    const Events events_;
};

}  // namespace tarnel
