// Bytes from a sandbox's end of the control channel, through the channel's
// own framing and every reader the workstation's side has for what a
// sandbox sends: the plug-in in there may be broken in any way.
#include "sandbox/ClapValues.h"
#include "sandbox/ControlChannel.h"
#include "sandbox/Fields.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Json = nlohmann::json;

void read(const Json& message)
{
    static_cast<void>(tarnel::fieldOr(message, "op", std::string()));
    static_cast<void>(tarnel::fieldOr(message, "bridge", int64_t{0}));
    static_cast<void>(tarnel::fieldOr(message, "id", int64_t{0}));
    for (const char* key : {"latency", "flags", "param", "width", "height", "count", "numerator", "denominator"})
        static_cast<void>(tarnel::fieldOr(message, key, 0u));
    for (const char* key : {"value", "beats", "duration"})
        static_cast<void>(tarnel::fieldOr(message, key, 0.0));
    for (const char* key : {"ok", "flag", "destroyed"})
        static_cast<void>(tarnel::fieldOr(message, key, false));
    for (const char* key : {"text", "call", "error"})
        static_cast<void>(tarnel::fieldOr(message, key, std::string()));
    static_cast<void>(tarnel::fieldOr(message, "x11", uint64_t{0}));
    static_cast<void>(tarnel::fieldOr(message, "analysis", 0.0f));

    clap_param_info_t info;
    static_cast<void>(tarnel::readParamInfo(tarnel::fieldOr(message, "info", Json()), info));
    clap_track_info_t track;
    static_cast<void>(tarnel::readTrackInfo(tarnel::fieldOr(message, "trackInfo", Json()), track));
    std::vector<clap_project_location_element_t> path;
    static_cast<void>(tarnel::readLocation(tarnel::fieldOr(message, "elements", Json()), path));
    const Json events = tarnel::fieldOr(message, "events", Json::array());
    if (events.is_array())
        for (const Json& json : events) {
            tarnel::AudioEvent event;
            tarnel::ClapEventStorage storage;
            if (tarnel::readEvent(json, event))
                static_cast<void>(tarnel::clapEventOf(event, storage));
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // What fits a socket's buffer at once: the channel's framing is the same
    // for a longer stream.
    if (size > 64 * 1024)
        return 0;
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return 0;
    const ssize_t written = size > 0 ? ::write(sockets[1], data, size) : 0;
    ::close(sockets[1]);
    if (written != static_cast<ssize_t>(size)) {
        ::close(sockets[0]);
        return 0;
    }
    tarnel::ControlChannel channel{tarnel::UniqueFd(sockets[0])};
    for (;;) {
        Json message;
        std::string error;
        const auto got = channel.receive(message, std::chrono::milliseconds(100), error);
        if (got != tarnel::ControlChannel::Received::Message) {
            if (got == tarnel::ControlChannel::Received::Broken && error.empty())
                __builtin_trap();  // a broken channel always says why
            break;
        }
        read(message);
    }
    return 0;
}
