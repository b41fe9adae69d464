// What a bounce waits for: readers that read ahead on threads of their own
// until they have the frames, readers that read on the rendering thread not
// at all, and a reader that stops delivering once.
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
    int source = 0;  // its address is the key
};

TEST_F(ReadAheadWatchTest, AReaderAheadIsWaitedForUntilItHasTheFrames)
{
    auto watch = watches.watch(&source, "a.wav", 1000);
    const ReadAheadWatch::Tap tap = watches.tapsFor(&source).at(0);
    EXPECT_TRUE(watches.tapsFor(&watch).empty()) << "a reader of another source is not watched";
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
    auto watch = watches.watch(&source, "a.wav", 1000);
    const auto idle = watches.tapsFor(&source);  // never reads: given up at the first block
    watch->waitFor(0, 100);
    // Made and read inside a block, on the rendering thread: it reads on demand.
    const auto onDemand = watches.tapsFor(&source);
    onDemand.at(0).delivered(0, 100);
    watch->waitFor(100, 200);
    EXPECT_TRUE(giveUps().empty()) << "neither is a reader that fell behind";

    // One that read ahead and then stopped holds one block up once, is
    // named in the log, and is not waited for again.
    const auto stalled = watches.tapsFor(&source);
    deliverElsewhere(stalled.at(0), 0, 300);
    watch->waitFor(200, 300);
    watch->waitFor(300, 400);
    watch->waitFor(400, 500);
    EXPECT_EQ(giveUps(), std::vector<std::string>(
                             {"ara: a reader of a.wav did not deliver the next block in time; the bounce no longer "
                              "waits for it"}));
}

}  // namespace
}  // namespace tarnel
