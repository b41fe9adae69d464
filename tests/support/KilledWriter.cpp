/*
 * Forks a child that writes without end, waits on a pipe for its first sign of life, kills it
 * after a random delay and lets the caller check what is left. The rounds draw their delays from
 * one generator, whose seed is added to failure traces.
 */
#include "KilledWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarnel::test {

void killWriterAtRandomMoments(const KillPlan& plan, const std::function<void(int round)>& write,
                               const std::function<void(int kill)>& check)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int64_t> delay(0, plan.longest.count());
    // With kills at 50 and most at 200, rounds 0 to 49 run unasked; from round 50 on, enough is
    // asked before each one, and an unset enough stops there.
    for (int kill = 0; kill < std::max(plan.kills, plan.most); ++kill) {
        if (kill >= plan.kills && (!plan.enough || plan.enough()))
            break;
        // The delay starts once the child runs: starting a process can take
        // longer than a write, and a kill before the first write proves nothing.
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(started[0]);
            const char ready = 1;
            if (::write(started[1], &ready, 1) != 1)
                _exit(1);
            for (int round = 0;; ++round)
                write(round);
        }
        ::close(started[1]);
        char ready = 0;
        const ssize_t got = ::read(started[0], &ready, 1);
        ::close(started[0]);
        ASSERT_EQ(got, 1) << "the writer did not start";
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Once the child is reaped it can no longer write while check looks, and no zombie is
        // left.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer ended by itself";
        SCOPED_TRACE("kill " + std::to_string(kill));
        check(kill);
        // An ASSERT inside check returns from check alone, so its failure must be looked for here
        // to end the rounds.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

std::chrono::microseconds timeOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace tarnel::test
