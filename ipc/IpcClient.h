#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/HostLink.h"

namespace tarnel {

// One bridge instance's connection to the host mod: a Unix stream socket
// carrying one JSON message per line. A thread of its own connects,
// reconnects every second, sends the hello first on every connection and
// queues the lines it receives; the main thread sends and polls.
class IpcClient : public HostLink {
public:
    // A peer that has not taken a message within this time loses it.
    static constexpr std::chrono::milliseconds kSendTimeout{2000};
    // Longer incoming lines are dropped rather than buffered.
    static constexpr size_t kMaxLineBytes = 16u << 20;
    // While the lines waiting for the main thread hold more than this, the
    // socket is not read: a host mod sending faster than the bridge applies
    // is held back by its socket instead of filling the bridge's memory.
    static constexpr size_t kMaxInboxBytes = 2 * kMaxLineBytes;

    // `wake` runs on the client thread after lines were queued and after
    // every connect; it must be thread-safe and quick. May be empty.
    IpcClient(std::string path, std::function<void()> wake);
    ~IpcClient() override;
    IpcClient(const IpcClient&) = delete;
    IpcClient& operator=(const IpcClient&) = delete;

    void start() override;
    // Ends the thread promptly, also from a wait; queued lines are dropped.
    void stop() override;

    // The first message of every connection; sent at once when connected.
    void setHello(const std::string& text) override;
    // One line to the host mod; dropped when not connected.
    void send(const std::string& text) override;
    // The oldest received line, without its line feed.
    bool poll(std::string& line) override;

private:
    int connectOnce(bool& quiet);
    void run();
    void readUntilClosed(int fd);
    // With `mutex_` held; true when the whole line went out.
    bool sendLocked(const std::string& text);
    // Waits `timeoutMs`, or less when stop() is called.
    void waitForStop(int timeoutMs);

    const std::string path_;
    const std::function<void()> wake_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::mutex mutex_;
    std::deque<std::string> inbox_;
    size_t inboxBytes_ = 0;
    std::string hello_;
    int sock_ = -1;
    int wakePipe_[2] = {-1, -1};
    // A send found the peer not reading for kSendTimeout: until one goes
    // through, sends do not wait (one wait per stall, not per message).
    bool stalled_ = false;
};

}  // namespace tarnel
