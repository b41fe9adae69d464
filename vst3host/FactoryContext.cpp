/*
 * Answers a plug-in factory's host calls by delegation: naming and object creation go to the
 * shared host application, timers and event handlers to the run loop, if one was made at
 * construction. Without one, queryInterface() refuses IRunLoop and the four run loop methods
 * return kNotImplemented.
 */
#include "vst3host/FactoryContext.h"

#include "common/Log.h"
#include "platform/ModulePath.h"
#include "vst3host/HostApplication.h"

namespace tarnel {

using namespace Steinberg;

FactoryContext::FactoryContext(bool withRunLoop)
    : runLoop_(withRunLoop ? std::make_unique<ModuleRunLoop>() : nullptr)
{
}

void FactoryContext::binaryClosed()
{
    // The pair leaves the count as it was and serves to read it: release() returns 1 when only the
    // caller holds the context, and 2 or more when someone else does too.
    addRef();
    if (release() <= 1)
        return;  // only the caller's reference is left
    // Its address lies inside this library, which is how the module to keep loaded is found.
    static const char kInThisLibrary = 0;
    if (keepModuleLoaded(&kInThisLibrary))
        logf("vst3: a closed plug-in still holds its host context; %s stays loaded",
             modulePathOf(&kInThisLibrary).c_str());
}

tresult PLUGIN_API FactoryContext::queryInterface(const TUID iid, void** obj)
{
    // The class always derives from IRunLoop, so this refusal must come before the base class's
    // lookup.
    if (obj && !runLoop_ && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        *obj = nullptr;
        return kNoInterface;
    }
    return HostObject::queryInterface(iid, obj);
}

tresult PLUGIN_API FactoryContext::getName(Vst::String128 name)
{
    return hostApplication()->getName(name);
}

tresult PLUGIN_API FactoryContext::createInstance(TUID cid, TUID iid, void** obj)
{
    return hostApplication()->createInstance(cid, iid, obj);
}

tresult PLUGIN_API FactoryContext::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    return runLoop_ ? runLoop_->registerEventHandler(handler, fd) : kNotImplemented;
}

tresult PLUGIN_API FactoryContext::unregisterEventHandler(Linux::IEventHandler* handler)
{
    return runLoop_ ? runLoop_->unregisterEventHandler(handler) : kNotImplemented;
}

tresult PLUGIN_API FactoryContext::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    return runLoop_ ? runLoop_->registerTimer(handler, milliseconds) : kNotImplemented;
}

tresult PLUGIN_API FactoryContext::unregisterTimer(Linux::ITimerHandler* handler)
{
    return runLoop_ ? runLoop_->unregisterTimer(handler) : kNotImplemented;
}

}  // namespace tarnel
