// The plug-in's playback requests against the main thread's owner changes,
// made through the document's own playback controller interface, as the
// real fixture plug-in's threads would make them.
#include "ara/AraDocument.h"

#include "ara/HostInterfaces.h"
#include "common/Log.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "vst3host/Vst3Module.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

class PlaybackRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setLogFile(dir / "bridge.log");
        std::string error;
        module = Vst3Module::load(test::fixtureBundle("AraFixture"), error);
        ASSERT_TRUE(module) << error;
        document = acquireDocument(module->araFactory, "project", "Song", error);
        ASSERT_TRUE(document) << error;
        ref = toRef<ARA::ARAPlaybackControllerHostRef>(document.get());
    }
    void TearDown() override
    {
        document.reset();
        setLogFile("");
    }

    // Requests of one owner. Each call reads what its function holds (the
    // heap text `name`), so a function freed under a running call is seen.
    static PlaybackRequests counting(const std::string& name, std::atomic<int64_t>& calls)
    {
        PlaybackRequests requests;
        auto count = [name, &calls] {
            if (name.size() == 40 && name.find_first_not_of(name[0]) == std::string::npos)
                ++calls;
        };
        requests.startPlayback = count;
        requests.stopPlayback = count;
        requests.setPosition = [count](double) { count(); };
        requests.setCycleRange = [count](double, double) { count(); };
        requests.enableCycle = [count](bool) { count(); };
        return requests;
    }

    test::TempDir dir;
    std::shared_ptr<Vst3Module> module;
    std::shared_ptr<AraDocument> document;
    ARA::ARAPlaybackControllerHostRef ref = nullptr;
};

// ARA lets a plug-in ask for playback changes on any thread but its render
// threads; meanwhile the main thread gives the transport to a track and
// takes it back whenever a bridge joins or leaves.
TEST_F(PlaybackRequestsTest, RequestsFromThePlugInsThreadMeetOwnerChanges)
{
    std::atomic<int64_t> calls{0};
    const int ownerA = 0;
    const int ownerB = 0;
    document->setPlaybackOwner(&ownerA, counting(std::string(40, 'a'), calls));
    std::atomic<bool> done{false};
    std::thread plugIn([&] {
        while (!done) {
            kPlayback.requestStartPlayback(ref);
            kPlayback.requestSetPlaybackPosition(ref, 1.5);
            kPlayback.requestSetCycleRange(ref, 0.5, 2.0);
            kPlayback.requestEnableCycle(ref, ARA::kARATrue);
            kPlayback.requestStopPlayback(ref);
        }
    });
    while (calls == 0)
        std::this_thread::yield();
    for (int i = 0; i < 5000; ++i) {
        document->clearPlaybackOwner(&ownerA);
        document->setPlaybackOwner(&ownerB, counting(std::string(40, 'b'), calls));
        document->clearPlaybackOwner(&ownerB);
        document->setPlaybackOwner(&ownerA, counting(std::string(40, 'a'), calls));
    }
    done = true;
    plugIn.join();

    // The owner's requests are the ones called, until it gives them up.
    std::atomic<int64_t> mine{0};
    document->clearPlaybackOwner(&ownerA);
    document->setPlaybackOwner(&ownerB, counting(std::string(40, 'b'), mine));
    document->setPlaybackOwner(&ownerA, counting(std::string(40, 'a'), calls));
    std::thread([&] { kPlayback.requestStartPlayback(ref); }).join();
    EXPECT_EQ(mine, 1) << "the first owner keeps the transport";
    document->clearPlaybackOwner(&ownerB);
    std::thread([&] { kPlayback.requestStopPlayback(ref); }).join();
    EXPECT_EQ(mine, 1);
}

// A request in progress holds nothing the main thread waits for: the owner
// may go meanwhile (its function stays valid until the call returns).
TEST_F(PlaybackRequestsTest, ARequestInProgressDoesNotHoldUpTheOwnersChange)
{
    std::promise<void> entered;
    std::promise<void> cleared;
    std::shared_future<void> clearedSeen = cleared.get_future().share();
    std::atomic<bool> sawClear{false};
    const int owner = 0;
    PlaybackRequests requests;
    requests.startPlayback = [&, name = std::string(40, 'x')] {
        entered.set_value();
        // Bounded, so that a lock held across the call fails the test instead of hanging it.
        sawClear = clearedSeen.wait_for(10s) == std::future_status::ready;
        EXPECT_EQ(name, std::string(40, 'x'));
    };
    document->setPlaybackOwner(&owner, std::move(requests));
    std::thread plugIn([&] { kPlayback.requestStartPlayback(ref); });
    entered.get_future().wait();
    document->clearPlaybackOwner(&owner);
    cleared.set_value();
    plugIn.join();
    EXPECT_TRUE(sawClear) << "the owner changed while its request ran";
}

}  // namespace
}  // namespace tarnel
