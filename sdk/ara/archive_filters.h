// Filters for partial store/restore: a host can save or load a subset of
// the document (some audio sources and modifications, optionally the
// document-wide data) instead of the whole archive.
#pragma once

#include "ara/refs.h"
#include "ara/types.h"

namespace ARA {
extern "C" {

TARNEL_ARA_PACK_BEGIN

// The ID pairs map persistent IDs as stored in the archive to the IDs the
// objects carry now, so restored state lands on the right objects.
struct ARARestoreObjectsFilter {
    ARASize structSize;
    ARABool documentData;
    ARASize audioSourceIDsCount;
    const ARAPersistentID* audioSourceArchiveIDs;
    const ARAPersistentID* audioSourceCurrentIDs;
    ARASize audioModificationIDsCount;
    const ARAPersistentID* audioModificationArchiveIDs;
    const ARAPersistentID* audioModificationCurrentIDs;
};

struct ARAStoreObjectsFilter {
    ARASize structSize;
    ARABool documentData;
    ARASize audioSourceRefsCount;
    const ARAAudioSourceRef* audioSourceRefs;
    ARASize audioModificationRefsCount;
    const ARAAudioModificationRef* audioModificationRefs;
};

TARNEL_ARA_PACK_END

constexpr ARASize kARARestoreObjectsFilterMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARARestoreObjectsFilter, audioModificationCurrentIDs);
constexpr ARASize kARAStoreObjectsFilterMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAStoreObjectsFilter, audioModificationRefs);

}  // extern "C"

TARNEL_ARA_CHECK_SIZE(ARARestoreObjectsFilter, 60, 64);
TARNEL_ARA_CHECK_SIZE(ARAStoreObjectsFilter, 44, 48);

}  // namespace ARA
