#pragma once

#include "vst3host/HostObject.h"

#include "pluginterfaces/vst/ivstevents.h"

namespace tarnel {

// The event list of every process call: the host never exchanges notes or
// other events with an ARA effect, so it holds nothing and drops what the
// plug-in adds.
class EmptyEventList : public HostObject<Steinberg::Vst::IEventList> {
public:
    Steinberg::int32 PLUGIN_API getEventCount() override { return 0; }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32, Steinberg::Vst::Event&) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event&) override { return Steinberg::kResultOk; }
};

}  // namespace tarnel
