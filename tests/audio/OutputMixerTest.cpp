#include "audio/OutputMixer.h"
#include "audio/Span.h"

#include "support/RealtimeGuard.h"

#include <cmath>
#include <gtest/gtest.h>

namespace tarnel {
namespace {

// Leaves fades, gain, pan and lane at their defaults; a test sets just the part it is about.
Span span(double start, double end)
{
    Span s;
    s.start = start;
    s.end = end;
    return s;
}

TEST(Lanes, OverlappingClipsGetLanesOfTheirOwn)
{
    struct Case {
        std::vector<std::pair<double, double>> clips;
        std::vector<int32_t> lanes;
        int count;
    };
    // Lanes go out by start time, not by list order. In the fourth case the clip at 1 s comes
    // before the one at 2 s and gets lane 1, leaving lane 2 for the latter. In the fifth, the clip
    // at 3 s reuses lane 1, free since 2 s. Clips that merely touch share a lane, and an empty
    // list still counts one.
    const Case cases[] = {
        {{{0, 4}, {2, 6}}, {0, 1}, 2},
        {{{0, 4}, {4, 8}}, {0, 0}, 1},
        {{{0, 4}, {4 + 5e-10, 8}}, {0, 0}, 1},
        {{{0, 4}, {2, 6}, {1, 3}}, {0, 2, 1}, 3},
        {{{0, 4}, {1, 2}, {3, 5}}, {0, 1, 1}, 2},
        {{}, {}, 1},
    };
    for (const Case& c : cases) {
        std::vector<Span> spans;
        for (const auto& [start, end] : c.clips)
            spans.push_back(span(start, end));
        EXPECT_EQ(assignLanes(spans), c.count);
        for (size_t i = 0; i < spans.size(); ++i)
            EXPECT_EQ(spans[i].lane, c.lanes[i]) << "clip " << i << " of " << c.clips.size();
    }
}

TEST(Span, FadesEnvelopesAndTheirShapes)
{
    struct FadeCase {
        FadeSpec fade;
        double distance;
        double value;
    };
    // The straight fade gives 0.25 a quarter of the way in. The two bent ones are 0.25 squared, or
    // 0.0625, and its mirror image 1 - 0.75 squared, or 0.4375. Before the edge the value is 0,
    // and from the full length on it is 1.
    const FadeCase fades[] = {
        {{1, false, 1, 1, 0}, 0.25, 0.25},
        {{1, true, 1, 1, 0}, 0.25, 0.5 - 0.5 * std::cos(M_PI * 0.25)},  // about 0.1464
        {{1, false, 0.5, 2, 0}, 0.25, 0.0625},
        {{1, false, 2, 2, 0}, 0.25, 0.4375},
        {{1, false, 1, 1, 0}, 1.0, 1.0},
        {{1, false, 1, 1, 0}, -0.1, 0.0},
        {{0, false, 1, 1, 0}, 0.0, 1.0},  // no fade: full from the edge on
    };
    for (const FadeCase& c : fades)
        EXPECT_NEAR(fadeValue(c.fade, c.distance), c.value, 1e-12) << c.distance;
    EXPECT_NEAR(fadeValue({1, true, 1, 1, 0}, 0.25), 0.1464, 1e-4);

    // One gain point of 0.5: an eighth everywhere (about -18.06 dB).
    Span quiet = span(0, 10);
    // The level is the cube of the gain value, 0.5 * 0.5 * 0.5 = 0.125. A single point holds on
    // both sides, so times before and after 5 s give the same.
    quiet.gain = {{5, 0.5, 0, false}};
    for (double t : {0.5, 5.0, 9.9})
        EXPECT_DOUBLE_EQ(quiet.level(t), 0.125);
    EXPECT_NEAR(20 * std::log10(quiet.level(1)), -18.06, 0.01);

    // A fade-out of 1 s whose first half lies before the clip's end.
    Span tail = span(0, 10);
    tail.fadeOut = {1, false, 1, 1, 0.5};
    EXPECT_DOUBLE_EQ(tail.level(10.0), 0.5);

    // Tension bends a curved segment; uncurved segments hold.
    const std::vector<CurvePoint> up = {{0, 0, 0.5, true}, {1, 1, 0, false}};
    const std::vector<CurvePoint> down = {{0, 0, -0.5, true}, {1, 1, 0, false}};
    const std::vector<CurvePoint> straight = {{0, 0, 0, true}, {1, 1, 0, false}};
    // The tension of 0.5 must have no effect here because the segment isn't marked as curved; the
    // value stays at 0.2 until the next point.
    const std::vector<CurvePoint> hold = {{0, 0.2, 0.5, false}, {1, 1, 0, false}};
    // Opposite tensions mirror each other around the middle: 0.753 and 0.247 add up to 1.
    EXPECT_NEAR(envelopeValue(up, 0.5), 0.753, 0.001);
    EXPECT_NEAR(envelopeValue(down, 0.5), 0.247, 0.001);
    EXPECT_DOUBLE_EQ(envelopeValue(straight, 0.25), 0.25);
    EXPECT_DOUBLE_EQ(envelopeValue(hold, 0.9), 0.2);
    // Outside the points the envelope keeps the value of the nearest one.
    EXPECT_DOUBLE_EQ(envelopeValue(up, -1), 0.0);
    EXPECT_DOUBLE_EQ(envelopeValue(up, 5), 1.0);
}

// A stereo block with a constant value per channel.
struct Block {
    Block(int frames, float left, float right) : l(static_cast<size_t>(frames), left), r(static_cast<size_t>(frames), right) {}
    std::vector<float> l, r;
    // Declared after the vectors because it takes their addresses during construction. Copying a
    // Block would leave these pointing at the original's samples.
    float* channels[2] = {l.data(), r.data()};
};

TEST(OutputMixer, PanLawAndLevels)
{
    OutputMixer mixer;
    mixer.prepare(1000, 100, 0);
    struct Case {
        double pan;
        float left, right;
    };
    // The values fit right = (1 + p)(1 - 0.18p), and left is the same with p negated. For p = 0.5
    // that is 1.5 * 0.91 = 1.365 and 0.5 * 1.09 = 0.545.
    const Case cases[] = {{0, 1, 1}, {1, 0, 1.64f}, {-1, 1.64f, 0}, {0.5, 0.545f, 1.365f}};
    for (const Case& c : cases) {
        Span s = span(0, 1);
        s.pan = {{0, c.pan, 0, false}};
        mixer.setSpans({s}, true);
        Block lane0(100, 1, 1);
        float* const* sources[] = {lane0.channels};
        // No input channels are given, so what comes out is the lane's rendering with the pan
        // applied.
        mixer.pushInput(nullptr, 0, 100);
        mixer.mix(sources, 1, 2, 100, 0, true);
        EXPECT_NEAR(lane0.l[50], c.left, 1e-6) << c.pan;
        EXPECT_NEAR(lane0.r[50], c.right, 1e-6) << c.pan;
    }
}

TEST(OutputMixer, ReplacesClipsAndDelaysTheInput)
{
    // 48 kHz, latency 256: spans are evaluated 256 samples before the block's
    // song time, and the input comes out 256 samples late.
    OutputMixer mixer;
    mixer.prepare(48000, 512, 256);
    std::vector<Span> spans = {span(1.0, 2.0), span(1.5, 3.0)};
    assignLanes(spans);
    mixer.setSpans(spans, true);

    std::vector<float> ramp(512);
    for (int i = 0; i < 512; ++i)
        ramp[static_cast<size_t>(i)] = static_cast<float>(i);
    const float* input[] = {ramp.data()};

    // Block starting 256 samples after the first clip's start.
    const double songSeconds = 1.0 + 256.0 / 48000.0;
    // With the latency taken off, this block starts exactly at 1.0 s. Lane 1 is filled with 9
    // because its clip starts at 1.5 s, so any leak from it would be plain to see.
    Block lane0(512, 0.5f, 0.25f);
    Block lane1(512, 9, 9);
    float* const* sources[] = {lane0.channels, lane1.channels};
    mixer.pushInput(input, 1, 512);
    mixer.mix(sources, 2, 2, 512, songSeconds, true);
    EXPECT_FLOAT_EQ(lane0.l[0], 0.5f) << "inside the first clip: lane 0's rendering";
    EXPECT_FLOAT_EQ(lane0.r[511], 0.25f);

    // Before the clip: the delayed input plus what the lanes emit.
    OutputMixer early;
    early.prepare(48000, 512, 256);
    early.setSpans(spans, true);
    Block a(512, 0.5f, 0.5f), b(512, 0.25f, 0.25f);
    float* const* both[] = {a.channels, b.channels};
    early.pushInput(input, 1, 512);
    early.mix(both, 2, 2, 512, 0.0, true);
    EXPECT_FLOAT_EQ(a.l[100], 0.75f) << "the first 256 samples of input are still in the delay";
    EXPECT_FLOAT_EQ(a.l[300], 0.75f + 44.0f) << "sample 300 carries input sample 44";
    EXPECT_FLOAT_EQ(a.r[300], 0.75f + 44.0f) << "a mono input feeds both channels";

    // Playing something other than the arrangement: only the delayed input.
    early.setSpans(spans, false);
    Block c(512, 0.5f, 0.5f), d(512, 0.25f, 0.25f);
    float* const* other[] = {c.channels, d.channels};
    early.pushInput(input, 1, 512);
    early.mix(other, 2, 2, 512, songSeconds, true);
    // This is the second block pushed, so its first sample is number 512 of the stream and carries
    // number 512 - 256 = 256, still from the first ramp. The song time lies inside the first clip,
    // yet no lane is heard.
    EXPECT_FLOAT_EQ(c.l[0], 256.0f);
    // Stopped: the delayed input and every lane.
    Block e(512, 0.5f, 0.5f), f(512, 0.25f, 0.25f);
    float* const* stopped[] = {e.channels, f.channels};
    early.pushInput(input, 1, 512);
    early.mix(stopped, 2, 2, 512, songSeconds, false);
    EXPECT_FLOAT_EQ(e.l[0], 256.0f + 0.75f);
}

// What a sample of the output should be, from the per-sample formulas: each
// span's rendering times its level and pan law, summed over the spans; where
// no span is, the lanes as they are (the input here is silent).
float expectedOutput(const std::vector<Span>& spans, const std::vector<std::vector<float>>& renderings, int channel,
                     int64_t sample, double rate, int channelCount)
{
    const double t = static_cast<double>(sample) / rate;
    float sum = 0.0f;
    bool covered = false;
    for (const Span& s : spans) {
        if (!(t >= s.start && t < s.end))
            continue;
        covered = true;
        double gain = s.level(t);
        if (channelCount == 2 && !s.pan.empty()) {
            const double pan = envelopeValue(s.pan, t);
            gain *= channel == 0 ? (1.0 - pan) * (1.0 + 0.18 * pan) : (1.0 + pan) * (1.0 - 0.18 * pan);
        }
        sum += renderings[static_cast<size_t>(2 * s.lane + channel)][static_cast<size_t>(sample)] *
               static_cast<float>(gain);
    }
    if (!covered) {
        for (size_t lane = 0; 2 * lane < renderings.size(); ++lane)
            sum += renderings[2 * lane + static_cast<size_t>(channel)][static_cast<size_t>(sample)];
    }
    return sum;
}

TEST(OutputMixer, MixesAsThePerSampleFormulasSay)
{
    // Overlapping spans on two lanes, through their fades and curves, in
    // blocks of changing sizes, mono and stereo: every output sample is the
    // formulas' sum within the levels' tolerance (and a float's rounding).
    constexpr double kRate = 48000.0;
    constexpr int kLength = 48000;
    std::vector<Span> spans(3);
    spans[0].start = 0.01;
    spans[0].end = 0.7;
    spans[0].fadeIn = {0.2, true, 0.5, 2.5, 0.0};
    spans[0].fadeOut = {0.15, false, 2.0, 0.7, 0.02};
    spans[0].gain = {{0.0, 0.8, 0.6, true}, {0.4, 1.1, 0.0, true}, {0.9, 0.3, 0.0, false}};
    spans[0].pan = {{0.1, -0.7, -0.4, true}, {0.6, 0.9, 0.0, false}};
    spans[1].start = 0.5;
    spans[1].end = 0.95;
    spans[1].fadeIn = {0.3, false, 1.0, 1.0, 0.0};
    spans[1].fadeOut = {0.2, true, 1.0, 1.0, 0.0};
    spans[2].start = 0.96;  // flat: no fades, no curves
    spans[2].end = 0.99;
    ASSERT_EQ(assignLanes(spans), 2);
    std::vector<std::vector<float>> renderings(4, std::vector<float>(kLength));
    for (size_t c = 0; c < renderings.size(); ++c)
        for (int i = 0; i < kLength; ++i)
            renderings[c][static_cast<size_t>(i)] = static_cast<float>(std::sin(0.01 * i * (c + 1)) + 0.1 * c);
    for (int channelCount : {1, 2}) {
        SCOPED_TRACE(channelCount == 1 ? "mono" : "stereo");
        OutputMixer mixer;
        mixer.prepare(kRate, 1024, 0);
        mixer.setSpans(spans, true);
        int64_t first = 0;
        int size = 1;
        while (first < kLength) {
            const int frames = static_cast<int>(std::min<int64_t>(size, kLength - first));
            std::vector<std::vector<float>> lanes(4);
            for (size_t c = 0; c < lanes.size(); ++c)
                lanes[c].assign(renderings[c].begin() + first, renderings[c].begin() + first + frames);
            float* channels[2][2] = {{lanes[0].data(), lanes[1].data()}, {lanes[2].data(), lanes[3].data()}};
            float* const* sources[] = {channels[0], channels[1]};
            mixer.pushInput(nullptr, 0, frames);
            mixer.mix(sources, 2, channelCount, frames, static_cast<double>(first) / kRate, true);
            for (int j = 0; j < channelCount; ++j) {
                for (int i = 0; i < frames; ++i) {
                    const float expected = expectedOutput(spans, renderings, j, first + i, kRate, channelCount);
                    const float got = lanes[static_cast<size_t>(j)][static_cast<size_t>(i)];
                    ASSERT_NEAR(got, expected, 2e-6 * std::fabs(expected) + 1e-9)
                        << "channel " << j << ", sample " << first + i;
                }
            }
            first += frames;
            size = size * 7 % 1021 + 1;
        }
    }
}

TEST(OutputMixer, DelaysTheInputBySampleAcrossBlocksOfAnySize)
{
    // The delay line wraps round many times over blocks of every size up
    // to the largest: each output sample is the input `latency` samples
    // earlier (silence before the first).
    for (uint32_t latency : {0u, 1u, 100u, 700u}) {
        SCOPED_TRACE(latency);
        OutputMixer mixer;
        mixer.prepare(48000, 512, latency);
        mixer.setSpans({}, true);
        int64_t sample = 0;
        int size = 512;
        for (int block = 0; block < 60; ++block) {
            std::vector<float> input(static_cast<size_t>(size));
            for (int i = 0; i < size; ++i)
                input[static_cast<size_t>(i)] = static_cast<float>(sample + i + 1);
            const float* in[] = {input.data()};
            Block lane(size, 0, 0);
            float* const* sources[] = {lane.channels};
            mixer.pushInput(in, 1, size);
            mixer.mix(sources, 1, 2, size, 0.0, false);
            for (int i = 0; i < size; ++i) {
                const int64_t from = sample + i - static_cast<int64_t>(latency);
                const float expected = from < 0 ? 0.0f : static_cast<float>(from + 1);
                ASSERT_EQ(lane.l[static_cast<size_t>(i)], expected) << "sample " << sample + i;
                ASSERT_EQ(lane.r[static_cast<size_t>(i)], expected) << "sample " << sample + i;
            }
            sample += size;
            size = size * 5 % 509 + 4;
        }
    }
}

TEST(OutputMixer, AClipEdgeOnASampleFallsOnThatSample)
{
    // The host's song position arrives in 2^-31 s steps and may lie a hair
    // before the sample the plug-ins render at; the edge must not move.
    const double songSeconds = std::floor(0.1 * 2147483648.0) / 2147483648.0;
    // Makes sure the rounding really falls short: 0.1 * 2^31 is 214748364.8, so cutting it loses
    // about 3.7e-10 s, a tiny part of a sample at 48 kHz.
    ASSERT_LT(songSeconds, 0.1);
    OutputMixer mixer;
    mixer.prepare(48000, 64, 0);
    mixer.setSpans({span(0.1, 0.2)}, true);
    std::vector<float> ones(64, 1.0f);
    const float* input[] = {ones.data()};
    Block lane(64, 0.5f, 0.5f);
    float* const* sources[] = {lane.channels};
    mixer.pushInput(input, 1, 64);
    mixer.mix(sources, 1, 2, 64, songSeconds, true);
    // Were the edge taken one sample late, the input would be added and the value would be 1.5.
    EXPECT_FLOAT_EQ(lane.l[0], 0.5f) << "the first sample of the clip is the rendering alone";
}

TEST(OutputMixer, NewListsArriveWithoutAllocatingOnTheAudioThread)
{
    OutputMixer mixer;
    mixer.prepare(1000, 64, 0);
    mixer.setSpans({span(0, 1)}, true);
    mixer.setSpans({span(0, 1), span(0.5, 2)}, true);  // the first list goes unseen
    Block lane0(64, 1, 1);
    float* const* sources[] = {lane0.channels};
    // Set up after the lists and buffers, whose allocations belong to the other thread's share of
    // the work.
    test::RealtimeGuard guard;
    // 40 blocks of 64 ms reach 2.56 s, so the guarded stretch takes over the new list, crosses the
    // clip edges and runs past the last clip.
    for (int block = 0; block < 40; ++block) {
        mixer.pushInput(nullptr, 0, 64);
        mixer.mix(sources, 1, 2, 64, block * 0.064, true);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
}

}  // namespace
}  // namespace tarnel
