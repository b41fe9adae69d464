/*
 * Keeps a message's named values in one map per kind. The setters go through store(), which
 * replaces an earlier value of the same name, and the integer and float getters through fetch().
 * The string and binary getters do their own lookup, since one copies into a bounded buffer and
 * the other lends a pointer.
 */
#include "vst3host/AttributeList.h"

#include <algorithm>
#include <exception>

namespace tarnel {

using namespace Steinberg;

namespace {

std::string keyOf(Vst::IAttributeList::AttrID id)
{
    // A null id becomes the empty name, because building a std::string from null is undefined.
    return id ? std::string(id) : std::string();
}

template <typename Map, typename Value>
tresult store(Map& map, Vst::IAttributeList::AttrID id, Value&& value)
{
    try {
        map[keyOf(id)] = std::forward<Value>(value);
    } catch (const std::exception&) {
        return kOutOfMemory;  // never let an exception reach the plug-in
    }
    return kResultOk;
}

template <typename Map, typename Value>
tresult fetch(const Map& map, Vst::IAttributeList::AttrID id, Value& value)
{
    const auto it = map.find(keyOf(id));
    // A missing name leaves the caller's value untouched.
    if (it == map.end())
        return kResultFalse;
    value = it->second;
    return kResultOk;
}

}  // namespace

tresult PLUGIN_API AttributeList::setInt(AttrID id, int64 value)
{
    return store(integers_, id, value);
}

tresult PLUGIN_API AttributeList::getInt(AttrID id, int64& value)
{
    return fetch(integers_, id, value);
}

tresult PLUGIN_API AttributeList::setFloat(AttrID id, double value)
{
    return store(floats_, id, value);
}

tresult PLUGIN_API AttributeList::getFloat(AttrID id, double& value)
{
    return fetch(floats_, id, value);
}

tresult PLUGIN_API AttributeList::setString(AttrID id, const Vst::TChar* text)
{
    return store(strings_, id, text ? std::u16string(text) : std::u16string());
}

tresult PLUGIN_API AttributeList::getString(AttrID id, Vst::TChar* buffer, uint32 sizeInBytes)
{
    const auto it = strings_.find(keyOf(id));
    // At least one two-byte unit must fit, or the unsigned subtraction below would wrap around.
    if (sizeInBytes < 2 || !buffer || it == strings_.end())
        return kResultFalse;
    // The size counts bytes: 10 bytes hold 5 units, so at most 4 are copied before the terminator.
    // Longer text is cut and still gives kResultOk.
    const size_t units = std::min<size_t>(it->second.size(), sizeInBytes / 2 - 1);
    it->second.copy(buffer, units);
    buffer[units] = 0;
    return kResultOk;
}

tresult PLUGIN_API AttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return store(binaries_, id, bytes ? std::vector<uint8_t>(bytes, bytes + sizeInBytes) : std::vector<uint8_t>());
}

tresult PLUGIN_API AttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    const auto it = binaries_.find(keyOf(id));
    if (it == binaries_.end())
        return kResultFalse;
    // The pointer refers to this list's own storage, so it is good only until the same id is set
    // again or the list goes.
    data = it->second.data();
    sizeInBytes = static_cast<uint32>(it->second.size());
    return kResultOk;
}

}  // namespace tarnel
