/*
 * Serves the control channel on the main thread: run() announces itself, then alternates turns of
 * the event loop with draining the requests that have arrived. handle() routes each request by its
 * "op" and bridge number, and the bridges' notifications go back through the same send() as the
 * replies. A failed send sets lost_, which ends the loop.
 */
#include "tarnel-sandbox/Server.h"

#include "common/Log.h"
#include "sandbox/Protocol.h"

namespace tarnel::sandbox {

Server::Server(UniqueFd control) : control_(std::move(control)) {}

Server::~Server()
{
    // Each bridge leaves the way a workstation would remove it.
    bridges_.clear();
}

void Server::send(Json message)
{
    // After one failed send, later messages are dropped without another try, and run() returns 1
    // once it is back at its loop condition.
    if (lost_)
        return;
    std::string error;
    if (!control_.send(message, kSandboxReplyLimit, error)) {
        logf("sandbox: %s", error.c_str());
        lost_ = true;
    }
}

void Server::reply(const Json& request, Json answer)
{
    answer["op"] = "reply";
    // The id is echoed so the sender can match the reply to its request; a request without one
    // gets null.
    answer["id"] = request.value("id", Json());
    send(std::move(answer));
}

void Server::handle(const Json& message)
{
    const std::string op = message.value("op", std::string());
    const int64_t number = message.value("bridge", int64_t{-1});
    if (op == "create") {
        std::string error;
        // The number is captured by value because the bridge keeps this callback after handle()
        // returns.
        auto notify = [this, number](Json notification) {
            notification["bridge"] = number;
            send(std::move(notification));
        };
        std::unique_ptr<HostedBridge> bridge = HostedBridge::create(loop_, pool_, notify, message, error);
        if (!bridge) {
            reply(message, {{"ok", false}, {"error", error}});
            return;
        }
        // Read before the move below, which leaves `bridge` null.
        Json extensions = bridge->offeredExtensions();
        bridges_[number] = std::move(bridge);
        reply(message, {{"ok", true}, {"extensions", std::move(extensions)}});
        return;
    }
    const auto found = bridges_.find(number);
    if (op == "line") {
        // A line gets no reply, so one for an unknown bridge or without a text string is dropped
        // silently.
        if (found != bridges_.end() && message.contains("text") && message["text"].is_string())
            found->second->line(message["text"].get<std::string>());
        return;
    }
    if (found == bridges_.end()) {
        reply(message, {{"ok", false}, {"error", "no bridge " + std::to_string(number)}});
        return;
    }
    if (op == "destroy") {
        bridges_.erase(found);
        reply(message, {{"ok", true}});
        return;
    }
    // A request sees what came before it: lines sent earlier, and what the
    // audio thread left for the main thread in the blocks already answered.
    found->second->catchUp();
    reply(message, found->second->handle(op, message, control_));
}

int Server::run()
{
    using namespace std::chrono_literals;
    send({{"op", "ready"}});
    loop_.watchOwnFd(control_.fd());
    while (!lost_) {
        const bool requests = loop_.runOnce(1000ms);
        // Done on idle turns too, so broken rules are logged even when no request comes.
        for (const auto& hosted : bridges_)
            hosted.second->reportRuleBreaks();
        if (!requests)
            continue;
        // One wake-up can stand for several messages: read without waiting until none is left.
        for (;;) {
            Json message;
            std::string error;
            const ControlChannel::Received got = control_.receive(message, 0ms, error);
            if (got == ControlChannel::Received::Nothing)
                break;
            if (got == ControlChannel::Received::Closed)
                return 0;
            if (got == ControlChannel::Received::Broken) {
                logf("sandbox: control channel: %s", error.c_str());
                return 1;
            }
            // A request that throws, such as one whose "bridge" is a string, costs an error reply
            // and not the process with its other bridges.
            try {
                handle(message);
            } catch (const std::exception& failure) {
                logf("sandbox: bad request: %s", failure.what());
                reply(message, {{"ok", false}, {"error", failure.what()}});
            }
        }
    }
    return 1;
}

}  // namespace tarnel::sandbox
