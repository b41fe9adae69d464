// What an offline render waits for: readers that read ahead on threads of
// their own until they have the frames, readers that read on the rendering
// thread, read elsewhere or are gone not at all, and a reader that stops
// delivering once.
#include "ara/ReadAheadWatch.h"

#include "common/Log.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

class ReadAheadWatchTest : public ::testing::Test {
protected:
    void SetUp() override { setLogFile(logPath); }
    void TearDown() override { setLogFile(""); }

    // Delivers on a thread that is not the renderer's.
    static void deliverElsewhere(const ReadAheadWatch::Tap& tap, int64_t first, int64_t count)
    {
        std::thread([&] { tap.delivered(first, count); }).join();
    }
    std::vector<std::string> giveUps() { return test::logMessages(logPath); }

    test::TempDir dir;
    std::string logPath = dir / "bridge.log";
    ReadAheadWatches watches;
    const std::string source = "a.wav";
};

TEST_F(ReadAheadWatchTest, AReaderAheadIsWaitedForUntilItHasTheFrames)
{
    auto watch = watches.watch(source, 1000);
    const auto taps = watches.tapsFor(source);
    const ReadAheadWatch::Tap& tap = taps.at(0);
    EXPECT_TRUE(watches.tapsFor("b.wav").empty()) << "a reader of another source is not watched";
    // Spans delivered out of order merge into one.
    deliverElsewhere(tap, 200, 100);
    deliverElsewhere(tap, 0, 100);
    deliverElsewhere(tap, 100, 100);
    watch->waitFor(50, 250);
    // The frames of the next block come later, from the reader's own thread.
    std::thread late([&] {
        std::this_thread::sleep_for(50ms);
        tap.delivered(300, 700);
    });
    watch->waitFor(250, 2000);  // past the end of the source: up to the end
    late.join();
    EXPECT_TRUE(giveUps().empty());
}

TEST_F(ReadAheadWatchTest, ReadersThatDoNotReadAheadAreNotWaitedFor)
{
    auto watch = watches.watch(source, 1000);
    const auto idle = watches.tapsFor(source);  // never reads: given up at the first block
    watch->waitFor(0, 100);
    // Made and read inside a block, on the rendering thread: it reads on demand.
    const auto onDemand = watches.tapsFor(source);
    onDemand.at(0).delivered(0, 100);
    watch->waitFor(100, 200);
    EXPECT_TRUE(giveUps().empty()) << "neither is a reader that fell behind";

    // One that read ahead and then stopped holds one block up once, is
    // named in the log, and is not waited for again until it reads again.
    const auto stalled = watches.tapsFor(source);
    deliverElsewhere(stalled.at(0), 0, 300);
    watch->waitFor(200, 300);
    watch->waitFor(300, 400);
    watch->waitFor(400, 500);
    const auto start = std::chrono::steady_clock::now();
    deliverElsewhere(stalled.at(0), 300, 100);
    std::thread late([&] {
        std::this_thread::sleep_for(50ms);
        stalled.at(0).delivered(400, 200);
    });
    watch->waitFor(400, 500);
    late.join();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms) << "reading again, it is waited for again";
    EXPECT_EQ(giveUps(), std::vector<std::string>(
                             {"ara: a reader of a.wav did not deliver the next block in time; the offline render does "
                              "not wait for it until it reads again"}));
}

TEST_F(ReadAheadWatchTest, ReadersElsewhereOrGoneHoldNothingUp)
{
    auto watch = watches.watch(source, ReadAheadWatch::kUnknownFrames);  // made before the source is known
    // Streaming another part of the file (another clip, another track): a
    // block here is not its business, and it is not given up on for it.
    const auto elsewhere = watches.tapsFor(source);
    deliverElsewhere(elsewhere.at(0), 5000, 1000);
    const auto start = std::chrono::steady_clock::now();
    watch->waitFor(0, 512);
    watch->waitFor(6001, 6512);
    // A reader the plug-in destroyed (it prepared again and made a new one)
    // wakes the wait at once.
    {
        const auto destroyed = watches.tapsFor(source);
        deliverElsewhere(destroyed.at(0), 0, 512);
    }
    watch->waitFor(256, 1024);
    EXPECT_LT(std::chrono::steady_clock::now() - start, ReadAheadWatch::kBlockWait);
    // The one elsewhere is still waited for where it streams.
    std::thread late([&] {
        std::this_thread::sleep_for(50ms);
        elsewhere.at(0).delivered(6000, 1000);
    });
    watch->waitFor(5500, 6500);
    late.join();
    EXPECT_TRUE(giveUps().empty());
    // And a wait past its deadline returns without giving up on the reader.
    watch->waitFor(6500, 8000, std::chrono::steady_clock::now() + 20ms);
    EXPECT_TRUE(giveUps().empty());
}

TEST_F(ReadAheadWatchTest, AnOwnersWatchTakesOnlyTheReadersMadeInItsScope)
{
    const int owner = 0;
    const int other = 0;
    auto mine = watches.watch(source, 1000, &owner);
    EXPECT_TRUE(watches.tapsFor(source).empty()) << "made outside any scope: another track's, the plug-in's own";
    {
        const ReadAheadWatch::Scope scope(&owner);
        EXPECT_EQ(watches.tapsFor(source).size(), 1u);
        {
            const ReadAheadWatch::Scope inner(&other);
            EXPECT_TRUE(watches.tapsFor(source).empty());
        }
        EXPECT_EQ(watches.tapsFor(source).size(), 1u) << "the outer scope is back";
        // On another thread the scope is not open.
        std::thread([&] { EXPECT_TRUE(watches.tapsFor(source).empty()); }).join();
    }
    // A watch without an owner (a bounce's) takes every reader.
    auto everyone = watches.watch(source, 1000);
    EXPECT_EQ(watches.tapsFor(source).size(), 1u);
}

}  // namespace
}  // namespace tarnel
