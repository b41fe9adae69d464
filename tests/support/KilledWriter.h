#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tarnel::test {

// Kills a writer at random moments, as a crash or a power cut would. For
// each of `kills` rounds, a child process runs `write(round)` over and over
// (round = 0, 1, 2, ...) and is killed with SIGKILL a random delay of up to
// `longest` after it started; then `check(kill)` looks at what it left.
struct KillPlan {
    int kills = 50;
    std::chrono::microseconds longest{0};
    // Then more kills, up to `most`, until `enough` says the kills proved
    // what they must (a part of a write can be a small share of its time).
    int most = 0;
    std::function<bool()> enough;
};
void killWriterAtRandomMoments(const KillPlan& plan, const std::function<void(int round)>& write,
                               const std::function<void(int kill)>& check);

// How long one write takes here, so the kills spread over whole writes.
std::chrono::microseconds timeOf(const std::function<void()>& work);

}  // namespace tarnel::test
