#include "vst3host/HostApplication.h"

#include "vst3host/AttributeList.h"
#include "vst3host/HostMessage.h"
#include "vst3host/Utf16.h"

namespace tarnel {

using namespace Steinberg;

tresult PLUGIN_API HostApplication::getName(Vst::String128 name)
{
    copyUtf16(u"Tarnel", name, 128);
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance(TUID cid, TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    const auto is = [&](const TUID id) {
        return FUnknownPrivate::iidEqual(cid, id) && FUnknownPrivate::iidEqual(iid, id);
    };
    if (is(Vst::IMessage::iid)) {
        *obj = static_cast<Vst::IMessage*>(makeHostObject<HostMessage>().take());
        return kResultOk;
    }
    if (is(Vst::IAttributeList::iid)) {
        *obj = static_cast<Vst::IAttributeList*>(makeHostObject<AttributeList>().take());
        return kResultOk;
    }
    return kResultFalse;
}

HostApplication* hostApplication()
{
    // Static storage, and its first reference is never released: plug-ins may
    // keep the host context until they unload, and nothing is left on the
    // heap when the library holding it is unloaded.
    static HostApplication gHostApplication;
    return &gHostApplication;
}

}  // namespace tarnel
