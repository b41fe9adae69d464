// A plug-in isolated in a process of its own that crashes in the middle of a
// render: the real tarnel-host, the real bridge, the real tarnel-sandbox and
// the fixture plug-in told to abort. The workstation lives on, the other
// plug-in's track never notices, and the crashed track plays the fallback
// until its sandbox is back, then exactly what it would have played.
#include "ara/FixtureParams.h"
#include "audiofile/AudioFile.h"
#include "common/Catalog.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "tarnel-host/WavIo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>

namespace tarnel {
namespace {

using Json = nlohmann::json;

const std::string kGainId = "com.pelwick.tarnel.ara.tarnel-fixtures.fixture-gain";
const std::string kSingleId = "com.pelwick.tarnel.ara.tarnel-fixtures.fixture-single";
constexpr double kRate = 48000.0;
constexpr float kInputLevel = 0.25f;
// The fixture's Gain at -6 dB, as the host sets it.
constexpr double kLowerGain = (-6.0 - fixture::kMinGainDb) / (fixture::kMaxGainDb - fixture::kMinGainDb);

class SandboxRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(test::runProgram("/bin/mkdir", {"-p", runtime()}).exitStatus, 0);
        ASSERT_TRUE(writeCatalog(runtime() + "/plugins.json",
                                 {{kGainId, "Fixture Gain", "Tarnel Fixtures", "1.0.0",
                                   test::fixtureBundle("AraFixture"), 1, Isolation::Process},
                                  {kSingleId, "Fixture Single", "Tarnel Fixtures", "1.0.0",
                                   test::fixtureBundle("AraFixtureSingle"), 1, Isolation::InProcess}}));
        write(home / "input.wav", 12 * kRate, [](int64_t) { return kInputLevel; });
        write(home / "take.wav", 12 * kRate, [](int64_t i) { return static_cast<float>(i % 4800) / 4800.0f - 0.5f; });
    }

    void TearDown() override
    {
        // The sandbox checks the bridges it hosts against the CLAP rules, as tarnel-host does.
        for (const std::string& line : test::logMessages(runtime() + "/bridge.log"))
            EXPECT_FALSE(line.starts_with("sandbox: CLAP rule broken")) << line;
    }

    std::string runtime() const { return home / "Library/Application Support/TXQ/mods/tarnel/runtime"; }

    template <typename Sample>
    void write(const std::string& path, double frames, Sample sample)
    {
        std::vector<float> samples(static_cast<size_t>(frames));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = sample(static_cast<int64_t>(i));
        const float* channels[] = {samples.data(), samples.data()};
        std::string error;
        ASSERT_TRUE(writeWavFloat(path, kRate, 2, channels, static_cast<int64_t>(samples.size()), error)) << error;
    }

    // Two tracks of one project, 12 s offline (or `seconds` in real time):
    // Vocals on the isolated plug-in, with a clip from 1 s to half a second
    // before the end named `clipName` and its Gain set to -6 dB at 0.5 s;
    // Keys on the other, in process.
    test::ProgramResult play(const std::string& clipName, const std::string& suffix, const Json& commands = Json::array(),
                             double realtimeSeconds = 0.0)
    {
        const double seconds = realtimeSeconds > 0.0 ? realtimeSeconds : 12.0;
        auto track = [&](const char* name, const std::string& plugin, const std::string& clip) {
            return Json{{"name", name},
                        {"plugin", plugin},
                        {"input", "input.wav"},
                        {"output", std::string(name) + suffix + ".wav"},
                        {"params", {{{"id", fixture::kGainId}, {"value", kLowerGain}, {"at", 0.5}}}},
                        {"clips", {{{"id", "c1"}, {"name", clip}, {"path", "take.wav"}, {"start", 1.0},
                                    {"duration", seconds - 1.5}, {"sourceStart", 0.0}}}}};
        };
        const Json session = {{"seconds", seconds},
                              {"sampleRate", kRate},
                              {"block", 256},
                              {"project", "Song"},
                              {"tracks", {track("Vocals", kGainId, clipName), track("Keys", kSingleId, "keys")}},
                              {"commands", commands}};
        test::writeFile(home / "session.json", session.dump(2));
        std::vector<std::string> args = {TARNEL_BRIDGE_CLAP, "--session", home / "session.json", "--messages",
                                         home / ("messages" + suffix + ".txt")};
        if (realtimeSeconds <= 0.0)
            args.push_back("--offline");
        return test::runProgram(TARNEL_HOST_EXE, args, {{"HOME", home.path()}, {"TARNEL_FIXTURE_CRASHES", "1"}});
    }

    std::vector<float> left(const std::string& name)
    {
        host::AudioData audio;
        std::string error;
        EXPECT_TRUE(host::readAudioFile(home / name, audio, error)) << error;
        return audio.channels.empty() ? std::vector<float>() : audio.channels[0];
    }

    test::TempDir home;
};

TEST_F(SandboxRecoveryTest, ACrashInProcessIsBridgedByTheFallbackAndTheTrackComesBackExactly)
{
    const test::ProgramResult calm = play("calm", "-calm");
    ASSERT_EQ(calm.exitStatus, 0) << calm.err;
    const test::ProgramResult crashed = play("crash in process", "");
    ASSERT_EQ(crashed.exitStatus, 0) << crashed.err << "\nthe workstation must outlive the plug-in";

    // The other plug-in's track never noticed.
    EXPECT_TRUE(left("Keys.wav") == left("Keys-calm.wav"));

    // The crashed track differs from the calm run in one stretch from the
    // clip's start, where it played silence (inside its clip), and nowhere
    // else: the restarted plug-in has the Gain the user set before the crash.
    const std::vector<float> expected = left("Vocals-calm.wav");
    const std::vector<float> got = left("Vocals.wav");
    ASSERT_EQ(got.size(), expected.size());
    int64_t first = -1;
    int64_t last = -1;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] == expected[i])
            continue;
        if (first < 0)
            first = static_cast<int64_t>(i);
        last = static_cast<int64_t>(i);
    }
    ASSERT_GE(first, 0) << "the crash cost nothing?";
    EXPECT_GE(first, static_cast<int64_t>(kRate) - 256) << "before the clip, nothing changed";
    // Offline, the render runs ahead of the clock (a sanitizer's build several
    // times faster than real time); how fast the sandbox is back is the
    // benchmark's to show. Here: back well before the clip ends.
    EXPECT_LT(last, static_cast<int64_t>(11 * kRate)) << "not back before the clip's last half second";
    for (int64_t i = first; i <= last; ++i)
        ASSERT_EQ(got[static_cast<size_t>(i)], 0.0f) << "the fallback plays silence inside the clip, at " << i;
    std::cout << "fallback from frame " << first << " for " << last - first + 1 << " frames\n";

    // Logged, and told to the host mod.
    const std::vector<std::string> log = test::logMessages(runtime() + "/bridge.log");
    auto logged = [&](const std::string& start) {
        return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(start); });
    };
    EXPECT_TRUE(logged("bridge: the plug-in's process for " + test::fixtureBundle("AraFixture") +
                       " killed by signal 6 (Aborted)"));
    EXPECT_TRUE(logged("bridge: " + test::fixtureBundle("AraFixture") + " is back in sandbox process "));
    const std::string messages = test::readFile(home / "messages.txt");
    EXPECT_NE(messages.find("\"error\":\"the plug-in's process killed by signal 6 (Aborted); restarting it\""),
              std::string::npos)
        << messages;
}

// A clip the plug-in cannot take crashes it again each time the restarted
// bridge is given its clips back: after the third crash within a minute it
// stays off, the track keeps the fallback to the end, and the workstation
// finishes its render as ever.
TEST_F(SandboxRecoveryTest, APlugInThatKeepsCrashingStaysOffAndTheRenderGoesOn)
{
    // At 2 s the host mod renames the clip to what the plug-in cannot take.
    const Json rename = {{{"at", 2.0},
                          {"track", "Vocals"},
                          {"clips", {{{"id", "c1"}, {"name", "crash in an ARA call"}, {"path", "take.wav"},
                                      {"start", 1.0}, {"duration", 10.5}, {"sourceStart", 0.0}}}}}};
    const test::ProgramResult run = play("calm", "", rename);
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    const std::vector<std::string> log = test::logMessages(runtime() + "/bridge.log");
    const auto crashes = std::count_if(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("bridge: the plug-in's process for ") && line.find("killed by signal 6") != std::string::npos;
    });
    EXPECT_EQ(crashes, 3);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.ends_with("stays off: it crashed 3 times within a minute and stays off until the project is reopened");
    }));
    const std::string messages = test::readFile(home / "messages.txt");
    EXPECT_NE(messages.find("\"error\":\"the plug-in stays off: it crashed 3 times within a minute"), std::string::npos)
        << messages;

    // The input before the clip; the clip rendered until the rename; from
    // then on the fallback: silence inside the clip, the input after it.
    const std::vector<float> got = left("Vocals.wav");
    ASSERT_EQ(got.size(), static_cast<size_t>(12 * kRate));
    EXPECT_EQ(got[static_cast<size_t>(0.5 * kRate)], kInputLevel);
    EXPECT_NE(got[static_cast<size_t>(1.5 * kRate)], kInputLevel);
    EXPECT_NE(got[static_cast<size_t>(1.5 * kRate)], 0.0f);
    for (double seconds : {3.0, 6.0, 11.4})
        EXPECT_EQ(got[static_cast<size_t>(seconds * kRate)], 0.0f) << seconds;
    EXPECT_EQ(got[static_cast<size_t>(11.8 * kRate)], kInputLevel);
    // The other plug-in's track played its clip to the end.
    const std::vector<float> keys = left("Keys.wav");
    ASSERT_EQ(keys.size(), got.size());
    EXPECT_NE(keys[static_cast<size_t>(6 * kRate)], kInputLevel);
    EXPECT_NE(keys[static_cast<size_t>(6 * kRate)], 0.0f);
}

// A plug-in whose audio thread stops for good (an endless loop, a deadlock)
// leaves its blocks unanswered: the track plays the fallback meanwhile, and
// after two seconds without an answer the sandbox is taken for hung, killed
// and restarted like a crashed one; the track then plays its clip again.
TEST_F(SandboxRecoveryTest, AHungAudioThreadIsKilledAndTheTrackComesBack)
{
    const test::ProgramResult run = play("hang in process", "", Json::array(), 6.0);
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    const std::string why =
        "stopped answering (its audio thread did not answer for 2 s) and was killed";
    const std::vector<std::string> log = test::logMessages(runtime() + "/bridge.log");
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
        return line == "bridge: the plug-in's process for " + test::fixtureBundle("AraFixture") + " " + why +
                           "; the track plays its input outside its clips until it is back";
    })) << test::readFile(runtime() + "/bridge.log");
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("bridge: " + test::fixtureBundle("AraFixture") + " is back in sandbox process ");
    }));
    EXPECT_NE(test::readFile(home / "messages.txt").find("\"error\":\"the plug-in's process " + why), std::string::npos);

    // Before the clip the input; from the hang on silence (the fallback
    // inside the clip) for two seconds; in the clip's last second its sound.
    const std::vector<float> got = left("Vocals.wav");
    ASSERT_EQ(got.size(), static_cast<size_t>(6 * kRate));
    EXPECT_EQ(got[static_cast<size_t>(0.5 * kRate)], kInputLevel);
    for (double seconds : {1.5, 2.5})
        EXPECT_EQ(got[static_cast<size_t>(seconds * kRate)], 0.0f) << seconds;
    const auto sounding = std::count_if(got.begin() + static_cast<long>(4.5 * kRate),
                                        got.begin() + static_cast<long>(5.5 * kRate),
                                        [](float sample) { return sample != 0.0f && sample != kInputLevel; });
    EXPECT_GT(sounding, static_cast<long>(kRate / 2)) << "the clip plays again before it ends";
}

}  // namespace
}  // namespace tarnel
