#pragma once

// The host interfaces a document hands its plug-in, and the host-side
// objects behind the opaque references they pass around.

#include "ara/ara.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

// What the plug-in reads an archive from.
struct ArchiveReader {
    const std::vector<uint8_t>* bytes = nullptr;
    std::string archiveId;
};

// What the plug-in writes an archive into.
struct ArchiveWriter {
    std::vector<uint8_t>* bytes = nullptr;
};

extern const ARA::ARAAudioAccessControllerInterface kAudioAccess;
extern const ARA::ARAArchivingControllerInterface kArchiving;
extern const ARA::ARAContentAccessControllerInterface kContentAccess;
extern const ARA::ARAModelUpdateControllerInterface kModelUpdate;
extern const ARA::ARAPlaybackControllerInterface kPlayback;

// Host references: the document and its records travel as opaque pointers.
template <typename Ref, typename T>
Ref toRef(T* object)
{
    return reinterpret_cast<Ref>(object);
}

template <typename T, typename Ref>
T* fromRef(Ref ref)
{
    return reinterpret_cast<T*>(ref);
}

}  // namespace tarnel
