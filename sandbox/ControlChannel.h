#pragma once

// The control channel between a bridge's process and its sandbox: a Unix
// stream socket (one end inherited by the sandbox at its start) carrying
// messages, each a JSON object.
//
// Framing: a 32-bit little-endian byte count, then the object in
// MessagePack (so plug-in states and archives travel as binary values, not
// as text). At most kMaxControlMessage bytes per message. A message may carry
// descriptors (SCM_RIGHTS, sent with its first byte); the receiver queues
// them in arrival order and a message says how many of the queue are its own
// ("fds": N). What the messages say is the sandbox protocol's (see
// sandbox/Protocol.h).

#include "common/UniqueFd.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace tarnel {

inline constexpr size_t kMaxControlMessage = 256u << 20;

class ControlChannel {
public:
    // Takes the socket; it is made non-blocking.
    explicit ControlChannel(UniqueFd socket);
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    int fd() const { return socket_.get(); }

    // Sends the whole message, waiting up to `limit` for room; `passFd`
    // (when not -1) travels with it. False with `error` when the peer is gone
    // or does not read.
    bool send(const nlohmann::json& message, std::chrono::milliseconds limit, std::string& error, int passFd = -1);

    enum class Received {
        Message,  // `message` holds the next one
        Nothing,  // none complete within the limit
        Closed,   // the peer closed its end (or died)
        Broken,   // the peer sent what is not a message: `error` says what
    };
    // Waits up to `limit` (zero: only what has arrived) for the next message.
    Received receive(nlohmann::json& message, std::chrono::milliseconds limit, std::string& error);

    // The oldest descriptor received and not taken yet (empty if none).
    UniqueFd takeFd();

private:
    bool completeMessage(nlohmann::json& message, std::string& error, bool& broken);
    bool readSome(bool& closed, std::string& error);

    UniqueFd socket_;
    std::vector<uint8_t> input_;
    std::deque<UniqueFd> fds_;
};

}  // namespace tarnel
