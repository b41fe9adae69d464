#pragma once

// A bridge in-process, hosted by the headless host's context and hosting the
// real fixture plug-in, with the buffers, events and streams tests drive it with.
#include "bridge/Bridge.h"

#include "ara/AraRendering.h"
#include "audiofile/AudioFile.h"
#include "support/RealtimeGuard.h"
#include "common/Catalog.h"
#include "support/RunProgram.h"
#include "support/SocketPeer.h"
#include "support/TempDir.h"
#include "tarnel-host/EventLists.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/MainLoop.h"
#include "tarnel-host/RequestLog.h"
#include "tarnel-host/WavIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace tarnel {
namespace bridgetest {

using namespace std::chrono_literals;

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 480;  // 10 ms
// The clip of BridgeTest::playing(): 40 ms of the source from 0.5 s, starting
// between two samples after 20 ms (where the host's fixed-point song position
// cannot tip a sample from one side of the edge to the other).
constexpr double kClipStart = 0.02 + 0.5 / kRate;

// A stereo source whose every sample is known.
inline float sourceSample(int channel, int64_t frame)
{
    return static_cast<float>((frame % 4800) / 4800.0 - 0.5) * (channel == 0 ? 1.0f : -0.5f);
}

// One channel of the whole 1 s source file the tests write.
inline std::vector<float> sourceChannel(int channel)
{
    std::vector<float> samples(48000);
    for (int64_t i = 0; i < 48000; ++i)
        samples[static_cast<size_t>(i)] = sourceSample(channel, i);
    return samples;
}

// The track input: a slow ramp, so a delayed or missing sample shows.
inline float inputSample(int channel, int64_t frame)
{
    return static_cast<float>(frame % 1000) / 4000.0f + (channel == 0 ? 0.0f : 0.5f);
}

// One process call's buffers, transport and events.
struct Block {
    explicit Block(uint32_t outputChannels = 2)
        : in(2, std::vector<float>(kBlock)), out(outputChannels, std::vector<float>(kBlock))
    {
        for (auto& channel : in)
            inPointers.push_back(channel.data());
        for (auto& channel : out)
            outPointers.push_back(channel.data());
        input.data32 = inPointers.data();
        input.channel_count = 2;
        output.data32 = outPointers.data();
        output.channel_count = outputChannels;
    }

    // The block starting at song sample `start`, transport playing unless told.
    const clap_process_t& at(int64_t start, uint32_t frames = kBlock, bool playing = true)
    {
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                in[c][i] = inputSample(c, start + i);
        transport = clap_event_transport_t{};
        transport.header = {sizeof(transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE |
                          (playing ? uint32_t{CLAP_TRANSPORT_IS_PLAYING} : 0u);
        transport.tempo = 120.0;
        transport.song_pos_seconds = std::llround(start / kRate * static_cast<double>(CLAP_SECTIME_FACTOR));
        process = clap_process_t{};
        process.steady_time = start;
        process.frames_count = frames;
        process.transport = &transport;
        process.audio_inputs = &input;
        process.audio_inputs_count = 1;
        process.audio_outputs = &output;
        process.audio_outputs_count = 1;
        process.in_events = events.clapList();
        process.out_events = outEvents.clapList();
        return process;
    }

    // Whether the plug-in's processor ran: it reports its level meter after every block it renders.
    bool drainLevelReports()
    {
        bool level = false;
        host::ParamOutput event;
        while (outEvents.pop(event))
            level = level || (event.paramId == fixture::kLevelId && event.flags == CLAP_EVENT_DONT_RECORD);
        return level;
    }

    std::vector<std::vector<float>> in, out;
    std::vector<float*> inPointers, outPointers;
    clap_audio_buffer_t input{}, output{};
    clap_event_transport_t transport{};
    clap_process_t process{};
    host::InputEventList events{64};
    host::OutputEventQueue outEvents;
};

// The host's side of clap.state: bytes in memory.
struct MemoryOut {
    std::vector<uint8_t> bytes;
    clap_ostream_t stream{this, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                              auto& self = *static_cast<MemoryOut*>(s->ctx);
                              const auto* from = static_cast<const uint8_t*>(data);
                              // A few bytes at a time: the bridge must finish partial writes.
                              const uint64_t taken = std::min<uint64_t>(size, 1000);
                              self.bytes.insert(self.bytes.end(), from, from + taken);
                              return static_cast<int64_t>(taken);
                          }};
};

struct MemoryIn {
    explicit MemoryIn(std::vector<uint8_t> data) : bytes(std::move(data)) {}
    std::vector<uint8_t> bytes;
    size_t position = 0;
    clap_istream_t stream{this, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                              auto& self = *static_cast<MemoryIn*>(s->ctx);
                              const uint64_t taken = std::min<uint64_t>(size, self.bytes.size() - self.position);
                              std::memcpy(buffer, self.bytes.data() + self.position, taken);
                              self.position += taken;
                              return static_cast<int64_t>(taken);
                          }};
};

// A state blob from its four sections.
inline std::vector<uint8_t> blobOf(const std::string& header, const std::vector<uint8_t>& component,
                            const std::vector<uint8_t>& controller, const std::vector<uint8_t>& archive)
{
    std::vector<uint8_t> blob = {'T', 'A', 'R', 'N', 'S', 'T', '0', '1'};
    auto section = [&](const uint8_t* data, size_t size) {
        for (int i = 0; i < 8; ++i)
            blob.push_back(static_cast<uint8_t>(static_cast<uint64_t>(size) >> (8 * i)));
        blob.insert(blob.end(), data, data + size);
    };
    section(reinterpret_cast<const uint8_t*>(header.data()), header.size());
    section(component.data(), component.size());
    section(controller.data(), controller.size());
    section(archive.data(), archive.size());
    return blob;
}

inline clap_event_param_value_t valueEvent(clap_id id, double value, uint32_t time = 0)
{
    clap_event_param_value_t event{};
    event.header = {sizeof(event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.note_id = event.port_index = event.channel = event.key = -1;
    event.value = value;
    return event;
}

inline clap_event_param_mod_t modEvent(clap_id id, double amount, uint32_t time = 0)
{
    clap_event_param_mod_t event{};
    event.header = {sizeof(event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    event.param_id = id;
    event.note_id = event.port_index = event.channel = event.key = -1;
    event.amount = amount;
    return event;
}

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("HOME", dir.path().c_str(), 1);
        std::string error;
        ASSERT_TRUE(requests.open(dir / "requests.log", error)) << error;
        // The host's timers work as in a workstation (they fire only when a
        // test serves the loop), so no helper thread ticks behind the tests.
        loop.add(context);
        descriptor.id = "com.pelwick.tarnel.ara.tarnel-fixtures.fixture-gain";
        descriptor.name = "Fixture Gain (ARA)";
    }

    void TearDown() override
    {
        context.setPlugin(nullptr);
        if (plugin)
            context.destroyPlugin(plugin);
        // Every test checks that the bridge kept the CLAP rules with its host.
        EXPECT_EQ(context.reportRuleBreaks(), std::vector<std::string>{});
        loop.remove(context);
    }

    Bridge& create(const std::string& bundle = test::fixtureBundle("AraFixture"))
    {
        plugin = createBridgePlugin(context.clapHost(), &descriptor, bundle);
        context.initPlugin(plugin);
        context.setPlugin(plugin);
        return Bridge::from(plugin);
    }

    // What a host does around activate and deactivate.
    void activate()
    {
        context.setActivating(true);
        plugin->activate(plugin, kRate, 1, kBlock);
        context.setActivating(false);
        context.setPluginActive(true);
    }
    void deactivate()
    {
        plugin->deactivate(plugin);
        context.setPluginActive(false);
    }

    // Binds through the host's project location, as a workstation does.
    void locate(const std::string& project = "project-1")
    {
        clap_project_location_element_t path[2]{};
        path[0].kind = CLAP_PROJECT_LOCATION_PROJECT;
        std::snprintf(path[0].id, sizeof(path[0].id), "%s", project.c_str());
        std::snprintf(path[0].name, sizeof(path[0].name), "Song");
        path[1].kind = CLAP_PROJECT_LOCATION_TRACK;
        std::snprintf(path[1].id, sizeof(path[1].id), "track-1");
        std::snprintf(path[1].name, sizeof(path[1].name), "Vocals");
        static_cast<const clap_plugin_project_location_t*>(plugin->get_extension(plugin, CLAP_EXT_PROJECT_LOCATION))
            ->set(plugin, path, 2);
    }

    std::string runtime() const { return dir / "Library/Application Support/TXQ/mods/tarnel/runtime"; }

    std::vector<std::string> logged()
    {
        const auto lines = test::logMessages(runtime() + "/bridge.log");
        test::writeFile(runtime() + "/bridge.log", "");
        return lines;
    }

    // The host requests since the last call (the log is only ever appended to).
    std::vector<std::string> hostRequests()
    {
        requests.flush();
        const auto lines = test::linesOf(test::readFile(dir / "requests.log"));
        std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(requestsSeen, lines.size())),
                                       lines.end());
        requestsSeen = lines.size();
        return fresh;
    }

    // The bridge's own log lines since the last call, without the socket
    // client's, whose timing is its own.
    std::vector<std::string> bridgeLogged()
    {
        std::vector<std::string> lines;
        for (const std::string& line : logged())
            if (!line.starts_with("ipc: cannot connect"))
                lines.push_back(line);
        return lines;
    }

    static bool contains(const std::vector<std::string>& lines, const std::string& line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // A bound, activated bridge playing one clip: song 20..60 ms plays the
    // source from 0.5 s.
    Bridge& playing()
    {
        Bridge& bridge = create();
        locate();
        EXPECT_TRUE(bridge.bound());
        activate();
        writeSource(dir / "source.wav");
        bridge.playClips({playingClip()}, true);
        waitForAudio(bridge);
        return bridge;
    }

    // The clip of playing(): 40 ms of the source from 0.5 s at kClipStart.
    ClipSpec playingClip() const
    {
        ClipSpec clip;
        clip.id = "c1";
        clip.modification = "m1";
        clip.key = "k1";
        clip.path = dir / "source.wav";
        clip.start = kClipStart;
        clip.duration = 0.04;
        clip.sourceStart = 0.5;
        clip.sourceDuration = 0.04;
        return clip;
    }

    static void writeSource(const std::string& path)
    {
        const std::vector<float> left = sourceChannel(0), right = sourceChannel(1);
        const float* channels[2] = {left.data(), right.data()};
        std::string error;
        ASSERT_TRUE(writeWavFloat(path, kRate, 2, channels, 48000, error)) << error;
    }

    // What the bridge must put out at song sample n, channel c, for the
    // clip of playing(): the plug-in's rendering inside it, the input outside.
    static float expectedSample(int c, int64_t n, double gain = fixture::kDefaultGain, double clipGain = 1.0)
    {
        static const std::vector<float> left = sourceChannel(0);
        static const std::vector<float> right = sourceChannel(1);
        const float* channels[2] = {left.data(), right.data()};
        const fixture::SourceSamples samples{channels, 2, 48000, kRate};
        const fixture::RegionTiming timing{kClipStart, 0.04, 0.5, 0.04};
        const double t = fixture::songTime(n, kRate, 0);
        if (!fixture::regionCovers(timing, t))
            return inputSample(c, n);
        return fixture::regionOutputSample(fixture::regionSample(timing, {clipGain, false}, samples, c, t), gain, 0.0);
    }

    std::vector<uint8_t> save()
    {
        MemoryOut out;
        EXPECT_TRUE(static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE))
                        ->save(plugin, &out.stream));
        return out.bytes;
    }

    bool load(std::vector<uint8_t> bytes)
    {
        MemoryIn in(std::move(bytes));
        return static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE))
            ->load(plugin, &in.stream);
    }

    // Waits for the sources of the bridge's track to be read.
    static void waitForAudio(Bridge& bridge)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!bridge.binding().analysisDone() && std::chrono::steady_clock::now() < deadline) {
            bridge.binding().document()->idle();
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(bridge.binding().analysisDone());
    }

    test::TempDir dir;
    host::RequestLog requests;
    host::MainLoop loop;
    host::HostContext context{requests, host::TrackInfo{}, 0.0};
    clap_plugin_descriptor_t descriptor{CLAP_VERSION_INIT, nullptr, nullptr, "", "", "", "", "", "", nullptr};
    const clap_plugin_t* plugin = nullptr;
    size_t requestsSeen = 0;
};

}  // namespace bridgetest
}  // namespace tarnel
