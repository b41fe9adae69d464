#pragma once

#include "vst3host/HostObject.h"

#include "pluginterfaces/vst/ivstattributes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarnel {

// Named values a plug-in attaches to a message. Each kind of value has its
// own names, so one id can hold an integer and a string at once.
class AttributeList : public HostObject<Steinberg::Vst::IAttributeList> {
public:
    using AttrID = Steinberg::Vst::IAttributeList::AttrID;

    Steinberg::tresult PLUGIN_API setInt(AttrID id, Steinberg::int64 value) override;
    Steinberg::tresult PLUGIN_API getInt(AttrID id, Steinberg::int64& value) override;
    Steinberg::tresult PLUGIN_API setFloat(AttrID id, double value) override;
    Steinberg::tresult PLUGIN_API getFloat(AttrID id, double& value) override;
    Steinberg::tresult PLUGIN_API setString(AttrID id, const Steinberg::Vst::TChar* text) override;
    Steinberg::tresult PLUGIN_API getString(AttrID id, Steinberg::Vst::TChar* buffer,
                                            Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API setBinary(AttrID id, const void* data, Steinberg::uint32 sizeInBytes) override;
    Steinberg::tresult PLUGIN_API getBinary(AttrID id, const void*& data, Steinberg::uint32& sizeInBytes) override;

private:
    std::map<std::string, Steinberg::int64> integers_;
    std::map<std::string, double> floats_;
    std::map<std::string, std::u16string> strings_;
    std::map<std::string, std::vector<uint8_t>> binaries_;
};

}  // namespace tarnel
