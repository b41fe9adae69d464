#pragma once

#include "ara/refs.h"
#include "vst3host/Vst3Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace ARA {
struct ARAPlugInExtensionInstance;
}  // namespace ARA

namespace Steinberg {
class IPlugView;
namespace Vst {
class IAudioProcessor;
}
}  // namespace Steinberg

namespace tarnel {

class Vst3Module;

// ARA roles an instance can be bound with.
enum AraRole : uint32_t {
    kAraPlaybackRenderer = 1,
    kAraEditorRenderer = 2,
    kAraEditorView = 4,
    kAraAllRoles = 7,
};

// One running copy of a module's audio effect: component, processor and
// controller, wired to the host services. One owner. Not locked: the owner
// keeps prepare, unprepare, suspend, resume, loadState and destruction away
// from a running process().
class Vst3Instance {
public:
    static std::unique_ptr<Vst3Instance> create(const std::shared_ptr<Vst3Module>& module, std::string& error);
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    // Called on any thread, must not block.
    std::function<void(int)> onRestart;
    std::function<void(const ParamEdit&)> onEdit;
    // The controller's state changed beyond its parameters (IComponentHandler2::setDirty).
    std::function<void()> onDirty;
    // The controller asks for its editor to be shown; without this the request is refused.
    std::function<void()> onOpenEditor;
    bool prepared = false;
    bool offline = false;  // set by the owner before prepare()

    // channels 1: mono main buses, else stereo. Every other bus keeps its
    // layout and stays inactive.
    bool prepare(double sampleRate, int maxBlock, int channels, std::string& error);
    void unprepare();
    // Like unprepare(); returns whether the instance was prepared.
    bool suspend();
    // Activates again after suspend(), without a new setup.
    void resume();
    uint32_t latency() const;

    // Binds the plug-in to an ARA document controller in the given roles;
    // the plug-in's extension instance, or null.
    const ARA::ARAPlugInExtensionInstance* bindAra(ARA::ARADocumentControllerRef documentController,
                                                   uint32_t roles);

    bool saveState(std::vector<uint8_t>& componentState, std::vector<uint8_t>& controllerState);
    bool loadState(const std::vector<uint8_t>& componentState, const std::vector<uint8_t>& controllerState);

    // The controller's editor view with one reference for the caller, or null.
    Steinberg::IPlugView* createEditor();

    // Audio thread: renders one block of the plug-in's main output into
    // `channels` (its inputs are silent). Never allocates or locks.
    void process(float* const* channels, int numChannels, int numFrames, int64_t projectTimeSamples,
                 const TransportInfo& transport);
    // Audio thread: a normalised value at a sample offset of the next block.
    void queueParam(uint32_t id, int32_t sampleOffset, double value);
    // Audio thread: calls callback(id, value) with the last value of every
    // parameter the plug-in changed in the last block, once.
    template <typename Callback>
    void takeOutputParams(Callback&& callback)
    {
        using Target = std::remove_reference_t<Callback>;
        takeOutputParams([](void* context, uint32_t id, double value) { (*static_cast<Target*>(context))(id, value); },
                         const_cast<void*>(static_cast<const void*>(&callback)));
    }
    using OutputParamSink = void (*)(void* context, uint32_t id, double value);
    void takeOutputParams(OutputParamSink sink, void* context);

    // Main thread: the controller's parameters.
    std::vector<Vst3Param> params() const;
    double paramValue(uint32_t id) const;
    void setParamValue(uint32_t id, double value);
    std::string paramText(uint32_t id, double value) const;
    std::optional<double> paramFromText(uint32_t id, const std::string& text) const;

    // The plug-in's processor, for measurements against the bare plug-in.
    Steinberg::Vst::IAudioProcessor* audioProcessor() const;

    // The plug-in's VST3 objects and the buffers it processes with; declared
    // where the VST3 SDK's headers are, so users of this header need none.
    struct Objects;
    explicit Vst3Instance(std::unique_ptr<Objects> objects);  // only create() makes them

private:
    std::unique_ptr<Objects> objects_;
};

}  // namespace tarnel
