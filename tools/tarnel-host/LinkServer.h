#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/UniqueFd.h"

namespace tarnel::host {

// The listening end of the bridges' Unix socket: accepts any number of
// connections and exchanges lines (each ended by a line feed) with them.
// Nothing here waits: poll() does what is ready and returns, so the main
// thread can call it between blocks.
class LinkServer {
public:
    // Longer incoming lines end their connection rather than fill memory.
    static constexpr size_t kMaxLineBytes = 16u << 20;

    struct Event {
        enum class Kind { Opened, Line, Closed, Refused };
        Kind kind;
        int connection;
        std::string text;  // the line (without its line feed), or why a connection ended or was refused
    };

    LinkServer() = default;
    ~LinkServer();
    LinkServer(const LinkServer&) = delete;
    LinkServer& operator=(const LinkServer&) = delete;

    // Listens at `path` (socket file mode 0600). A socket file nobody listens
    // on any more is replaced; a live listener or any other kind of file
    // there is an error.
    bool listen(const std::string& path, std::string& error);
    // Accepts, reads and writes whatever is ready; what happened goes to `events`, in order.
    void poll(std::vector<Event>& events);
    // Queues `line` and a line feed for `connection` and writes as much as
    // the socket takes now (poll writes the rest). False when it is not open.
    bool send(int connection, const std::string& line);
    // Writes what is queued for `connection` and tells whether its peer has
    // read every byte sent so far (true too when it is not open any more).
    bool taken(int connection);
    // Closes every connection and the listener and removes the socket file.
    void close();

private:
    struct Connection {
        UniqueFd fd;
        std::string in;
        std::string out;
    };
    void acceptAll(std::vector<Event>& events);
    // False when the connection ended (the reason in `why`).
    bool readFrom(int id, Connection& connection, std::vector<Event>& events, std::string& why);
    bool writeTo(Connection& connection, std::string& why);

    std::string path_;
    UniqueFd listener_;
    ino_t inode_ = 0;
    std::map<int, Connection> connections_;
    int nextId_ = 1;
};

}  // namespace tarnel::host
