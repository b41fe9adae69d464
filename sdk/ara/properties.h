// Properties the host sends with each object of the ARA model graph.
//
// Every struct starts with structSize and may grow in later API versions;
// check it with ARA_IMPLEMENTS_FIELD before reading members past the
// minimum size.
#pragma once

#include "ara/refs.h"
#include "ara/types.h"

namespace ARA {
extern "C" {

TARNEL_ARA_PACK_BEGIN

struct ARADocumentProperties {
    ARASize structSize;
    ARAUtf8String name;
};

struct ARAMusicalContextProperties {
    ARASize structSize;
    ARAUtf8String name;
    ARAInt32 orderIndex;
    const ARAColor* color;
};

struct ARARegionSequenceProperties {
    ARASize structSize;
    ARAUtf8String name;
    ARAInt32 orderIndex;
    ARAMusicalContextRef musicalContextRef;
    const ARAColor* color;
};

struct ARAAudioSourceProperties {
    ARASize structSize;
    ARAUtf8String name;
    ARAPersistentID persistentID;
    ARASampleCount sampleCount;
    ARASampleRate sampleRate;
    ARAChannelCount channelCount;
    ARABool merits64BitSamples;
    ARAChannelArrangementDataType channelArrangementDataType;
    const void* channelArrangement;
};

struct ARAAudioModificationProperties {
    ARASize structSize;
    ARAUtf8String name;
    ARAPersistentID persistentID;
};

// What a playback region may do to its audio beyond plain playback.
using ARAPlaybackTransformationFlags = ARAInt32;
constexpr ARAPlaybackTransformationFlags kARAPlaybackTransformationNoChanges = 0;
constexpr ARAPlaybackTransformationFlags kARAPlaybackTransformationTimestretch = 1 << 0;
constexpr ARAPlaybackTransformationFlags kARAPlaybackTransformationTimestretchReflectingTempo = 1 << 1;
constexpr ARAPlaybackTransformationFlags kARAPlaybackTransformationContentBasedFadeAtTail = 1 << 2;
constexpr ARAPlaybackTransformationFlags kARAPlaybackTransformationContentBasedFadeAtHead = 1 << 3;
constexpr ARAPlaybackTransformationFlags kARAPlaybackTransformationContentBasedFades =
    kARAPlaybackTransformationContentBasedFadeAtHead | kARAPlaybackTransformationContentBasedFadeAtTail;

struct ARAPlaybackRegionProperties {
    ARASize structSize;
    ARAPlaybackTransformationFlags transformationFlags;
    ARATimePosition startInModificationTime;
    ARATimeDuration durationInModificationTime;
    ARATimePosition startInPlaybackTime;
    ARATimeDuration durationInPlaybackTime;
    ARAMusicalContextRef musicalContextRef;  // deprecated since 2.0: use the region sequence's
    ARARegionSequenceRef regionSequenceRef;
    ARAUtf8String name;
    const ARAColor* color;
};

// Describes one of the processing algorithms a plug-in offers per audio source.
struct ARAProcessingAlgorithmProperties {
    ARASize structSize;
    ARAPersistentID persistentID;
    ARAUtf8String name;
};

TARNEL_ARA_PACK_END

// Smallest structSize a sender may use; anything shorter is malformed.
constexpr ARASize kARADocumentPropertiesMinSize = ARA_IMPLEMENTED_STRUCT_SIZE(ARADocumentProperties, name);
constexpr ARASize kARAMusicalContextPropertiesMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAMusicalContextProperties, structSize);
constexpr ARASize kARARegionSequencePropertiesMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARARegionSequenceProperties, musicalContextRef);
constexpr ARASize kARAAudioSourcePropertiesMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAAudioSourceProperties, merits64BitSamples);
constexpr ARASize kARAAudioModificationPropertiesMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAAudioModificationProperties, persistentID);
constexpr ARASize kARAPlaybackRegionPropertiesMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAPlaybackRegionProperties, musicalContextRef);
constexpr ARASize kARAProcessingAlgorithmPropertiesMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAProcessingAlgorithmProperties, name);

}  // extern "C"

TARNEL_ARA_CHECK_SIZE(ARADocumentProperties, 16, 16);
TARNEL_ARA_CHECK_SIZE(ARAMusicalContextProperties, 28, 32);
TARNEL_ARA_CHECK_SIZE(ARARegionSequenceProperties, 36, 40);
TARNEL_ARA_CHECK_SIZE(ARAAudioSourceProperties, 60, 64);
TARNEL_ARA_CHECK_SIZE(ARAAudioModificationProperties, 24, 24);
TARNEL_ARA_CHECK_SIZE(ARAPlaybackRegionProperties, 76, 80);
TARNEL_ARA_CHECK_SIZE(ARAProcessingAlgorithmProperties, 24, 24);

}  // namespace ARA
