#include "vst3host/ComponentHandler.h"

#include "common/Log.h"
#include "vst3host/Vst3Instance.h"

#include <cstring>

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

// Calls one of the owner's notifications; it must not throw, and if it does,
// not into the plug-in.
bool notify(const std::function<void()>& callback)
{
    if (!callback)
        return false;
    try {
        callback();
    } catch (...) {
    }
    return true;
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

// Only a dirty state is news: the host cannot be told its project is clean.
tresult PLUGIN_API ComponentHandler::setDirty(TBool state)
{
    if (state && instance_)
        notify(instance_->onDirty);
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::requestOpenEditor(FIDString name)
{
    // The bridge shows one view, the editor.
    if (name && std::strcmp(name, Vst::ViewType::kEditor) != 0)
        return kResultFalse;
    return instance_ && notify(instance_->onOpenEditor) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API ComponentHandler::startGroupEdit()
{
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::finishGroupEdit()
{
    return kResultOk;
}

}  // namespace tarnel
