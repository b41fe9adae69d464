#pragma once

// What a Vst3Instance holds of its plug-in (component, processor,
// controller, their connection, the host's objects it hands them) and the
// buffers it processes with; shared by its lifecycle and processing code.

#include "vst3host/ComponentHandler.h"
#include "vst3host/EmptyEventList.h"
#include "vst3host/ParamChanges.h"
#include "vst3host/Vst3Instance.h"
#include "vst3host/Vst3ModulePrivate.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <memory>
#include <vector>

namespace tarnel {

struct Vst3Instance::Objects {
    std::shared_ptr<Vst3Module> module;  // keeps the bundle loaded
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    bool singleComponent = false;
    Steinberg::IPtr<ComponentHandler> handler;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentConnection;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> controllerConnection;
    Steinberg::IPtr<ParamChanges> inputChanges = makeHostObject<ParamChanges>();
    Steinberg::IPtr<ParamChanges> outputChanges = makeHostObject<ParamChanges>();
    Steinberg::IPtr<EmptyEventList> inputEvents = makeHostObject<EmptyEventList>();
    Steinberg::IPtr<EmptyEventList> outputEvents = makeHostObject<EmptyEventList>();
    double sampleRate = 44100.0;
    int maxBlock = 512;
    std::vector<int> inputChannels;   // per input bus
    std::vector<int> outputChannels;  // per output bus
    std::vector<float> scratch;       // maxBlock samples per channel of every bus
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputBuses;
    std::vector<Steinberg::Vst::AudioBusBuffers> outputBuses;

    // Parameter queues for as many parameters as the controller has now.
    void reserveQueues();
};

}  // namespace tarnel
