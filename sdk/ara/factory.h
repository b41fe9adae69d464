// The ARA factory: the plug-in's static description and the entry point
// that creates document controllers. Reached through the VST3 companion
// interfaces (ara/vst3.h).
#pragma once

#include "ara/api_generation.h"
#include "ara/content.h"
#include "ara/debug.h"
#include "ara/document_controller.h"
#include "ara/host_interfaces.h"
#include "ara/properties.h"
#include "ara/refs.h"
#include "ara/types.h"

namespace ARA {
extern "C" {

TARNEL_ARA_PACK_BEGIN

// Passed to initializeARAWithConfiguration. assertFunctionAddress is the
// address of a slot holding the assert hook (the slot may hold null), not the
// hook itself, so the plug-in can chain its own handler into that slot.
struct ARAInterfaceConfiguration {
    ARASize structSize;
    ARAAPIGeneration desiredApiGeneration;
    ARAAssertFunction* assertFunctionAddress;
};

struct ARAFactory {
    ARASize structSize;
    ARAAPIGeneration lowestSupportedApiGeneration;
    ARAAPIGeneration highestSupportedApiGeneration;

    // Unique and versioned: changes whenever archives or capabilities change,
    // which makes it a safe cache key for scanned plug-ins.
    ARAPersistentID factoryID;

    // Brackets every document controller created through this factory.
    void(ARA_CALL* initializeARAWithConfiguration)(const ARAInterfaceConfiguration* config);
    void(ARA_CALL* uninitializeARA)(void);

    ARAUtf8String plugInName;
    ARAUtf8String manufacturerName;
    ARAUtf8String informationURL;
    ARAUtf8String version;

    const ARADocumentControllerInstance*(ARA_CALL* createDocumentControllerWithDocument)(
        const ARADocumentControllerHostInstance* hostInstance, const ARADocumentProperties* properties);

    // Archive format written by this plug-in, and older formats it can still read.
    ARAPersistentID documentArchiveID;
    ARASize compatibleDocumentArchiveIDsCount;
    const ARAPersistentID* compatibleDocumentArchiveIDs;

    ARASize analyzeableContentTypesCount;
    const ARAContentType* analyzeableContentTypes;

    ARAPlaybackTransformationFlags supportedPlaybackTransformationFlags;

    // Added in 2.0 final.
    ARABool supportsStoringAudioFileChunks;
};

TARNEL_ARA_PACK_END

constexpr ARASize kARAInterfaceConfigurationMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAInterfaceConfiguration, assertFunctionAddress);
constexpr ARASize kARAFactoryMinSize = ARA_IMPLEMENTED_STRUCT_SIZE(ARAFactory, supportedPlaybackTransformationFlags);

}  // extern "C"

TARNEL_ARA_CHECK_SIZE(ARAInterfaceConfiguration, 20, 24);
TARNEL_ARA_CHECK_SIZE(ARAFactory, 128, 128);

}  // namespace ARA
