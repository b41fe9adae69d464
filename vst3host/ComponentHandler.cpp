/*
 * Passes a controller's edits and restart requests to the instance's callbacks, skipping a null
 * instance or an unset callback. The three edit methods differ in the kind and value they hand to
 * forwardEdit(). Each method answers kResultOk, even when nobody listened or the callback threw.
 */
#include "vst3host/ComponentHandler.h"

#include "common/Log.h"
#include "vst3host/Vst3Instance.h"

namespace tarnel {

using namespace Steinberg;

namespace {

// The owner's callbacks must not throw; if one does, it stops here rather
// than unwinding through the plug-in.
void forwardEdit(Vst3Instance* instance, ParamEdit::Kind kind, Vst::ParamID id, double value)
{
    try {
        if (instance && instance->onEdit)
            instance->onEdit(ParamEdit{kind, id, value});
    } catch (...) {
    }
}

}  // namespace

tresult PLUGIN_API ComponentHandler::beginEdit(Vst::ParamID id)
{
    // Only performEdit() carries a value; 0.0 fills the field here.
    forwardEdit(instance_, ParamEdit::Begin, id, 0.0);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(Vst::ParamID id, Vst::ParamValue valueNormalized)
{
    forwardEdit(instance_, ParamEdit::Perform, id, valueNormalized);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(Vst::ParamID id)
{
    forwardEdit(instance_, ParamEdit::End, id, 0.0);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags)
{
    logf("vst3: restartComponent 0x%x", static_cast<unsigned>(flags));
    // As in forwardEdit(), an exception must not unwind into the plug-in.
    try {
        if (instance_ && instance_->onRestart)
            instance_->onRestart(flags);
    } catch (...) {
    }
    return kResultOk;
}

}  // namespace tarnel
