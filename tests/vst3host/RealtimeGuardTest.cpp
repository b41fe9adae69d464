#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace tarnel {
namespace {

// The guard must see what it is there to catch, or its zeros mean nothing.
TEST(RealtimeGuard, CountsAllocationsAndBlockingLocksOfItsThread)
{
    std::mutex mutex;
    test::RealtimeGuard guard;
    auto value = std::make_unique<int>(1);
    { std::lock_guard<std::mutex> lock(mutex); }
    if (mutex.try_lock())
        mutex.unlock();
    EXPECT_EQ(guard.allocations(), 1u);
    EXPECT_EQ(guard.locks(), 1u);
}

}  // namespace
}  // namespace tarnel
