#include <gtest/gtest.h>

#include "clap-hosting/AudioThreadScope.h"
#include "tarnel-sandbox/AudioPool.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tarnel::sandbox {
namespace {

using namespace std::chrono_literals;

// A plug-in that doubles its input and counts how its audio calls come:
// on which kind of thread, and whether two ever overlap.
struct CountingPlugin {
    CountingPlugin()
    {
        plugin.plugin_data = this;
        plugin.start_processing = [](const clap_plugin_t* p) {
            self(p).note();
            ++self(p).starts;
            return true;
        };
        plugin.stop_processing = [](const clap_plugin_t* p) {
            self(p).note();
            ++self(p).stops;
        };
        plugin.process = [](const clap_plugin_t* p, const clap_process_t* process) -> clap_process_status {
            CountingPlugin& counting = self(p);
            if (counting.inside.fetch_add(1) != 0)
                ++counting.overlaps;
            counting.note();
            if (counting.starts.load() != 1 || counting.stops.load() != 0)
                ++counting.outOfOrder;
            if (counting.blocks.load() + 1 == counting.hangOnBlock)
                std::this_thread::sleep_for(counting.hang);
            for (uint32_t c = 0; c < process->audio_outputs[0].channel_count; ++c)
                for (uint32_t i = 0; i < process->frames_count; ++i)
                    process->audio_outputs[0].data32[c][i] = 2.0f * process->audio_inputs[0].data32[c][i];
            ++counting.blocks;
            ++(sched_getscheduler(0) == SCHED_FIFO ? counting.realTimeBlocks : counting.normalBlocks);
            counting.inside.fetch_sub(1);
            return CLAP_PROCESS_CONTINUE;
        };
        plugin.get_extension = [](const clap_plugin_t*, const char*) -> const void* { return nullptr; };
    }
    static CountingPlugin& self(const clap_plugin_t* p) { return *static_cast<CountingPlugin*>(p->plugin_data); }
    void note()
    {
        if (!AudioPool::onAudioThread() || !host::AudioThreadScope::active())
            ++offAudioThread;
    }

    clap_plugin_t plugin{};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> offAudioThread{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> blocks{0};
    std::atomic<int> realTimeBlocks{0};  // processed with real-time scheduling
    std::atomic<int> normalBlocks{0};
    int hangOnBlock = 0;  // that block takes `hang`
    std::chrono::milliseconds hang{0};
};

// One track: the workstation's end of its block and the sandbox's, served by the pool.
struct Track {
    Track()
    {
        std::string error;
        asking = AudioChannel::create(64, 2, error);
        EXPECT_TRUE(asking) << error;
        std::unique_ptr<AudioChannel> serving = AudioChannel::open(UniqueFd(::dup(asking->fd())), error);
        EXPECT_TRUE(serving) << error;
        audio = std::make_unique<BridgeAudio>(&plugin.plugin, std::move(serving));
    }
    // One block of `frames`; true when it came back doubled.
    bool block(uint32_t frames, float value, std::chrono::milliseconds limit = 5s)
    {
        AudioCall& call = asking->call();
        call.frames = frames;
        call.channels = 2;
        call.eventCount = 0;
        for (uint32_t c = 0; c < 2; ++c)
            std::fill_n(asking->channel(0, c), frames, value);
        if (asking->ask(limit) != AudioChannel::Outcome::Answered)
            return false;
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                if (asking->channel(1, c)[i] != 2.0f * value)
                    return false;
        return true;
    }

    CountingPlugin plugin;
    std::unique_ptr<AudioChannel> asking;
    std::unique_ptr<BridgeAudio> audio;
};

// Tracks asked for one after the other (as one workstation thread does) and
// from several threads at once, by pools of one, two and four threads: every
// block answered right, each plug-in's calls on the pool's audio threads,
// never two at once, between one start_processing and one stop_processing.
TEST(AudioPoolTest, ServesEveryTrackOnItsAudioThreadsOneCallAtATime)
{
    const struct {
        unsigned poolThreads;
        int askingThreads;
    } cases[] = {{1, 1}, {2, 1}, {2, 4}, {4, 4}};
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.poolThreads << " pool threads, " << test.askingThreads
                                        << " asking threads");
        constexpr int kTracks = 12;
        constexpr int kBlocks = 300;
        std::vector<std::unique_ptr<Track>> tracks;
        for (int i = 0; i < kTracks; ++i)
            tracks.push_back(std::make_unique<Track>());
        AudioPool pool(test.poolThreads);
        EXPECT_EQ(pool.threadCount(), test.poolThreads);
        for (const auto& track : tracks)
            ASSERT_TRUE(pool.add(*track->audio));
        std::atomic<int> wrong{0};
        std::vector<std::thread> askers;
        for (int a = 0; a < test.askingThreads; ++a)
            askers.emplace_back([&, a] {
                for (int b = 0; b < kBlocks; ++b)
                    for (int t = a; t < kTracks; t += test.askingThreads)
                        if (!tracks[static_cast<size_t>(t)]->block(1 + static_cast<uint32_t>(b % 64), 0.25f * t))
                            ++wrong;
            });
        for (std::thread& asker : askers)
            asker.join();
        for (const auto& track : tracks)
            pool.remove(*track->audio);
        EXPECT_EQ(wrong.load(), 0);
        for (const auto& track : tracks) {
            const CountingPlugin& plugin = track->plugin;
            EXPECT_EQ(plugin.blocks.load(), kBlocks);
            EXPECT_EQ(plugin.overlaps.load(), 0);
            EXPECT_EQ(plugin.offAudioThread.load(), 0);
            EXPECT_EQ(plugin.outOfOrder.load(), 0);
            EXPECT_EQ(plugin.starts.load(), 1);
            EXPECT_EQ(plugin.stops.load(), 1) << "stop_processing once it was removed";
        }
    }
}

// A track rendered offline (an export) runs on the pool without real-time
// scheduling, so the plug-in's own threads it may wait for get the core;
// a real-time track beside it keeps it, block for block.
TEST(AudioPoolTest, AnOfflineTrackIsServedWithoutRealTimeSchedulingAndARealTimeOneWithIt)
{
    sched_param granted{};
    granted.sched_priority = 1;
    std::atomic<bool> mayRealTime{false};
    std::thread([&] { mayRealTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &granted) == 0; }).join();
    if (!mayRealTime)
        GTEST_SKIP() << "the system grants no real-time scheduling here";

    Track live;
    Track exported;
    exported.audio->setOffline(true);
    AudioPool pool(1);
    ASSERT_TRUE(pool.add(*live.audio));
    ASSERT_TRUE(pool.add(*exported.audio));
    for (int b = 0; b < 50; ++b) {
        ASSERT_TRUE(live.block(64, 0.5f));
        ASSERT_TRUE(exported.block(64, 0.25f));
    }
    // Back to real time, it has real-time scheduling again.
    exported.audio->setOffline(false);
    for (int b = 0; b < 10; ++b)
        ASSERT_TRUE(exported.block(64, 0.25f));
    pool.remove(*live.audio);
    pool.remove(*exported.audio);
    EXPECT_EQ(live.plugin.realTimeBlocks.load(), 50);
    EXPECT_EQ(exported.plugin.normalBlocks.load(), 50);
    EXPECT_EQ(exported.plugin.realTimeBlocks.load(), 10);
}

// A removed track is served no more (its call goes unanswered); the others
// go on, and a track added after serves from its first block.
TEST(AudioPoolTest, ARemovedTrackIsNotServedAndTheOthersGoOn)
{
    Track kept;
    Track removed;
    AudioPool pool(2);
    ASSERT_TRUE(pool.add(*kept.audio));
    ASSERT_TRUE(pool.add(*removed.audio));
    EXPECT_TRUE(kept.block(32, 0.5f));
    EXPECT_TRUE(removed.block(32, 0.5f));
    pool.remove(*removed.audio);
    EXPECT_EQ(removed.plugin.stops.load(), 1);
    EXPECT_FALSE(removed.block(32, 0.5f, 50ms)) << "asked after its removal";
    EXPECT_TRUE(kept.block(32, 0.25f));
    Track added;
    ASSERT_TRUE(pool.add(*added.audio));
    EXPECT_TRUE(added.block(16, 1.0f));
    pool.remove(*kept.audio);
    pool.remove(*added.audio);
    EXPECT_EQ(removed.plugin.blocks.load(), 1);
}

// A plug-in that hangs in one block holds up the thread that serves it, not
// the other tracks: they are answered within their blocks meanwhile, by a
// pool of as many threads as a one-core machine gets.
TEST(AudioPoolTest, APlugInThatHangsHoldsUpOnlyItsOwnTrack)
{
    Track hanging;
    hanging.plugin.hangOnBlock = 2;
    hanging.plugin.hang = 600ms;
    Track other;
    AudioPool pool(2);
    ASSERT_TRUE(pool.add(*hanging.audio));
    ASSERT_TRUE(pool.add(*other.audio));
    EXPECT_TRUE(hanging.block(32, 0.5f));
    EXPECT_TRUE(other.block(32, 0.5f));
    // Asked as a workstation does: the same thread, one track after the other.
    EXPECT_FALSE(hanging.block(32, 0.5f, 5ms)) << "the block it hangs in";
    const auto asked = std::chrono::steady_clock::now();
    int answered = 0;
    while (std::chrono::steady_clock::now() - asked < 400ms)
        answered += other.block(32, 0.25f, 100ms) ? 1 : 0;
    EXPECT_GT(answered, 100) << "the other track stopped with the hanging one";
    pool.remove(*hanging.audio);
    pool.remove(*other.audio);
    EXPECT_EQ(hanging.plugin.overlaps.load(), 0);
}

}  // namespace
}  // namespace tarnel::sandbox
