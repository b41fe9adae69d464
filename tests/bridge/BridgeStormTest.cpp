// Storms from outside, in-process with the real fixture plug-in and a real
// socket: the host mod floods the link, drops and re-opens it and sends the
// longest lines it may while the audio thread plays at real-time pace; and
// the bridge goes while its work is under way. TARNEL_STORM_SECONDS sets the
// storm's length (scripts/storm.sh runs it for 30 s).
#include "BridgeFixture.h"

#include "ipc/IpcClient.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <iostream>
#include <malloc.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TARNEL_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARNEL_SANITIZED_HEAP 1
#endif
#endif
#ifdef TARNEL_SANITIZED_HEAP
// The sanitizers' allocator keeps this count (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace tarnel {
namespace {

using namespace bridgetest;

// Bytes the process has allocated and not freed.
size_t heapInUse()
{
#ifdef TARNEL_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

double stormSeconds()
{
    const char* text = std::getenv("TARNEL_STORM_SECONDS");
    const double seconds = text ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 4.0;
}

// A listening Unix socket, closed with its owner.
class Listener {
public:
    Listener(const std::string& path, int backlog) : path_(path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        ::unlink(path.c_str());
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, backlog) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Listener()
    {
        if (fd_ >= 0)
            ::close(fd_);
        ::unlink(path_.c_str());
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int fd() const { return fd_; }
    // The next waiting connection (non-blocking), or -1.
    int accept(std::chrono::milliseconds wait) const
    {
        pollfd entry{fd_, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0)
            return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    }

private:
    std::string path_;
    int fd_ = -1;
};

// What the storm did and saw.
struct StormFigures {
    size_t connections = 0;
    size_t linesSent = 0;
    size_t bytesSent = 0;
    size_t longestLines = 0;  // lines of exactly the cap, and one byte over it
    size_t bouncesSent = 0;
    size_t bouncesAnswered = 0;
    size_t bouncesRefused = 0;
    // Asked on a connection the storm dropped before an answer came: most
    // never reached the bridge (they went with the connection's buffer).
    size_t bouncesLost = 0;
    size_t linesReceived = 0;
    std::vector<std::string> unexpected;  // answers to bounces never asked for, lines that are not JSON
};

// The host mod gone wild: on every connection it sends snapshots, edits,
// selections and bounces as fast as the socket takes them, and drops the
// connection after a few hundred milliseconds; every few connections it
// sends a line of exactly the cap and one a byte longer instead.
class StormMod {
public:
    StormMod(const std::string& socketPath, std::vector<Json> pool, std::string bounceDir)
        : listener_(socketPath, 16), pool_(std::move(pool)), bounceDir_(std::move(bounceDir))
    {
        // Its own bookkeeping must not look like the bridge's memory growing
        // (the ids are short enough to need no allocation of their own).
        asked_.reserve(1u << 16);
        lostOnDrop_.reserve(1u << 16);
    }

    bool listening() const { return listener_.fd() >= 0; }

    void run(std::chrono::duration<double> length)
    {
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(length);
        while (std::chrono::steady_clock::now() < end) {
            Connection connection;
            connection.fd = listener_.accept(std::chrono::milliseconds(50));
            if (connection.fd < 0)
                continue;
            ++figures.connections;
            const bool longLines = figures.connections % 5 == 0;
            const auto drop = std::chrono::steady_clock::now() + std::chrono::milliseconds(100 + random_() % 400);
            if (longLines) {
                queueLongLines(connection);
                // Open until both went out and a little after.
                while (!connection.out.empty() && exchange(connection) && std::chrono::steady_clock::now() < end + 30s) {
                }
                const auto linger = std::chrono::steady_clock::now() + 200ms;
                while (std::chrono::steady_clock::now() < linger && exchange(connection)) {
                }
            } else {
                while (std::chrono::steady_clock::now() < std::min(drop, end)) {
                    if (connection.out.size() < 65536)
                        queueMessage(connection);
                    if (!exchange(connection))
                        break;
                }
            }
            dropConnection(connection);
        }
    }

    // Before and after the storm: one calm connection that gets `snapshot`,
    // then a bounce. The bridge takes lines in order: once the bounce is
    // answered (or refused), the snapshot has been applied. True then.
    bool settle(const Json& snapshot, const std::string& bouncePath, std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        calm_.fd = -1;
        while (calm_.fd < 0 && std::chrono::steady_clock::now() < end)
            calm_.fd = listener_.accept(std::chrono::milliseconds(50));
        if (calm_.fd < 0)
            return false;
        ++figures.connections;
        finalAnswered_ = false;
        queueLine(calm_, snapshot.dump());
        queueBounce(calm_, "final", Json::array({{{"modification", "m1"}, {"path", bouncePath}}}));
        bool answered = false;
        while (!answered && std::chrono::steady_clock::now() < end && exchange(calm_))
            answered = finalAnswered_;
        dropConnection(calm_);
        return answered;
    }

    StormFigures figures;

private:
    struct Connection {
        int fd = -1;
        std::string out;
        std::string in;
        std::vector<std::string> bounces;  // asked on it, not answered yet
    };

    void queueLine(Connection& connection, const std::string& line)
    {
        connection.out += line;
        connection.out += '\n';
        ++figures.linesSent;
    }

    void queueBounce(Connection& connection, const std::string& id, const Json& jobs)
    {
        queueLine(connection, Json({{"type", "bounce"}, {"id", id}, {"jobs", jobs}}).dump());
        connection.bounces.push_back(id);
        asked_.push_back(id);
        ++figures.bouncesSent;
    }

    // Some clips of the pool, in the pool's order.
    Json someClips()
    {
        Json clips = Json::array();
        for (const Json& clip : pool_)
            if (random_() % 2)
                clips.push_back(clip);
        return clips;
    }

    Json clipIds()
    {
        Json ids = Json::array();
        for (const Json& clip : someClips())
            ids.push_back(clip["id"]);
        return ids;
    }

    void queueMessage(Connection& connection)
    {
        const unsigned kind = random_() % 20;
        if (kind < 10) {
            queueLine(connection, Json({{"type", "snapshot"}, {"clips", someClips()}}).dump());
        } else if (kind < 14) {
            queueLine(connection, Json({{"type", "select"}, {"clips", clipIds()}}).dump());
        } else if (kind < 17) {
            queueLine(connection, Json({{"type", "edit"}, {"clips", clipIds()}}).dump());
        } else if (kind < 18) {
            const std::string id = "b" + std::to_string(figures.bouncesSent);
            Json jobs = Json::array();
            for (const Json& clip : someClips())
                jobs.push_back({{"modification", clip["modification"]},
                                {"path", bounceDir_ + "/" + clip["modification"].get<std::string>() + ".wav"}});
            queueBounce(connection, id, jobs);
        } else {
            // What a host mod of another version, or a broken one, may send.
            static const char* const odd[] = {R"({"type":"snapshot","clips":[{"id":7}]})", R"({"type":"select"})",
                                              "[1,2,3]", R"({"type":"bounce","id":5})", "{\"type\":\"snap"};
            queueLine(connection, odd[random_() % std::size(odd)]);
        }
    }

    // A snapshot of exactly the cap, padded with spaces (the bridge applies
    // it), then a line one byte over it (the bridge drops it).
    void queueLongLines(Connection& connection)
    {
        for (const size_t length : {IpcClient::kMaxLineBytes, IpcClient::kMaxLineBytes + 1}) {
            std::string line = Json({{"type", "snapshot"}, {"clips", someClips()}}).dump();
            line.insert(1, length - line.size(), ' ');
            queueLine(connection, line);
            ++figures.longestLines;
        }
    }

    // Writes what the socket takes, reads what came; false when the bridge closed.
    bool exchange(Connection& connection)
    {
        pollfd entry{connection.fd, static_cast<short>(POLLIN | (connection.out.empty() ? 0 : POLLOUT)), 0};
        if (::poll(&entry, 1, 5) < 0)
            return errno == EINTR;
        if (entry.revents & POLLOUT) {
            const ssize_t sent = ::send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                connection.out.erase(0, static_cast<size_t>(sent));
                figures.bytesSent += static_cast<size_t>(sent);
            }
        }
        if (entry.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[65536];
            const ssize_t got = ::recv(connection.fd, buffer, sizeof(buffer), 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                return false;
            if (got > 0)
                connection.in.append(buffer, static_cast<size_t>(got));
        }
        size_t end;
        while ((end = connection.in.find('\n')) != std::string::npos) {
            received(connection, connection.in.substr(0, end));
            connection.in.erase(0, end + 1);
        }
        return true;
    }

    void received(Connection& connection, const std::string& line)
    {
        ++figures.linesReceived;
        const Json message = Json::parse(line, nullptr, false);
        if (!message.is_object()) {
            figures.unexpected.push_back("not a JSON object: " + line.substr(0, 200));
            return;
        }
        const std::string type = message.value("type", "");
        if (type == "bounced") {
            const std::string id = message.value("id", "");
            const auto asked = std::find(asked_.begin(), asked_.end(), id);
            if (asked == asked_.end()) {
                figures.unexpected.push_back("an answer to a bounce never asked for (or twice): " + line.substr(0, 200));
                return;
            }
            asked_.erase(asked);
            // Answers come on whichever connection is open when the job ends.
            for (std::vector<std::string>* list : {&connection.bounces, &lostOnDrop_})
                list->erase(std::remove(list->begin(), list->end(), id), list->end());
            if (message.contains("error"))
                ++figures.bouncesRefused;
            else
                ++figures.bouncesAnswered;
            if (id == "final")
                finalAnswered_ = true;
        }
    }

    void dropConnection(Connection& connection)
    {
        ::close(connection.fd);
        connection.fd = -1;
        lostOnDrop_.insert(lostOnDrop_.end(), connection.bounces.begin(), connection.bounces.end());
        figures.bouncesLost = lostOnDrop_.size();
    }

    Listener listener_;
    std::vector<Json> pool_;
    std::string bounceDir_;
    std::minstd_rand random_{20261216};
    std::vector<std::string> asked_;       // bounces asked and not answered yet
    std::vector<std::string> lostOnDrop_;  // of those, the ones whose connection was dropped
    bool finalAnswered_ = false;
    Connection calm_;
};

class BridgeStormTest : public BridgeTest {
protected:
    // A clip of the 1 s source.
    Json clipJson(const std::string& id, double start, double duration, double from) const
    {
        return {{"id", id},          {"modification", "m" + id.substr(1)},
                {"key", "k" + id},   {"path", dir / "source.wav"},
                {"start", start},    {"duration", duration},
                {"sourceStart", from}, {"sourceDuration", duration}};
    }

    static fixture::RegionTiming timingOf(const Json& clip)
    {
        return {clip["start"].get<double>(), clip["duration"].get<double>(), clip["sourceStart"].get<double>(),
                clip["duration"].get<double>()};
    }

    // Serves the host's main loop (the bridge's tick, its callbacks) on this thread until `done`.
    void serveMainThreadUntil(const std::function<bool()>& done)
    {
        while (!done())
            loop.runOnce(1ms);
    }

    std::string logTail()
    {
        const std::string text = test::readFile(runtime() + "/bridge.log");
        return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    }

    // Runs `work` on a thread of its own while this one serves the main-thread callbacks.
    void whileServing(const std::function<void()>& work)
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        serveMainThreadUntil([&] { return done.load(); });
        worker.join();
    }

    // Plays blocks from song sample 0 and checks every sample against
    // `clips` (overlaps add up) and the input elsewhere.
    void expectRendering(int64_t blocks, const std::vector<fixture::RegionTiming>& timings)
    {
        static const std::vector<float> left = sourceChannel(0), right = sourceChannel(1);
        const float* channels[2] = {left.data(), right.data()};
        const fixture::SourceSamples samples{channels, 2, 48000, kRate};
        Block block;
        for (int64_t start = 0; start < blocks * kBlock; start += kBlock) {
            plugin->process(plugin, &block.at(start));
            block.drainLevelReports();
            for (int c = 0; c < 2; ++c)
                for (uint32_t i = 0; i < kBlock; ++i) {
                    const int64_t n = start + i;
                    const double t = fixture::songTime(n, kRate, 0);
                    bool inside = false;
                    float sum = 0.0f;
                    for (const auto& timing : timings)
                        if (fixture::regionCovers(timing, t)) {
                            inside = true;
                            sum += fixture::regionOutputSample(fixture::regionSample(timing, {}, samples, c, t),
                                                               fixture::kDefaultGain, 0.0);
                        }
                    ASSERT_NEAR(block.out[c][i], inside ? sum : inputSample(c, n), 1e-5)
                        << "sample " << n << " channel " << c;
                }
        }
    }
};

TEST_F(BridgeStormTest, AFloodOfMessagesAndReconnectionsNeverBlocksTheAudioAndTheLastSnapshotWins)
{
    std::filesystem::create_directories(runtime());
    writeSource(dir / "source.wav");
    // Four clips, two of them overlapping (a second lane).
    const std::vector<Json> pool = {clipJson("c1", 0.02, 0.04, 0.5), clipJson("c2", 0.1, 0.05, 0.1),
                                    clipJson("c3", 0.12, 0.05, 0.3), clipJson("c4", 0.25, 0.03, 0.7)};
    const Json full = {{"type", "snapshot"}, {"clips", pool}};
    StormMod mod(runtime() + "/bridge.sock", pool, dir.path());
    ASSERT_TRUE(mod.listening());

    Bridge& bridge = create();
    locate();
    activate();
    ASSERT_TRUE(plugin->start_processing(plugin));

    // Everything the storm can make the bridge hold is made once before
    // measuring: every clip and lane, a bounce.
    bool settled = false;
    whileServing([&] { settled = mod.settle(full, dir / "warm-up.wav", 60s); });
    ASSERT_TRUE(settled) << "the bridge did not take the first snapshot; its log ends with:\n" << logTail();
    waitForAudio(bridge);
    malloc_trim(0);
    const size_t startHeap = heapInUse();
    StormFigures before = mod.figures;

    // The storm, with the audio thread at real-time pace and the main thread serving callbacks.
    std::atomic<bool> audioStop{false};
    size_t allocations = 0, locks = 0, blocks = 0;
    std::thread audio([&] {
        Block block;
        auto next = std::chrono::steady_clock::now();
        int64_t position = 0;
        while (!audioStop) {
            const clap_process_t& process = block.at(position);
            {
                test::RealtimeGuard guard;
                plugin->process(plugin, &process);
                allocations += guard.allocations();
                locks += guard.locks();
            }
            block.drainLevelReports();
            ++blocks;
            position = (position + kBlock) % 48000;
            next += std::chrono::microseconds(10000);
            std::this_thread::sleep_until(next);
        }
    });
    const double seconds = stormSeconds();
    whileServing([&] { mod.run(std::chrono::duration<double>(seconds)); });

    // The calm after it: the last snapshot is the whole pool again, and a bounce is answered.
    whileServing([&] { settled = mod.settle(full, dir / "final.wav", 60s); });
    audioStop = true;
    audio.join();
    ASSERT_TRUE(settled) << "the bridge did not take the last snapshot and answer its bounce; its log ends with:\n"
                         << logTail();
    waitForAudio(bridge);
    // A bounce of the storm may still be rendering (the last one was then refused): its buffers go when it ends.
    serveMainThreadUntil([&] { return !bridge.bounces().busy(); });

    malloc_trim(0);
    const size_t endHeap = heapInUse();
    const StormFigures& f = mod.figures;
    std::cout << "storm: " << seconds << " s, " << f.connections - before.connections << " connections, "
              << f.linesSent - before.linesSent << " lines (" << (f.bytesSent - before.bytesSent) / 1024
              << " KiB, " << f.longestLines - before.longestLines << " at or over the 16 MiB cap), "
              << f.bouncesSent - before.bouncesSent << " bounces (" << f.bouncesAnswered - before.bouncesAnswered
              << " answered, " << f.bouncesRefused - before.bouncesRefused << " refused, " << f.bouncesLost
              << " unanswered on a dropped connection), " << f.linesReceived << " lines received, " << blocks
              << " blocks played, real-time guard: " << allocations << " allocations, " << locks
              << " blocking locks; heap in use " << startHeap / 1024 << " KiB before, " << endHeap / 1024
              << " KiB after\n";

    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_EQ(f.unexpected, std::vector<std::string>{});
    // Every bounce has its answer, but for those whose connection the storm dropped before it came.
    EXPECT_EQ(f.bouncesAnswered + f.bouncesRefused + f.bouncesLost, f.bouncesSent);
    EXPECT_GT(f.longestLines, before.longestLines) << "the storm was too short to send the longest lines";
    // What the storm made the bridge hold is let go: nothing grows with the messages.
    EXPECT_LT(endHeap, startHeap + (256u << 10)) << "heap in use grew by " << (endHeap - startHeap) / 1024 << " KiB";

    // The last snapshot won: exactly its clips play.
    EXPECT_EQ(bridge.binding().clipCount(), static_cast<int32_t>(pool.size()));
    std::vector<fixture::RegionTiming> timings;
    for (const Json& clip : pool)
        timings.push_back(timingOf(clip));
    expectRendering(32, timings);
    plugin->stop_processing(plugin);
}

// The bridge is removed while its work is under way: it goes at once and
// leaves no half-written file behind.
TEST_F(BridgeStormTest, ABridgeRemovedWhileBusyGoesAtOnce)
{
    enum class Busy { Bouncing, Analysing, Connecting };
    for (const Busy busy : {Busy::Bouncing, Busy::Analysing, Busy::Connecting}) {
        SCOPED_TRACE(static_cast<int>(busy));
        std::filesystem::create_directories(runtime());
        // A long source, so that reading and bouncing it take a while.
        const std::string longSource = dir / "long.wav";
        {
            std::vector<float> left(48000 * 60), right(48000 * 60);
            for (size_t i = 0; i < left.size(); ++i) {
                left[i] = sourceSample(0, static_cast<int64_t>(i));
                right[i] = sourceSample(1, static_cast<int64_t>(i));
            }
            const float* channels[2] = {left.data(), right.data()};
            std::string error;
            ASSERT_TRUE(writeWavFloat(longSource, kRate, 2, channels, static_cast<int64_t>(left.size()), error)) << error;
        }
        const std::string bounce = dir / "bounce.wav";
        std::filesystem::remove(bounce);
        const Json clip = {{"id", "c1"},  {"modification", "m1"}, {"path", longSource},
                           {"start", 0.0}, {"duration", 60.0},     {"sourceStart", 0.0}};

        // Connecting: a listener whose queue of connections is full, so a connect would wait.
        std::unique_ptr<Listener> full;
        int queued = -1;
        std::unique_ptr<test::SocketPeer> mod;
        if (busy == Busy::Connecting) {
            full = std::make_unique<Listener>(runtime() + "/bridge.sock", 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", (runtime() + "/bridge.sock").c_str());
            queued = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ASSERT_EQ(::connect(queued, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        } else {
            mod = std::make_unique<test::SocketPeer>(runtime() + "/bridge.sock");
        }

        Bridge& bridge = create();
        locate();
        activate();
        if (busy == Busy::Connecting) {
            std::this_thread::sleep_for(300ms);  // its link thread is in its connect now
        } else {
            ASSERT_TRUE(mod->accept());
            mod->write(Json({{"type", "snapshot"}, {"clips", {clip}}}).dump() + "\n");
            serveMainThreadUntil([&] { return bridge.binding().document() && bridge.binding().clipCount() == 1; });
            if (busy == Busy::Bouncing) {
                waitForAudio(bridge);
                mod->write(Json({{"type", "bounce"},
                                 {"id", "b1"},
                                 {"jobs", {{{"modification", "m1"}, {"path", bounce}}}}})
                               .dump() +
                           "\n");
                serveMainThreadUntil([&] { return bridge.bounces().running() != nullptr; });
                ASSERT_FALSE(bridge.bounces().running()->done()) << "the bounce ended before the bridge could go";
            } else {
                ASSERT_FALSE(bridge.binding().analysisDone()) << "the analysis ended before the bridge could go";
            }
        }

        // A watchdog frees a waiting connect after a while, so a hang fails
        // the test instead of stopping it.
        std::promise<void> removedPromise;
        std::future<void> removed = removedPromise.get_future();
        bool waited = false;
        std::thread watchdog([&] {
            if (removed.wait_for(10s) == std::future_status::ready)
                return;
            waited = true;
            full.reset();
        });
        deactivate();
        context.destroyPlugin(plugin);
        plugin = nullptr;
        removedPromise.set_value();
        watchdog.join();
        if (queued >= 0)
            ::close(queued);
        EXPECT_FALSE(waited) << "removing the bridge waited on its work";
        EXPECT_FALSE(std::filesystem::exists(bounce)) << "a bounce cut short left a file";
        EXPECT_FALSE(std::filesystem::exists(bounce + ".tmp"));
    }
}

}  // namespace
}  // namespace tarnel
