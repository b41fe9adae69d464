// Creating, preparing, binding, saving and tearing down a hosted plug-in.
#include "vst3host/Vst3Instance.h"

#include "ara/vst3.h"
#include "common/Log.h"
#include "vst3host/HostApplication.h"
#include "vst3host/MemoryStream.h"
#include "vst3host/Vst3InstanceObjects.h"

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
    // An arrangement is a bit mask with one bit per speaker, so counting the set bits gives the
    // channels: stereo is left and right, two bits, so 2. An empty arrangement (0) gives 0
    // channels.
    return std::popcount(static_cast<uint64_t>(arrangement));
}

// Asks `object` for another of its interfaces. Gives null when `object` is null, when the query
// fails, or when it succeeds without delivering a pointer.
template <typename Interface>
IPtr<Interface> queryFrom(FUnknown* object)
{
    void* found = nullptr;
    // queryInterface has already counted a reference for the caller; owned() takes that one over.
    // Wrapping the pointer in a plain IPtr would add a second reference that nobody releases.
    if (object && object->queryInterface(Interface::iid, &found) == kResultOk && found)
        return owned(static_cast<Interface*>(found));
    return nullptr;
}

}  // namespace

void Vst3Instance::Objects::reserveQueues()
{
    // A negative count from the plug-in becomes 0 before the cast, which would otherwise turn it
    // into a huge size. Both create() and prepare() come through here, so a parameter count that
    // has grown is picked up at the next prepare().
    const size_t count = controller ? static_cast<size_t>(std::max<int32>(0, controller->getParameterCount())) : 0;
    inputChanges->reserve(count);
    outputChanges->reserve(count);
}

Vst3Instance::Vst3Instance(std::unique_ptr<Objects> objects) : objects_(std::move(objects)) {}

// Builds the component, its processor and then its controller. Only the first two are required.
// Each early return destroys `instance`, and the destructor then takes down whatever has been
// stored in `objects` so far; `error` is written only on those paths.
std::unique_ptr<Vst3Instance> Vst3Instance::create(const std::shared_ptr<Vst3Module>& module, std::string& error)
{
    auto instance = std::make_unique<Vst3Instance>(std::make_unique<Objects>());
    Objects& objects = *instance->objects_;
    // Held for as long as the instance lives, so the plug-in's code stays loaded while its objects
    // exist.
    objects.module = module;
    IPluginFactory* factory = module->detail_->factory;

    void* object = nullptr;
    if (factory->createInstance(module->detail_->audioClassId, IComponent::iid, &object) != kResultOk || !object) {
        error = "createInstance(IComponent) failed";
        return nullptr;
    }
    objects.component = owned(static_cast<IComponent*>(object));
    if (objects.component->initialize(hostApplication()) != kResultOk) {
        error = "IComponent::initialize failed";
        return nullptr;
    }
    objects.processor = queryFrom<IAudioProcessor>(objects.component);
    if (!objects.processor) {
        error = "no IAudioProcessor";
        return nullptr;
    }
    // The handler gets the bare instance pointer. The instance is on the heap, so this address
    // stays the same when the unique_ptr is handed to the caller; the destructor withdraws the
    // handler from the controller before the instance goes.
    objects.handler = makeHostObject<ComponentHandler>(instance.get());

    // A component that answers IEditController is its own controller. It has been initialized
    // above, so this branch must not do it again, and there is nothing to connect or synchronise.
    objects.controller = queryFrom<IEditController>(objects.component);
    if (objects.controller) {
        objects.singleComponent = true;
    } else {
        TUID controllerId;
        // Still holds the component's pointer from above; cleared so that the `&& object` test
        // below sees only what this second createInstance delivers.
        object = nullptr;
        if (objects.component->getControllerClassId(controllerId) == kResultOk
            && factory->createInstance(controllerId, IEditController::iid, &object) == kResultOk && object) {
            objects.controller = owned(static_cast<IEditController*>(object));
            if (objects.controller->initialize(hostApplication()) != kResultOk) {
                logf("vst3: controller initialize failed");
                // Not fatal: the instance goes on without a controller, with no parameters and no
                // editor.
                objects.controller = nullptr;
            }
        }
    }

    size_t parameterCount = 0;
    if (objects.controller) {
        objects.controller->setComponentHandler(objects.handler);
        if (!objects.singleComponent) {
            objects.componentConnection = queryFrom<IConnectionPoint>(objects.component);
            objects.controllerConnection = queryFrom<IConnectionPoint>(objects.controller);
            // Messages have to pass both ways, so the halves are connected only when both offer a
            // connection point.
            if (objects.componentConnection && objects.controllerConnection) {
                objects.componentConnection->connect(objects.controllerConnection);
                objects.controllerConnection->connect(objects.componentConnection);
            }
            // A separate controller starts without knowing the processor's values. The component's
            // state is passed on to it so that both begin from the same settings.
            auto state = makeHostObject<MemoryStream>();
            if (objects.component->getState(state) == kResultOk) {
                // Writing left the position at the end of the data; without this the controller
                // would read nothing.
                state->rewind();
                objects.controller->setComponentState(state);
            }
        }
        parameterCount = static_cast<size_t>(std::max<int32>(0, objects.controller->getParameterCount()));
    }
    objects.reserveQueues();

    logf("vst3: instance created, %s controller, %zu parameters",
         objects.singleComponent ? "single-component" : objects.controller ? "separate" : "no", parameterCount);
    return instance;
}

// Takes the plug-in down in the reverse of its set-up: stop processing, disconnect, terminate the
// controller, then the component, and release the module last.
Vst3Instance::~Vst3Instance()
{
    Objects& objects = *objects_;
    if (prepared) {
        objects.processor->setProcessing(false);
        objects.component->setActive(false);
        prepared = false;
    }
    // Done while both halves are still alive and before either is terminated, since each is passed
    // to the other.
    if (objects.componentConnection && objects.controllerConnection) {
        objects.componentConnection->disconnect(objects.controllerConnection);
        objects.controllerConnection->disconnect(objects.componentConnection);
    }
    // The handler is withdrawn first so the plug-in cannot call into an
    // instance that is going away.
    if (objects.controller) {
        objects.controller->setComponentHandler(nullptr);
        // With a single component the controller is the same object as the component, which is
        // terminated once, further down.
        if (!objects.singleComponent)
            objects.controller->terminate();
        objects.controller = nullptr;
    }
    objects.processor = nullptr;
    if (objects.component) {
        objects.component->terminate();
        objects.component = nullptr;
    }
    objects.scratch = {};
    objects.inputPointers = {};
    objects.outputPointers = {};
    objects.inputBuses = {};
    objects.outputBuses = {};
    objects.outputChanges = nullptr;
    objects.inputChanges = nullptr;
    objects.controllerConnection = nullptr;
    objects.componentConnection = nullptr;
    objects.handler = nullptr;
    objects.module.reset();  // may unload the bundle: last
    onEdit = nullptr;
    onRestart = nullptr;
    onDirty = nullptr;
    onOpenEditor = nullptr;
}

bool Vst3Instance::prepare(double sampleRate, int maxBlock, int channels, std::string& error)
{
    Objects& objects = *objects_;
    // VST3 allows setupProcessing and setBusArrangements only while the component is inactive, so
    // a running instance is stopped first.
    unprepare();
    objects.sampleRate = sampleRate;
    objects.maxBlock = maxBlock;

    // `offline` is read here only; changing it later has no effect until the next prepare().
    // `maxBlock` is the upper limit for a block, not a fixed size.
    ProcessSetup setup{offline ? kOffline : kRealtime, kSample32, maxBlock, sampleRate};
    if (objects.processor->setupProcessing(setup) != kResultOk) {
        error = "setupProcessing failed";
        return false;
    }

    const int32 inputCount = objects.component->getBusCount(kAudio, kInput);
    const int32 outputCount = objects.component->getBusCount(kAudio, kOutput);
    const SpeakerArrangement main = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    // Builds the wish list for one direction: the main layout for bus 0, and for the others the
    // layout they already have. With `channels` 1 and two buses that is mono followed by the
    // present layout of bus 1.
    const auto requested = [&](BusDirection direction, int32 count) {
        std::vector<SpeakerArrangement> arrangements(static_cast<size_t>(std::max<int32>(0, count)), 0);
        for (int32 bus = 0; bus < count; ++bus) {
            if (bus == 0)
                arrangements[0] = main;
            else
                objects.processor->getBusArrangement(direction, bus, arrangements[static_cast<size_t>(bus)]);
        }
        return arrangements;
    };
    std::vector<SpeakerArrangement> inputs = requested(kInput, inputCount);
    std::vector<SpeakerArrangement> outputs = requested(kOutput, outputCount);
    // A refusal is no error: the plug-in may keep or choose another layout, and the buffers below
    // are sized from what it reports, not from what was asked.
    if (objects.processor->setBusArrangements(inputs.data(), inputCount, outputs.data(), outputCount) != kResultOk)
        logf("vst3: setBusArrangements refused, reading back");

    // Records the channels of each bus and returns their sum: a stereo main bus with a mono
    // side-chain gives {2, 1} and 3. A bus whose layout cannot be read counts as 0 channels.
    const auto readBack = [&](BusDirection direction, int32 count, std::vector<int>& channelCounts) {
        channelCounts.assign(static_cast<size_t>(std::max<int32>(0, count)), 0);
        int total = 0;
        for (int32 bus = 0; bus < count; ++bus) {
            SpeakerArrangement arrangement = 0;
            if (objects.processor->getBusArrangement(direction, bus, arrangement) != kResultOk)
                arrangement = 0;
            channelCounts[static_cast<size_t>(bus)] = channelCount(arrangement);
            total += channelCounts[static_cast<size_t>(bus)];
            // Side-chain and auxiliary buses stay off: an ARA effect renders
            // what it reads through ARA.
            objects.component->activateBus(kAudio, direction, bus, bus == 0);
        }
        return total;
    };
    const int inputTotal = readBack(kInput, inputCount, objects.inputChannels);
    const int outputTotal = readBack(kOutput, outputCount, objects.outputChannels);

    // One run of `maxBlock` samples for each channel of all buses, inactive ones included: 3
    // inputs and 2 outputs at 512 samples make 2560 floats. At least one channel is kept, so the
    // buffer has room even for a plug-in without buses.
    objects.scratch.assign(static_cast<size_t>(maxBlock) * static_cast<size_t>(std::max(1, inputTotal + outputTotal)),
                        0.0f);
    objects.inputPointers.assign(static_cast<size_t>(std::max(1, inputTotal)), nullptr);
    objects.outputPointers.assign(static_cast<size_t>(std::max(1, outputTotal)), nullptr);
    objects.inputBuses.assign(objects.inputChannels.size(), AudioBusBuffers{});
    objects.outputBuses.assign(objects.outputChannels.size(), AudioBusBuffers{});
    // Along with the buffers above, this is done before activation, because process() must not
    // allocate.
    objects.reserveQueues();

    if (objects.component->setActive(true) != kResultOk) {
        error = "setActive failed";
        return false;
    }
    objects.processor->setProcessing(true);
    // Set only after activation succeeded. suspend() and the destructor rely on it to decide
    // whether there is anything to stop.
    prepared = true;
    logf("vst3: prepared sr=%.0f block=%d, %d in and %d out buses, latency %u", sampleRate, maxBlock,
         static_cast<int>(inputCount), static_cast<int>(outputCount), objects.processor->getLatencySamples());
    return true;
}

void Vst3Instance::unprepare()
{
    suspend();
}

// Stops in the reverse order of prepare(): processing first, then the component. The setup, bus
// layouts and buffers stay, which is what lets resume() do without a new setup.
bool Vst3Instance::suspend()
{
    if (!prepared)
        return false;
    objects_->processor->setProcessing(false);
    objects_->component->setActive(false);
    prepared = false;
    return true;
}

// Meant to follow a suspend() that returned true, as it relies on the setup and buffers of the
// earlier prepare().
void Vst3Instance::resume()
{
    objects_->component->setActive(true);
    objects_->processor->setProcessing(true);
    prepared = true;
}

uint32_t Vst3Instance::latency() const
{
    return objects_->processor ? objects_->processor->getLatencySamples() : 0;
}

const ARA::ARAPlugInExtensionInstance* Vst3Instance::bindAra(ARA::ARADocumentControllerRef documentController,
                                                             uint32_t roles)
{
    // The newer entry point is tried first because it can take roles: the second argument names
    // the roles the host knows about, the third those given to this instance, such as 1 | 4 = 5
    // for playback renderer and editor view.
    if (auto entry = queryFrom<ARA::IPlugInEntryPoint2>(objects_->component))
        return entry->bindToDocumentControllerWithRoles(documentController, kAraAllRoles, roles);
    // The older entry point has no notion of roles, so `roles` is dropped here.
    if (auto entry = queryFrom<ARA::IPlugInEntryPoint>(objects_->component))
        return entry->bindToDocumentController(documentController);
    return nullptr;
}

// Fails only when the component cannot give its state, and then leaves both outputs untouched.
// `controllerState` ends up empty without a separate controller, or when that controller fails to
// save.
bool Vst3Instance::saveState(std::vector<uint8_t>& componentState, std::vector<uint8_t>& controllerState)
{
    Objects& objects = *objects_;
    auto component = makeHostObject<MemoryStream>();
    if (objects.component->getState(component) != kResultOk)
        return false;
    componentState = component->bytes();
    controllerState.clear();
    if (objects.controller && !objects.singleComponent) {
        auto controller = makeHostObject<MemoryStream>();
        if (objects.controller->getState(controller) == kResultOk)
            controllerState = controller->bytes();
    }
    return true;
}

bool Vst3Instance::loadState(const std::vector<uint8_t>& componentState, const std::vector<uint8_t>& controllerState)
{
    Objects& objects = *objects_;
    auto component = makeHostObject<MemoryStream>(componentState);
    if (objects.component->setState(component) != kResultOk)
        return false;
    if (!objects.controller || objects.singleComponent)
        return true;
    // The component has just read this stream, so it goes back to the start for the controller to
    // read the same data.
    component->rewind();
    objects.controller->setComponentState(component);
    // The controller's own state comes after the component's, so that what it saved for itself has
    // the last word. Empty means that none was saved.
    if (!controllerState.empty()) {
        auto controller = makeHostObject<MemoryStream>(controllerState);
        objects.controller->setState(controller);
    }
    return true;
}

IPlugView* Vst3Instance::createEditor()
{
    return objects_->controller ? objects_->controller->createView(ViewType::kEditor) : nullptr;
}

IAudioProcessor* Vst3Instance::audioProcessor() const
{
    // Adds no reference for the caller; the pointer is good only while this instance lives.
    return objects_->processor;
}

}  // namespace tarnel
