// Creating, preparing, binding, saving and tearing down a hosted plug-in.
#include "vst3host/Vst3Instance.h"

#include "ara/vst3.h"
#include "common/Log.h"
#include "vst3host/HostApplication.h"
#include "vst3host/MemoryStream.h"
#include "vst3host/Vst3InstanceImpl.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstplugview.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <bit>

namespace tarnel {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Speakers of an arrangement: one channel each.
int channelCount(SpeakerArrangement arrangement)
{
    return std::popcount(static_cast<uint64_t>(arrangement));
}

template <typename Interface>
IPtr<Interface> queryFrom(FUnknown* object)
{
    void* found = nullptr;
    if (object && object->queryInterface(Interface::iid, &found) == kResultOk && found)
        return owned(static_cast<Interface*>(found));
    return nullptr;
}

}  // namespace

void Vst3Instance::Impl::reserveQueues()
{
    const size_t count = controller ? static_cast<size_t>(std::max<int32>(0, controller->getParameterCount())) : 0;
    inputChanges->reserve(count);
    outputChanges->reserve(count);
}

Vst3Instance::Vst3Instance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Vst3Instance> Vst3Instance::create(const std::shared_ptr<Vst3Module>& module, std::string& error)
{
    auto instance = std::make_unique<Vst3Instance>(std::make_unique<Impl>());
    Impl& impl = *instance->impl_;
    impl.module = module;
    IPluginFactory* factory = module->detail_->factory;

    void* object = nullptr;
    if (factory->createInstance(module->detail_->audioClassId, IComponent::iid, &object) != kResultOk || !object) {
        error = "createInstance(IComponent) failed";
        return nullptr;
    }
    impl.component = owned(static_cast<IComponent*>(object));
    if (impl.component->initialize(hostApplication()) != kResultOk) {
        error = "IComponent::initialize failed";
        return nullptr;
    }
    impl.processor = queryFrom<IAudioProcessor>(impl.component);
    if (!impl.processor) {
        error = "no IAudioProcessor";
        return nullptr;
    }
    impl.handler = makeHostObject<ComponentHandler>(instance.get());

    impl.controller = queryFrom<IEditController>(impl.component);
    if (impl.controller) {
        impl.singleComponent = true;
    } else {
        TUID controllerId;
        object = nullptr;
        if (impl.component->getControllerClassId(controllerId) == kResultOk
            && factory->createInstance(controllerId, IEditController::iid, &object) == kResultOk && object) {
            impl.controller = owned(static_cast<IEditController*>(object));
            if (impl.controller->initialize(hostApplication()) != kResultOk) {
                logf("vst3: controller initialize failed");
                impl.controller = nullptr;
            }
        }
    }

    size_t parameterCount = 0;
    if (impl.controller) {
        impl.controller->setComponentHandler(impl.handler);
        if (!impl.singleComponent) {
            impl.componentConnection = queryFrom<IConnectionPoint>(impl.component);
            impl.controllerConnection = queryFrom<IConnectionPoint>(impl.controller);
            if (impl.componentConnection && impl.controllerConnection) {
                impl.componentConnection->connect(impl.controllerConnection);
                impl.controllerConnection->connect(impl.componentConnection);
            }
            auto state = makeHostObject<MemoryStream>();
            if (impl.component->getState(state) == kResultOk) {
                state->rewind();
                impl.controller->setComponentState(state);
            }
        }
        parameterCount = static_cast<size_t>(std::max<int32>(0, impl.controller->getParameterCount()));
    }
    impl.reserveQueues();

    logf("vst3: instance created, %s controller, %zu parameters",
         impl.singleComponent ? "single-component" : impl.controller ? "separate" : "no", parameterCount);
    return instance;
}

Vst3Instance::~Vst3Instance()
{
    Impl& impl = *impl_;
    if (prepared) {
        impl.processor->setProcessing(false);
        impl.component->setActive(false);
        prepared = false;
    }
    if (impl.componentConnection && impl.controllerConnection) {
        impl.componentConnection->disconnect(impl.controllerConnection);
        impl.controllerConnection->disconnect(impl.componentConnection);
    }
    // The handler is withdrawn first so the plug-in cannot call into an
    // instance that is going away.
    if (impl.controller) {
        impl.controller->setComponentHandler(nullptr);
        if (!impl.singleComponent)
            impl.controller->terminate();
        impl.controller = nullptr;
    }
    impl.processor = nullptr;
    if (impl.component) {
        impl.component->terminate();
        impl.component = nullptr;
    }
    impl.scratch = {};
    impl.inputPointers = {};
    impl.outputPointers = {};
    impl.inputBuses = {};
    impl.outputBuses = {};
    impl.outputChanges = nullptr;
    impl.inputChanges = nullptr;
    impl.controllerConnection = nullptr;
    impl.componentConnection = nullptr;
    impl.handler = nullptr;
    impl.module.reset();  // may unload the bundle: last
    onEdit = nullptr;
    onRestart = nullptr;
    onDirty = nullptr;
    onOpenEditor = nullptr;
}

bool Vst3Instance::prepare(double sampleRate, int maxBlock, int channels, std::string& error)
{
    Impl& impl = *impl_;
    unprepare();
    impl.sampleRate = sampleRate;
    impl.maxBlock = maxBlock;

    ProcessSetup setup{offline ? kOffline : kRealtime, kSample32, maxBlock, sampleRate};
    if (impl.processor->setupProcessing(setup) != kResultOk) {
        error = "setupProcessing failed";
        return false;
    }

    const int32 inputCount = impl.component->getBusCount(kAudio, kInput);
    const int32 outputCount = impl.component->getBusCount(kAudio, kOutput);
    const SpeakerArrangement main = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    const auto requested = [&](BusDirection direction, int32 count) {
        std::vector<SpeakerArrangement> arrangements(static_cast<size_t>(std::max<int32>(0, count)), 0);
        for (int32 bus = 0; bus < count; ++bus) {
            if (bus == 0)
                arrangements[0] = main;
            else
                impl.processor->getBusArrangement(direction, bus, arrangements[static_cast<size_t>(bus)]);
        }
        return arrangements;
    };
    std::vector<SpeakerArrangement> inputs = requested(kInput, inputCount);
    std::vector<SpeakerArrangement> outputs = requested(kOutput, outputCount);
    if (impl.processor->setBusArrangements(inputs.data(), inputCount, outputs.data(), outputCount) != kResultOk)
        logf("vst3: setBusArrangements refused, reading back");

    const auto readBack = [&](BusDirection direction, int32 count, std::vector<int>& channelCounts) {
        channelCounts.assign(static_cast<size_t>(std::max<int32>(0, count)), 0);
        int total = 0;
        for (int32 bus = 0; bus < count; ++bus) {
            SpeakerArrangement arrangement = 0;
            if (impl.processor->getBusArrangement(direction, bus, arrangement) != kResultOk)
                arrangement = 0;
            channelCounts[static_cast<size_t>(bus)] = channelCount(arrangement);
            total += channelCounts[static_cast<size_t>(bus)];
            // Side-chain and auxiliary buses stay off: an ARA effect renders
            // what it reads through ARA.
            impl.component->activateBus(kAudio, direction, bus, bus == 0);
        }
        return total;
    };
    const int inputTotal = readBack(kInput, inputCount, impl.inputChannels);
    const int outputTotal = readBack(kOutput, outputCount, impl.outputChannels);

    impl.scratch.assign(static_cast<size_t>(maxBlock) * static_cast<size_t>(std::max(1, inputTotal + outputTotal)),
                        0.0f);
    impl.inputPointers.assign(static_cast<size_t>(std::max(1, inputTotal)), nullptr);
    impl.outputPointers.assign(static_cast<size_t>(std::max(1, outputTotal)), nullptr);
    impl.inputBuses.assign(impl.inputChannels.size(), AudioBusBuffers{});
    impl.outputBuses.assign(impl.outputChannels.size(), AudioBusBuffers{});
    impl.reserveQueues();

    if (impl.component->setActive(true) != kResultOk) {
        error = "setActive failed";
        return false;
    }
    impl.processor->setProcessing(true);
    prepared = true;
    logf("vst3: prepared sr=%.0f block=%d, %d in and %d out buses, latency %u", sampleRate, maxBlock,
         static_cast<int>(inputCount), static_cast<int>(outputCount), impl.processor->getLatencySamples());
    return true;
}

void Vst3Instance::unprepare()
{
    suspend();
}

bool Vst3Instance::suspend()
{
    if (!prepared)
        return false;
    impl_->processor->setProcessing(false);
    impl_->component->setActive(false);
    prepared = false;
    return true;
}

void Vst3Instance::resume()
{
    impl_->component->setActive(true);
    impl_->processor->setProcessing(true);
    prepared = true;
}

uint32_t Vst3Instance::latency() const
{
    return impl_->processor ? impl_->processor->getLatencySamples() : 0;
}

const ARA::ARAPlugInExtensionInstance* Vst3Instance::bindAra(ARA::ARADocumentControllerRef documentController,
                                                             uint32_t roles)
{
    if (auto entry = queryFrom<ARA::IPlugInEntryPoint2>(impl_->component))
        return entry->bindToDocumentControllerWithRoles(documentController, kAraAllRoles, roles);
    if (auto entry = queryFrom<ARA::IPlugInEntryPoint>(impl_->component))
        return entry->bindToDocumentController(documentController);
    return nullptr;
}

bool Vst3Instance::saveState(std::vector<uint8_t>& componentState, std::vector<uint8_t>& controllerState)
{
    Impl& impl = *impl_;
    auto component = makeHostObject<MemoryStream>();
    if (impl.component->getState(component) != kResultOk)
        return false;
    componentState = component->bytes();
    controllerState.clear();
    if (impl.controller && !impl.singleComponent) {
        auto controller = makeHostObject<MemoryStream>();
        if (impl.controller->getState(controller) == kResultOk)
            controllerState = controller->bytes();
    }
    return true;
}

bool Vst3Instance::loadState(const std::vector<uint8_t>& componentState, const std::vector<uint8_t>& controllerState)
{
    Impl& impl = *impl_;
    auto component = makeHostObject<MemoryStream>(componentState);
    if (impl.component->setState(component) != kResultOk)
        return false;
    if (!impl.controller || impl.singleComponent)
        return true;
    component->rewind();
    impl.controller->setComponentState(component);
    if (!controllerState.empty()) {
        auto controller = makeHostObject<MemoryStream>(controllerState);
        impl.controller->setState(controller);
    }
    return true;
}

IPlugView* Vst3Instance::createEditor()
{
    return impl_->controller ? impl_->controller->createView(ViewType::kEditor) : nullptr;
}

IAudioProcessor* Vst3Instance::audioProcessor() const
{
    return impl_->processor;
}

}  // namespace tarnel
