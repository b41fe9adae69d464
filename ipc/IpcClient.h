#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/HostLink.h"
#include "vst3host/RunLoopBackend.h"

namespace tarnel {

// One bridge instance's connection to the host mod: a Unix stream socket
// carrying one JSON message per line. It connects, reconnects every second,
// sends the hello first on every connection and queues the lines it
// receives; the main thread sends and polls. No thread of its own: the
// socket is served either on the owner's main thread, through the host's
// descriptor and timer support (serveOn), or by the one link thread every
// connection of the process shares (start).
class IpcClient : public HostLink {
public:
    using Clock = std::chrono::steady_clock;

    // A peer that has not taken a message within this time loses it.
    static constexpr std::chrono::milliseconds kSendTimeout{2000};
    static constexpr std::chrono::milliseconds kRetryInterval{1000};
    // Longer incoming lines are dropped rather than buffered.
    static constexpr size_t kMaxLineBytes = 16u << 20;
    // While the lines waiting for the main thread hold more than this, the
    // socket is not read: a host mod sending faster than the bridge applies
    // is held back by its socket instead of filling the bridge's memory.
    static constexpr size_t kMaxInboxBytes = 2 * kMaxLineBytes;

    // `wake` runs on the link thread after lines were queued and after every
    // connect; it must be thread-safe and quick. May be empty.
    IpcClient(std::string path, std::function<void()> wake);
    ~IpcClient() override;
    IpcClient(const IpcClient&) = delete;
    IpcClient& operator=(const IpcClient&) = delete;

    // Served by the process's link thread from now on.
    void start() override;
    // Main thread: served by `loop` on this thread from now on instead: the
    // socket is watched there and a timer of it paces the reconnection;
    // `linesCame` runs on this thread after lines were queued and after every
    // connect (in place of the wake). A loop that refuses the timer leaves
    // the connection to the link thread; one that refuses the socket, too.
    void serveOn(RunLoopBackend& loop, std::function<void()> linesCame);
    // The loop of serveOn: a watched descriptor is readable, a timer is due.
    void fdReady(int fd);
    void timerDue(uint64_t id);
    // Ends the connection promptly, also from a wait; queued lines are dropped.
    void stop() override;

    // The first message of every connection; sent at once when connected.
    void setHello(const std::string& text) override;
    // One line to the host mod; dropped when not connected.
    void send(const std::string& text) override;
    // The oldest received line, without its line feed.
    bool poll(std::string& line) override;

private:
    friend class LinkThread;
    enum class Served { Not, ByLinkThread, OnLoop };
    // Empty: nothing to read; Nothing: bytes, but no whole line yet.
    enum class Read { Empty, Nothing, Lines, Closed };
    static constexpr int kReadsPerTurn = 8;

    // Whoever serves the socket (the link thread, or the loop's thread)
    // calls these, and only they change the connection.
    bool connectIfDue(Clock::time_point now);
    Read readSome();
    void disconnect(bool stopping);
    int connectOnce();
    bool heldBack();
    int descriptor() const { return sock_; }
    Clock::time_point nextAttempt() const { return nextAttempt_; }
    // The wake on the link thread, linesCame on the loop's.
    void tellOwner() const;

    // The loop's share: watch the socket, or let the link thread take over.
    void watchOnLoop();
    void handToLinkThread();

    // With `mutex_` held; true when the whole line went out.
    bool sendLocked(const std::string& text);

    const std::string path_;
    const std::function<void()> wake_;
    std::function<void()> linesCame_;
    Served served_ = Served::Not;
    RunLoopBackend* loop_ = nullptr;
    uint64_t retryTimer_ = 0;
    bool watching_ = false;

    // What only the server of the socket touches.
    Clock::time_point nextAttempt_{};
    bool quiet_ = false;        // a failed attempt was logged; the next ones are not
    bool discarding_ = false;   // inside a line that grew past the limit
    std::string pending_;       // the start of a line not complete yet
    std::vector<char> buffer_;  // one read's bytes

    std::mutex mutex_;
    std::deque<std::string> inbox_;
    size_t inboxBytes_ = 0;
    std::string hello_;
    int sock_ = -1;  // changed with `mutex_` held, by the server only
    // A send found the peer not reading for kSendTimeout: until one goes
    // through, sends do not wait (one wait per stall, not per message).
    bool stalled_ = false;
};

}  // namespace tarnel
