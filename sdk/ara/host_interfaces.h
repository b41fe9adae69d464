// The host's side of ARA: the five controller interfaces a document
// controller calls back into, bundled in ARADocumentControllerHostInstance.
#pragma once

#include "ara/content.h"
#include "ara/refs.h"
#include "ara/types.h"

namespace ARA {
extern "C" {

using ARAAnalysisProgressState = ARAInt32;
// Opens one analysis run for an audio source. Updates may follow, and the run has to be closed
// with the completed state, or the host's progress display would stay open.
constexpr ARAAnalysisProgressState kARAAnalysisProgressStarted = 0;
// May be sent many times in a run, with the progress value rising from 0 towards 1.
constexpr ARAAnalysisProgressState kARAAnalysisProgressUpdated = 1;
// Ends the run. It says that analysis has stopped, while changed content is announced separately
// through notifyAudioSourceContentChanged.
constexpr ARAAnalysisProgressState kARAAnalysisProgressCompleted = 2;

// The structs below cross a binary boundary, so their layout must not depend on each compiler's
// default packing.
TARNEL_ARA_PACK_BEGIN

// Lets the plug-in pull the samples of an audio source from the host.
struct ARAAudioAccessControllerInterface {
    // Filled by the host, so here the plug-in is the side that must check the size before using
    // later members.
    ARASize structSize;
    // use64BitSamples fixes the sample type for the reader's whole life: double when true, float
    // when false. The source's sample access must have been enabled by the host beforehand.
    ARAAudioReaderHostRef(ARA_CALL* createAudioReaderForSource)(ARAAudioAccessControllerHostRef controllerHostRef,
                                                                ARAAudioSourceHostRef audioSourceHostRef,
                                                                ARABool use64BitSamples);
    // buffers holds one pointer per channel, and samplesPerChannel counts samples in each, not in
    // total. Reading 512 samples of a stereo source fills two buffers of 512, which take 4096
    // bytes each with 64-bit samples. The pointers are void because the element type depends on
    // how the reader was created. The result must be checked, as reading can fail.
    ARABool(ARA_CALL* readAudioSamples)(ARAAudioAccessControllerHostRef controllerHostRef,
                                        ARAAudioReaderHostRef audioReaderHostRef, ARASamplePosition samplePosition,
                                        ARASampleCount samplesPerChannel, void* const buffers[]);
    // Must be called for each reader, including when the host turns sample access off for its
    // source.
    void(ARA_CALL* destroyAudioReader)(ARAAudioAccessControllerHostRef controllerHostRef,
                                       ARAAudioReaderHostRef audioReaderHostRef);
};

// Random-access byte streams for storing and restoring plug-in state.
struct ARAArchivingControllerInterface {
    // Reaches at least to notifyDocumentUnarchivingProgress, which ends at byte 48.
    // getDocumentArchiveID lies beyond that and needs a size of 56.
    ARASize structSize;
    // Available for readers only. It gives the limit for reads: position plus length must not go
    // past it.
    ARASize(ARA_CALL* getArchiveSize)(ARAArchivingControllerHostRef controllerHostRef,
                                      ARAArchiveReaderHostRef archiveReaderHostRef);
    // position counts bytes from the start of the archive, and no cursor is kept between calls.
    // After reading 16 bytes at position 0, the plug-in has to ask for position 16 itself.
    ARABool(ARA_CALL* readBytesFromArchive)(ARAArchivingControllerHostRef controllerHostRef,
                                            ARAArchiveReaderHostRef archiveReaderHostRef, ARASize position,
                                            ARASize length, ARAByte buffer[]);
    // Uses the same absolute positions as reading, but takes a writer ref, so an archive being
    // written can't be read back through this interface. A false result means the bytes were not
    // stored, and the plug-in should report failure from its own store call.
    ARABool(ARA_CALL* writeBytesToArchive)(ARAArchivingControllerHostRef controllerHostRef,
                                           ARAArchiveWriterHostRef archiveWriterHostRef, ARASize position,
                                           ARASize length, const ARAByte buffer[]);
    // value runs from 0 to 1 over the whole store operation. It takes no archive ref, so the host
    // relates it to the store call in progress.
    void(ARA_CALL* notifyDocumentArchivingProgress)(ARAArchivingControllerHostRef controllerHostRef, float value);
    // Counterpart for restoring, with the same 0 to 1 range.
    void(ARA_CALL* notifyDocumentUnarchivingProgress)(ARAArchivingControllerHostRef controllerHostRef, float value);
    // Returns the ID the archive was written with, which the plug-in can compare with its own and
    // its compatible IDs to pick the right decoder.
    ARAPersistentID(ARA_CALL* getDocumentArchiveID)(ARAArchivingControllerHostRef controllerHostRef,
                                                    ARAArchiveReaderHostRef archiveReaderHostRef);
};

// Lets the plug-in read the host's musical content (tempo, bars, ...).
struct ARAContentAccessControllerInterface {
    // The minimum size for this table is its full 80 bytes, so a host that offers the interface
    // must provide all its calls.
    ARASize structSize;
    ARABool(ARA_CALL* isMusicalContextContentAvailable)(ARAContentAccessControllerHostRef controllerHostRef,
                                                        ARAMusicalContextHostRef musicalContextHostRef,
                                                        ARAContentType contentType);
    // Lets the plug-in tell real musical data from placeholder defaults before adapting to it.
    ARAContentGrade(ARA_CALL* getMusicalContextContentGrade)(ARAContentAccessControllerHostRef controllerHostRef,
                                                             ARAMusicalContextHostRef musicalContextHostRef,
                                                             ARAContentType contentType);
    // Returns a host-side reader, used just like the plug-in's own content readers but with the
    // roles reversed. Availability must be checked first, and a null range covers the whole
    // context.
    ARAContentReaderHostRef(ARA_CALL* createMusicalContextContentReader)(
        ARAContentAccessControllerHostRef controllerHostRef, ARAMusicalContextHostRef musicalContextHostRef,
        ARAContentType contentType, const ARAContentTimeRange* range);
    // Lets the host offer what it already knows about a source, which the plug-in may use in place
    // of its own analysis.
    ARABool(ARA_CALL* isAudioSourceContentAvailable)(ARAContentAccessControllerHostRef controllerHostRef,
                                                     ARAAudioSourceHostRef audioSourceHostRef,
                                                     ARAContentType contentType);
    ARAContentGrade(ARA_CALL* getAudioSourceContentGrade)(ARAContentAccessControllerHostRef controllerHostRef,
                                                          ARAAudioSourceHostRef audioSourceHostRef,
                                                          ARAContentType contentType);
    // Readers made here and those made for musical contexts share the three calls below, so the
    // plug-in must remember which content type each was opened for.
    ARAContentReaderHostRef(ARA_CALL* createAudioSourceContentReader)(
        ARAContentAccessControllerHostRef controllerHostRef, ARAAudioSourceHostRef audioSourceHostRef,
        ARAContentType contentType, const ARAContentTimeRange* range);
    ARAInt32(ARA_CALL* getContentReaderEventCount)(ARAContentAccessControllerHostRef controllerHostRef,
                                                   ARAContentReaderHostRef contentReaderHostRef);
    // The pointer's real type follows from the reader's content type. Its data belongs to the
    // host's reader and may be replaced by the next call for that reader, so copy an event before
    // fetching another.
    const void*(ARA_CALL* getContentReaderDataForEvent)(ARAContentAccessControllerHostRef controllerHostRef,
                                                        ARAContentReaderHostRef contentReaderHostRef,
                                                        ARAInt32 eventIndex);
    // Ends the life of both the ref and the event data obtained through it.
    void(ARA_CALL* destroyContentReader)(ARAContentAccessControllerHostRef controllerHostRef,
                                         ARAContentReaderHostRef contentReaderHostRef);
};

// Notifications from the plug-in about analysis and content changes.
struct ARAModelUpdateControllerInterface {
    // Must cover the first three notifications, 32 bytes in all. The playback region call needs a
    // size of 40 and notifyDocumentDataChanged needs 48.
    ARASize structSize;
    // Reports one source at a time, using the host's own ref for it. value is the completed
    // fraction from 0 to 1.
    void(ARA_CALL* notifyAudioSourceAnalysisProgress)(ARAModelUpdateControllerHostRef controllerHostRef,
                                                      ARAAudioSourceHostRef audioSourceHostRef,
                                                      ARAAnalysisProgressState state, float value);
    // Names the range and kinds of content that changed but carries no data; the host fetches it
    // with a new content reader. A null range stands for the whole source.
    void(ARA_CALL* notifyAudioSourceContentChanged)(ARAModelUpdateControllerHostRef controllerHostRef,
                                                    ARAAudioSourceHostRef audioSourceHostRef,
                                                    const ARAContentTimeRange* range, ARAContentUpdateFlags flags);
    // Sent when edits change what a modification contains. Regions that play it may be affected
    // too, and those are reported through their own call.
    void(ARA_CALL* notifyAudioModificationContentChanged)(ARAModelUpdateControllerHostRef controllerHostRef,
                                                          ARAAudioModificationHostRef audioModificationHostRef,
                                                          const ARAContentTimeRange* range,
                                                          ARAContentUpdateFlags flags);
    // Sits past the minimum size, so the plug-in must check structSize before calling it and do
    // without the notification on hosts that lack it.
    void(ARA_CALL* notifyPlaybackRegionContentChanged)(ARAModelUpdateControllerHostRef controllerHostRef,
                                                       ARAPlaybackRegionHostRef playbackRegionHostRef,
                                                       const ARAContentTimeRange* range,
                                                       ARAContentUpdateFlags flags);
    // Added in 2.3: the plug-in's persistent document data changed.
    void(ARA_CALL* notifyDocumentDataChanged)(ARAModelUpdateControllerHostRef controllerHostRef);
};

// Transport requests from the plug-in's UI; the host decides whether to follow.
struct ARAPlaybackControllerInterface {
    // Five calls after the size make 48 bytes, and all of them are within the minimum.
    ARASize structSize;
    // Returns nothing, so the plug-in can't conclude that playback has started.
    void(ARA_CALL* requestStartPlayback)(ARAPlaybackControllerHostRef controllerHostRef);
    void(ARA_CALL* requestStopPlayback)(ARAPlaybackControllerHostRef controllerHostRef);
    // timePosition is on the host's playback timeline, not a position inside an audio source.
    void(ARA_CALL* requestSetPlaybackPosition)(ARAPlaybackControllerHostRef controllerHostRef,
                                               ARATimePosition timePosition);
    // Takes a start and a length, not an end: a cycle from 4 to 10 seconds is passed as 4 and 6.
    // It sets the range only; requestEnableCycle switches looping on or off.
    void(ARA_CALL* requestSetCycleRange)(ARAPlaybackControllerHostRef controllerHostRef, ARATimePosition startTime,
                                         ARATimeDuration duration);
    void(ARA_CALL* requestEnableCycle)(ARAPlaybackControllerHostRef controllerHostRef, ARABool enable);
};

// Handed to the factory when a document controller is created. The content
// access, model update and playback entries may be null if the host lacks them.
struct ARADocumentControllerHostInstance {
    // The minimum equals the full 88 bytes, so a missing optional interface is shown by a null
    // pointer and not by a shorter struct.
    ARASize structSize;
    // Each host ref below belongs to the interface after it and is passed back as that table's
    // first argument. Mixing up the pairs would hand the host a ref of the wrong kind.
    ARAAudioAccessControllerHostRef audioAccessControllerHostRef;
    // Required, as the plug-in has no other way here to get at a source's samples.
    const ARAAudioAccessControllerInterface* audioAccessControllerInterface;
    ARAArchivingControllerHostRef archivingControllerHostRef;
    // Required for the store and restore calls, which only pass reader and writer refs and leave
    // the byte transfer to this table.
    const ARAArchivingControllerInterface* archivingControllerInterface;
    ARAContentAccessControllerHostRef contentAccessControllerHostRef;
    // Test for null before reading any musical context or host-provided source content.
    const ARAContentAccessControllerInterface* contentAccessControllerInterface;
    ARAModelUpdateControllerHostRef modelUpdateControllerHostRef;
    // Test for null before sending notifications; without it the host learns of changes only by
    // asking the controller.
    const ARAModelUpdateControllerInterface* modelUpdateControllerInterface;
    ARAPlaybackControllerHostRef playbackControllerHostRef;
    // Test for null before sending transport requests from the editor.
    const ARAPlaybackControllerInterface* playbackControllerInterface;
};

// Closes the packing opened above the first interface, so it doesn't leak into code that includes
// this header.
TARNEL_ARA_PACK_END

constexpr ARASize kARAAudioAccessControllerInterfaceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAAudioAccessControllerInterface, destroyAudioReader);
// Ends at 48 of 56 bytes, which leaves getDocumentArchiveID optional.
constexpr ARASize kARAArchivingControllerInterfaceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAArchivingControllerInterface, notifyDocumentUnarchivingProgress);
constexpr ARASize kARAContentAccessControllerInterfaceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAContentAccessControllerInterface, destroyContentReader);
// Ends at 32 of 48 bytes, so hosts without the last two notifications are still accepted.
constexpr ARASize kARAModelUpdateControllerInterfaceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAModelUpdateControllerInterface, notifyAudioModificationContentChanged);
constexpr ARASize kARAPlaybackControllerInterfaceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARAPlaybackControllerInterface, requestEnableCycle);
// Names the last member and so demands the whole struct, although some of its pointers may be
// null.
constexpr ARASize kARADocumentControllerHostInstanceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARADocumentControllerHostInstance, playbackControllerInterface);

}  // extern "C"

// Three calls plus the size, each 8 bytes wide, make 32.
TARNEL_ARA_CHECK_SIZE(ARAAudioAccessControllerInterface, 32, 32);
TARNEL_ARA_CHECK_SIZE(ARAArchivingControllerInterface, 56, 56);
TARNEL_ARA_CHECK_SIZE(ARAContentAccessControllerInterface, 80, 80);
// This is the full size with both optional notifications, not the 32-byte minimum a host has to
// reach.
TARNEL_ARA_CHECK_SIZE(ARAModelUpdateControllerInterface, 48, 48);
TARNEL_ARA_CHECK_SIZE(ARAPlaybackControllerInterface, 48, 48);
// The size plus five pairs of ref and interface pointer: 8 + 5 × 16 = 88.
TARNEL_ARA_CHECK_SIZE(ARADocumentControllerHostInstance, 88, 88);

}  // namespace ARA
