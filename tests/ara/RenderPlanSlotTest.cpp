// The fixture's render plans change under a running audio thread: a plan
// replaced while a block uses it must live until that block has left, and
// the model thread that replaces it must hear the block leave (it waits for
// that event, it does not look again and again).
#include "ara/RenderPlan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tarnel::fixture {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<const RenderPlan> planOf(size_t regions)
{
    auto plan = std::make_unique<RenderPlan>();
    plan->regions.resize(regions);
    for (size_t i = 0; i < regions; ++i)
        plan->regions[i].timing.startInPlaybackTime = static_cast<double>(i);
    return plan;
}

TEST(RenderPlanSlot, AReplacedPlanOutlivesTheBlockThatUsesItAndItsEndWakesThePublisher)
{
    RenderPlanSlot slot;
    slot.publish(planOf(1));  // no block runs: at once

    std::promise<void> entered;
    std::promise<void> leave;
    std::thread audio([&] {
        const RenderPlanSlot::Use use(slot);
        entered.set_value();
        leave.get_future().wait();
        EXPECT_EQ(use.plan()->regions.size(), 1u) << "the plan the block began with";
    });
    entered.get_future().wait();
    auto published = std::async(std::launch::async, [&] { slot.publish(planOf(2)); });
    EXPECT_EQ(published.wait_for(50ms), std::future_status::timeout) << "returned while the block held the plan";
    leave.set_value();
    EXPECT_EQ(published.wait_for(10s), std::future_status::ready) << "the block's end did not wake the publisher";
    audio.join();
    const RenderPlanSlot::Use use(slot);
    EXPECT_EQ(use.plan()->regions.size(), 2u);
}

TEST(RenderPlanSlot, PlansReplacedUnderBlocksThatNeverStopAreNeverUsedFreed)
{
    // Under the sanitizers a block that reads a freed plan, or a publisher
    // that misses a block's end and waits for good, fails the test.
    RenderPlanSlot slot;
    slot.publish(planOf(1));
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> blocks{0};
    std::thread audio([&] {
        while (!stop.load()) {
            const RenderPlanSlot::Use use(slot);
            uint64_t regions = 0;
            for (const PlannedRegion& region : use.plan()->regions)
                regions += region.timing.startInPlaybackTime >= 0.0 ? 1 : 0;
            EXPECT_GT(regions, 0u);
            ++blocks;
        }
    });
    // Publishing while blocks run, many of them meeting a block inside.
    size_t published = 0;
    while (published < 2000 || blocks.load() < 2000)
        slot.publish(planOf(1 + published++ % 3));
    stop = true;
    audio.join();
}

}  // namespace
}  // namespace tarnel::fixture
