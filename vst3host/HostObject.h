#pragma once

// Reference counting and interface lookup shared by the host-side VST3
// objects: each answers FUnknown and the interfaces it lists, most of them
// exactly one.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/smartpointer.h"

#include <atomic>
#include <utility>

namespace tarnel {

// FUnknown is answered through the first interface, so every query for it
// gives the same pointer.
template <typename Interface, typename... More>
class HostObject : public Interface, public More... {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (!obj)
            return Steinberg::kInvalidArgument;
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid))
            return answer(static_cast<Interface*>(this), obj);
        void* found = match<Interface>(iid);
        ((found = found ? found : match<More>(iid)), ...);
        if (found)
            return answer(found, obj);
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
    template <typename Candidate>
    void* match(const Steinberg::TUID iid)
    {
        return Steinberg::FUnknownPrivate::iidEqual(iid, Candidate::iid) ? static_cast<Candidate*>(this) : nullptr;
    }
    Steinberg::tresult answer(void* found, void** obj)
    {
        addRef();
        *obj = found;
        return Steinberg::kResultOk;
    }

    std::atomic<Steinberg::uint32> references_{1};
};

// A new host object, owned by the returned pointer (its one reference).
template <typename T, typename... Args>
Steinberg::IPtr<T> makeHostObject(Args&&... args)
{
    return Steinberg::owned(new T(std::forward<Args>(args)...));
}

}  // namespace tarnel
