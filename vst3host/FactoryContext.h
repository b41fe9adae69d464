#pragma once

#include "vst3host/HostObject.h"
#include "vst3host/ModuleRunLoop.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#include <memory>

namespace tarnel {

// The host context a plug-in's factory is given (IPluginFactory3::
// setHostContext): the process's host application and, when the loading
// process can serve one, the module's run loop (Linux::IRunLoop). Without a
// run loop the interface is not answered, as a host without one would.
class FactoryContext : public HostObject<Steinberg::Vst::IHostApplication, Steinberg::Linux::IRunLoop> {
public:
    explicit FactoryContext(bool withRunLoop);

    // Null without a run loop.
    ModuleRunLoop* runLoop() const { return runLoop_.get(); }

    // The module's binary was closed while the caller still holds the
    // context. A binary the system keeps loaded after that (one with unique
    // symbols) may hold the context in a static until the process ends, and
    // release it then: the code it would call must stay loaded as long.
    void binaryClosed();

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;

    // IHostApplication: the same answers as the context plug-in objects are initialised with.
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

    // Linux::IRunLoop
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

private:
    ~FactoryContext() override = default;

    const std::unique_ptr<ModuleRunLoop> runLoop_;
};

}  // namespace tarnel
