// The whole way: tarnel-host plays the host mod from a session file over the
// real socket, loads the built tarnel-bridge.clap, which hosts the fixture
// plug-in; outputs are checked sample by sample against the fixture's
// rendering and the mixer's rules.
#include "ara/AraRendering.h"
#include "audiofile/AudioFile.h"
#include "audio/Span.h"
#include "common/Catalog.h"
#include "ipc/Messages.h"
#include "support/Isolation.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "tarnel-host/WavIo.h"

#include <gtest/gtest.h>
#include <smf.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace tarnel {
namespace {

const std::string kBridge = TARNEL_BRIDGE_CLAP;
// Stands both in the catalogue that SetUp writes and in each session's tracks; the two must agree
// for a track to name a catalogued plug-in.
const std::string kPluginId = "com.pelwick.tarnel.ara.tarnel-fixtures.fixture-gain";
constexpr double kRate = 48000.0;
// Starts and ends moved by this much fall between two samples, so rounding in `t >= start` or `t <
// end` can't shift an edge by one sample. A start of 0.1 + kHalf is sample 4800.5: sample 4800 is
// outside and 4801 is inside.
constexpr double kHalf = 0.5 / kRate;  // clip edges between samples

// A ramp from -0.5 to just under 0.5 that repeats every 4800 frames; the second channel is
// inverted and halved, so swapped channels show. Frame 1200 gives -0.25 on channel 0 and 0.125 on
// channel 1.
float sourceSample(int channel, int64_t frame)
{
    return static_cast<float>((frame % 4800) / 4800.0 - 0.5) * (channel == 0 ? 1.0f : -0.5f);
}

// A ramp with another period and slope than the source, so input that leaks into a clip, or a clip
// that leaks out, changes the numbers. Frame 400 gives 0.1 on channel 0 and 0.6 on channel 1.
float inputSample(int channel, int64_t frame)
{
    return static_cast<float>(frame % 1000) / 4000.0f + (channel == 0 ? 0.0f : 0.5f);
}

// Keeps the exact floats that went into a WAV file, so that expected values are computed from
// memory and not from a second reading of the file.
struct Source {
    std::vector<std::vector<float>> channels;
    // Needs at least one channel and channels of equal length, because the frame count is taken
    // from the first. The result refers to this object's pointer table, so the Source has to
    // outlive it and its channels must not be resized meanwhile.
    fixture::SourceSamples samples() const
    {
        pointers.clear();
        for (const auto& channel : channels)
            pointers.push_back(channel.data());
        return {pointers.data(), static_cast<int32_t>(channels.size()), static_cast<int64_t>(channels[0].size()),
                kRate};
    }
    // A member and not a local of samples(), since its address is handed out; mutable because
    // samples() is const and refills it on each call.
    mutable std::vector<const float*> pointers;
};

class BridgeSessionTest : public ::testing::TestWithParam<Isolation> {
protected:
    void SetUp() override
    {
        // The folder comes first because the catalogue is written into it, and both have to exist
        // before run() starts a host. A fatal failure here keeps the test body from running.
        ASSERT_EQ(test::runProgram("/bin/mkdir", {"-p", runtime()}).exitStatus, 0);
        ASSERT_TRUE(writeCatalog(runtime() + "/plugins.json",
                                 {{kPluginId, "Fixture Gain", "Tarnel Fixtures", "1.0.0",
                                   test::fixtureBundle("AraFixture"), 1, GetParam()}}));
        stereo = write(home / "stereo.wav", 2, 48000, sourceSample);
        // Takes every third value of the ramp, so it repeats after 1600 frames instead of 4800 and
        // can't be mistaken for the stereo file. 24000 frames are 0.5 s.
        mono = write(home / "mono.wav", 1, 24000, [](int, int64_t i) { return sourceSample(0, i * 3); });
        // The returned Source is dropped: tests work out the expected input with inputSample().
        // Its 0.5 s outlast the 0.45 s session that plays it.
        write(home / "input.wav", 2, 24000, inputSample);
    }

    void TearDown() override
    {
        // The sandbox checks the bridges it hosts against the CLAP rules, as tarnel-host does.
        for (const std::string& line : test::logMessages(runtime() + "/bridge.log"))
            EXPECT_FALSE(line.starts_with("sandbox: CLAP rule broken")) << line;
    }

    std::string runtime() const { return home / "Library/Application Support/TXQ/mods/tarnel/runtime"; }

    // Fills the channels from sample(channel, frame), writes them to `path` and returns the same
    // floats.
    template <typename Sample>
    Source write(const std::string& path, int channels, int64_t frames, Sample sample)
    {
        Source source;
        // All channels get their full size up front, so the data pointers collected in the loop
        // stay good until the file is written.
        source.channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
        std::vector<const float*> pointers;
        for (int c = 0; c < channels; ++c) {
            for (int64_t i = 0; i < frames; ++i)
                source.channels[static_cast<size_t>(c)][static_cast<size_t>(i)] = sample(c, i);
            pointers.push_back(source.channels[static_cast<size_t>(c)].data());
        }
        std::string error;
        // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(writeWavFloat(path, kRate, channels, pointers.data(), frames, error)) << error;
        return source;
    }

    // Runs tarnel-host on `session`; true on success.
    test::ProgramResult run(const Json& session, const std::vector<std::string>& extra = {},
                            std::map<std::string, std::string> environment = {})
    {
        test::writeFile(home / "session.json", session.dump(2));
        std::vector<std::string> args = {kBridge, "--session", home / "session.json", "--offline", "--messages",
                                         home / "messages.txt"};
        args.insert(args.end(), extra.begin(), extra.end());
        environment["HOME"] = home.path();
        environment["TARNEL_FIXTURE_LOG"] = home / "fixture.log";
        test::ProgramResult result = test::runProgram(TARNEL_HOST_EXE, args, environment);
        // Offline, the host waits after each command until the bridges took
        // their lines: one that could not (its socket served on the main
        // thread the host held) stalls the render for the wait's limit.
        if (std::filesystem::exists(home / "requests.log"))
            for (const std::string& line : test::linesOf(test::readFile(home / "requests.log")))
                EXPECT_EQ(line.find("had not read its lines"), std::string::npos) << line;
        return result;
    }

    // What the host was asked for, from the first line that starts with `from` on.
    std::vector<std::string> requestsFrom(const std::string& from)
    {
        const std::vector<std::string> all = test::linesOf(test::readFile(home / "requests.log"));
        const auto first = std::find_if(all.begin(), all.end(),
                                        [&](const std::string& line) { return line.starts_with(from); });
        return {first, all.end()};
    }

    // The messages one track's bridge sent, in order.
    std::vector<Json> messagesOf(const std::string& track)
    {
        std::vector<Json> found;
        for (const std::string& line : test::linesOf(test::readFile(home / "messages.txt"))) {
            // A line is the track name, a tab and the JSON text; only the first tab splits it.
            // "Vocals\t{...}" has its tab at 6, so the name is the first 6 characters and the JSON
            // starts at 7. Lines without a tab are passed over.
            const size_t tab = line.find('\t');
            if (tab != std::string::npos && line.substr(0, tab) == track)
                found.push_back(Json::parse(line.substr(tab + 1)));
        }
        return found;
    }

    static Json clip(const std::string& id, const std::string& path, double start, double duration, double from)
    {
        // Times are in seconds. Optional keys such as "modification", "key", "fadeIn" and "gain"
        // are added by the tests that need them.
        return {{"id", id}, {"path", path}, {"start", start}, {"duration", duration}, {"sourceStart", from}};
    }

    host::AudioData output(const std::string& name)
    {
        host::AudioData audio;
        std::string error;
        // A file that can't be read is recorded as a failure, but the test goes on with the audio
        // as it stands.
        EXPECT_TRUE(host::readAudioFile(home / name, audio, error)) << error;
        return audio;
    }

    test::TempDir home;
    Source stereo;
    Source mono;
};

TEST_P(BridgeSessionTest, ClipsReplaceTheInputWithTheRenderingShapedByFadesAndGain)
{
    Json faded = clip("c1", "stereo.wav", 0.1 + kHalf, 0.2, 0.3);
    faded["modification"] = "m1";
    faded["fadeIn"] = {{"length", 0.05}};
    faded["fadeOut"] = {{"length", 0.04}, {"sCurve", true}};
    // Json::array is spelled out at both levels so that one gain point stays a list holding a
    // list; bare braces around a single element can collapse into that element.
    faded["gain"] = Json::array({Json::array({0.0, 0.9, 0.0, false})});
    const Json session = {
        {"seconds", 0.45},
        {"project", "Song"},
        {"tracks", {{{"name", "Vocals"}, {"plugin", kPluginId}, {"input", "input.wav"}, {"output", "out.wav"},
                     {"clips", {faded}}}}}};
    const test::ProgramResult result = run(session);
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    // The same clip as in the session, described to the mixer's own Span, whose level() then gives
    // fade times gain at any moment. Numbers changed in one place must be changed in the other.
    Span span;
    span.start = 0.1 + kHalf;
    span.end = span.start + 0.2;
    span.fadeIn.length = 0.05;
    span.fadeOut.length = 0.04;
    span.fadeOut.sCurve = true;
    span.gain = {{0.0, 0.9, 0.0, false}};
    const fixture::RegionTiming timing{span.start, 0.2, 0.3, 0.2};
    const auto samples = stereo.samples();
    const host::AudioData out = output("out.wav");
    // 0.45 s at 48000 Hz.
    ASSERT_EQ(out.frames(), 21600);
    for (int c = 0; c < 2; ++c) {
        for (int64_t n = 0; n < out.frames(); ++n) {
            const double t = n / kRate;
            float expected = inputSample(c, n);
            // Inside the clip the rendering takes the place of the input and is not added to it;
            // outside, the input has to come through unchanged. Samples 4801 to 14400 are inside.
            if (t >= span.start && t < span.end) {
                const float rendered = fixture::regionOutputSample(
                    fixture::regionSample(timing, {}, samples, c, t), fixture::kDefaultGain, 0.0);
                expected = rendered * static_cast<float>(span.level(t));
            }
            ASSERT_FLOAT_EQ(out.channels[static_cast<size_t>(c)][static_cast<size_t>(n)], expected)
                << "sample " << n << " channel " << c;
        }
    }
    // 0.11 s is about 10 ms into the 50 ms fade-in. Without this check, a Span that ignored its
    // fades could agree with an output that ignored them too.
    EXPECT_LT(span.level(0.11), 0.5) << "the fade is audible in what was checked";
}

TEST_P(BridgeSessionTest, ProjectTracksShareADocumentAndATrackWithoutProjectHasItsOwn)
{
    const Json session = {
        {"seconds", 0.2},
        {"project", "Song"},
        {"tracks",
         {{{"name", "Drums"}, {"plugin", kPluginId}, {"clips", {clip("d1", "stereo.wav", 0.05, 0.1, 0)}}},
          {{"name", "Bass"}, {"plugin", kPluginId}, {"clips", {clip("b1", "mono.wav", 0.05, 0.1, 0)}}},
          {{"name", "Loose"}, {"plugin", kPluginId}, {"location", false}}}},
        {"commands", {{{"at", 0.0}, {"track", "Loose"}, {"message", {{"type", "edit"}}}}}}};
    // Idle time after the render: the bridge bound by "edit" reports on its next ticks.
    const test::ProgramResult result = run(session, {"--idle", "0.3"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The last status counts, since an early one may be sent before the other track has joined the
    // document.
    const auto lastStatus = [&](const std::string& track) {
        Json status;
        for (const Json& message : messagesOf(track))
            if (message.value("type", "") == "status")
                status = message;
        return status;
    };
    EXPECT_EQ(lastStatus("Drums").value("documentTracks", 0), 2);
    EXPECT_EQ(lastStatus("Bass").value("documentTracks", 0), 2);
    EXPECT_EQ(lastStatus("Loose").value("documentTracks", 0), 1) << "no project id: a document of its own";
    const auto log = test::logMessages(runtime() + "/bridge.log");
    // Exactly one creation for two tracks: the second joined the document that the first had
    // opened.
    EXPECT_EQ(std::count(log.begin(), log.end(), "ara: document 'Song' created"), 1);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("bridge: ARA instance ready (edit request), document ") &&
               line.find("|instance-") != std::string::npos;
    }));
}

TEST_P(BridgeSessionTest, AReopenedProjectKeepsItsEditsAndItsIdentity)
{
    Json edited = clip("c1", "stereo.wav", 0.05 + kHalf, 0.1, 0.2);
    edited["modification"] = "m1";
    edited["key"] = "k1";
    // Places -6 dB linearly between the fixture's limits, the lower limit giving 0 and the upper
    // 1. The same value drives the parameter here and clipGainLinear() in the check below.
    const double clipGain = (-6.0 - fixture::kMinGainDb) / (fixture::kMaxGainDb - fixture::kMinGainDb);
    // The user selects the clip and lowers it by 6 dB in the plug-in.
    Json session = {
        {"seconds", 0.2},
        {"project", "Song"},
        {"tracks", {{{"name", "Vocals"}, {"plugin", kPluginId}, {"output", "first.wav"}, {"saveState", "vocals.state"},
                     {"params", {{{"id", fixture::kClipGainId}, {"value", clipGain}, {"at", 0.02}}}},
                     {"clips", {edited}}}}},
        {"commands", {{{"at", 0.0}, {"track", "Vocals"}, {"message", {{"type", "select"}, {"clips", {"c1"}}}}}}}};
    // The select message goes out at 0.0 and the parameter moves at 0.02, in that order because
    // the edit is meant for the selected clip.
    ASSERT_EQ(run(session).exitStatus, 0);
    const std::string firstId = messagesOf("Vocals").front().value("instance", "");
    ASSERT_EQ(firstId.size(), 32u);

    // A new host process opens the project: state first, then the same clips.
    session["tracks"][0].erase("params");
    // With the parameter change, the saving and, below, the select command gone, the second run
    // can get the -6 dB only from the loaded state.
    session["tracks"][0].erase("saveState");
    session["tracks"][0]["loadState"] = "vocals.state";
    session["tracks"][0]["output"] = "second.wav";
    session.erase("commands");
    const test::ProgramResult reopened = run(session);
    ASSERT_EQ(reopened.exitStatus, 0) << reopened.err;
    const std::vector<Json> messages = messagesOf("Vocals");
    ASSERT_FALSE(messages.empty());
    // Searched from the back, so that the newest hello is compared, should there be several.
    const Json hello = *std::find_if(messages.rbegin(), messages.rend(),
                                     [](const Json& m) { return m.value("type", "") == "hello"; });
    EXPECT_EQ(hello["instance"], firstId) << "the instance keeps its identity";
    EXPECT_EQ(hello["keys"], Json({{"k1", "m1"}}));

    const fixture::RegionTiming timing{0.05 + kHalf, 0.1, 0.2, 0.1};
    const auto samples = stereo.samples();
    const host::AudioData out = output("second.wav");
    for (int c = 0; c < 2; ++c)
        for (int64_t n = 0; n < out.frames(); ++n) {
            const double t = n / kRate;
            // This track has no input, so everything outside the clip is silence. Inside, the clip
            // gain must be the one set in the first run, with the plug-in's main gain at its
            // default.
            const float expected =
                fixture::regionCovers(timing, t)
                    ? fixture::regionOutputSample(
                          fixture::regionSample(timing, {fixture::clipGainLinear(clipGain), false}, samples, c, t),
                          fixture::kDefaultGain, 0.0)
                    : 0.0f;
            ASSERT_FLOAT_EQ(out.channels[static_cast<size_t>(c)][static_cast<size_t>(n)], expected)
                << "sample " << n << " channel " << c;
        }

    // A damaged state is refused with the log line and changes nothing.
    std::string bytes = test::readFile(home / "vocals.state");
    // One byte short is the smallest truncation, and the size in the log line below is therefore
    // bytes.size() - 1.
    test::writeFile(home / "damaged.state", bytes.substr(0, bytes.size() - 1));
    session["tracks"][0]["loadState"] = "damaged.state";
    const test::ProgramResult damaged = run(session);
    EXPECT_NE(damaged.exitStatus, 0) << "the host learns that the state was refused";
    const auto log = test::logMessages(runtime() + "/bridge.log");
    EXPECT_TRUE(std::count(log.begin(), log.end(),
                           "bridge: state load: bad data (" + std::to_string(bytes.size() - 1) + " bytes)") == 1);
}

TEST_P(BridgeSessionTest, PathsThatNameNoFileAreRefusedAndTheRestApplies)
{
    // Opening a FIFO blocks until a writer comes: a clip on one held the
    // workstation's main thread for good. A bounce renamed over a FIFO or a
    // link would replace what the user named.
    ASSERT_EQ(mkfifo((home / "pipe.wav").c_str(), 0600), 0);
    std::filesystem::create_directory(home / "folder.wav");
    test::writeFile(home / "kept.wav", "the user's own file");
    // The link leads to a regular file, so a check that followed links would let the bounce
    // through; the expected error names the link itself.
    std::filesystem::create_symlink(home / "kept.wav", home / "link.wav");
    struct Refused {
        std::string path;
        std::string why;
    };
    const Refused clips[] = {
        {home / "pipe.wav", "not a regular file (a FIFO)"},
        {home / "folder.wav", "not a regular file (a folder)"},
        {"/dev/zero", "not a regular file (a character device)"},
    };
    // `home / "..."` puts the folder in front of the whole message, which gives the full path
    // followed by the reason. For clips the reason stands alone, as the path is already in the log
    // line.
    const Refused targets[] = {
        {home / "pipe.wav", home / "pipe.wav is not a regular file (a FIFO)"},
        {home / "link.wav", home / "link.wav is not a regular file (a symbolic link)"},
    };
    Json good = clip("good", "stereo.wav", 0.02 + kHalf, 0.05, 0.1);
    good["modification"] = "m1";
    // The refused clips come in a later snapshot, with one more good clip:
    // the host mod waits for every clip of the first before it plays.
    Json later = {good, clip("good2", "mono.wav", 0.2, 0.01, 0.0)};
    Json jobs = Json::array();
    // The path doubles as the clip id, which keeps the ids distinct.
    for (const Refused& refused : clips)
        later.push_back(clip(refused.path, refused.path, 0.0, 0.1, 0.0));
    // Both jobs name m1, which exists, so a refusal can only come from the target path and not
    // from an unknown modification.
    for (const Refused& refused : targets)
        jobs.push_back({{"modification", "m1"}, {"path", refused.path}});
    const Json session = {
        {"seconds", 0.1},
        {"project", "Song"},
        {"tracks", {{{"name", "Vocals"}, {"plugin", kPluginId}, {"output", "out.wav"}, {"clips", {good}}}}},
        {"commands",
         {{{"at", 0.0}, {"track", "Vocals"}, {"clips", later}},
          {{"at", 0.05}, {"track", "Vocals"}, {"message", {{"type", "bounce"}, {"id", "b1"}, {"jobs", jobs}}}}}}};
    // Idle time after the render: the bridge reports on its next ticks.
    const test::ProgramResult result = run(session, {"--idle", "0.3"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    const auto log = test::logMessages(runtime() + "/bridge.log");
    for (const Refused& refused : clips)
        EXPECT_NE(std::find(log.begin(), log.end(), "ara: skip " + refused.path + ": " + refused.why), log.end())
            << refused.path;
    // Both are overwritten as messages go by, so the status left at the end is the last one, sent
    // after the later snapshot.
    Json results;
    Json status;
    for (const Json& message : messagesOf("Vocals")) {
        if (message.value("type", "") == "bounced")
            results = message["results"];
        if (message.value("type", "") == "status")
            status = message;
    }
    // good and good2 are counted, the three refused clips are not. good2 starts at 0.2 s, after
    // the 0.1 s render, so it leaves the output check below untouched.
    EXPECT_EQ(status.value("clips", 0), 2) << status.dump();
    ASSERT_EQ(results.size(), std::size(targets));
    // Results are matched by position: the answer keeps the order of the jobs.
    for (size_t i = 0; i < std::size(targets); ++i)
        EXPECT_EQ(results[i]["error"], targets[i].why);
    EXPECT_EQ(test::readFile(home / "kept.wav"), "the user's own file");
    EXPECT_TRUE(std::filesystem::is_symlink(home / "link.wav"));
    // status() looks at the file without opening it, so it doesn't block on the FIFO. Together
    // with the two checks above it shows that nothing was renamed over the user's files.
    EXPECT_EQ(std::filesystem::status(home / "pipe.wav").type(), std::filesystem::file_type::fifo);

    // The first clip plays as ever.
    const fixture::RegionTiming timing{0.02 + kHalf, 0.05, 0.1, 0.05};
    const auto samples = stereo.samples();
    const host::AudioData out = output("out.wav");
    ASSERT_EQ(out.frames(), 4800);
    for (int c = 0; c < 2; ++c) {
        for (int64_t n = 0; n < out.frames(); ++n) {
            const double t = n / kRate;
            // Samples 961 to 3360 of the 4800; the rest is silence, as the track has no input.
            const bool inside =
                t >= timing.startInPlaybackTime && t < timing.startInPlaybackTime + timing.durationInPlaybackTime;
            const float expected = inside ? fixture::regionOutputSample(fixture::regionSample(timing, {}, samples, c, t),
                                                                        fixture::kDefaultGain, 0.0)
                                          : 0.0f;
            ASSERT_FLOAT_EQ(out.channels[static_cast<size_t>(c)][static_cast<size_t>(n)], expected)
                << "sample " << n << " channel " << c;
        }
    }
}

TEST_P(BridgeSessionTest, BouncesAnswerInOrderAndWriteTheRendering)
{
    // The unknown modification stands in the middle, so the third result shows that one failed job
    // doesn't stop those after it.
    const Json request = {{"type", "bounce"},
                          {"id", "b1"},
                          {"jobs",
                           {{{"modification", "m1"}, {"path", home / "m1.wav"}},
                            {{"modification", "unknown"}, {"path", home / "u.wav"}},
                            {{"modification", "m2"}, {"path", home / "m2.wav"}}}}};
    // No kHalf here: this test compares bounced files, not the mixed output, so clip edges between
    // samples don't matter.
    Json first = clip("c1", "stereo.wav", 0.02, 0.05, 0.1);
    first["modification"] = "m1";
    Json second = clip("c2", "mono.wav", 0.1, 0.05, 0.0);
    second["modification"] = "m2";
    // Both bounces are sent at 0.05, b1 first, so b2 arrives while b1 is still running. b2 is
    // refused even though its job list is empty.
    const Json session = {
        {"seconds", 0.15},
        {"project", "Song"},
        {"tracks", {{{"name", "Vocals"}, {"plugin", kPluginId}, {"clips", {first, second}}}}},
        {"commands",
         {{{"at", 0.05}, {"track", "Vocals"}, {"message", request}},
          {{"at", 0.05}, {"track", "Vocals"}, {"message", {{"type", "bounce"}, {"id", "b2"}, {"jobs", Json::array()}}}}}}};
    const test::ProgramResult result = run(session);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::vector<Json> answers;
    for (const Json& message : messagesOf("Vocals"))
        if (message.value("type", "") == "bounced")
            answers.push_back(message);
    ASSERT_EQ(answers.size(), 2u);
    // The refusal overtakes the answer to b1, which waits for its rendering. Comparing the whole
    // object also makes sure that a refusal carries no results.
    EXPECT_EQ(answers[0], Json({{"type", "bounced"}, {"id", "b2"}, {"error", "a bounce is already running"}}));
    EXPECT_EQ(answers[1]["id"], "b1");
    ASSERT_EQ(answers[1]["results"].size(), 3u);
    // An empty error means that the job succeeded.
    EXPECT_EQ(answers[1]["results"][0]["error"], "");
    EXPECT_EQ(answers[1]["results"][1]["error"], "no audio modification unknown");
    EXPECT_EQ(answers[1]["results"][2]["error"], "");

    // Each file is the plug-in's rendering of its whole source.
    const struct {
        const char* file;
        const Source* source;
        size_t channels;
    } files[] = {{"m1.wav", &stereo, 2}, {"m2.wav", &mono, 1}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const host::AudioData out = output(f.file);
        ASSERT_EQ(out.channels.size(), f.channels);
        const int64_t frames = static_cast<int64_t>(f.source->channels[0].size());
        ASSERT_EQ(out.frames(), frames);
        const auto samples = f.source->samples();
        // Starts at 0 and lasts as long as the source: 1 s for the stereo file, 0.5 s for the mono
        // one. The clips use only 0.05 s of each, so a bounce cut to its clip would fail the frame
        // count above.
        const fixture::RegionTiming whole{0.0, frames / kRate, 0.0, frames / kRate};
        // Every fifth frame is enough to catch an offset or a wrong gain: 9600 of the 48000 stereo
        // frames per channel.
        for (size_t c = 0; c < f.channels; ++c)
            for (int64_t n = 0; n < frames; n += 5)
                ASSERT_FLOAT_EQ(out.channels[c][static_cast<size_t>(n)],
                                fixture::regionOutputSample(fixture::regionSample(whole, {}, samples,
                                                                                  static_cast<int32_t>(c), n / kRate),
                                                            fixture::kDefaultGain, 0.0))
                    << "frame " << n;
    }
    EXPECT_FALSE(std::filesystem::exists(home / "u.wav"));
}

// Some real hosts take request_callback and do nothing with it, and never
// call stop_processing before deactivate: the bridge must still bind,
// play its clips and bounce there.
TEST_P(BridgeSessionTest, AHostThatNeverAnswersCallbackRequestsStillGetsClipsPlayedAndBounced)
{
    Json faded = clip("c1", "stereo.wav", 0.05 + kHalf, 0.1, 0.3);
    faded["modification"] = "m1";
    const Json session = {
        {"seconds", 0.2},
        {"project", "Song"},
        {"tracks", {{{"name", "Vocals"}, {"plugin", kPluginId}, {"input", "input.wav"}, {"output", "out.wav"},
                     {"clips", {faded}}}}},
        {"commands",
         {{{"at", 0.1},
           {"track", "Vocals"},
           {"message", {{"type", "bounce"}, {"id", "b1"}, {"jobs", {{{"modification", "m1"}, {"path", home / "m1.wav"}}}}}}}}}};
    const test::ProgramResult result = run(session, {"--ignore-request-callback", "--skip-stop-processing", "--log",
                                                     home / "requests.log"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> requests = requestsFrom("");
    EXPECT_NE(std::find(requests.begin(), requests.end(), "Vocals: request_callback (ignored)"), requests.end());
    EXPECT_EQ(std::find(requests.begin(), requests.end(), "Vocals: on_main_thread"), requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "Vocals: stop_processing (skipped)"), requests.end());

    Json bounced;
    for (const Json& message : messagesOf("Vocals"))
        if (message.value("type", "") == "bounced")
            bounced = message;
    ASSERT_EQ(bounced.value("id", ""), "b1") << bounced.dump();
    EXPECT_EQ(bounced["results"][0]["error"], "");
    EXPECT_TRUE(std::filesystem::exists(home / "m1.wav"));

    const fixture::RegionTiming timing{0.05 + kHalf, 0.1, 0.3, 0.1};
    const auto samples = stereo.samples();
    const host::AudioData out = output("out.wav");
    ASSERT_EQ(out.frames(), 9600);
    for (int c = 0; c < 2; ++c)
        for (int64_t n = 0; n < out.frames(); ++n) {
            const double t = n / kRate;
            const float expected = fixture::regionCovers(timing, t)
                                       ? fixture::regionOutputSample(fixture::regionSample(timing, {}, samples, c, t),
                                                                     fixture::kDefaultGain, 0.0)
                                       : inputSample(c, n);
            ASSERT_FLOAT_EQ(out.channels[static_cast<size_t>(c)][static_cast<size_t>(n)], expected)
                << "sample " << n << " channel " << c;
        }
}

// An edit made in the plug-in changes what the project saves: the host is
// told, so that it asks to save before it closes the project.
TEST_P(BridgeSessionTest, AnEditInThePlugInTellsTheHostTheProjectHasUnsavedChanges)
{
    Json edited = clip("c1", "stereo.wav", 0.05, 0.1, 0.2);
    edited["modification"] = "m1";
    const double clipGain = (-6.0 - fixture::kMinGainDb) / (fixture::kMaxGainDb - fixture::kMinGainDb);
    const Json session = {
        {"seconds", 0.1},
        {"project", "Song"},
        {"tracks", {{{"name", "Vocals"}, {"plugin", kPluginId},
                     {"params", {{{"id", fixture::kClipGainId}, {"value", clipGain}, {"at", 0.02}}}},
                     {"clips", {edited}}}}},
        {"commands", {{{"at", 0.0}, {"track", "Vocals"}, {"message", {{"type", "select"}, {"clips", {"c1"}}}}}}}};
    // Idle time after the render: the edit reaches the host at the bridge's next tick.
    const test::ProgramResult result = run(session, {"--log", home / "requests.log", "--idle", "0.3"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> calls = test::linesOf(test::readFile(home / "fixture.log"));
    ASSERT_NE(std::find(calls.begin(), calls.end(), "host.notifyDocumentDataChanged"), calls.end());
    const std::vector<std::string> requests = requestsFrom("Vocals: start_processing");
    EXPECT_NE(std::find(requests.begin(), requests.end(), "Vocals: state mark_dirty"), requests.end())
        << test::readFile(home / "requests.log");
    const auto log = test::logMessages(runtime() + "/bridge.log");
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "bridge: the plug-in changed its state; the host is told the project has unsaved changes "
                         "(and again at each change)"),
              1);
}

// The song's key signatures, chords and tuning reach the plug-in as its
// musical context, and a change tells it which scopes stayed as they were.
TEST_P(BridgeSessionTest, TheSongsKeysChordsAndTuningReachThePlugInAndAChangeSaysWhatChanged)
{
    const Json major = {255, 0, 255, 0, 255, 255, 0, 255, 0, 255, 0, 255};
    const Json minor = {255, 0, 255, 255, 0, 255, 0, 255, 255, 0, 255, 0};
    const Json keys = {{{"position", 0}, {"root", 0}, {"intervals", major}, {"name", "C major"}},
                       {{"position", 8}, {"root", 3}, {"intervals", minor}, {"name", "A minor"}}};
    const auto chord = [](double position, int root, const char* name, Json intervals) {
        return Json{{"position", position}, {"root", root}, {"bass", root}, {"intervals", intervals}, {"name", name}};
    };
    const Json triad = {1, 0, 0, 0, 3, 0, 0, 5, 0, 0, 0, 0};
    const Json minorSeventh = {1, 0, 0, 3, 0, 0, 0, 5, 0, 0, 7, 0};
    const Json chords = {chord(0, 0, "C", triad), chord(4, 3, "Am7", minorSeventh)};
    const Json cents = Json::array({0, 0, 0, 0, -14, 0, 0, 2, 0, 0, 0, -12});
    const Json tuning = {{"concertPitch", 442}, {"root", 0}, {"tunings", cents}, {"name", "Just"}};
    const Json clip1 = clip("c1", home / "stereo.wav", 0.05, 0.1, 0.2);
    // Later only the chords change: the second becomes F.
    Json changed = {{"type", "snapshot"}, {"tempo", 120}, {"sigNum", 4}, {"sigDen", 4}, {"clips", {clip1}},
                    {"keySignatures", keys}, {"tuning", tuning}};
    changed["chords"] = {chord(0, 0, "C", triad), chord(4, -1, "F", triad)};
    const Json session = {{"seconds", 0.1},
                          {"project", "Song"},
                          {"keySignatures", keys},
                          {"chords", chords},
                          {"tuning", tuning},
                          {"tracks", {{{"name", "Vocals"}, {"plugin", kPluginId}, {"clips", {clip1}}}}},
                          {"commands", {{{"at", 0.05}, {"track", "Vocals"}, {"message", changed}}}}};
    const test::ProgramResult result = run(session, {"--idle", "0.2"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<std::string> calls = test::linesOf(test::readFile(home / "fixture.log"));
    const auto at = [&](const std::string& line) {
        return std::find(calls.begin(), calls.end(), line) - calls.begin();
    };
    const std::string first = "host.musicalContext keys=C major@0,A minor@8 chords=C@0,Am7@4 tuning=442 Hz root 0 Just";
    const std::string second = "host.musicalContext keys=C major@0,A minor@8 chords=C@0,F@4 tuning=442 Hz root 0 Just";
    // Signal 1, notes 2, timing 4 and tuning 8 stay; harmony (16) is new.
    const std::string chordsOnly = "dc.updateMusicalContextContent name= range=all flags=15 tempo=2 bars=1";
    ASSERT_LT(at(first), static_cast<std::ptrdiff_t>(calls.size())) << test::readFile(home / "fixture.log");
    ASSERT_LT(at(chordsOnly), static_cast<std::ptrdiff_t>(calls.size()));
    EXPECT_GT(at(chordsOnly), at(first));
    EXPECT_EQ(at(second), at(chordsOnly) + 1);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& line) { return line.starts_with("violation"); }),
              0);
}

// After the render the host mod asks every bridge what the plug-in found in
// its clips: written as JSON, as a MIDI file (read back here with the same
// library) and drawn in the picture. The fixture hears a pulsed sine as one
// note per burst, exact to the sample; with the unpitched algorithm asked
// for the file, the notes keep their times and lose their pitch.
TEST_P(BridgeSessionTest, TheClipsContentIsWrittenAsJsonAndAsAMidiFile)
{
    // 440 Hz bursts from 0.1 and 0.5 s, 0.2 s each, starting at their peak
    // (cosine): the first and last samples of a burst are sound.
    write(home / "bursts.wav", 2, 48000, [](int, int64_t i) {
        const int64_t from = i < 24000 ? 4800 : 24000;
        if (i < from || i >= from + 9600)
            return 0.0f;
        return static_cast<float>(0.5 * std::cos(2.0 * M_PI * 440.0 * static_cast<double>(i - from) / kRate));
    });
    const auto session = [&](const std::string& algorithm) {
        Json pulsed = clip("p1", "bursts.wav", 1.0, 1.0, 0.0);
        if (!algorithm.empty())
            pulsed["algorithm"] = algorithm;
        return Json{{"seconds", 2.0},
                    {"project", "Song"},
                    {"tempoMap", Json::parse("[[0,0],[1,2],[2,6]]")},  // 120, then 240 bpm from 1 s
                    {"tracks", {{{"name", "Vocals"}, {"plugin", kPluginId}, {"clips", {pulsed}}}}}};
    };
    ASSERT_EQ(run(session(""), {"--content", home / "content.json", "--midi", home / "notes.mid", "--picture",
                                home / "picture.png"})
                  .exitStatus,
              0);
    const Json content = Json::parse(test::readFile(home / "content.json"));
    ASSERT_EQ(content["tracks"].size(), 1u);
    EXPECT_EQ(content["tracks"][0]["name"], "Vocals");
    const Json& result = content["tracks"][0]["results"][0];
    EXPECT_EQ(result["clip"], "p1");
    EXPECT_EQ(result["error"], "");
    EXPECT_EQ(result["algorithm"], "org.tarnel.fixture.algorithm.pitched");
    const Json& notes = result["notes"]["events"];
    ASSERT_EQ(notes.size(), 2u) << result.dump();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(notes[i]["start"].get<double>(), 1.0 + (i == 0 ? 0.1 : 0.5), 1e-12) << "in song time";
        EXPECT_NEAR(notes[i]["duration"].get<double>(), 0.2, 1e-12);
        EXPECT_EQ(notes[i]["pitch"], 69);
        EXPECT_EQ(notes[i]["frequency"], 440.0);
    }
    EXPECT_TRUE(std::filesystem::exists(home / "picture.png"));

    // The MIDI file: a tempo track from the map, then the track's notes at
    // 960 pulses a quarter: 1.1 s is quarter 2.4, 1.5 s quarter 4.0.
    smf_t* smf = smf_load((home / "notes.mid").c_str());
    ASSERT_NE(smf, nullptr);
    EXPECT_EQ(smf->ppqn, 960);
    ASSERT_EQ(smf->number_of_tracks, 2);
    std::vector<std::pair<int, int>> ons;  // pulses, key
    smf_track_t* track = smf_get_track_by_number(smf, 2);
    while (smf_event_t* event = smf_track_get_next_event(track))
        if (event->midi_buffer_length == 3 && (event->midi_buffer[0] & 0xF0) == 0x90)
            ons.emplace_back(event->time_pulses, event->midi_buffer[1]);
    smf_delete(smf);
    EXPECT_EQ(ons, (std::vector<std::pair<int, int>>{{2304, 69}, {3840, 69}}));

    // Unpitched: the same runs, no key for MIDI (the file keeps its tempo
    // track and the track, with no notes), null pitches in the answer.
    ASSERT_EQ(run(session("org.tarnel.fixture.algorithm.unpitched"), {"--content", home / "content.json"}).exitStatus,
              0);
    const Json unpitched = Json::parse(test::readFile(home / "content.json"))["tracks"][0]["results"][0];
    EXPECT_EQ(unpitched["algorithm"], "org.tarnel.fixture.algorithm.unpitched");
    ASSERT_EQ(unpitched["notes"]["events"].size(), 2u);
    EXPECT_TRUE(unpitched["notes"]["events"][0]["pitch"].is_null());
    EXPECT_TRUE(unpitched["notes"]["events"][0]["frequency"].is_null());
}

// A plug-in that answers its content readers badly costs the answer those
// events and says so, in either mode: the bridge goes on, the session ends well.
TEST_P(BridgeSessionTest, APlugInsBadContentIsLeftOutWithItsReason)
{
    const Json session = {{"seconds", 0.1},
                          {"project", "Song"},
                          {"tracks", {{{"name", "Vocals"}, {"plugin", kPluginId},
                                       {"clips", {clip("c1", "stereo.wav", 0.02, 0.05, 0.2)}}}}}};
    struct Case {
        const char* lie;
        const char* error;  // how the clip's result begins
    };
    const Case cases[] = {
        {"negative count", "the plug-in counted -3 notes"},
        {"null names", ""},  // legal: a name is null when the plug-in has none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lie);
        const test::ProgramResult result =
            run(session, {"--content", home / "content.json"}, {{"TARNEL_FIXTURE_LIE", c.lie}});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        const Json answer = Json::parse(test::readFile(home / "content.json"))["tracks"][0]["results"][0];
        EXPECT_TRUE(answer["error"].get<std::string>().starts_with(c.error)) << answer.dump();
    }
}

// What the workstation knows of a file reaches the plug-in when the source is
// made, and a change of it at the next snapshot, with the scopes that stayed.
TEST_P(BridgeSessionTest, TheWorkstationsKnowledgeOfAFileReachesThePlugInAndSoDoesAChange)
{
    const auto pulsed = [&](const Json& notes) {
        Json c = clip("c1", "stereo.wav", 0.05, 0.1, 0.2);
        c["sourceContent"] = {{"grade", "approved"}, {"notes", notes}, {"tempo", Json::parse("[[0,0],[0.5,1]]")}};
        return c;
    };
    const Json first = Json::parse(R"([{"start":0.1,"duration":0.2,"pitch":60,"volume":0.5}])");
    const Json second = Json::parse(R"([{"start":0.1,"duration":0.2,"pitch":62,"volume":0.5}])");
    const Json session = {
        {"seconds", 0.1},
        {"project", "Song"},
        {"tracks", {{{"name", "Vocals"}, {"plugin", kPluginId}, {"clips", {pulsed(first)}}}}},
        {"commands", {{{"at", 0.05}, {"track", "Vocals"}, {"clips", {pulsed(second)}}}}}};
    ASSERT_EQ(run(session).exitStatus, 0);
    const std::vector<std::string> calls = test::linesOf(test::readFile(home / "fixture.log"));
    const std::string source = home / "stereo.wav";
    const auto at = [&](const std::string& line) {
        return std::find(calls.begin(), calls.end(), line) - calls.begin();
    };
    const auto end = static_cast<std::ptrdiff_t>(calls.size());
    const std::string read = "host.sourceContent " + source + " grade=3 notes=1 tempo=2 bars=0 keys=0 chords=0";
    ASSERT_LT(at(read), end) << test::readFile(home / "fixture.log");
    EXPECT_GT(at(read), at("dc.createAudioSource " + source + " frames=48000 rate=48000 channels=2"));
    // Only the notes changed: signal 1, timing 4, tuning 8 and harmony 16 stay.
    const std::string update = "dc.updateAudioSourceContent " + source + " range=all flags=29";
    ASSERT_LT(at(update), end);
    EXPECT_GT(std::find(calls.begin() + at(update), calls.end(), read) - calls.begin(), at(update))
        << "read again at the update";
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& line) { return line.starts_with("violation"); }),
              0);
}

// A project saved and opened again without a change has nothing to save,
// though the plug-in says its document data changed when it gets its clips
// back (as the ARA SDK's example plug-in does for every region): that is the
// archive coming back. A change after it is one.
TEST_P(BridgeSessionTest, AProjectOpenedAgainUnchangedHasNoUnsavedChanges)
{
    const std::map<std::string, std::string> regionsAreData = {{"TARNEL_FIXTURE_REGIONS_ARE_DATA", "1"}};
    const Json clip1 = clip("c1", "stereo.wav", 0.05, 0.1, 0.2);
    const auto session = [&](const char* stateKey, const Json& commands) {
        Json track = {{"name", "Vocals"}, {"plugin", kPluginId}, {"clips", {clip1}}};
        track[stateKey] = home / "vocals.state";
        return Json{{"seconds", 0.1}, {"project", "Song"}, {"tracks", {track}}, {"commands", commands}};
    };
    const auto markedDirty = [&] {
        const std::vector<std::string> requests = test::linesOf(test::readFile(home / "requests.log"));
        return std::find(requests.begin(), requests.end(), "Vocals: state mark_dirty") != requests.end();
    };
    const auto toldDataChanged = [&] {
        const std::vector<std::string> calls = test::linesOf(test::readFile(home / "fixture.log"));
        return std::find(calls.begin(), calls.end(), "host.notifyDocumentDataChanged") != calls.end();
    };
    const Json moved = {{{"at", 0.05}, {"track", "Vocals"}, {"clips", {clip("c1", "stereo.wav", 0.06, 0.1, 0.2)}}}};
    const Json job = {{"modification", "c1"}, {"path", home / "c1.wav"}};
    const Json bounce = {{"type", "bounce"}, {"id", "b1"}, {"jobs", Json::array({job})}};
    const Json bounced = Json::array({{{"at", 0.05}, {"track", "Vocals"}, {"message", bounce}}});

    struct Step {
        const char* what;
        const char* stateKey;
        Json commands;
        bool dirty;
    };
    const Step steps[] = {
        {"a new project", "saveState", Json::array(), true},
        {"the same project opened again", "loadState", Json::array(), false},
        {"opened again and a clip bounced (an export, on a hidden track)", "loadState", bounced, false},
        {"opened again, then its clip moved", "loadState", moved, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::filesystem::remove(home / "requests.log");
        std::filesystem::remove(home / "fixture.log");
        const test::ProgramResult result = run(session(step.stateKey, step.commands),
                                               {"--log", home / "requests.log", "--idle", "0.3"}, regionsAreData);
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_TRUE(toldDataChanged()) << "the plug-in says so every time";
        EXPECT_EQ(markedDirty(), step.dirty) << test::readFile(home / "requests.log");
    }
}

// An export through the fixture's streaming variant, whose reading thread
// naps once its window is full and whose offline blocks wait only a short
// while for late frames before playing silence: the render must wait for
// what the plug-in streams, on every lane, so that no block is silence.
TEST_P(BridgeSessionTest, AnOfflineRenderWaitsForWhatThePlugInStreamsAhead)
{
    ASSERT_TRUE(writeCatalog(runtime() + "/plugins.json",
                             {{kPluginId, "Fixture Gain", "Tarnel Fixtures", "1.0.0",
                               test::fixtureBundle("AraFixtureStreaming"), 1, GetParam()}}));
    // Overlapping, so the second clip plays on a lane of its own (another
    // instance, another stream of the same file), from another place of it.
    Json first = clip("c1", "stereo.wav", 0.05 + kHalf, 0.9, 0.0);
    first["modification"] = "m1";
    Json second = clip("c2", "stereo.wav", 0.5 + kHalf, 0.45, 0.1);
    second["modification"] = "m2";
    const Json session = {{"seconds", 1.0},
                          {"project", "Song"},
                          {"tracks",
                           {{{"name", "Vocals"},
                             {"plugin", kPluginId},
                             {"output", "out.wav"},
                             {"clips", {first, second}}}}}};
    const test::ProgramResult result = run(session, {}, {{"TARNEL_FIXTURE_STREAM_WAKES", "0"}});
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    const auto samples = stereo.samples();
    const fixture::RegionTiming timings[] = {{0.05 + kHalf, 0.9, 0.0, 0.9}, {0.5 + kHalf, 0.45, 0.1, 0.45}};
    const host::AudioData out = output("out.wav");
    ASSERT_EQ(out.frames(), 48000);
    int64_t wrong = 0;
    int64_t firstWrong = -1;
    for (int c = 0; c < 2; ++c) {
        for (int64_t n = 0; n < out.frames(); ++n) {
            const double t = n / kRate;
            float expected = 0.0f;
            for (const fixture::RegionTiming& timing : timings)
                if (t >= timing.startInPlaybackTime && t < timing.startInPlaybackTime + timing.durationInPlaybackTime)
                    expected += fixture::regionOutputSample(fixture::regionSample(timing, {}, samples, c, t),
                                                            fixture::kDefaultGain, 0.0);
            const float got = out.channels[static_cast<size_t>(c)][static_cast<size_t>(n)];
            if (std::abs(got - expected) > 1e-6f && wrong++ == 0)
                firstWrong = n;
        }
    }
    EXPECT_EQ(wrong, 0) << "first wrong frame " << firstWrong;
    const std::vector<std::string> calls = test::linesOf(test::readFile(home / "fixture.log"));
    int streams = 0;
    for (const std::string& line : calls) {
        if (!line.starts_with("stream.closed "))
            continue;
        ++streams;
        EXPECT_TRUE(line.ends_with(" starved=0")) << line;
    }
    EXPECT_GE(streams, 2) << "both lanes streamed";
}

// Runs every test above once per isolation, with the same expected samples for both.
INSTANTIATE_TEST_SUITE_P(Modes, BridgeSessionTest, test::kBothIsolations, test::isolationName);

}  // namespace
}  // namespace tarnel
