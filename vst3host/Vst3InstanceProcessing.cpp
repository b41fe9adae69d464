// Running a prepared plug-in for one block, and its parameters.
#include "vst3host/Utf16.h"
#include "vst3host/Vst3InstanceObjects.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <algorithm>
#include <cstring>

namespace tarnel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

void silence(float* const* channels, int numChannels, int numFrames)
{
    if (numChannels <= 0 || numFrames <= 0)
        return;
    for (int c = 0; c < numChannels; ++c)
        std::fill_n(channels[c], numFrames, 0.0f);
}

}  // namespace

// The plug-in hears silence on its inputs: what the caller has in its channels is overwritten, not
// passed on. The main output is rendered straight into those channels. Bus buffers and pointer
// tables are refilled on each call, but the vectors are not resized here, so they must already
// match the bus layout.
void Vst3Instance::process(float* const* channels, int numChannels, int numFrames, int64_t projectTimeSamples,
                           const TransportInfo& transport)
{
    Objects& objects = *objects_;
    // Scratch regions are maxBlock samples apart, so a longer block would run into the next
    // region. With maxBlock 512, a request for 1024 frames gives silence. Returning here leaves
    // queued input changes in place for the next block that does run.
    if (numFrames <= 0 || !prepared || numFrames > objects.maxBlock) {
        silence(channels, numChannels, numFrames);
        return;
    }

    // Every bus but the caller's output gets its own maxBlock region of
    // scratch memory, one after another.
    float* nextRegion = objects.scratch.data();
    // With maxBlock 512 the regions start at 0, 512, 1024 and so on, but just the first numFrames
    // samples of each are zeroed. The outputs carry on where the inputs stopped, so no two
    // channels share a region.
    const auto takeRegion = [&] {
        float* region = nextRegion;
        nextRegion += objects.maxBlock;
        std::fill_n(region, numFrames, 0.0f);
        return region;
    };
    size_t pointer = 0;
    for (size_t bus = 0; bus < objects.inputBuses.size(); ++bus) {
        AudioBusBuffers& buffers = objects.inputBuses[bus];
        buffers.numChannels = objects.inputChannels[bus];
        buffers.silenceFlags = 0;
        // Each bus points at its own slice of one flat pointer table. Input buses of 2 and 1
        // channels start at entries 0 and 2.
        buffers.channelBuffers32 = objects.inputPointers.data() + pointer;
        for (int c = 0; c < buffers.numChannels; ++c)
            objects.inputPointers[pointer++] = takeRegion();
    }
    pointer = 0;
    for (size_t bus = 0; bus < objects.outputBuses.size(); ++bus) {
        AudioBusBuffers& buffers = objects.outputBuses[bus];
        buffers.numChannels = objects.outputChannels[bus];
        buffers.silenceFlags = 0;
        buffers.channelBuffers32 = objects.outputPointers.data() + pointer;
        for (int c = 0; c < buffers.numChannels; ++c) {
            float* target;
            // If the main output has 6 channels and the caller passes 2, channels 0 and 1 go to
            // the caller and 2 to 5 into scratch, where they are dropped.
            if (bus == 0 && c < numChannels) {
                target = channels[c];
                // Zeroed first so that a plug-in which writes nothing leaves silence.
                std::fill_n(target, numFrames, 0.0f);
            } else {
                target = takeRegion();
            }
            objects.outputPointers[pointer++] = target;
        }
    }

    ProcessContext context{};
    context.state = ProcessContext::kProjectTimeMusicValid | ProcessContext::kTempoValid
        | ProcessContext::kTimeSigValid;
    if (transport.playing)
        context.state |= ProcessContext::kPlaying;
    // The cycle positions are filled in below either way; these flags tell the plug-in whether to
    // use them.
    if (transport.loopActive)
        context.state |= ProcessContext::kCycleActive | ProcessContext::kCycleValid;
    context.sampleRate = objects.sampleRate;
    context.projectTimeSamples = projectTimeSamples;
    context.projectTimeMusic = transport.beats;
    context.cycleStartMusic = transport.loopStart;
    context.cycleEndMusic = transport.loopEnd;
    context.tempo = transport.tempo;
    context.timeSigNumerator = transport.timeSigNum;
    context.timeSigDenominator = transport.timeSigDen;

    // Changes queued for a longer block land on this block's last sample.
    for (int32 i = 0; i < objects.inputChanges->getParameterCount(); ++i)
        objects.inputChanges->queue(i).clampOffsets(numFrames - 1);
    // Changes from the previous block that takeOutputParams has not collected by now are lost.
    objects.outputChanges->clear();

    ProcessData data;
    data.processMode = offline ? kOffline : kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = numFrames;
    data.numInputs = static_cast<int32>(objects.inputBuses.size());
    data.numOutputs = static_cast<int32>(objects.outputBuses.size());
    data.inputs = objects.inputBuses.empty() ? nullptr : objects.inputBuses.data();
    data.outputs = objects.outputBuses.empty() ? nullptr : objects.outputBuses.data();
    data.inputParameterChanges = objects.inputChanges;
    data.outputParameterChanges = objects.outputChanges;
    data.inputEvents = objects.inputEvents;
    data.outputEvents = objects.outputEvents;
    // The context lives on this stack frame, so the pointer is good just for the process call.
    data.processContext = &context;
    objects.processor->process(data);

    objects.inputChanges->clear();  // every queued change is used once

    // A mono main output still fills a stereo caller.
    if (!objects.outputChannels.empty() && numChannels >= 2 && objects.outputChannels[0] == 1)
        std::copy_n(channels[0], numFrames, channels[1]);
}

void Vst3Instance::queueParam(uint32_t id, int32_t sampleOffset, double value)
{
    int32 index = 0;
    // The call fills index with the queue's position; addPoint then reuses the variable for the
    // point's position. Neither is needed afterwards. Without a queue the change is dropped.
    IParamValueQueue* queue = objects_->inputChanges->addParameterData(id, index);
    if (queue)
        queue->addPoint(sampleOffset, value, index);
}

// Hands the sink one value per changed parameter, the last point of its queue, without its sample
// offset. The queues are then emptied, so a second call before the next block reports nothing.
void Vst3Instance::takeOutputParams(OutputParamSink sink, void* context)
{
    ParamChanges& changes = *objects_->outputChanges;
    for (int32 i = 0; i < changes.getParameterCount(); ++i) {
        ParamQueue& queue = changes.queue(i);
        int32 offset = 0;
        ParamValue value = 0;
        if (queue.getPoint(queue.getPointCount() - 1, offset, value) == kResultOk)
            sink(context, queue.getParameterId(), value);
    }
    changes.clear();
}

std::vector<Vst3Param> Vst3Instance::params() const
{
    std::vector<Vst3Param> list;
    IEditController* controller = objects_->controller;
    if (!controller)
        return list;
    const int32 count = controller->getParameterCount();
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info;
        // Fields the controller leaves unset then read as zero or empty text.
        std::memset(static_cast<void*>(&info), 0, sizeof info);
        // A skipped entry makes the list shorter than the controller's count, so a position in the
        // list is not a controller index; go by id.
        if (controller->getParameterInfo(index, info) != kResultOk)
            continue;
        Vst3Param param;
        param.id = info.id;
        param.title = toUtf8(info.title, 128);
        param.units = toUtf8(info.units, 128);
        // A negative step count becomes 0, which means continuous.
        param.stepCount = std::max<int32>(0, info.stepCount);
        param.defaultValue = info.defaultNormalizedValue;
        param.canAutomate = (info.flags & ParameterInfo::kCanAutomate) != 0;
        param.readOnly = (info.flags & ParameterInfo::kIsReadOnly) != 0;
        param.hidden = (info.flags & ParameterInfo::kIsHidden) != 0;
        param.isList = (info.flags & ParameterInfo::kIsList) != 0;
        param.wrapAround = (info.flags & ParameterInfo::kIsWrapAround) != 0;
        list.push_back(std::move(param));
    }
    return list;
}

double Vst3Instance::paramValue(uint32_t id) const
{
    return objects_->controller ? objects_->controller->getParamNormalized(id) : 0.0;
}

// Reaches the controller alone; the processor gets a change through queueParam and the next
// processed block.
void Vst3Instance::setParamValue(uint32_t id, double value)
{
    if (objects_->controller)
        objects_->controller->setParamNormalized(id, value);
}

std::string Vst3Instance::paramText(uint32_t id, double value) const
{
    String128 text{};
    // An empty result can mean no controller, a failed conversion or a text that really is empty.
    if (!objects_->controller || objects_->controller->getParamStringByValue(id, value, text) != kResultOk)
        return {};
    return toUtf8(text, 128);
}

std::optional<double> Vst3Instance::paramFromText(uint32_t id, const std::string& text) const
{
    if (!objects_->controller)
        return std::nullopt;
    // The controller takes a writable UTF-16 buffer, hence the local copy.
    String128 units{};
    copyUtf16(toUtf16(text), units, 128);
    ParamValue value = 0;
    if (objects_->controller->getParamValueByString(id, units, value) != kResultOk)
        return std::nullopt;
    // A parsed 0.0 stays distinct from nullopt, which means no controller or text it did not
    // accept.
    return value;
}

}  // namespace tarnel
