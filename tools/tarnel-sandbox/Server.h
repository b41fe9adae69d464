#pragma once

// The sandbox's main thread: the hosted bridges, and the control channel's
// requests for them (see sandbox/Protocol.h).

#include "common/UniqueFd.h"
#include "sandbox/ControlChannel.h"
#include "clap-hosting/EventLoop.h"
#include "tarnel-sandbox/HostedBridge.h"

#include <map>
#include <memory>

namespace tarnel::sandbox {

class Server {
public:
    explicit Server(UniqueFd control);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until the workstation closes the channel; the exit status.
    int run();

private:
    using Json = nlohmann::json;

    void handle(const Json& message);
    void reply(const Json& request, Json answer);
    void send(Json message);

    ControlChannel control_;
    host::EventLoop loop_;
    AudioPool pool_;  // outlives the bridges it serves
    std::map<int64_t, std::unique_ptr<HostedBridge>> bridges_;
    bool lost_ = false;  // the workstation stopped reading
};

}  // namespace tarnel::sandbox
