// A bridge's link to the host mod on its own, over the real socket: lines to
// the handler of their type, bad ones dropped with a reason, the hello first,
// and the status only when it moved.
#include "bridge/HostModLink.h"

#include "common/Log.h"
#include "support/SocketPeer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

// Each test gets its own directory for the log and the socket. The links and peers are locals of
// the test bodies, so they are gone before `dir` is.
class HostModLinkTest : public ::testing::Test {
protected:
    void SetUp() override { setLogFile(dir / "bridge.log"); }
    // Runs before the members are destroyed, so the log has left the directory while `dir` still
    // exists.
    void TearDown() override { setLogFile(""); }

    // Reads the log and then empties it, so each call returns just what was logged since the one
    // before; a second call in a row finds nothing.
    std::vector<std::string> logged()
    {
        const auto lines = test::logMessages(dir / "bridge.log");
        test::writeFile(dir / "bridge.log", "");
        return lines;
    }

    test::TempDir dir;
};

TEST_F(HostModLinkTest, EachLineGoesToTheHandlerOfItsTypeAndABadOneIsDroppedWithItsReason)
{
    // This link is never started: `handle()` is called directly, so handlers and log lines are
    // done by the time it returns.
    HostModLink link(nullptr);
    std::vector<std::string> handled;
    // The dump orders keys by name, which is why the expected text has "clips" before "type"
    // although the line sends them the other way round.
    link.on("edit", [&](const Json& message) { handled.push_back("edit " + message.dump()); });
    // The exception must not escape `handle()`; its text becomes the reason in the log.
    link.on("bounce", [&](const Json&) { throw std::runtime_error("no jobs"); });

    struct Case {
        const char* line;
        const char* handled;  // what the handlers saw, or ""
        // Compared as a prefix, so the wording of a parser's reason is left open.
        const char* logged;   // the log line, or ""
    };
    const Case cases[] = {
        {R"({"type":"edit","clips":["a"]})", R"(edit {"clips":["a"],"type":"edit"})", ""},
        {"[1,2]", "", "ipc: bad message"},
        {"{not json", "", "ipc: bad message"},
        {"", "", "ipc: bad message"},
        {R"({"type":3})", "", "ipc: bad message: "},
        {R"({"type":"status"})", "", "ipc: unknown message type 'status'"},
        {R"({"clips":[]})", "", "ipc: unknown message type ''"},
        {R"({"type":"bounce"})", "", "ipc: bad message: no jobs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        handled.clear();
        link.handle(c.line);
        EXPECT_EQ(handled, *c.handled ? std::vector<std::string>{c.handled} : std::vector<std::string>{});
        const auto lines = logged();
        if (*c.logged) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_TRUE(lines[0].starts_with(c.logged)) << lines[0];
        } else {
            // The message is evaluated only on failure, when `lines` has a first element.
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
    }
}

TEST_F(HostModLinkTest, TheHelloOpensTheConnectionAndLinesAreServedInOrder)
{
    test::SocketPeer mod(dir / "bridge.sock");
    HostModLink link(nullptr);
    // A plain vector, which holds only while handlers run inside `serve()` on this thread; the
    // wake callback may come from another one, so its counter is atomic.
    std::vector<std::string> seen;
    link.on("select", [&](const Json& message) { seen.push_back(message["clips"][0].get<std::string>()); });
    std::atomic<int> wakes{0};
    link.start(dir / "bridge.sock", [&] { ++wakes; }, R"({"type":"hello","n":1})");
    ASSERT_TRUE(mod.accept());
    std::string line;
    ASSERT_TRUE(mod.readLine(line));
    EXPECT_EQ(line, R"({"type":"hello","n":1})");

    // Both lines arrive in one write, so the link has to split them at the newline and keep their
    // order.
    mod.write("{\"type\":\"select\",\"clips\":[\"a\"]}\n{\"type\":\"select\",\"clips\":[\"b\"]}\n");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // `wakes` is never reset: after the first wake every round serves, so a single wake for both
    // lines is enough.
    while (seen.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        if (wakes.load() > 0)
            link.serve();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

    // A new hello goes out at once and opens the next connection too.
    link.setHello(R"({"type":"hello","n":2})");
    ASSERT_TRUE(mod.readLine(line));
    EXPECT_EQ(line, R"({"type":"hello","n":2})");
    mod.closeConnection();
    ASSERT_TRUE(mod.accept());
    ASSERT_TRUE(mod.readLine(line));
    EXPECT_EQ(line, R"({"type":"hello","n":2})");
    link.stop();
    EXPECT_TRUE(mod.clientClosed(5s));
}

TEST_F(HostModLinkTest, TheStatusIsSentWhenTheAnalysisMovedOrEndedOrTheClipsChanged)
{
    test::SocketPeer mod(dir / "bridge.sock");
    HostModLink link(nullptr);
    link.start(dir / "bridge.sock", [] {}, R"({"type":"hello"})");
    ASSERT_TRUE(mod.accept());
    std::string line;
    // Takes the hello off the socket, or the first case would count it as a sent line.
    ASSERT_TRUE(mod.readLine(line));

    struct Case {
        float analysis;
        int64_t clips;
        bool sent;
    };
    // The cases share one link, so their order matters. 0.015 is not sent, so 0.025 is measured
    // against 0.0 and goes out; measured against 0.015 it would have moved by 0.01 and stayed
    // back.
    const Case cases[] = {
        {0.0f, 0, true},     // the first
        {0.0f, 0, false},    // nothing moved
        {0.015f, 0, false},  // less than 2 %
        {0.025f, 0, true},   // 2 % since the last sent
        {0.025f, 3, true},   // the clips changed
        {0.99f, 3, true},
        {1.0f, 3, true},     // done, though less than 2 % moved
        {1.0f, 3, false},
        {0.0f, 4, true},     // new clips: a new analysis
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << n << ": " << c.analysis << ", " << c.clips);
        StatusInfo status;
        status.instance = "i1";
        status.analysis = c.analysis;
        status.clips = c.clips;
        link.reportStatus(status);
        // What the link sent before the marker is what this status made.
        const std::string marker = R"({"type":"marker","n":)" + std::to_string(n++) + "}";
        link.send(marker);
        std::vector<std::string> sent;
        // Also ends when no line can be read; the check of `line` after the loop tells that from
        // reaching the marker.
        while (mod.readLine(line) && line != marker)
            sent.push_back(line);
        ASSERT_EQ(line, marker);
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            const Json message = Json::parse(sent[0]);
            EXPECT_EQ(message["type"], "status");
            EXPECT_EQ(message["clips"], c.clips);
            EXPECT_FLOAT_EQ(message["analysis"].get<float>(), c.analysis);
        }
    }
}

}  // namespace
}  // namespace tarnel
