// Vst3Instance::process with ten queued parameter changes against a direct
// IAudioProcessor::process call with prebuilt ProcessData, on the same
// fixture instance.
#include "RatioReporter.h"
#include "ara/FixtureParams.h"
#include "vst3host/EmptyEventList.h"
#include "vst3host/ParamChanges.h"
#include "vst3host/Vst3Instance.h"
#include "vst3host/Vst3Module.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The instance is prepared for this block size and the channel buffers have this length, so no
// benchmark argument may exceed it.
constexpr int kMaxBlock = 512;
constexpr int kChanges = 10;

struct Fixture {
    Fixture()
    {
        std::string error;
        module = tarnel::Vst3Module::load(std::string(TARNEL_FIXTURE_DIR) + "/AraFixture.vst3", error);
        // A failed load leaves both pointers null, and a failed create leaves the instance null,
        // so the one check below covers loading, creating and preparing, with the message of the
        // step that failed.
        if (module)
            instance = tarnel::Vst3Instance::create(module, error);
        if (!instance || !instance->prepare(48000, kMaxBlock, 2, error)) {
            std::fprintf(stderr, "bench set-up failed: %s\n", error.c_str());
            std::exit(1);
        }
    }
    // Declared before the instance so that it is destroyed after it: the instance's code lives in
    // the module.
    std::shared_ptr<tarnel::Vst3Module> module;
    std::unique_ptr<tarnel::Vst3Instance> instance;
};

Fixture& fixture()
{
    // One prepared instance serves both benchmarks, so they compare two ways of calling the same
    // plug-in rather than two plug-ins.
    static Fixture instance;
    return instance;
}

void InstanceProcess(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    tarnel::Vst3Instance& instance = *fixture().instance;
    std::vector<float> left(kMaxBlock), right(kMaxBlock);
    float* channels[2] = {left.data(), right.data()};
    tarnel::TransportInfo transport;
    transport.playing = true;
    int64_t position = 0;
    double level = 0;
    for (auto _ : state) {
        // Spreads the changes over the block in rising order. Multiplying before dividing keeps
        // the spacing even: 64 frames give offsets 0, 6, 12, 19 and so on up to 57, below the
        // block length. The values run from 0.50 to 0.59.
        for (int i = 0; i < kChanges; ++i)
            instance.queueParam(tarnel::fixture::kGainId, i * frames / kChanges, 0.5 + i * 0.01);
        instance.process(channels, 2, frames, position, transport);
        // Collecting the output parameters belongs to the timed path. The last value is kept so
        // that the result has a use after the loop.
        instance.takeOutputParams([&](uint32_t, double value) { level = value; });
        position += frames;
    }
    benchmark::DoNotOptimize(level);
}
// The argument becomes part of the name, as in InstanceProcess/64, which is how main refers to it.
BENCHMARK(InstanceProcess)->Arg(64)->Arg(512);

// The same block handed to the plug-in directly: buffers, buses, context and
// the ten changes built once, outside the loop.
void DirectProcess(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    tarnel::Vst3Instance& instance = *fixture().instance;
    // The fixture has already prepared this processor through the wrapper, so only the process
    // call itself bypasses Vst3Instance.
    IAudioProcessor* processor = instance.audioProcessor();
    std::vector<float> left(kMaxBlock), right(kMaxBlock), sideLeft(kMaxBlock), sideRight(kMaxBlock),
        inLeft(kMaxBlock), inRight(kMaxBlock);
    float* outputs[2] = {left.data(), right.data()};
    float* mainIn[2] = {inLeft.data(), inRight.data()};
    float* sideIn[2] = {sideLeft.data(), sideRight.data()};
    // Two stereo inputs, main and side, both silent. They have buffers of their own, so the
    // plug-in does not process in place.
    AudioBusBuffers inputBuses[2] = {};
    inputBuses[0].numChannels = 2;
    inputBuses[0].channelBuffers32 = mainIn;
    inputBuses[1].numChannels = 2;
    inputBuses[1].channelBuffers32 = sideIn;
    AudioBusBuffers outputBus{};
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = outputs;

    auto inputChanges = tarnel::makeHostObject<tarnel::ParamChanges>();
    auto outputChanges = tarnel::makeHostObject<tarnel::ParamChanges>();
    inputChanges->reserve(tarnel::fixture::kParamCount);
    outputChanges->reserve(tarnel::fixture::kParamCount);
    // Receives the queue's index from addParameterData and then each point's index from addPoint;
    // neither is used afterwards.
    int32 index = 0;
    IParamValueQueue* queue = inputChanges->addParameterData(tarnel::fixture::kGainId, index);
    // Same offsets and values as in InstanceProcess, so that both benchmarks give the plug-in the
    // same automation.
    for (int i = 0; i < kChanges; ++i)
        queue->addPoint(i * frames / kChanges, 0.5 + i * 0.01, index);
    auto events = tarnel::makeHostObject<tarnel::EmptyEventList>();

    ProcessContext context{};
    context.state = ProcessContext::kProjectTimeMusicValid | ProcessContext::kTempoValid
        | ProcessContext::kTimeSigValid | ProcessContext::kPlaying;
    context.sampleRate = 48000;
    context.tempo = 120;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    // Holds pointers to the buses, change lists, events and context rather than copies, so these
    // locals have to outlive the loop. It also means that advancing the context in the loop
    // reaches the plug-in without touching this structure.
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 2;
    data.numOutputs = 1;
    data.inputs = inputBuses;
    data.outputs = &outputBus;
    data.inputParameterChanges = inputChanges;
    data.outputParameterChanges = outputChanges;
    data.inputEvents = events;
    data.outputEvents = events;
    data.processContext = &context;
    for (auto _ : state) {
        // The input changes are not rebuilt, so every block replays the same ten points; building
        // them is part of what the wrapper's time includes and this one's does not.
        processor->process(data);
        context.projectTimeSamples += frames;
    }
    benchmark::DoNotOptimize(left.data());
}
BENCHMARK(DirectProcess)->Arg(64)->Arg(512);

}  // namespace

int main(int argc, char** argv)
{
    // Each ratio pairs equal block sizes, since a fixed cost per call weighs more on 64 frames
    // than on 512.
    return tarnel::bench::runWithRatios(argc, argv,
                                        {{"InstanceProcess/64", "DirectProcess/64", "<= 1.10"},
                                         {"InstanceProcess/512", "DirectProcess/512", "<= 1.10"}});
}
