/*
 * Checks how framed messages travel over a connected pair of Unix stream sockets: whole messages
 * and a descriptor through a forked echo process, raw bytes that may or may not form a message,
 * and a peer that does not read. Each test wraps one end of a SocketPair in a ControlChannel; the
 * other end goes to the child, is written to directly or is just held open. Results show in what
 * send and receive return and in the error text.
 */
#include <gtest/gtest.h>

#include "sandbox/ControlChannel.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

struct SocketPair {
    SocketPair()
    {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ours.reset(ends[0]);
        theirs.reset(ends[1]);
    }
    UniqueFd ours;
    UniqueFd theirs;
};

// Reads at offset 0 with pread because a passed descriptor shares its file offset with the
// sender's: after the 12 bytes written there, a plain read would start at 12 and find nothing. At
// most 63 bytes come back, and a failed read gives an empty string.
std::string contentOf(int fd)
{
    char text[64] = {};
    const ssize_t got = ::pread(fd, text, sizeof(text) - 1, 0);
    return got > 0 ? std::string(text, static_cast<size_t>(got)) : std::string();
}

// A child process that answers every message with {"op": "echo", "echo": message} and,
// when a descriptor came with it, {"content": what the descriptor's file holds}.
pid_t startEcho(UniqueFd socket)
{
    // The child also inherits the parent's end of the pair, so closing that end in the parent
    // alone would not give it an end of file; the test shuts down the writing side instead. The
    // child leaves through _exit and so skips the test program's exit handlers.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ControlChannel channel(std::move(socket));
    for (;;) {
        Json message;
        std::string error;
        const ControlChannel::Received got = channel.receive(message, 10s, error);
        if (got != ControlChannel::Received::Message)
            ::_exit(got == ControlChannel::Received::Closed ? 0 : 3);
        Json answer = {{"op", "echo"}, {"echo", message}};
        if (message.value("fds", 0) == 1) {
            const UniqueFd fd = channel.takeFd();
            answer["content"] = contentOf(fd.get());
        }
        if (!channel.send(answer, 10s, error))
            ::_exit(4);
    }
}

TEST(ControlChannel, MessagesBinaryValuesAndDescriptorsCrossToAnotherProcessInOrder)
{
    SocketPair pair;
    const pid_t echo = startEcho(std::move(pair.theirs));
    ControlChannel channel(std::move(pair.ours));

    // A state blob of 12 MiB: larger than any socket buffer, so both sides wait for room.
    std::vector<uint8_t> blob(12u << 20);
    // i * 7 alone repeats every 256 bytes, so a lost page would go unseen. With the second term
    // byte 0 is 0, but byte 4096 is 28672 + 1, cut to 1.
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    UniqueFd file(::memfd_create("passed", MFD_CLOEXEC));
    ASSERT_EQ(::write(file.get(), "shared block", 12), 12);

    std::string error;
    ASSERT_TRUE(channel.send({{"op", "state"}, {"id", 1}, {"blob", Json::binary(blob)}}, 10s, error)) << error;
    ASSERT_TRUE(channel.send({{"op", "audio"}, {"id", 2}, {"fds", 1}}, 10s, error, file.get())) << error;
    ASSERT_TRUE(channel.send({{"op", "text"}, {"id", 3}, {"text", "Grüße \"quoted\"\n"}}, 10s, error)) << error;

    Json answer;
    ASSERT_EQ(channel.receive(answer, 10s, error), ControlChannel::Received::Message) << error;
    EXPECT_EQ(answer["echo"]["id"], 1);
    const std::vector<uint8_t>& echoed = answer["echo"]["blob"].get_binary();
    EXPECT_TRUE(echoed == blob);
    ASSERT_EQ(channel.receive(answer, 10s, error), ControlChannel::Received::Message) << error;
    EXPECT_EQ(answer["echo"]["id"], 2);
    EXPECT_EQ(answer["content"], "shared block");
    ASSERT_EQ(channel.receive(answer, 10s, error), ControlChannel::Received::Message) << error;
    EXPECT_EQ(answer["echo"]["text"], "Grüße \"quoted\"\n");

    EXPECT_EQ(channel.receive(answer, 50ms, error), ControlChannel::Received::Nothing);
    ::shutdown(channel.fd(), SHUT_WR);
    // The child exits with 0 only after receive said Closed; a status of 768 here would be its
    // exit 3, 1024 its exit 4. Starting from -1 keeps a failed waitpid from passing as success.
    int status = -1;
    ::waitpid(echo, &status, 0);
    EXPECT_EQ(status, 0) << "the echo saw the channel close";
}

TEST(ControlChannel, WhatIsNotAMessageIsBrokenAndAClosedPeerIsClosed)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ControlChannel::Received expected;
    };
    // Puts a four-byte length, lowest byte first, before the MessagePack body: {"op": 5} packs to
    // five bytes, so its frame is 5, 0, 0, 0 and then 81 a2 6f 70 05 in hexadecimal.
    auto frame = [](const Json& value) {
        const std::vector<uint8_t> body = Json::to_msgpack(value);
        std::vector<uint8_t> bytes(4 + body.size(), 0);
        bytes[0] = static_cast<uint8_t>(body.size());  // each of these is shorter than 256 bytes
        std::copy(body.begin(), body.end(), bytes.begin() + 4);
        return bytes;
    };
    const auto broken = ControlChannel::Received::Broken;
    // The oversized length, 2147483647, comes without a body from a peer that is gone, yet Broken
    // is expected: the length has to be judged before the body is waited for. Nine bytes announced
    // and one delivered is Closed instead.
    for (const Case& c : {Case{"a length past the largest message", {0xff, 0xff, 0xff, 0x7f}, broken},
                          Case{"not MessagePack", {3, 0, 0, 0, 0xc1, 0xc1, 0xc1}, broken},
                          Case{"not an object", frame(Json(42)), broken},
                          // What routes a message has to be what it says.
                          Case{"no op", frame({{"bridge", 1}}), broken},
                          Case{"an op that is a number", frame({{"op", 5}}), broken},
                          Case{"a bridge that is text", frame({{"op", "restart"}, {"bridge", "1"}}), broken},
                          Case{"an id that is a fraction", frame({{"op", "reply"}, {"id", 1.5}}), broken},
                          Case{"descriptors that are a list", frame({{"op", "activate"}, {"fds", {1}}}), broken},
                          Case{"a whole message", frame({{"op", "reply"}, {"id", 7}, {"bridge", -1}, {"ok", true}}),
                               ControlChannel::Received::Message},
                          Case{"closed in the middle of a message", {9, 0, 0, 0, 0x80}, ControlChannel::Received::Closed},
                          Case{"closed between messages", {}, ControlChannel::Received::Closed}}) {
        SCOPED_TRACE(c.name);
        SocketPair pair;
        ControlChannel channel(std::move(pair.ours));
        if (!c.bytes.empty()) {
            ASSERT_EQ(::write(pair.theirs.get(), c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        }
        // Bytes already written stay readable after this close, and end of file follows them.
        pair.theirs.reset();
        Json message;
        std::string error;
        EXPECT_EQ(channel.receive(message, 1s, error), c.expected);
        if (c.expected == ControlChannel::Received::Broken) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(ControlChannel, APeerThatDoesNotReadCostsTheLimitAndNoMore)
{
    SocketPair pair;
    ControlChannel channel(std::move(pair.ours));
    const std::vector<uint8_t> blob(8u << 20);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel.send({{"blob", Json::binary(blob)}}, 100ms, error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(error, "the sandbox does not read its control channel");

    // Writing to a closed peer raises SIGPIPE by default, which would end the test program; send
    // has to return an error instead.
    pair.theirs.reset();
    EXPECT_FALSE(channel.send({{"op", "ping"}}, 100ms, error));
    EXPECT_NE(error.find("cannot send"), std::string::npos) << error;
}

}  // namespace
}  // namespace tarnel
