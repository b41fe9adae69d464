// The host link against a real listening Unix socket.
#include "ipc/IpcClient.h"
#include "ipc/LinkThread.h"
#include "platform/LocalSocket.h"

#include "common/Log.h"
#include "support/SocketPeer.h"
#include "support/TempDir.h"
#include "support/Threads.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::SocketPeer;

class IpcClientTest : public ::testing::Test {
protected:
    void SetUp() override { setLogFile(logPath); }
    void TearDown() override { setLogFile(""); }

    std::unique_ptr<IpcClient> makeClient(const std::string& socketPath)
    {
        return std::make_unique<IpcClient>(socketPath, [this] { ++wakes; });
    }

    // A started client whose hello `peer` has read: connected for sure. Empty when it did not connect.
    std::unique_ptr<IpcClient> connectedTo(SocketPeer& peer)
    {
        auto client = makeClient(socketPath);
        client->setHello("hello");
        client->start();
        std::string hello;
        if (!peer.accept() || !peer.readLine(hello))
            return nullptr;
        return client;
    }

    // The next line the client received, waiting up to `timeout`.
    bool nextLine(IpcClient& client, std::string& line, std::chrono::milliseconds timeout = 3s)
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (client.poll(line))
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    std::vector<std::string> logged() { return test::logMessages(logPath); }

    size_t loggedStartingWith(const std::string& prefix)
    {
        size_t count = 0;
        for (const std::string& line : logged())
            count += line.starts_with(prefix);
        return count;
    }

    test::TempDir dir;
    std::string logPath = dir / "bridge.log";
    std::string socketPath = dir / "bridge.sock";
    std::atomic<int> wakes{0};
};

TEST_F(IpcClientTest, SendsHelloFirstAndSplitsLines)
{
    SocketPeer peer(socketPath);
    auto client = makeClient(socketPath);
    client->setHello("{\"type\":\"hello\"}");  // not connected yet: only stored
    client->send("lost while disconnected");
    client->start();
    ASSERT_TRUE(peer.accept());
    std::string line;
    ASSERT_TRUE(peer.readLine(line));
    EXPECT_EQ(line, "{\"type\":\"hello\"}");
    client->send("{\"type\":\"status\"}");
    ASSERT_TRUE(peer.readLine(line));
    EXPECT_EQ(line, "{\"type\":\"status\"}");

    // Wait for the connect wake, then count the wakes of the reads.
    const auto deadline = Clock::now() + 2s;
    while (wakes == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(wakes, 1);

    peer.write("first\nsecond\n");
    ASSERT_TRUE(nextLine(*client, line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(nextLine(*client, line));
    EXPECT_EQ(line, "second");
    // The lines are queued before the wake runs, so wait for it, then make
    // sure no second one follows.
    const auto wakeDeadline = Clock::now() + 2s;
    while (wakes < 2 && Clock::now() < wakeDeadline)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(wakes.load(), 2) << "two lines from one read wake once";

    peer.write("\n\nsplit ");
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(client->poll(line)) << "empty lines are dropped and half a line waits";
    peer.write("message\r\nlast");
    ASSERT_TRUE(nextLine(*client, line));
    EXPECT_EQ(line, "split message\r");
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(client->poll(line));

    client->stop();
    EXPECT_TRUE(peer.clientClosed(1s));
    EXPECT_EQ(loggedStartingWith("ipc: disconnected"), 0u) << "a stop is no disconnection";
    EXPECT_EQ(loggedStartingWith("ipc: connected to " + socketPath), 1u);
}

TEST_F(IpcClientTest, ReconnectsAndGreetsAgain)
{
    auto peer = std::make_unique<SocketPeer>(socketPath);
    auto client = makeClient(socketPath);
    client->setHello("hello 1");
    client->start();
    ASSERT_TRUE(peer->accept());
    std::string line;
    ASSERT_TRUE(peer->readLine(line));

    // The host mod restarts; meanwhile the hello changes.
    peer.reset();
    std::this_thread::sleep_for(200ms);
    client->setHello("hello 2");
    peer = std::make_unique<SocketPeer>(socketPath);
    const auto restarted = Clock::now();
    ASSERT_TRUE(peer->accept(5s));
    EXPECT_LT(Clock::now() - restarted, 2500ms) << "retries about every second";
    ASSERT_TRUE(peer->readLine(line));
    EXPECT_EQ(line, "hello 2");
    client->send("after");
    ASSERT_TRUE(peer->readLine(line));
    EXPECT_EQ(line, "after");
    EXPECT_EQ(loggedStartingWith("ipc: disconnected"), 1u);
    EXPECT_EQ(loggedStartingWith("ipc: connected to"), 2u);
}

TEST_F(IpcClientTest, RetriesQuietlyAndStopsAtOnce)
{
    auto client = makeClient(socketPath);
    client->start();
    std::this_thread::sleep_for(2500ms);  // three attempts
    EXPECT_EQ(loggedStartingWith("ipc: cannot connect to " + socketPath + ": "), 1u);

    const auto start = Clock::now();
    client->stop();
    EXPECT_LT(Clock::now() - start, 800ms) << "the stop cuts the retry wait short";

    // A successful connection ends the quiet run: the next failure is logged.
    auto again = makeClient(socketPath);
    {
        SocketPeer peer(socketPath);
        again->start();
        ASSERT_TRUE(peer.accept());
    }
    const auto deadline = Clock::now() + 5s;
    while (loggedStartingWith("ipc: cannot connect to " + socketPath + ": ") < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    again->stop();
    EXPECT_EQ(loggedStartingWith("ipc: cannot connect to " + socketPath + ": "), 2u);
}

// The longest path a local socket can have is taken whole; a longer one is
// refused rather than cut, since what is left of it names another socket.
TEST_F(IpcClientTest, TakesTheLongestSocketPathAndRefusesALongerOneRatherThanCutIt)
{
    std::string longest = dir.path() + "/";
    longest += std::string(localSocketPathLimit() - longest.size(), 's');
    ASSERT_EQ(longest.size(), localSocketPathLimit());
    SocketPeer peer(longest);
    auto client = makeClient(longest);
    client->setHello("whole");
    client->start();
    ASSERT_TRUE(peer.accept());
    std::string line;
    ASSERT_TRUE(peer.readLine(line));
    EXPECT_EQ(line, "whole");
    client->stop();

    const std::string longer = longest + "-and-more";
    auto refused = makeClient(longer);
    refused->start();
    EXPECT_FALSE(peer.accept(1500ms)) << "the cut path is another socket's";
    refused->stop();
    EXPECT_EQ(loggedStartingWith("ipc: cannot connect to " + longer + ": the path is " +
                                 std::to_string(longer.size()) + " bytes, longer than the " +
                                 std::to_string(localSocketPathLimit()) + " a local socket can have"),
              1u)
        << "said once, not at every retry";
}

TEST_F(IpcClientTest, DropsOverlongLines)
{
    SocketPeer peer(socketPath);
    auto client = makeClient(socketPath);
    client->start();
    ASSERT_TRUE(peer.accept());
    peer.write(std::string(IpcClient::kMaxLineBytes + 100000, 'x'));
    peer.write("still the long one\nnext\n");
    std::string line;
    ASSERT_TRUE(nextLine(*client, line, 10s));
    EXPECT_EQ(line, "next");
    EXPECT_EQ(loggedStartingWith("ipc: dropping a message longer than"), 1u);
}

TEST_F(IpcClientTest, AStalledPeerCannotHoldUpSending)
{
    SocketPeer peer(socketPath);  // reads the hello, then nothing unless told
    auto client = connectedTo(peer);
    ASSERT_TRUE(client);
    const std::string big(1 << 20, 'b');
    Clock::duration longest{};
    for (int i = 0; i < 4; ++i) {
        const auto start = Clock::now();
        client->send(big);
        longest = std::max(longest, Clock::now() - start);
    }
    EXPECT_LT(longest, IpcClient::kSendTimeout + 1500ms);
    EXPECT_EQ(loggedStartingWith("ipc: the host mod is not reading"), 1u);
}

// Once a peer let one message wait, the next ones are dropped at once: the
// main thread must not wait the timeout again for every status it sends.
TEST_F(IpcClientTest, AStalledPeerCostsOneWaitNotOnePerMessage)
{
    SocketPeer peer(socketPath);  // reads the hello, then nothing unless told
    auto client = connectedTo(peer);
    ASSERT_TRUE(client);
    // Small messages, each taken whole or not at all, until far past what the socket holds.
    const std::string status(4000, 's');
    const auto start = Clock::now();
    for (int i = 0; i < 300; ++i)
        client->send(status);
    EXPECT_LT(Clock::now() - start, IpcClient::kSendTimeout + 1500ms);
    EXPECT_EQ(loggedStartingWith("ipc: the host mod is not reading"), 1u);
}

// A host mod that sends faster than the main thread takes its lines is held
// back by the socket once the waiting lines reach the limit; nothing is lost.
TEST_F(IpcClientTest, LinesWaitingForTheMainThreadHoldBackTheSender)
{
    SocketPeer peer(socketPath);  // reads the hello, then nothing unless told
    auto client = connectedTo(peer);
    ASSERT_TRUE(client);
    std::string line;
    constexpr size_t kLine = 1u << 20;
    constexpr int kLines = 3 * static_cast<int>(IpcClient::kMaxInboxBytes / kLine);
    std::atomic<int> written{0};
    std::thread sender([&] {
        for (int i = 0; i < kLines; ++i) {
            std::string text(kLine - 1, static_cast<char>('a' + i % 26));
            peer.write(text + "\n");
            ++written;
        }
    });
    std::this_thread::sleep_for(1500ms);
    // The limit, plus what the socket buffers and one read hold.
    EXPECT_LE(written.load(), static_cast<int>(IpcClient::kMaxInboxBytes / kLine) + 4);
    for (int i = 0; i < kLines; ++i) {
        ASSERT_TRUE(nextLine(*client, line, 10s)) << "line " << i;
        ASSERT_EQ(line, std::string(kLine - 1, static_cast<char>('a' + i % 26))) << "line " << i;
    }
    sender.join();
}

// However many bridges a project has, one thread serves all their
// connections, each with its own hello and lines, and it is gone with the
// last of them.
TEST_F(IpcClientTest, EveryConnectionOfTheProcessSharesOneThread)
{
    constexpr int kClients = 16;
    std::vector<std::unique_ptr<SocketPeer>> peers;
    std::vector<std::unique_ptr<IpcClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        const std::string path = dir / ("mod-" + std::to_string(i) + ".sock");
        peers.push_back(std::make_unique<SocketPeer>(path));
        clients.push_back(makeClient(path));
        clients.back()->setHello("hello " + std::to_string(i));
        clients.back()->start();
    }
    EXPECT_EQ(test::threadsNamed(LinkThread::kName), 1);
    std::string line;
    for (int i = 0; i < kClients; ++i) {
        ASSERT_TRUE(peers[i]->accept()) << "client " << i;
        ASSERT_TRUE(peers[i]->readLine(line));
        EXPECT_EQ(line, "hello " + std::to_string(i));
        peers[i]->write("to " + std::to_string(i) + "\n");
    }
    for (int i = 0; i < kClients; ++i) {
        ASSERT_TRUE(nextLine(*clients[i], line)) << "client " << i;
        EXPECT_EQ(line, "to " + std::to_string(i));
    }
    // One goes and comes back; the others keep their connections.
    clients[3]->stop();
    EXPECT_TRUE(peers[3]->clientClosed(1s));
    clients[3]->start();
    ASSERT_TRUE(peers[3]->accept());
    ASSERT_TRUE(peers[3]->readLine(line));
    EXPECT_EQ(line, "hello 3");
    peers[7]->write("still\n");
    ASSERT_TRUE(nextLine(*clients[7], line));
    EXPECT_EQ(line, "still");
    EXPECT_EQ(test::threadsNamed(LinkThread::kName), 1);

    clients.clear();
    EXPECT_EQ(test::threadsNamed(LinkThread::kName), 0) << "the thread ends with the last connection";
    EXPECT_EQ(loggedStartingWith("ipc: disconnected"), 0u);
}

TEST_F(IpcClientTest, RefusesAListenerOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the listener as another user";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user 'nobody' to run the listener as";
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
            _exit(2);
        SocketPeer peer(socketPath);
        const char one = 1;
        if (::write(ready[1], &one, 1) != 1)
            _exit(3);
        // Accept whatever comes; the client must hang up without a word.
        std::string line;
        const bool greeted = peer.accept(3s) && peer.readLine(line, 1s);
        _exit(greeted ? 1 : 0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    close(ready[0]);

    auto client = makeClient(socketPath);
    client->setHello("secret");
    client->start();
    std::this_thread::sleep_for(1500ms);
    client->stop();
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's listener must not get the hello";
    EXPECT_EQ(loggedStartingWith("ipc: refusing " + socketPath + ": the listener runs as user "), 1u);
    EXPECT_EQ(loggedStartingWith("ipc: connected"), 0u);
    EXPECT_EQ(wakes, 0);
}

}  // namespace
}  // namespace tarnel
