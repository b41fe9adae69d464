// ARA's VST3 companion interfaces: how a host finds the ARA factory in a
// VST3 module and binds a plug-in instance to a document controller.
//
// Kept out of ara/ara.h so the C API stays usable without the VST3 SDK.
#pragma once

#include "ara/factory.h"
#include "ara/plugin_extension.h"
#include "ara/refs.h"
#include "pluginterfaces/base/funknown.h"

#include "pluginterfaces/base/falignpush.h"

namespace ARA {

// Class category of the module's factory entry that creates IMainFactory.
inline constexpr char kARAMainFactoryClass[] = "ARA Main Factory Class";

// Module level: created through the VST3 class factory, gives the ARA factory.
class IMainFactory : public Steinberg::FUnknown {
public:
    virtual const ARAFactory* PLUGIN_API getFactory() = 0;

    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(IMainFactory, 0xDB2A1669, 0xFAFD42A5, 0xA82F864F, 0x7B6872EA)

// Instance level: queried from the plug-in's component.
class IPlugInEntryPoint : public Steinberg::FUnknown {
public:
    virtual const ARAFactory* PLUGIN_API getFactory() = 0;
    // Binding from before 2.0 (single playback region, no roles); kept for
    // vtable layout, use IPlugInEntryPoint2 instead.
    virtual const ARAPlugInExtensionInstance* PLUGIN_API
    bindToDocumentController(ARADocumentControllerRef documentControllerRef) = 0;

    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(IPlugInEntryPoint, 0x12814E54, 0xA1CE4076, 0x82B96813, 0x16950BD6)

// Instance level since 2.0: binds with explicit roles. knownRoles lists the
// roles the host can use at all, assignedRoles those this instance takes.
class IPlugInEntryPoint2 : public Steinberg::FUnknown {
public:
    virtual const ARAPlugInExtensionInstance* PLUGIN_API bindToDocumentControllerWithRoles(
        ARADocumentControllerRef documentControllerRef, ARAPlugInInstanceRoleFlags knownRoles,
        ARAPlugInInstanceRoleFlags assignedRoles) = 0;

    static const Steinberg::FUID iid;
};
DECLARE_CLASS_IID(IPlugInEntryPoint2, 0xCD9A5913, 0xC9EB46D7, 0x96CA53AD, 0xD1DB89F5)

}  // namespace ARA

// The category name is a global macro in other ARA SDKs; make it usable
// unqualified as well.
using ARA::kARAMainFactoryClass;

#include "pluginterfaces/base/falignpop.h"
