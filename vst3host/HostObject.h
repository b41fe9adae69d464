#pragma once

// Reference counting and interface lookup shared by the host-side VST3
// objects: each answers FUnknown and exactly one interface.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/smartpointer.h"

#include <atomic>
#include <utility>

namespace tarnel {

template <typename Interface>
class HostObject : public Interface {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (!obj)
            return Steinberg::kInvalidArgument;
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)
            || Steinberg::FUnknownPrivate::iidEqual(iid, Interface::iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++references_; }
    Steinberg::uint32 PLUGIN_API release() override
    {
        const Steinberg::uint32 left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    HostObject() = default;
    virtual ~HostObject() = default;

private:
    std::atomic<Steinberg::uint32> references_{1};
};

// A new host object, owned by the returned pointer (its one reference).
template <typename T, typename... Args>
Steinberg::IPtr<T> makeHostObject(Args&&... args)
{
    return Steinberg::owned(new T(std::forward<Args>(args)...));
}

}  // namespace tarnel
