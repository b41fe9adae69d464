/*
 * Exercises parameter conversion and modulation, then the ring that passes values between threads.
 * ParamSync keeps a base and a modulation per id, and either setter returns the two combined,
 * normalized and held to 0..1. The ring is checked on one thread for capacity and order, then with
 * a producer and a consumer running together.
 */
#include "bridge/ParamSync.h"
#include "bridge/SpscRing.h"

#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <thread>

namespace tarnel {
namespace {

TEST(ParamSync, ConvertsBetweenPlainAndNormalized)
{
    struct Case {
        int32_t steps;
        double plain;
        double normalized;
    };
    // Plain to normalized, then normalized to plain.
    const Case toNormalized[] = {{4, 2.6, 0.75}, {4, 2.5, 0.75}, {4, -1, 0.0}, {4, 9, 1.0}, {0, 0.3, 0.3}, {0, 1.5, 1.0}};
    // With 4 steps, 2.6 rounds to 3 and 3 / 4 gives 0.75; 2.5 rounds up too, while -1 and 9 clamp
    // to the ends.
    for (const Case& c : toNormalized)
        EXPECT_DOUBLE_EQ(ParamSync::toNormalized(c.steps, c.plain), c.normalized) << c.steps << " " << c.plain;
    const Case toPlain[] = {{4, 1, 0.3}, {4, 2, 0.5}, {4, 4, 1.2}, {0, 0.25, 0.25}, {0, 0, -0.5}, {1, 1, 0.5}};
    for (const Case& c : toPlain)
        EXPECT_DOUBLE_EQ(ParamSync::toPlain(c.steps, c.normalized), c.plain) << c.steps << " " << c.normalized;
}

TEST(ParamSync, ModulationMovesInThePlainDomain)
{
    ParamSync sync;
    sync.reset({{10, 4, 0.5}, {20, 0, 0.9}, {10, 4, 0.25}});  // a repeated id takes its last spec
    EXPECT_EQ(sync.steps(10), 4);
    EXPECT_EQ(sync.base(10), 0.25);
    EXPECT_FALSE(sync.find(30));
    EXPECT_FALSE(sync.setBase(30, 0.5));
    EXPECT_FALSE(sync.setModulation(30, 0.5));

    EXPECT_EQ(sync.setBase(10, 0.5), 0.5);
    EXPECT_EQ(sync.setModulation(10, 1.4), 0.75);  // round(round(2) + 1.4) / 4
    EXPECT_EQ(sync.setBase(10, 0.25), 0.5);  // round(1 + 1.4) = 2, of 4
    EXPECT_EQ(sync.setModulation(10, -3), 0.0);
    EXPECT_EQ(sync.setModulation(20, 0.3), 1.0);
    // A new modulation replaces the last one, and the 1.0 above was clamped only in the result:
    // the base is still 0.9.
    EXPECT_EQ(sync.setModulation(20, 0.0), 0.9);
    EXPECT_EQ(sync.setBase(20, 1.7), 1.0);
    EXPECT_EQ(sync.base(20), 1.0);

    sync.reset({{20, 0, 0.4}});
    EXPECT_EQ(sync.setModulation(20, 0.0), 0.4) << "reset clears modulation";
    EXPECT_FALSE(sync.find(10));
}

TEST(SpscRing, HoldsAtMost1023AndNeverAllocates)
{
    SpscRing<int> ring;
    // Built after the ring, so the ring's own construction is not counted.
    test::RealtimeGuard guard;
    int pushed = 0;
    while (ring.push(pushed))
        ++pushed;
    EXPECT_EQ(pushed, 1023);
    int value = -1;
    for (int i = 0; i < 1023; ++i) {
        ASSERT_TRUE(ring.pop(value));
        ASSERT_EQ(value, i);
    }
    EXPECT_FALSE(ring.pop(value));
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

TEST(SpscRing, CarriesValuesBetweenTwoThreadsInOrder)
{
    auto ring = std::make_unique<SpscRing<uint64_t>>();
    constexpr uint64_t kCount = 200000;
    std::thread producer([&ring] {
        // The index moves only when a push succeeds, so a full ring means a retry, not a lost
        // value.
        for (uint64_t i = 0; i < kCount;) {
            if (ring->push(i))
                ++i;
        }
    });
    uint64_t expected = 0;
    uint64_t value = 0;
    while (expected < kCount) {
        if (ring->pop(value)) {
            ASSERT_EQ(value, expected);
            ++expected;
        }
    }
    producer.join();
}

}  // namespace
}  // namespace tarnel
