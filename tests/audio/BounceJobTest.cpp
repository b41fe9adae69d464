// Bounces with a plug-in that streams its sources: the fixture's streaming
// variant reads each source through a host reader of its own on a thread
// that naps once its window is full (or, woken by the blocks it plays,
// reads as they move), gives up on frames that are late in an offline
// block, and plays silence while the document is in an edit cycle. A
// bounce must come out whole all the same, either way.
#include "audio/BounceJob.h"

#include "ara/AraDocument.h"
#include "ara/AraRendering.h"
#include "audiofile/AudioFile.h"
#include "common/Log.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "vst3host/Vst3Module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr int64_t kFrames = 48000;

float sampleAt(int channel, int64_t frame)
{
    return static_cast<float>((frame % 4800) / 4800.0 - 0.5) * (channel == 0 ? 1.0f : -0.5f);
}

// How the plug-in's reading thread learns that it may read on.
enum class Streaming { Naps, Wakes };

class BounceJobTest : public ::testing::TestWithParam<Streaming> {
protected:
    void SetUp() override
    {
        setenv("TARNEL_FIXTURE_LOG", callLogPath.c_str(), 1);
        setenv("TARNEL_FIXTURE_STREAM_WAKES", GetParam() == Streaming::Wakes ? "1" : "0", 1);
        std::string error;
        module = Vst3Module::load(test::fixtureBundle("AraFixtureStreaming"), error);
        ASSERT_TRUE(module) << error;
        std::vector<std::vector<float>> data(2, std::vector<float>(kFrames));
        for (int c = 0; c < 2; ++c)
            for (int64_t i = 0; i < kFrames; ++i)
                data[static_cast<size_t>(c)][static_cast<size_t>(i)] = sampleAt(c, i);
        const float* channels[2] = {data[0].data(), data[1].data()};
        ASSERT_TRUE(writeWavFloat(source, kRate, 2, channels, kFrames, error)) << error;
        document = acquireDocument(module->araFactory, "bounce", "Song", error);
        ASSERT_TRUE(document) << error;
        ClipSpec clip;
        clip.id = "c1";
        clip.modification = "m1";
        clip.path = source;
        clip.name = "Clip";
        clip.duration = 1.0;
        clip.sourceDuration = 1.0;
        track = document->addTrack("Track");
        document->setClips(track, {clip});
    }
    void TearDown() override
    {
        document.reset();
        unsetenv("TARNEL_FIXTURE_LOG");
        unsetenv("TARNEL_FIXTURE_STREAM_WAKES");
    }

    // Runs a bounce of m1 to completion; `meanwhile` runs on this (the
    // document's) thread while the worker renders.
    void bounce(const std::function<void()>& meanwhile = [] {})
    {
        BounceJob job(module, document, "m1", output);
        std::string error;
        ASSERT_TRUE(job.start(error)) << error;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!job.done() && std::chrono::steady_clock::now() < deadline)
            meanwhile();
        ASSERT_TRUE(job.done());
        EXPECT_EQ(job.finish(), "");
    }

    // Every frame of the bounce is the plug-in's rendering of the source.
    void expectWholeRendering()
    {
        std::string error;
        auto reader = AudioFileReader::open(output, error);
        ASSERT_TRUE(reader) << error;
        ASSERT_EQ(reader->info().frames, kFrames);
        ASSERT_EQ(reader->info().channels, 2);
        std::vector<float> left(kFrames), right(kFrames);
        void* buffers[2] = {left.data(), right.data()};
        ASSERT_TRUE(reader->read(0, kFrames, buffers, false));
        std::vector<float> sourceLeft(kFrames), sourceRight(kFrames);
        for (int64_t i = 0; i < kFrames; ++i) {
            sourceLeft[static_cast<size_t>(i)] = sampleAt(0, i);
            sourceRight[static_cast<size_t>(i)] = sampleAt(1, i);
        }
        const float* sourceChannels[2] = {sourceLeft.data(), sourceRight.data()};
        const fixture::SourceSamples samples{sourceChannels, 2, kFrames, kRate};
        const fixture::RegionTiming whole{0.0, 1.0, 0.0, 1.0};
        int64_t wrong = 0;
        int64_t firstWrong = -1;
        for (int c = 0; c < 2; ++c) {
            const std::vector<float>& got = c == 0 ? left : right;
            for (int64_t n = 0; n < kFrames; ++n) {
                const float expected = fixture::regionOutputSample(
                    fixture::regionSample(whole, {}, samples, c, fixture::songTime(n, kRate, 0)),
                    fixture::kDefaultGain, 0.0);
                if (got[static_cast<size_t>(n)] != expected && wrong++ == 0)
                    firstWrong = n;
            }
        }
        EXPECT_EQ(wrong, 0) << "first wrong frame " << firstWrong;
        const std::string calls = test::readFile(callLogPath);
        EXPECT_NE(calls.find("stream.closed " + source + " starved=0"), std::string::npos) << calls;
    }

    test::TempDir dir;
    std::string callLogPath = dir / "calls.log";
    std::string source = dir / "source.wav";
    std::string output = dir / "bounce.wav";
    std::shared_ptr<Vst3Module> module;
    std::shared_ptr<AraDocument> document;
    AraDocument::Track* track = nullptr;
};

TEST_P(BounceJobTest, WaitsForWhatThePlugInStreamsAhead)
{
    // The worker renders far faster than the plug-in's reading thread naps.
    bounce([] { std::this_thread::sleep_for(1ms); });
    expectWholeRendering();
}

TEST_P(BounceJobTest, EditCyclesOfTheDocumentNeverMeetABlock)
{
    // Another track keeps editing the document while the bounce renders.
    AraDocument::Track* other = document->addTrack("Other");
    int edits = 0;
    bounce([&] { document->setTrackName(other, "Other " + std::to_string(++edits)); });
    EXPECT_GT(edits, 10);
    expectWholeRendering();
}

TEST_P(BounceJobTest, TellsItsOwnerOnceItIsDoneAndNothingWhenStopped)
{
    // The owner collects a job when it hears of its end, not by looking.
    std::atomic<int> told{0};
    std::atomic<bool> doneWhenTold{false};
    std::atomic<bool> toldElsewhere{false};
    const std::thread::id owner = std::this_thread::get_id();
    {
        BounceJob job(module, document, "m1", output, [&] {
            doneWhenTold = job.done();
            toldElsewhere = std::this_thread::get_id() != owner;
            ++told;
        });
        std::string error;
        ASSERT_TRUE(job.start(error)) << error;
        job.waitDone();
        EXPECT_EQ(job.finish(), "");
        EXPECT_GT(job.workerCpuTime().count(), 0);
    }
    EXPECT_EQ(told.load(), 1);
    EXPECT_TRUE(doneWhenTold);
    EXPECT_TRUE(toldElsewhere) << "the worker tells, as it ends";
    expectWholeRendering();

    // A job that goes while it renders writes nothing and tells nobody (the
    // napping stream holds a bounce far longer than this takes).
    if (GetParam() != Streaming::Naps)
        return;
    const std::string stopped = dir / "stopped.wav";
    {
        BounceJob job(module, document, "m1", stopped, [&] { ++told; });
        std::string error;
        ASSERT_TRUE(job.start(error)) << error;
    }
    EXPECT_EQ(told.load(), 1);
    EXPECT_FALSE(std::filesystem::exists(stopped));
}

INSTANTIATE_TEST_SUITE_P(Streams, BounceJobTest, ::testing::Values(Streaming::Naps, Streaming::Wakes),
                         [](const auto& info) { return info.param == Streaming::Naps ? "Naps" : "Wakes"; });

}  // namespace
}  // namespace tarnel
