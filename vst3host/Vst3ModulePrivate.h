#pragma once

// The private part of a Vst3Module, shared with Vst3Instance, which creates
// its plug-in objects from the module's factory.

#include "ara/vst3.h"
#include "platform/PluginBundle.h"
#include "vst3host/Vst3Module.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

#include <memory>

namespace tarnel {

struct Vst3Module::Private {
    std::unique_ptr<PluginBundle> bundle;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
    Steinberg::IPtr<ARA::IMainFactory> mainFactory;
    Steinberg::TUID audioClassId{};

    // The plug-in's objects go before its binary's exit entry point runs.
    ~Private()
    {
        mainFactory = nullptr;
        factory = nullptr;
        bundle.reset();
    }
};

}  // namespace tarnel
