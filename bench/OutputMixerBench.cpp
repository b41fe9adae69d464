// OutputMixer::mix over a 512-frame stereo block with 1, 8 and 64 spans
// sounding at once (between their fades, with gain and pan curves), and one
// span through its fades (an S-curve in, a power curve out, both curves),
// against a plain copy of the block.
#include "RatioReporter.h"
#include "audio/OutputMixer.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

constexpr int kFrames = 512;
constexpr double kRate = 48000;

// A lane's rendering for the next block (the copy PlainCopy costs).
void refill(std::vector<float>& left, std::vector<float>& right)
{
    static const std::vector<float> rendering(kFrames, 0.25f);
    std::memcpy(left.data(), rendering.data(), sizeof(float) * kFrames);
    std::memcpy(right.data(), rendering.data(), sizeof(float) * kFrames);
}

// Copies 1024 floats, both channels of a block, but counts 512 items, the same per-block figure as
// Mix.
void PlainCopy(benchmark::State& state)
{
    std::vector<float> from(kFrames * 2, 0.5f), to(kFrames * 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), sizeof(float) * from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(PlainCopy);

void Mix(benchmark::State& state)
{
    const int spanCount = static_cast<int>(state.range(0));
    std::vector<tarnel::Span> spans;
    for (int i = 0; i < spanCount; ++i) {
        tarnel::Span span;
        span.start = 0.0;
        span.end = 1000.0;
        span.fadeIn = {0.5, true, 1, 1, 0};
        span.fadeOut = {0.5, false, 0.5, 2, 0};
        span.gain = {{0, 0.9, 0.3, true}, {500, 1.0, 0, false}};
        span.pan = {{0, -0.5, 0, true}, {500, 0.5, 0, false}};
        span.lane = i % 4;
        spans.push_back(span);
    }
    tarnel::OutputMixer mixer;
    mixer.prepare(kRate, kFrames, 128);
    mixer.setSpans(spans, true);
    std::vector<std::vector<float>> lanes(8, std::vector<float>(kFrames, 0.25f));
    float* channels[4][2];
    float* const* sources[4];
    for (int l = 0; l < 4; ++l) {
        channels[l][0] = lanes[static_cast<size_t>(2 * l)].data();
        channels[l][1] = lanes[static_cast<size_t>(2 * l + 1)].data();
        sources[l] = channels[l];
    }
    std::vector<float> input(kFrames, 0.1f);
    const float* in[] = {input.data(), input.data()};
    // Song time goes round 10 s to about 117 s, well inside the spans (a
    // long run would otherwise leave them and time only the copy).
    int64_t block = 0;
    for (auto _ : state) {
        const double song = 10.0 + static_cast<double>(block++ % 10000) * kFrames / kRate;
        // Lane 0 is also the output: a fresh rendering each block, or the
        // mix would feed on its own output (and drift into infinities or
        // denormals, at their own cost).
        refill(lanes[0], lanes[1]);
        mixer.pushInput(in, 2, kFrames);
        mixer.mix(sources, 4, 2, kFrames, song, true);
        benchmark::DoNotOptimize(lanes[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);  // samples per second; ns per sample is its inverse
}
BENCHMARK(Mix)->Arg(1)->Arg(8)->Arg(64);

// One span of one second, played again and again: half of each pass inside
// its fades.
void MixThroughFades(benchmark::State& state)
{
    tarnel::Span span;
    span.start = 0.0;
    span.end = 1.0;
    span.fadeIn = {0.25, true, 1, 1, 0};
    span.fadeOut = {0.25, false, 2, 1.5, 0};
    span.gain = {{0, 0.9, 0.3, true}, {0.5, 1.0, -0.4, true}, {1.0, 0.8, 0, false}};
    span.pan = {{0, -0.5, 0.2, true}, {1.0, 0.5, 0, false}};
    tarnel::OutputMixer mixer;
    mixer.prepare(kRate, kFrames, 0);
    mixer.setSpans({span}, true);
    std::vector<float> left(kFrames, 0.25f), right(kFrames, 0.25f);
    float* channels[] = {left.data(), right.data()};
    float* const* sources[] = {channels};
    std::vector<float> input(kFrames, 0.1f);
    const float* in[] = {input.data(), input.data()};
    int64_t sample = 0;
    for (auto _ : state) {
        refill(left, right);
        mixer.pushInput(in, 2, kFrames);
        mixer.mix(sources, 1, 2, kFrames, static_cast<double>(sample) / kRate, true);
        sample = (sample + kFrames) % static_cast<int64_t>(kRate - kFrames);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(MixThroughFades);

}  // namespace

int main(int argc, char** argv)
{
    return tarnel::bench::runWithRatios(argc, argv,
                                        {{"Mix/1", "PlainCopy", "for information"},
                                         {"Mix/8", "PlainCopy", "for information"},
                                         {"Mix/64", "PlainCopy", "for information"},
                                        {"MixThroughFades", "PlainCopy", "for information"}});
}
