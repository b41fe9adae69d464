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

// ARA's shared assert function, which the host hands every factory it
// initialises: a plug-in built with ARA's API validation reports through it
// how the host broke the ARA contract. Each report is one "ara: " log line
// naming the binary that reported, the kind of misuse and the plug-in's text
// (ARA passes no source file or line). Any thread may call it.
void ARA_CALL reportAraAssert(ARA::ARAAssertCategory category, const void* problematicArgument,
                              const char* diagnosis);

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
