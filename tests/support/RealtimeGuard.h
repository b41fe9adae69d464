#pragma once

#include <cstddef>

namespace tarnel::test {

// Counts what the real-time rule forbids, on the calling thread, while the
// guard lives: heap allocations through operator new (plug-in code included)
// and blocking mutex locks (pthread_mutex_lock; try-locks are fine).
class RealtimeGuard {
public:
    RealtimeGuard();
    ~RealtimeGuard();
    RealtimeGuard(const RealtimeGuard&) = delete;
    RealtimeGuard& operator=(const RealtimeGuard&) = delete;

    size_t allocations() const;
    size_t locks() const;
};

}  // namespace tarnel::test
