// The plug-in's document controller: the host builds and edits its model
// graph through these calls and reads back analysed content.
#pragma once

#include "ara/archive_filters.h"
#include "ara/content.h"
#include "ara/properties.h"
#include "ara/refs.h"
#include "ara/types.h"

namespace ARA {
extern "C" {

// Declares the table of C function pointers through which a host drives one plug-in document, and
// the small struct that pairs this table with the opaque ref passed as the first argument of each
// call. The host opens an edit cycle, creates parents before the objects that hang from them,
// updates or destroys them by ref, then closes the cycle. Analysed content comes back through
// readers, which share one set of access calls whichever object they were made for. Packing, slot
// order and structSize form the binary contract that lets a separately built host and plug-in
// agree on which calls exist.
TARNEL_ARA_PACK_BEGIN

// Slot order is ABI: never reorder, only append in new API versions.
struct ARADocumentControllerInterface {
    // Byte count of the part of the table the plug-in fills in, so a host must compare it before
    // touching a later slot. With 8-byte members, createRegionSequence occupies bytes 336 to 343,
    // so it may be called only when structSize is at least 344.
    ARASize structSize;

    // Lifetime and editing cycles.
    void(ARA_CALL* destroyDocumentController)(ARADocumentControllerRef controllerRef);
    // Leads from a live controller back to the static description it was created from, for example
    // to look up archive IDs or supported transformations.
    const ARAFactory*(ARA_CALL* getFactory)(ARADocumentControllerRef controllerRef);
    // Opens a cycle in which the graph may be changed. Between this call and endEditing the model
    // can be temporarily inconsistent, so the plug-in can put off expensive updates until the
    // cycle closes.
    void(ARA_CALL* beginEditing)(ARADocumentControllerRef controllerRef);
    // Closes the cycle opened by beginEditing. The two calls must balance, because the plug-in
    // takes this one as the signal that the graph is consistent again.
    void(ARA_CALL* endEditing)(ARADocumentControllerRef controllerRef);
    // The host calls this regularly, outside edit cycles, to let the plug-in deliver pending
    // changes. The plug-in answers from inside the call through ARAModelUpdateControllerInterface,
    // so the host must be ready for those callbacks before this returns.
    void(ARA_CALL* notifyModelUpdates)(ARADocumentControllerRef controllerRef);

    // Whole-document archiving, deprecated since 2.0 in favour of the
    // filtered store/restore calls further down.
    ARABool(ARA_CALL* beginRestoringDocumentFromArchive)(ARADocumentControllerRef controllerRef,
                                                         ARAArchiveReaderHostRef archiveReaderHostRef);
    // Second half of the restore that beginRestoringDocumentFromArchive starts. The host rebuilds
    // its graph between the two calls, and the plug-in matches archived state to the new objects
    // by persistent ID. The reader is passed again here, so it must stay usable until this call
    // returns.
    ARABool(ARA_CALL* endRestoringDocumentFromArchive)(ARADocumentControllerRef controllerRef,
                                                       ARAArchiveReaderHostRef archiveReaderHostRef);
    // The plug-in produces its data during this call by passing archiveWriterHostRef back to
    // writeBytesToArchive on the host side. A false result means the archive must not be relied
    // on.
    ARABool(ARA_CALL* storeDocumentToArchive)(ARADocumentControllerRef controllerRef,
                                              ARAArchiveWriterHostRef archiveWriterHostRef);

    // Takes no object ref, because a controller owns exactly one document. The initial properties
    // are given to the factory when the controller is created.
    void(ARA_CALL* updateDocumentProperties)(ARADocumentControllerRef controllerRef,
                                             const ARADocumentProperties* properties);

    // Musical contexts.
    ARAMusicalContextRef(ARA_CALL* createMusicalContext)(ARADocumentControllerRef controllerRef,
                                                         ARAMusicalContextHostRef hostRef,
                                                         const ARAMusicalContextProperties* properties);
    // The ref stays the same across updates, so objects that refer to this context need no
    // relinking.
    void(ARA_CALL* updateMusicalContextProperties)(ARADocumentControllerRef controllerRef,
                                                   ARAMusicalContextRef musicalContextRef,
                                                   const ARAMusicalContextProperties* properties);
    // Carries no content itself: it tells the plug-in that host data changed, and the plug-in
    // reads it again through ARAContentAccessControllerInterface. A null range covers the whole
    // context. The flags name what stayed unchanged, so a value of 0 means everything may have
    // changed.
    void(ARA_CALL* updateMusicalContextContent)(ARADocumentControllerRef controllerRef,
                                                ARAMusicalContextRef musicalContextRef,
                                                const ARAContentTimeRange* range, ARAContentUpdateFlags flags);
    // Regions and region sequences that refer to this context must be destroyed or moved to
    // another context first, or they would keep a dangling ref.
    void(ARA_CALL* destroyMusicalContext)(ARADocumentControllerRef controllerRef,
                                          ARAMusicalContextRef musicalContextRef);

    // Audio sources.
    ARAAudioSourceRef(ARA_CALL* createAudioSource)(ARADocumentControllerRef controllerRef,
                                                   ARAAudioSourceHostRef hostRef,
                                                   const ARAAudioSourceProperties* properties);
    // Properties describe the source itself, such as its format. A change of the samples or of
    // host-provided content is reported through updateAudioSourceContent instead.
    void(ARA_CALL* updateAudioSourceProperties)(ARADocumentControllerRef controllerRef,
                                                ARAAudioSourceRef audioSourceRef,
                                                const ARAAudioSourceProperties* properties);
    // Uses the same range and flag rules as updateMusicalContextContent. Here the change can also
    // concern the audio signal, in which case earlier analysis of the affected range no longer
    // holds.
    void(ARA_CALL* updateAudioSourceContent)(ARADocumentControllerRef controllerRef, ARAAudioSourceRef audioSourceRef,
                                             const ARAContentTimeRange* range, ARAContentUpdateFlags flags);
    // Sample access starts out disabled, so the plug-in can't read audio until the host passes
    // true. When the host passes false, the plug-in must stop using its audio readers for this
    // source before returning, since the host may then close or replace the file.
    void(ARA_CALL* enableAudioSourceSamplesAccess)(ARADocumentControllerRef controllerRef,
                                                   ARAAudioSourceRef audioSourceRef, ARABool enable);
    // Passing true parks the source while only the undo history still needs it, and false brings
    // it back. Unlike destroyAudioSource, this keeps the ref and the plug-in's state, so undo can
    // restore edits without an archive. Note that the flag has the opposite sense to the one in
    // enableAudioSourceSamplesAccess.
    void(ARA_CALL* deactivateAudioSourceForUndoHistory)(ARADocumentControllerRef controllerRef,
                                                        ARAAudioSourceRef audioSourceRef, ARABool deactivate);
    // Modifications of this source must be destroyed before it, just as playback regions must go
    // before their modification. Teardown therefore runs in the reverse order of creation.
    void(ARA_CALL* destroyAudioSource)(ARADocumentControllerRef controllerRef, ARAAudioSourceRef audioSourceRef);

    // Audio modifications.
    ARAAudioModificationRef(ARA_CALL* createAudioModification)(ARADocumentControllerRef controllerRef,
                                                               ARAAudioSourceRef audioSourceRef,
                                                               ARAAudioModificationHostRef hostRef,
                                                               const ARAAudioModificationProperties* properties);
    // Starts the new modification with the edits of an existing one, where createAudioModification
    // starts from the plain source. No source ref is needed because the clone belongs to the same
    // audio source as the original. Later edits to either one leave the other alone.
    ARAAudioModificationRef(ARA_CALL* cloneAudioModification)(ARADocumentControllerRef controllerRef,
                                                              ARAAudioModificationRef audioModificationRef,
                                                              ARAAudioModificationHostRef hostRef,
                                                              const ARAAudioModificationProperties* properties);
    // Changes host-side attributes only. The musical edits held by the modification belong to the
    // plug-in and travel through archives, not through this call.
    void(ARA_CALL* updateAudioModificationProperties)(ARADocumentControllerRef controllerRef,
                                                      ARAAudioModificationRef audioModificationRef,
                                                      const ARAAudioModificationProperties* properties);
    // Does for a modification what deactivateAudioSourceForUndoHistory does for a source: the ref
    // and edits survive while the object is out of use.
    void(ARA_CALL* deactivateAudioModificationForUndoHistory)(ARADocumentControllerRef controllerRef,
                                                              ARAAudioModificationRef audioModificationRef,
                                                              ARABool deactivate);
    // Discards the edits along with the object. A host that may still undo the removal should
    // deactivate the modification or archive it first.
    void(ARA_CALL* destroyAudioModification)(ARADocumentControllerRef controllerRef,
                                             ARAAudioModificationRef audioModificationRef);

    // Playback regions.
    ARAPlaybackRegionRef(ARA_CALL* createPlaybackRegion)(ARADocumentControllerRef controllerRef,
                                                         ARAAudioModificationRef audioModificationRef,
                                                         ARAPlaybackRegionHostRef hostRef,
                                                         const ARAPlaybackRegionProperties* properties);
    // The modification is named only at creation, so this call can't move a region to another one.
    // Time placement, region sequence and transformation settings come from the properties.
    void(ARA_CALL* updatePlaybackRegionProperties)(ARADocumentControllerRef controllerRef,
                                                   ARAPlaybackRegionRef playbackRegionRef,
                                                   const ARAPlaybackRegionProperties* properties);
    // The region must already have been removed from the playback and editor renderers it was
    // added to, because those hold the same ref.
    void(ARA_CALL* destroyPlaybackRegion)(ARADocumentControllerRef controllerRef,
                                          ARAPlaybackRegionRef playbackRegionRef);

    // Content of audio sources, including analysis.
    ARABool(ARA_CALL* isAudioSourceContentAvailable)(ARADocumentControllerRef controllerRef,
                                                     ARAAudioSourceRef audioSourceRef, ARAContentType contentType);
    // Tells "no content yet" from "no content found": while this is true, a reader may show
    // partial data or a default. Only audio sources have such a call, since analysis is requested
    // for them alone.
    ARABool(ARA_CALL* isAudioSourceContentAnalysisIncomplete)(ARADocumentControllerRef controllerRef,
                                                              ARAAudioSourceRef audioSourceRef,
                                                              ARAContentType contentType);
    // Starts analysis and returns without waiting for a result. contentTypesCount is the length of
    // contentTypes, so asking for two types means a count of 2 and two array entries. Progress and
    // the finished content are reported by the host's model update interface.
    void(ARA_CALL* requestAudioSourceContentAnalysis)(ARADocumentControllerRef controllerRef,
                                                      ARAAudioSourceRef audioSourceRef, ARASize contentTypesCount,
                                                      const ARAContentType contentTypes[]);
    // Says how far the content can be relied on, from an initial default through detected to
    // user-adjusted data. A host can use it to choose between its own data and the plug-in's.
    ARAContentGrade(ARA_CALL* getAudioSourceContentGrade)(ARADocumentControllerRef controllerRef,
                                                          ARAAudioSourceRef audioSourceRef, ARAContentType contentType);
    // Check isAudioSourceContentAvailable for the type first. A null range asks for all events.
    // Each reader obtained here must be given back through destroyContentReader.
    ARAContentReaderRef(ARA_CALL* createAudioSourceContentReader)(ARADocumentControllerRef controllerRef,
                                                                  ARAAudioSourceRef audioSourceRef,
                                                                  ARAContentType contentType,
                                                                  const ARAContentTimeRange* range);

    // Content of audio modifications.
    ARABool(ARA_CALL* isAudioModificationContentAvailable)(ARADocumentControllerRef controllerRef,
                                                           ARAAudioModificationRef audioModificationRef,
                                                           ARAContentType contentType);
    ARAContentGrade(ARA_CALL* getAudioModificationContentGrade)(ARADocumentControllerRef controllerRef,
                                                                ARAAudioModificationRef audioModificationRef,
                                                                ARAContentType contentType);
    // Reads content after the user's edits, so its events can differ from those of the underlying
    // audio source.
    ARAContentReaderRef(ARA_CALL* createAudioModificationContentReader)(ARADocumentControllerRef controllerRef,
                                                                        ARAAudioModificationRef audioModificationRef,
                                                                        ARAContentType contentType,
                                                                        const ARAContentTimeRange* range);

    // Content of playback regions.
    ARABool(ARA_CALL* isPlaybackRegionContentAvailable)(ARADocumentControllerRef controllerRef,
                                                        ARAPlaybackRegionRef playbackRegionRef,
                                                        ARAContentType contentType);
    ARAContentGrade(ARA_CALL* getPlaybackRegionContentGrade)(ARADocumentControllerRef controllerRef,
                                                             ARAPlaybackRegionRef playbackRegionRef,
                                                             ARAContentType contentType);
    // Event times here are in playback time, after the region's placement and any time stretching,
    // whereas source and modification readers use the time of the audio itself.
    ARAContentReaderRef(ARA_CALL* createPlaybackRegionContentReader)(ARADocumentControllerRef controllerRef,
                                                                     ARAPlaybackRegionRef playbackRegionRef,
                                                                     ARAContentType contentType,
                                                                     const ARAContentTimeRange* range);

    // Content readers created by any of the calls above.
    ARAInt32(ARA_CALL* getContentReaderEventCount)(ARADocumentControllerRef controllerRef,
                                                   ARAContentReaderRef contentReaderRef);
    // Valid indices run from 0 to the event count minus 1; a count of 3 allows 0, 1 and 2. The
    // returned pointer has to be cast to the event struct of the content type the reader was
    // created for. It belongs to the reader and lasts only until the next call for that reader or
    // its destruction, so copy what must be kept.
    const void*(ARA_CALL* getContentReaderDataForEvent)(ARADocumentControllerRef controllerRef,
                                                        ARAContentReaderRef contentReaderRef, ARAInt32 eventIndex);
    // Last slot that kARADocumentControllerInterfaceMinSize guarantees; calls below it need a
    // structSize check.
    void(ARA_CALL* destroyContentReader)(ARADocumentControllerRef controllerRef, ARAContentReaderRef contentReaderRef);

    // Added in 2.0: region sequences and head/tail times.
    ARARegionSequenceRef(ARA_CALL* createRegionSequence)(ARADocumentControllerRef controllerRef,
                                                         ARARegionSequenceHostRef hostRef,
                                                         const ARARegionSequenceProperties* properties);
    void(ARA_CALL* updateRegionSequenceProperties)(ARADocumentControllerRef controllerRef,
                                                   ARARegionSequenceRef regionSequenceRef,
                                                   const ARARegionSequenceProperties* properties);
    // Playback regions must be taken out of the sequence or destroyed beforehand, because their
    // properties refer to it.
    void(ARA_CALL* destroyRegionSequence)(ARADocumentControllerRef controllerRef,
                                          ARARegionSequenceRef regionSequenceRef);
    // Returns two values through its pointers: how far the rendered signal may reach before the
    // region's start and after its end. The host must render that extra time, or fades and
    // decaying notes get cut off.
    void(ARA_CALL* getPlaybackRegionHeadAndTailTime)(ARADocumentControllerRef controllerRef,
                                                     ARAPlaybackRegionRef playbackRegionRef,
                                                     ARATimeDuration* headTime, ARATimeDuration* tailTime);

    // Added in 2.0: partial archiving.
    ARABool(ARA_CALL* restoreObjectsFromArchive)(ARADocumentControllerRef controllerRef,
                                                 ARAArchiveReaderHostRef archiveReaderHostRef,
                                                 const ARARestoreObjectsFilter* filter);
    // Unlike storeDocumentToArchive, this can save a chosen subset, for example for copy and
    // paste. A null filter selects the whole document.
    ARABool(ARA_CALL* storeObjectsToArchive)(ARADocumentControllerRef controllerRef,
                                             ARAArchiveWriterHostRef archiveWriterHostRef,
                                             const ARAStoreObjectsFilter* filter);

    // Added in 2.0: processing algorithm selection.
    ARAInt32(ARA_CALL* getProcessingAlgorithmsCount)(ARADocumentControllerRef controllerRef);
    // algorithmIndex runs from 0 to getProcessingAlgorithmsCount minus 1, so a count of 0 leaves
    // no valid index.
    const ARAProcessingAlgorithmProperties*(ARA_CALL* getProcessingAlgorithmProperties)(
        ARADocumentControllerRef controllerRef, ARAInt32 algorithmIndex);
    ARAInt32(ARA_CALL* getProcessingAlgorithmForAudioSource)(ARADocumentControllerRef controllerRef,
                                                             ARAAudioSourceRef audioSourceRef);
    // This is a request, not a setter: the plug-in may settle on another algorithm, so read the
    // result back with getProcessingAlgorithmForAudioSource.
    void(ARA_CALL* requestProcessingAlgorithmForAudioSource)(ARADocumentControllerRef controllerRef,
                                                             ARAAudioSourceRef audioSourceRef,
                                                             ARAInt32 algorithmIndex);

    // Added in 2.0: licensing, audio file chunks, signal preservation.
    ARABool(ARA_CALL* isLicensedForCapabilities)(ARADocumentControllerRef controllerRef,
                                                 ARABool runModalActivationDialogIfNeeded,
                                                 ARASize contentTypesCount, const ARAContentType contentTypes[],
                                                 ARAPlaybackTransformationFlags transformationFlags);
    // Writes one source's data for embedding in its audio file. Besides the success flag it fills
    // two outputs: the archive ID to store beside the data, and whether a host importing the file
    // should open it with the plug-in straight away. The factory's supportsStoringAudioFileChunks
    // tells whether this is offered.
    ARABool(ARA_CALL* storeAudioSourceToAudioFileChunk)(ARADocumentControllerRef controllerRef,
                                                        ARAArchiveWriterHostRef archiveWriterHostRef,
                                                        ARAAudioSourceRef audioSourceRef,
                                                        ARAPersistentID* documentArchiveID,
                                                        ARABool* openAutomatically);
    // When true, the modification leaves the signal as it is, so a host can play the source
    // directly where the region applies no transformation.
    ARABool(ARA_CALL* isAudioModificationPreservingAudioSourceSignal)(ARADocumentControllerRef controllerRef,
                                                                      ARAAudioModificationRef audioModificationRef);
};

// What the factory returns for a new document: the controller and its calls.
struct ARADocumentControllerInstance {
    // Filled by the plug-in, and covers this small struct only. The interface table carries its
    // own structSize, which has to be checked separately.
    ARASize structSize;
    // Opaque to the host, which hands it back unchanged as controllerRef.
    ARADocumentControllerRef documentControllerRef;
    // Points to const data owned by the plug-in, which must stay valid until
    // destroyDocumentController has been called.
    const ARADocumentControllerInterface* documentControllerInterface;
};

// Ends the packed region, so that types declared after it regain the normal alignment.
TARNEL_ARA_PACK_END

constexpr ARASize kARADocumentControllerInterfaceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARADocumentControllerInterface, destroyContentReader);
// Equals the full struct, since documentControllerInterface is its last member: without both the
// ref and the table an instance is of no use.
constexpr ARASize kARADocumentControllerInstanceMinSize =
    ARA_IMPLEMENTED_STRUCT_SIZE(ARADocumentControllerInstance, documentControllerInterface);

}  // extern "C"

// One 8-byte size plus 54 pointers of 8 bytes gives 440. Both expected values agree because
// members of equal width leave no padding to remove. Appending a slot raises them by 8.
TARNEL_ARA_CHECK_SIZE(ARADocumentControllerInterface, 440, 440);
// Three members of 8 bytes each.
TARNEL_ARA_CHECK_SIZE(ARADocumentControllerInstance, 24, 24);

}  // namespace ARA
