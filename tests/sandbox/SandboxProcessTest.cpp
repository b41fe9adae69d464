/*
 * Starts real child processes, mostly small shell scripts, and checks the channel they get, the
 * signal state they start with, how their end is described and that dropping the object removes
 * them. The scripts use descriptor 3 directly, either echoing frames or printing plain text that
 * the test reads from the raw socket. The crash history is tested apart from any process, with
 * made-up times.
 */
#include <gtest/gtest.h>

#include "sandbox/CrashHistory.h"
#include "sandbox/SandboxProcess.h"

#include <csignal>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <thread>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// Records a failure and returns null when the shell does not start, so callers assert the pointer
// before using it. Scripts that stay use exec, which keeps the started pid on the program itself
// instead of on a shell waiting for it.
std::unique_ptr<SandboxProcess> startShell(const std::string& script)
{
    std::string error;
    std::unique_ptr<SandboxProcess> process = SandboxProcess::start("/bin/sh", {"-c", script}, error);
    EXPECT_TRUE(process) << error;
    return process;
}

// Asks the process before looking at the clock, so even a limit of zero gets one check. The text
// in how is meant to be used only after true.
bool endsWithin(SandboxProcess& process, std::chrono::milliseconds limit, std::string& how)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!process.ended(how)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(SandboxProcess, TheChildHasTheControlChannelAsDescriptor3)
{
    // cat, reading and writing descriptor 3, sends every message straight back.
    std::unique_ptr<SandboxProcess> process = startShell("exec cat <&3 >&3");
    ASSERT_TRUE(process);
    std::string error;
    ASSERT_TRUE(process->control().send({{"op", "ping"}, {"id", 7}}, 1s, error)) << error;
    Json answer;
    ASSERT_EQ(process->control().receive(answer, 5s, error), ControlChannel::Received::Message) << error;
    EXPECT_EQ(answer, Json({{"op", "ping"}, {"id", 7}}));
}

TEST(SandboxProcess, SaysHowItEnded)
{
    struct Case {
        const char* script;
        bool kill;
        const char* how;
    };
    for (const Case& c : {Case{"exit 7", false, "exited with status 7"},
                          Case{"kill -SEGV $$", false, "killed by signal 11 (Segmentation fault)"},
                          Case{"exec sleep 30", true, "killed by signal 9 (Killed)"}}) {
        SCOPED_TRACE(c.script);
        std::unique_ptr<SandboxProcess> process = startShell(c.script);
        ASSERT_TRUE(process);
        if (c.kill)
            process->kill();
        // A negative descriptor means there is no pidfd to wait on; the end is then found only by
        // the repeated checks below.
        if (process->endedFd() >= 0) {
            pollfd ended{process->endedFd(), POLLIN, 0};
            EXPECT_EQ(::poll(&ended, 1, 5000), 1) << "the pidfd tells the end without polling the process";
        }
        std::string how;
        ASSERT_TRUE(endsWithin(*process, 5s, how));
        EXPECT_EQ(how, c.how);
        Json message;
        std::string error;
        // End of file arrives only once every copy of the child's end is closed, so this also
        // shows that the parent kept none.
        EXPECT_EQ(process->control().receive(message, 1s, error), ControlChannel::Received::Closed);
    }
}

TEST(SandboxProcess, StartsWithDefaultSignalsWhateverTheWorkstationSetAndGoesWhenDropped)
{
    // A workstation thread that blocks and ignores signals must not pass that on.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    sigaction(SIGUSR1, &ignore, &previous);
    // Blocked and ignored signals survive fork and exec, so grep's own status shows what the child
    // was started with. The trap comes after grep to leave that output alone; sleep then inherits
    // it, and neither TERM nor HUP can end it.
    std::unique_ptr<SandboxProcess> process =
        startShell("grep -E '^Sig(Blk|Ign)' /proc/self/status >&3; trap '' TERM HUP; exec sleep 30");
    sigaction(SIGUSR1, &previous, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(process);

    std::string text;
    char buffer[256];
    // Up to 100 waits of 50 ms, five seconds in all. SigBlk stands before SigIgn in the status
    // file, so finding the second means both have come.
    for (int i = 0; i < 100 && text.find("SigIgn") == std::string::npos; ++i) {
        pollfd readable{process->control().fd(), POLLIN, 0};
        ::poll(&readable, 1, 50);
        const ssize_t got = ::read(process->control().fd(), buffer, sizeof(buffer));
        if (got > 0)
            text.append(buffer, static_cast<size_t>(got));
    }
    // Masks as hexadecimal bit sets, bit N-1 for signal N.
    auto mask = [&text](const char* name) {
        // A missing line gives all bits set, which fails both checks below instead of passing
        // them. With SIGUSR1 as signal 10, its bit is 9, or 200 in hexadecimal.
        const size_t at = text.find(name);
        return at == std::string::npos ? ~0ull : std::stoull(text.substr(at + std::strlen(name)), nullptr, 16);
    };
    EXPECT_EQ(mask("SigBlk:"), 0u) << text;
    EXPECT_EQ(mask("SigIgn:") & (1ull << (SIGUSR1 - 1)), 0u) << text;

    // A child that stays after its channel closes is killed and reaped with the object.
    const pid_t pid = process->pid();
    const auto start = std::chrono::steady_clock::now();
    process.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // Signal 0 only tests for existence and still succeeds on a zombie, so -1 means that the child
    // was reaped too.
    EXPECT_EQ(::kill(pid, 0), -1) << "the child is gone, not a zombie";
}

TEST(SandboxProcess, AProgramThatCannotStartIsAnError)
{
    std::string error;
    EXPECT_FALSE(SandboxProcess::start("/no/such/tarnel-sandbox", {}, error));
    EXPECT_EQ(error, "cannot start /no/such/tarnel-sandbox: No such file or directory");
}

TEST(CrashHistory, ThreeCrashesWithinAMinuteKeepItDown)
{
    using Clock = CrashHistory::Clock;
    struct Case {
        const char* name;
        std::vector<int> secondsOfCrashes;
        bool mayRestart;
    };
    // Only the last three crashes count, and a span of exactly 60 seconds is still within the
    // minute. For 0, 40, 70, 110 the last three span 70 seconds, so a restart is allowed; for 0,
    // 100, 120, 130 they span 30, so it is not.
    for (const Case& c : {Case{"one", {0}, true},
                          Case{"two at once", {0, 0}, true},
                          Case{"three within a minute", {0, 30, 60}, false},
                          Case{"three spread over more than a minute", {0, 30, 61}, true},
                          Case{"the last three of four within a minute", {0, 100, 120, 130}, false},
                          Case{"four, never three within a minute", {0, 40, 70, 110}, true}}) {
        SCOPED_TRACE(c.name);
        CrashHistory history;
        const Clock::time_point start = Clock::now();
        for (int seconds : c.secondsOfCrashes)
            history.crashed(start + std::chrono::seconds(seconds));
        EXPECT_EQ(history.mayRestart(), c.mayRestart);
    }
}

}  // namespace
}  // namespace tarnel
