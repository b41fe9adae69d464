#pragma once

// The private part of a Vst3Module, shared with Vst3Instance, which creates
// its plug-in objects from the module's factory.

#include "ara/vst3.h"
#include "platform/PluginBundle.h"
#include "vst3host/FactoryContext.h"
#include "vst3host/Vst3Module.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/smartpointer.h"

#include <memory>

namespace tarnel {

struct Vst3Module::Private {
    std::unique_ptr<PluginBundle> bundle;
    // What the factory was given with setHostContext; outlives the binary.
    Steinberg::IPtr<FactoryContext> context;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
    Steinberg::IPtr<ARA::IMainFactory> mainFactory;
    Steinberg::TUID audioClassId{};

    // The plug-in's objects go before its binary's exit entry point runs;
    // what it left in its run loop goes after that, while its code is still
    // loaded to take the last releases.
    ~Private()
    {
        mainFactory = nullptr;
        factory = nullptr;
        if (bundle)
            bundle->exit();
        if (context && context->runLoop())
            context->runLoop()->close();
        bundle.reset();
        if (context)
            context->binaryClosed();
    }
};

}  // namespace tarnel
