#pragma once

#include "vst3host/HostObject.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace tarnel {

class Vst3Instance;

// Where a plug-in's controller reports edits and restart requests. Forwards
// them to the instance's onEdit and onRestart; refers to the instance without
// owning it (the instance withdraws the handler before it goes).
class ComponentHandler : public HostObject<Steinberg::Vst::IComponentHandler> {
public:
    explicit ComponentHandler(Vst3Instance* instance) : instance_(instance) {}

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

private:
    Vst3Instance* instance_;
};

}  // namespace tarnel
