#include "tarnel-sandbox/AudioPool.h"

#include "clap-hosting/AudioThreadScope.h"
#include "common/Log.h"
#include "sandbox/Futex.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarnel::sandbox {

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool tAudioThread = false;
// Whether the system granted this thread real-time scheduling, and whether it has it now.
thread_local bool tRealTimeGranted = false;
thread_local bool tRealTimeNow = false;

bool askRealTime(bool realTime)
{
    sched_param priority{};
    if (realTime)
        priority.sched_priority = std::min(sched_get_priority_max(SCHED_FIFO), 70);
    return pthread_setschedparam(pthread_self(), realTime ? SCHED_FIFO : SCHED_OTHER, &priority) == 0;
}

// How long a thread that answered a block watches for the next call. The
// workstation asks for its tracks one after the other, a few microseconds
// apart; a wake from sleep costs more than that.
constexpr std::chrono::microseconds kSpin{100};

// How long a sleeping thread waits before it looks again on its own (a
// bridge it does not watch, beyond what one wait can watch).
constexpr std::chrono::milliseconds kSleep{100};
constexpr std::chrono::microseconds kSleepUnwatched{500};

// How often a thread that does not watch looks whether the watcher is held
// up in one call, and how long a call holds it up: then that thread watches.
constexpr std::chrono::milliseconds kHelperSleep{10};
constexpr std::chrono::milliseconds kHeldUp{20};

// futex_waitv's limit of words per wait.
constexpr size_t kMaxWatched = 128;

unsigned coresOfThisProcess()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (::sched_getaffinity(0, sizeof(cpus), &cpus) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&cpus)));
}

// Sleeps until one of `count` shared words no longer holds its value, or
// `timeout` passed. False when the system has no futex_waitv.
bool waitForAny(const futex_waitv* waiters, size_t count, std::chrono::nanoseconds timeout)
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const auto until = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) + timeout;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(until);
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(seconds.count());
    deadline.tv_nsec = static_cast<long>((until - seconds).count());
    const long result = ::syscall(SYS_futex_waitv, waiters, static_cast<unsigned>(count), 0u, &deadline,
                                  CLOCK_MONOTONIC);
    return result >= 0 || errno != ENOSYS;
}

}  // namespace

AudioPool::AudioPool(unsigned threads)
{
    const unsigned cores = coresOfThisProcess();
    // Two at least: one stands in while the other is held up by a plug-in.
    const unsigned count = threads > 0 ? threads : std::max(2u, cores);
    // A watching thread holds a core: the workstation's audio thread keeps one.
    spin_ = cores > 1;
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        threads_.emplace_back([this, i] { run(i); });
}

AudioPool::~AudioPool()
{
    stopping_.store(true);
    changed();
    for (std::thread& thread : threads_)
        thread.join();
}

bool AudioPool::onAudioThread()
{
    return tAudioThread;
}

void AudioPool::scheduleFor(bool offline)
{
    const bool realTime = !offline;
    if (!tRealTimeGranted || realTime == tRealTimeNow)
        return;
    if (askRealTime(realTime))
        tRealTimeNow = realTime;
}

void AudioPool::changed()
{
    changes_.fetch_add(1, std::memory_order_acq_rel);
    futexWake(changes_);
    helpers_.fetch_add(1, std::memory_order_acq_rel);
    futexWake(helpers_);
}

bool AudioPool::add(BridgeAudio& bridge)
{
    for (size_t i = 0; i < kMaxBridges; ++i) {
        Slot& slot = slots_[i];
        if (slot.state.load(std::memory_order_acquire) != kFree)
            continue;
        slot.bridge = &bridge;
        slot.state.store(kOpen, std::memory_order_release);
        if (used_.load(std::memory_order_relaxed) < i + 1)
            used_.store(i + 1, std::memory_order_release);
        changed();
        return true;
    }
    return false;
}

void AudioPool::remove(BridgeAudio& bridge)
{
    for (Slot& slot : slots_) {
        if (slot.bridge != &bridge)
            continue;
        // A call being served finishes first (within its block).
        for (uint32_t open = kOpen; !slot.state.compare_exchange_weak(open, kStopping, std::memory_order_acq_rel);
             open = kOpen)
            std::this_thread::yield();
        changed();
        for (uint32_t state; (state = slot.state.load(std::memory_order_acquire)) != kStopped;)
            futexWait(slot.state, state, kSleep);
        slot.bridge = nullptr;
        slot.state.store(kFree, std::memory_order_release);
        return;
    }
}

bool AudioPool::servePass(unsigned index, bool watcher, std::vector<Watch>& watches, bool& complete,
                          int32_t& callerCpu)
{
    watches.clear();
    complete = true;
    bool served = false;
    bool helped = !watcher;
    const size_t used = used_.load(std::memory_order_acquire);
    // Each thread starts elsewhere, so two do not queue behind each other.
    const size_t first = used > 0 ? (index * used / threads_.size()) % used : 0;
    for (size_t n = 0; n < used; ++n) {
        Slot& slot = slots_[(first + n) % used];
        uint32_t state = slot.state.load(std::memory_order_acquire);
        if (state == kStopping) {
            if (slot.state.compare_exchange_strong(state, kBusy, std::memory_order_acq_rel)) {
                slot.bridge->stop();
                slot.state.store(kStopped, std::memory_order_release);
                futexWake(slot.state);
            }
            continue;
        }
        if (state != kOpen || !slot.state.compare_exchange_strong(state, kBusy, std::memory_order_acq_rel)) {
            // Another thread serves it: its word is not watched from here.
            complete = complete && state != kBusy;
            continue;
        }
        BridgeAudio& bridge = *slot.bridge;
        AudioChannel& channel = bridge.channel();
        if (channel.askedWord().load(std::memory_order_acquire) != channel.lastTaken()) {
            // A second call waiting: another thread serves what waits meanwhile.
            if (served && !helped) {
                helped = true;
                helpers_.fetch_add(1, std::memory_order_acq_rel);
                futexWakeOne(helpers_);
            }
            if (watcher)
                watcherCallSince_.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
            if (bridge.serveIfAsked()) {
                served = true;
                callerCpu = channel.call().callerCpu;
            }
            if (watcher)
                watcherCallSince_.store(0, std::memory_order_release);
        }
        watches.push_back({&channel.askedWord(), channel.lastTaken()});
        slot.state.store(kOpen, std::memory_order_release);
    }
    return served;
}

bool AudioPool::watcherHeldUp() const
{
    const int64_t since = watcherCallSince_.load(std::memory_order_acquire);
    return since != 0 && Clock::now().time_since_epoch().count() - since >
                             std::chrono::duration_cast<Clock::duration>(kHeldUp).count();
}

void AudioPool::sleep(uint32_t changes, const std::vector<Watch>& watches, bool complete)
{
    futex_waitv waiters[kMaxWatched]{};
    size_t count = 0;
    waiters[count++] = {changes, reinterpret_cast<uintptr_t>(&changes_), FUTEX_32, 0};
    for (size_t i = 0; i < watches.size() && count < kMaxWatched; ++i)
        waiters[count++] = {watches[i].value, reinterpret_cast<uintptr_t>(watches[i].word), FUTEX_32, 0};
    // Bridges beyond what one wait watches are looked at after a short sleep.
    const std::chrono::nanoseconds timeout = !complete || watches.size() + 1 > kMaxWatched
                                                 ? std::chrono::nanoseconds(kSleepUnwatched)
                                                 : std::chrono::nanoseconds(kSleep);
    if (!waitForAny(waiters, count, timeout))
        futexWait(changes_, changes, kSleepUnwatched);  // no futex_waitv: a look every half millisecond
}

void AudioPool::run(unsigned index)
{
    tAudioThread = true;
    // What a bridge asks of its host from here is checked as audio-thread calls.
    const host::AudioThreadScope audioThread;
    // The workstation's audio thread waits for these: they ask for the
    // real-time scheduling audio threads get, where the system grants it.
    tRealTimeGranted = tRealTimeNow = askRealTime(true);

    std::vector<Watch> watches;
    watches.reserve(kMaxBridges);
    int32_t callerCpu = -1;
    int32_t avoidedCpu = -1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const bool mayMove = ::sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 1;
    bool holdsWatch = false;
    Clock::time_point spinUntil = Clock::now() + kSpin;
    while (!stopping_.load(std::memory_order_acquire)) {
        if (!holdsWatch)
            holdsWatch = !watched_.exchange(true, std::memory_order_acq_rel);
        // A watcher held up in one call (a plug-in that hangs) leaves the
        // other bridges to this thread until it is back.
        if (!holdsWatch && !watcherHeldUp()) {
            const uint32_t help = helpers_.load(std::memory_order_acquire);
            bool complete = true;
            while (servePass(index, false, watches, complete, callerCpu)) {
            }
            futexWait(helpers_, help, kHelperSleep);
            spinUntil = Clock::now() + kSpin;
            continue;
        }
        const uint32_t changes = changes_.load(std::memory_order_acquire);
        bool complete = true;
        if (servePass(index, holdsWatch, watches, complete, callerCpu)) {
            spinUntil = Clock::now() + kSpin;
            // Woken on the core the workstation's thread asks from, the
            // watcher leaves it that core: it moves to the others (once for
            // each core the calls come from, not per block).
            if (spin_ && mayMove && callerCpu >= 0 && callerCpu != avoidedCpu && ::sched_getcpu() == callerCpu &&
                CPU_ISSET(callerCpu, &allowed)) {
                cpu_set_t others = allowed;
                CPU_CLR(callerCpu, &others);
                ::sched_setaffinity(0, sizeof(others), &others);
                avoidedCpu = callerCpu;
            }
            continue;
        }
        // Watching on the core the workstation's thread runs on would keep
        // it from asking: asleep, the call's wake hands it the core.
        if (spin_ && Clock::now() < spinUntil && ::sched_getcpu() != callerCpu) {
            __builtin_ia32_pause();
            continue;
        }
        // A bridge another thread serves right now is not watched from here:
        // a short sleep, not one past its next call.
        sleep(changes, watches, complete);
        spinUntil = Clock::now() + kSpin;
    }
    if (holdsWatch)
        watched_.store(false, std::memory_order_release);
}

}  // namespace tarnel::sandbox
