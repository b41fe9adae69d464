/*
 * Runs both ends of an AudioChannel in two processes that share one block of memory. The test
 * process creates the channel, fills a call and asks; a forked child opens the same descriptor,
 * waits for the call, writes buffers and events and finishes it. The call and answer lie in the
 * shared block, so a new call may be sent only once the last one was answered. The tests cover the
 * steady exchange, a late answer, a dead child and blocks that must be refused.
 */
#include <gtest/gtest.h>

#include "sandbox/AudioChannel.h"
#include "support/RealtimeGuard.h"

#include <chrono>
#include <csignal>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

// The sandbox's side in a child process of its own: every call is answered
// with buffer B = input * (B + 1) on buffers 0..2, and the call's steady
// time and frame count as the values of two output events. `delayOn` makes the answer to
// that call number wait. A call of 0 frames ends the child.
pid_t startServer(int fd, uint32_t delayOn = 0, std::chrono::milliseconds delay = 0ms)
{
    // The child never returns from this function. It leaves through _exit, so the test framework's
    // remaining tests and exit handlers do not run a second time.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    std::string error;
    // The duplicate gives the new channel a descriptor of its own to close, apart from the one the
    // inherited channel object holds.
    std::unique_ptr<AudioChannel> channel = AudioChannel::open(UniqueFd(::dup(fd)), error);
    if (!channel)
        ::_exit(2);
    // Counted from 1, so the default delayOn of 0 delays no call.
    for (uint32_t number = 1;; ++number) {
        while (!channel->waitForCall(1s)) {
        }
        const AudioCall& call = channel->call();
        // Leaves without finishCall, which is why endServer does not check the outcome of its last
        // ask.
        if (call.frames == 0)
            ::_exit(0);
        if (number == delayOn)
            std::this_thread::sleep_for(delay);
        // Visits 2, 1, 0 without wrapping below zero. Buffer 0 holds the input and is also an
        // answer; its factor of 1 leaves it as it was.
        for (uint32_t lane = 3; lane-- > 0;)
            for (uint32_t c = 0; c < call.channels; ++c)
                for (uint32_t i = 0; i < call.frames; ++i)
                    channel->channel(lane, c)[i] = channel->channel(0, c)[i] * static_cast<float>(lane + 1);
        AudioAnswer& answer = channel->answer();
        answer.buffers = 3;
        answer.eventCount = 2;
        answer.events[0] = {CLAP_EVENT_PARAM_VALUE, 0, 0, 1, static_cast<double>(call.steadyTime)};
        answer.events[1] = {CLAP_EVENT_PARAM_VALUE, 0, 0, 2, static_cast<double>(call.frames)};
        // Comes last: it hands the block back, so the samples and events must be in place by then.
        channel->finishCall();
    }
}

int waitFor(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The raw wait status. It is 0 only after a normal exit with code 0; a failed open or a signal
    // gives another value.
    return status;
}

void fillCall(AudioChannel& channel, uint32_t frames, int64_t projectTime)
{
    channel.call().frames = frames;
    channel.call().channels = 2;
    channel.call().steadyTime = projectTime;
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i)
            channel.channel(0, c)[i] = static_cast<float>(projectTime + i) + (c == 0 ? 0.25f : 0.5f);
}

void endServer(AudioChannel& channel, pid_t server)
{
    channel.call().frames = 0;
    channel.ask(1s);
    EXPECT_EQ(waitFor(server), 0);
}

TEST(AudioChannel, EveryCallIsAnsweredByAnotherProcessWithoutAllocatingOrLocking)
{
    std::string error;
    std::unique_ptr<AudioChannel> channel = AudioChannel::create(1024, 4, error);
    ASSERT_TRUE(channel) << error;
    const pid_t server = startServer(channel->fd());

    int64_t projectTime = 0;
    size_t wrong = 0;
    size_t late = 0;
    // Starts after the channel and the child are set up, so that their allocations do not count.
    test::RealtimeGuard guard;
    for (int block = 0; block < 2000; ++block) {
        // 37 shares no factor with 1024, so the first 1024 blocks take every size from 1 to 1024
        // once, in a mixed order: 1, 38, 75 and so on.
        const uint32_t frames = 1 + static_cast<uint32_t>(block * 37 % 1024);
        fillCall(*channel, frames, projectTime);
        if (channel->ask(2s) != AudioChannel::Outcome::Answered) {
            ++late;
            continue;
        }
        if (channel->answeredBuffers() != 3 || channel->answeredEvents().size() != 2 ||
            channel->answeredEvents()[0].value != static_cast<double>(projectTime) ||
            channel->answeredEvents()[1].value != frames)
            ++wrong;
        for (uint32_t lane = 0; lane < 3; ++lane)
            for (uint32_t i = 0; i < frames; ++i)
                if (channel->channel(lane, 1)[i] != (static_cast<float>(projectTime + i) + 0.5f) * (lane + 1))
                    ++wrong;
        projectTime += frames;
    }
    // Read before the checks below, so that the test framework's own work is not counted. The loop
    // sums up errors for the same reason.
    const size_t allocations = guard.allocations();
    const size_t locks = guard.locks();
    EXPECT_EQ(late, 0u);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    endServer(*channel, server);
}

TEST(AudioChannel, ALateAnswerCostsItsOwnBlockAndNeverPassesForALaterOne)
{
    std::string error;
    std::unique_ptr<AudioChannel> channel = AudioChannel::create(256, 3, error);
    ASSERT_TRUE(channel) << error;
    const pid_t server = startServer(channel->fd(), 2, 300ms);

    fillCall(*channel, 64, 0);
    ASSERT_EQ(channel->ask(2s), AudioChannel::Outcome::Answered);

    fillCall(*channel, 64, 64);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(channel->ask(20ms), AudioChannel::Outcome::Late);
    // Below the child's 300 ms delay, so a pass shows that the call gave up instead of waiting for
    // the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 250ms) << "the audio thread waited past its limit";
    // Until the late answer is in, nothing more is asked (the sandbox is still on the buffers).
    fillCall(*channel, 64, 128);
    EXPECT_EQ(channel->ask(20ms), AudioChannel::Outcome::StillBusy);

    // Outlasts what is left of the delay, so the late answer is in before the next call.
    std::this_thread::sleep_for(400ms);
    fillCall(*channel, 32, 192);
    ASSERT_EQ(channel->ask(2s), AudioChannel::Outcome::Answered);
    // The late answer carries 64, the time of its own call; 192 proves that this one belongs to
    // the new call.
    EXPECT_EQ(channel->answeredEvents()[0].value, 192.0);
    EXPECT_EQ(channel->channel(1, 0)[0], (192.0f + 0.25f) * 2);
    endServer(*channel, server);
}

TEST(AudioChannel, ADeadSandboxCostsTheLimitOnceAndThenNothing)
{
    std::string error;
    std::unique_ptr<AudioChannel> channel = AudioChannel::create(256, 1, error);
    ASSERT_TRUE(channel) << error;
    const pid_t server = startServer(channel->fd());
    ::kill(server, SIGKILL);
    // Waits for the death, so that the child cannot answer the first call.
    waitFor(server);

    fillCall(*channel, 64, 0);
    EXPECT_EQ(channel->ask(10ms), AudioChannel::Outcome::Late);
    const auto asked = std::chrono::steady_clock::now();
    // The first call is still open, so this returns at once despite its limit of 1 s.
    EXPECT_EQ(channel->ask(1s), AudioChannel::Outcome::StillBusy);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 100ms);
}

TEST(AudioChannel, TheSandboxRefusesWhatIsNotAnAudioBlock)
{
    struct Case {
        const char* name;
        size_t bytes;
        uint32_t magic;
        uint32_t maxFrames;
        uint32_t buffers;
    };
    // Exactly the size for 512 frames and 2 buffers; 4 bytes less cuts off the last float.
    const size_t whole = audioBlockBytes(512, 2);
    for (const Case& c : {Case{"too small for its header", 16, kAudioMagic, 512, 2},
                          Case{"too small for its buffers", whole - 4, kAudioMagic, 512, 2},
                          Case{"other magic", whole, 0x12345678, 512, 2},
                          Case{"no frames", whole, kAudioMagic, 0, 2},
                          Case{"no buffers", whole, kAudioMagic, 512, 0},
                          Case{"absurd frames", whole, kAudioMagic, 1u << 30, 2}}) {
        SCOPED_TRACE(c.name);
        UniqueFd fd(::memfd_create("bad", MFD_CLOEXEC));
        ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(c.bytes)), 0);
        const uint32_t header[3] = {c.magic, c.maxFrames, c.buffers};
        // Never writes past the chosen size, as that would grow the file and undo the case. At 16
        // bytes the three fields still fit.
        ASSERT_EQ(::pwrite(fd.get(), header, std::min(sizeof(header), c.bytes), 0),
                  static_cast<ssize_t>(std::min(sizeof(header), c.bytes)));
        std::string error;
        EXPECT_FALSE(AudioChannel::open(std::move(fd), error));
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_FALSE(AudioChannel::create(0, 1, error));
    // One buffer above the limit; create must refuse it just as it refuses 0 frames.
    EXPECT_FALSE(AudioChannel::create(512, kMaxAudioBuffers + 1, error));
}

}  // namespace
}  // namespace tarnel
