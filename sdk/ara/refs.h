// Opaque handles exchanged through ARA.
//
// "Ref" types are created by the plug-in and handed to the host; "HostRef"
// types are the host's own handles, passed back unchanged in callbacks. Each
// points to a distinct incomplete struct so the compiler keeps them apart.
#pragma once

#include "ara/types.h"

#define TARNEL_ARA_OPAQUE(Name) \
    struct Name##MarkupType;    \
    using Name = Name##MarkupType*

namespace ARA {
extern "C" {

// Plug-in side objects.
TARNEL_ARA_OPAQUE(ARADocumentControllerRef);
TARNEL_ARA_OPAQUE(ARAMusicalContextRef);
TARNEL_ARA_OPAQUE(ARARegionSequenceRef);
TARNEL_ARA_OPAQUE(ARAAudioSourceRef);
TARNEL_ARA_OPAQUE(ARAAudioModificationRef);
TARNEL_ARA_OPAQUE(ARAPlaybackRegionRef);
TARNEL_ARA_OPAQUE(ARAContentReaderRef);
TARNEL_ARA_OPAQUE(ARAPlaybackRendererRef);
TARNEL_ARA_OPAQUE(ARAEditorRendererRef);
TARNEL_ARA_OPAQUE(ARAEditorViewRef);
TARNEL_ARA_OPAQUE(ARAPlugInExtensionRef);  // deprecated binding from before 2.0

// Host side objects.
TARNEL_ARA_OPAQUE(ARAMusicalContextHostRef);
TARNEL_ARA_OPAQUE(ARARegionSequenceHostRef);
TARNEL_ARA_OPAQUE(ARAAudioSourceHostRef);
TARNEL_ARA_OPAQUE(ARAAudioModificationHostRef);
TARNEL_ARA_OPAQUE(ARAPlaybackRegionHostRef);
TARNEL_ARA_OPAQUE(ARAContentReaderHostRef);
TARNEL_ARA_OPAQUE(ARAAudioAccessControllerHostRef);
TARNEL_ARA_OPAQUE(ARAAudioReaderHostRef);
TARNEL_ARA_OPAQUE(ARAArchivingControllerHostRef);
TARNEL_ARA_OPAQUE(ARAArchiveReaderHostRef);
TARNEL_ARA_OPAQUE(ARAArchiveWriterHostRef);
TARNEL_ARA_OPAQUE(ARAContentAccessControllerHostRef);
TARNEL_ARA_OPAQUE(ARAModelUpdateControllerHostRef);
TARNEL_ARA_OPAQUE(ARAPlaybackControllerHostRef);

// Defined in ara/factory.h; the document controller refers back to it.
struct ARAFactory;

}  // extern "C"
}  // namespace ARA

#undef TARNEL_ARA_OPAQUE
