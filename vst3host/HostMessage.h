#pragma once

#include "vst3host/AttributeList.h"
#include "vst3host/HostObject.h"

#include "pluginterfaces/vst/ivstmessage.h"

#include <string>

namespace tarnel {

// A message a plug-in's component and controller send each other, made by
// the host on the plug-in's request.
class HostMessage : public HostObject<Steinberg::Vst::IMessage> {
public:
    Steinberg::FIDString PLUGIN_API getMessageID() override { return id_.c_str(); }
    void PLUGIN_API setMessageID(Steinberg::FIDString id) override;
    // The message keeps its reference; the caller gets none.
    Steinberg::Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes_.get(); }

private:
    std::string id_;
    Steinberg::IPtr<AttributeList> attributes_ = makeHostObject<AttributeList>();
};

}  // namespace tarnel
