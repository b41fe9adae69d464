// Per plug-in-instance ARA roles: the playback renderer, editor renderer and
// editor view interfaces a VST3 instance exposes once bound to a document
// controller.
#pragma once

#include "ara/content.h"
#include "ara/refs.h"
#include "ara/types.h"

namespace ARA {
extern "C" {

// Roles an instance can take; the host says which roles it knows and which
// it assigns when binding.
using ARAPlugInInstanceRoleFlags = ARAInt32;
constexpr ARAPlugInInstanceRoleFlags kARAPlaybackRendererRole = 1 << 0;
constexpr ARAPlugInInstanceRoleFlags kARAEditorRendererRole = 1 << 1;
constexpr ARAPlugInInstanceRoleFlags kARAEditorViewRole = 1 << 2;

TARNEL_ARA_PACK_BEGIN

// Renders the playback regions assigned to this instance in the audio stream.
struct ARAPlaybackRendererInterface {
    ARASize structSize;
    void(ARA_CALL* addPlaybackRegion)(ARAPlaybackRendererRef playbackRendererRef,
                                      ARAPlaybackRegionRef playbackRegionRef);
    void(ARA_CALL* removePlaybackRegion)(ARAPlaybackRendererRef playbackRendererRef,
                                         ARAPlaybackRegionRef playbackRegionRef);
};

// Renders previews while editing, for single regions or all regions of a sequence.
struct ARAEditorRendererInterface {
    ARASize structSize;
    void(ARA_CALL* addPlaybackRegion)(ARAEditorRendererRef editorRendererRef, ARAPlaybackRegionRef playbackRegionRef);
    void(ARA_CALL* removePlaybackRegion)(ARAEditorRendererRef editorRendererRef,
                                         ARAPlaybackRegionRef playbackRegionRef);
    void(ARA_CALL* addRegionSequence)(ARAEditorRendererRef editorRendererRef, ARARegionSequenceRef regionSequenceRef);
    void(ARA_CALL* removeRegionSequence)(ARAEditorRendererRef editorRendererRef,
                                         ARARegionSequenceRef regionSequenceRef);
};

// The host's current selection, mirrored into the plug-in's editor.
// timeRange may be null when nothing on the timeline is selected.
struct ARAViewSelection {
    ARASize structSize;
    ARASize playbackRegionRefsCount;
    const ARAPlaybackRegionRef* playbackRegionRefs;
    ARASize regionSequenceRefsCount;
    const ARARegionSequenceRef* regionSequenceRefs;
    const ARAContentTimeRange* timeRange;
};

struct ARAEditorViewInterface {
    ARASize structSize;
    void(ARA_CALL* notifySelection)(ARAEditorViewRef editorViewRef, const ARAViewSelection* selection);
    void(ARA_CALL* notifyHideRegionSequences)(ARAEditorViewRef editorViewRef, ARASize regionSequenceRefsCount,
                                              const ARARegionSequenceRef regionSequenceRefs[]);
};

// Single-region binding from before 2.0; superseded by the role interfaces.
struct ARAPlugInExtensionInterface {
    ARASize structSize;
    void(ARA_CALL* setPlaybackRegion)(ARAPlugInExtensionRef plugInExtensionRef, ARAPlaybackRegionRef playbackRegionRef);
    void(ARA_CALL* removePlaybackRegion)(ARAPlugInExtensionRef plugInExtensionRef,
                                         ARAPlaybackRegionRef playbackRegionRef);
};

// Returned when binding an instance; entries for roles that were not
// assigned are null.
struct ARAPlugInExtensionInstance {
    ARASize structSize;
    ARAPlugInExtensionRef plugInExtensionRef;                       // deprecated
    const ARAPlugInExtensionInterface* plugInExtensionInterface;    // deprecated
    ARAPlaybackRendererRef playbackRendererRef;
    const ARAPlaybackRendererInterface* playbackRendererInterface;
    ARAEditorRendererRef editorRendererRef;
    const ARAEditorRendererInterface* editorRendererInterface;
    ARAEditorViewRef editorViewRef;
    const ARAEditorViewInterface* editorViewInterface;
};

TARNEL_ARA_PACK_END

constexpr ARASize kARAPlaybackRendererInterfaceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAPlaybackRendererInterface, removePlaybackRegion);
constexpr ARASize kARAEditorRendererInterfaceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAEditorRendererInterface, removeRegionSequence);
constexpr ARASize kARAViewSelectionMinSize = ARA_IMPLEMENTED_STRUCT_SIZE(ARAViewSelection, timeRange);
constexpr ARASize kARAEditorViewInterfaceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAEditorViewInterface, notifyHideRegionSequences);
constexpr ARASize kARAPlugInExtensionInterfaceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAPlugInExtensionInterface, removePlaybackRegion);
constexpr ARASize kARAPlugInExtensionInstanceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAPlugInExtensionInstance, plugInExtensionInterface);

}  // extern "C"

TARNEL_ARA_CHECK_SIZE(ARAPlaybackRendererInterface, 24, 24);
TARNEL_ARA_CHECK_SIZE(ARAEditorRendererInterface, 40, 40);
TARNEL_ARA_CHECK_SIZE(ARAViewSelection, 48, 48);
TARNEL_ARA_CHECK_SIZE(ARAEditorViewInterface, 24, 24);
TARNEL_ARA_CHECK_SIZE(ARAPlugInExtensionInterface, 24, 24);
TARNEL_ARA_CHECK_SIZE(ARAPlugInExtensionInstance, 72, 72);

}  // namespace ARA
