#pragma once

#include <chrono>
#include <string>

namespace tarnel::test {

// The host mod's end of the bridge socket, for tests: listens on a path and
// talks to one client connection at a time.
class SocketPeer {
public:
    explicit SocketPeer(const std::string& path);
    ~SocketPeer();
    SocketPeer(const SocketPeer&) = delete;
    SocketPeer& operator=(const SocketPeer&) = delete;

    bool listening() const { return listener_ >= 0; }
    // Waits for a client; false on time-out.
    bool accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The next line from the client (without its line feed); nullopt-like
    // false on time-out or when the client closed.
    bool readLine(std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Whether the client closed its end within the time-out.
    bool clientClosed(std::chrono::milliseconds timeout);
    void write(const std::string& bytes);
    void closeConnection();

private:
    std::string path_;
    int listener_ = -1;
    int connection_ = -1;
    std::string pending_;
};

}  // namespace tarnel::test
