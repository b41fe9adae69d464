// One block through the shared audio channel to another process and back
// (the sandbox's round trip, without a plug-in), against doing the same
// work within the process: writing every lane of the block from an input.
#include "BlockSizes.h"
#include "sandbox/AudioChannel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Fills two channels in each of the given lanes from one constant input. That input is
// kMaxAudioFrames long, so `frames` must not exceed it. Both benchmarks use this function, so they
// differ only in the trip between the processes.
void copyLanes(tarnel::AudioChannel& channel, uint32_t frames, uint32_t lanes)
{
    static const std::vector<float> input(tarnel::kMaxAudioFrames, 0.25f);
    for (uint32_t lane = 0; lane < lanes; ++lane)
        for (uint32_t c = 0; c < 2; ++c)
            std::memcpy(channel.channel(lane, c), input.data(), frames * sizeof(float));
}

void InProcess(benchmark::State& state)
{
    const auto frames = static_cast<uint32_t>(state.range(0));
    const auto lanes = static_cast<uint32_t>(state.range(1));
    std::string error;
    auto channel = tarnel::AudioChannel::create(frames, lanes, error);
    for (auto _ : state) {
        copyLanes(*channel, frames, lanes);
        // Makes the compiler treat the lanes as read, so it cannot drop the copies.
        benchmark::ClobberMemory();
    }
}

void RoundTrip(benchmark::State& state)
{
    const auto frames = static_cast<uint32_t>(state.range(0));
    const auto lanes = static_cast<uint32_t>(state.range(1));
    std::string error;
    auto channel = tarnel::AudioChannel::create(frames, lanes, error);
    if (!channel) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The channel is created before the fork, so the child inherits it and both processes work on
    // the same one.
    const pid_t server = ::fork();
    if (server == 0) {
        for (;;) {
            // A wait that runs out is no error: the child simply waits again until a call arrives.
            if (!channel->waitForCall(1s))
                continue;
            // A call with 0 frames tells the child to leave. It uses _exit so that the parent's
            // exit handlers and buffered output do not run a second time in the child.
            if (channel->call().frames == 0)
                ::_exit(0);
            copyLanes(*channel, frames, lanes);
            channel->answer().buffers = lanes;
            channel->finishCall();
        }
    }
    // The request stays the same for the whole loop, so it is written once before the first ask.
    channel->call().frames = frames;
    channel->call().channels = 2;
    int64_t late = 0;
    for (auto _ : state) {
        if (channel->ask(1s) != tarnel::AudioChannel::Outcome::Answered)
            ++late;
    }
    // The child exits on this call without finishing it, so the result of the ask is ignored.
    // waitpid then collects the child, so that none is left behind between runs.
    channel->call().frames = 0;
    channel->ask(1s);
    ::waitpid(server, nullptr, 0);
    state.counters["late"] = static_cast<double>(late);
}

// Each registers six runs, 3 block sizes by 2 lane counts, under names such as
// "RoundTrip/64/1/real_time", which blockRatios builds again to look them up.
BENCHMARK(InProcess)->Apply(tarnel::bench::blockSizes);
BENCHMARK(RoundTrip)->Apply(tarnel::bench::blockSizes);

}  // namespace

int main(int argc, char** argv)
{
    const auto ratios = tarnel::bench::blockRatios(
        "RoundTrip", "InProcess", [](int) { return std::string("for information: the round trip's own cost"); });
    return tarnel::bench::runWithRatios(argc, argv, ratios);
}
