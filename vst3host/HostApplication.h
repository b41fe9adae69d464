#pragma once

#include "vst3host/HostObject.h"

#include "pluginterfaces/vst/ivsthostapplication.h"

namespace tarnel {

// The host context every plug-in is initialised with: names the host
// "Tarnel" and makes messages and attribute lists for the plug-in.
class HostApplication : public HostObject<Steinberg::Vst::IHostApplication> {
public:
    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;
};

// The one host context of the process, made on first use and kept for good.
HostApplication* hostApplication();

}  // namespace tarnel
