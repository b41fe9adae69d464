#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace tarnel {

// A single-producer single-consumer queue of 1024 slots (1023 in flight)
// that never allocates after construction: how parameter values cross
// between the audio thread and the others.
template <typename T>
class SpscRing {
public:
    static constexpr uint64_t kSlots = 1024;

    // Producer only. False when the ring is full (the value is dropped).
    bool push(const T& value)
    {
        const uint64_t write = write_.load(std::memory_order_relaxed);
        const uint64_t next = (write + 1) % kSlots;
        if (next == read_.load(std::memory_order_acquire))
            return false;
        slots_[write] = value;
        write_.store(next, std::memory_order_release);
        return true;
    }

    // Consumer only. False when the ring is empty.
    bool pop(T& value)
    {
        const uint64_t read = read_.load(std::memory_order_relaxed);
        if (read == write_.load(std::memory_order_acquire))
            return false;
        value = slots_[read];
        read_.store((read + 1) % kSlots, std::memory_order_release);
        return true;
    }

private:
    std::array<T, kSlots> slots_{};
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
};

}  // namespace tarnel
