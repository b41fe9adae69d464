#pragma once

#include "vst3host/HostObject.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace tarnel {

class Vst3Instance;

// Where a plug-in's controller reports edits, restart requests, a dirty
// state and the wish to have its editor shown. Forwards them to the
// instance's onEdit, onRestart, onDirty and onOpenEditor; refers to the
// instance without owning it (the instance withdraws the handler before it
// goes). Group edits are accepted: the edits inside one reach the owner as
// they come, each in its block.
class ComponentHandler
    : public HostObject<Steinberg::Vst::IComponentHandler, Steinberg::Vst::IComponentHandler2> {
public:
    explicit ComponentHandler(Vst3Instance* instance) : instance_(instance) {}

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;

private:
    Vst3Instance* instance_;
};

}  // namespace tarnel
