/*
 * Puts the raw futex system call behind one timed wait and two wakes that share a way of
 * addressing the word. The kernel compares the word with the expected value before it sleeps, so a
 * change made just before the wait is not slept through.
 */
#include "sandbox/Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace tarnel {

namespace {

uint32_t* address(std::atomic<uint32_t>& word)
{
    // The word lives in memory shared between processes: no FUTEX_PRIVATE_FLAG.
    return reinterpret_cast<uint32_t*>(&word);
}

}  // namespace

void futexWake(std::atomic<uint32_t>& word)
{
    ::syscall(SYS_futex, address(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void futexWakeOne(std::atomic<uint32_t>& word)
{
    ::syscall(SYS_futex, address(word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

void futexWait(std::atomic<uint32_t>& word, uint32_t expected, std::chrono::nanoseconds timeout)
{
    if (timeout.count() <= 0)
        return;
    // The kernel takes tv_nsec only below one second: 1,500,000,000 ns becomes 1 s and 500,000,000
    // ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timespec relative{};
    relative.tv_sec = static_cast<time_t>(seconds.count());
    relative.tv_nsec = static_cast<long>((timeout - seconds).count());
    ::syscall(SYS_futex, address(word), FUTEX_WAIT, expected, &relative, nullptr, 0);
}

}  // namespace tarnel
