// The callbacks an ARA plug-in makes into its document: audio, archives,
// the song's musical context, progress and transport requests.
#include "ara/HostInterfaces.h"

#include "ara/AraDocument.h"
#include "audiofile/AudioFile.h"
#include "common/Log.h"
#include "platform/ModulePath.h"

#include <algorithm>
#include <cstring>

namespace tarnel {

using namespace ARA;

namespace {

// An audio reader the plug-in holds.
struct AudioReaderHandle {
    // Owned by the handle, so deleting the handle closes the file reader with it.
    std::unique_ptr<AudioFileReader> reader;
    // The sample format chosen when the reader was made. It goes along with each read, since the
    // untyped buffers hold floats or doubles accordingly.
    bool use64BitSamples = false;
    std::vector<ReadAheadWatch::Tap> taps;  // the offline renders that follow this reader
};

// Expects the host reference to be the document's own pointer. The cast checks nothing and null
// stays null, so most callbacks here rely on a reference to a live document.
AraDocument* documentOf(void* hostRef)
{
    return static_cast<AraDocument*>(hostRef);
}

// The default covers ARA's unspecified category as well as a value this switch does not know, so
// the log line has a text in either case.
const char* categoryText(ARAAssertCategory category)
{
    switch (category) {
    case kARAAssertInvalidArgument:
        return "invalid argument";
    case kARAAssertInvalidState:
        return "invalid state";
    case kARAAssertInvalidThread:
        return "invalid thread";
    default:
        return "unspecified";
    }
}

// Audio access.

ARAAudioReaderHostRef ARA_CALL createAudioReader(ARAAudioAccessControllerHostRef hostRef,
                                                 ARAAudioSourceHostRef sourceRef, ARABool use64BitSamples)
{
    // The source reference is the address of the document's own record. The test below catches
    // null, not a reference to a record that is gone.
    const auto* source = fromRef<AraDocument::Source>(sourceRef);
    if (!source)
        return nullptr;
    std::string error;
    auto reader = AudioFileReader::open(source->path, error);
    // A file that cannot be opened gives the plug-in a null reader, and the reason goes to the
    // log, as the callback has no other way to return it.
    if (!reader) {
        logf("ara: cannot open reader for %s: %s", source->path.c_str(), error.c_str());
        return nullptr;
    }
    // The taps are fetched once, here, and stay with the handle: later reads go through this list
    // without asking the document again.
    auto handle = std::make_unique<AudioReaderHandle>(AudioReaderHandle{std::move(reader), use64BitSamples != 0,
                                                                        documentOf(hostRef)->readerTaps(source)});
    return toRef<ARAAudioReaderHostRef>(handle.release());  // owned by the plug-in until destroyAudioReader
}

ARABool ARA_CALL readAudioSamples(ARAAudioAccessControllerHostRef, ARAAudioReaderHostRef readerRef,
                                  ARASamplePosition position, ARASampleCount count, void* const buffers[])
{
    auto* handle = fromRef<AudioReaderHandle>(readerRef);
    if (!handle)
        return kARAFalse;
    // A failed read returns before the taps are told, so a render that follows this reader does
    // not count samples the plug-in never got.
    if (!handle->reader->read(position, count, buffers, handle->use64BitSamples))
        return kARAFalse;
    // The taps hear of the range as it was asked for, after the buffers are filled: a read of 512
    // samples at 1000 is reported as (1000, 512).
    for (const ReadAheadWatch::Tap& tap : handle->taps)
        tap.delivered(position, count);
    return kARATrue;
}

void ARA_CALL destroyAudioReader(ARAAudioAccessControllerHostRef, ARAAudioReaderHostRef readerRef)
{
    // Takes back the ownership that createAudioReader released; the handle, its file reader and
    // its taps go at the end of the scope. A null reference deletes nothing.
    std::unique_ptr<AudioReaderHandle> handle(fromRef<AudioReaderHandle>(readerRef));
}

// Archiving.

ARASize ARA_CALL getArchiveSize(ARAArchivingControllerHostRef, ARAArchiveReaderHostRef readerRef)
{
    const auto* reader = fromRef<ArchiveReader>(readerRef);
    // A missing reader or one without bytes counts as an empty archive.
    return reader && reader->bytes ? reader->bytes->size() : 0;
}

ARABool ARA_CALL readBytesFromArchive(ARAArchivingControllerHostRef, ARAArchiveReaderHostRef readerRef,
                                      ARASize position, ARASize length, ARAByte buffer[])
{
    const auto* reader = fromRef<ArchiveReader>(readerRef);
    // The order matters, as the sizes are unsigned: position is checked first so that the
    // subtraction cannot wrap. With 100 bytes, position 90 and length 20 fail because only 10
    // remain, and position 101 fails before 100 - 101 is computed.
    if (reader && reader->bytes && position <= reader->bytes->size()
        && length <= reader->bytes->size() - position) {
        // A read of no bytes succeeds, even at the very end of the archive, and leaves the buffer
        // alone.
        if (length > 0)
            std::memcpy(buffer, reader->bytes->data() + position, length);
        return kARATrue;
    }
    // A refused read hands back zeros, so a plug-in that overlooks the result does not go on with
    // whatever its buffer held before.
    if (buffer && length > 0)
        std::memset(buffer, 0, length);
    return kARAFalse;
}

ARABool ARA_CALL writeBytesToArchive(ARAArchivingControllerHostRef, ARAArchiveWriterHostRef writerRef,
                                     ARASize position, ARASize length, const ARAByte buffer[])
{
    auto* writer = fromRef<ArchiveWriter>(writerRef);
    if (!writer || !writer->bytes)
        return kARAFalse;
    try {
        // The archive grows to fit the write and never shrinks, so blocks may come in any order.
        // With 10 bytes held, a write of 4 at position 16 makes it 20 long, and bytes 10 to 15 are
        // zero until something is written there.
        if (writer->bytes->size() < position + length)
            writer->bytes->resize(position + length, 0);
    } catch (const std::exception&) {
        return kARAFalse;  // nothing throws into the plug-in
    }
    if (length > 0)
        std::memcpy(writer->bytes->data() + position, buffer, length);
    return kARATrue;
}

// Progress of saving and loading is not shown, but both functions have a place in the kArchiving
// table, so they exist and do nothing.
void ARA_CALL notifyArchivingProgress(ARAArchivingControllerHostRef, float) {}
void ARA_CALL notifyUnarchivingProgress(ARAArchivingControllerHostRef, float) {}

ARAPersistentID ARA_CALL getDocumentArchiveID(ARAArchivingControllerHostRef, ARAArchiveReaderHostRef readerRef)
{
    const auto* reader = fromRef<ArchiveReader>(readerRef);
    // The plug-in gets a pointer into the reader's own string, good as long as that ArchiveReader
    // lives and its archiveId is not changed.
    return reader ? reader->archiveId.c_str() : nullptr;
}

// Content access: the song's musical context (tempo map, bar signature, key
// signatures, chords, tuning), the whole of it whatever the range asked for.

ARABool ARA_CALL isMusicalContextContentAvailable(ARAContentAccessControllerHostRef hostRef, ARAMusicalContextHostRef,
                                                  ARAContentType type)
{
    // The musical context reference is not needed: the answer comes from the document's one
    // timeline, as it does when the reader is made.
    return musicalContextHas(documentOf(hostRef)->timeline(), type) ? kARATrue : kARAFalse;
}

ARAContentGrade ARA_CALL getMusicalContextContentGrade(ARAContentAccessControllerHostRef, ARAMusicalContextHostRef,
                                                       ARAContentType)
{
    // One grade for every content type, whether or not the timeline has any of it; availability is
    // a separate question.
    return kARAContentGradeAdjusted;
}

ARAContentReaderHostRef ARA_CALL createMusicalContextContentReader(ARAContentAccessControllerHostRef hostRef,
                                                                   ARAMusicalContextHostRef, ARAContentType type,
                                                                   const ARAContentTimeRange*)
{
    AraDocument* document = documentOf(hostRef);
    // The reader copies the timeline's events and passes into the document's keeping. The
    // reference returned here is what the plug-in gives to the count, event and destroy callbacks
    // below. The time range is left unnamed because it is not used.
    return document->openReader(HostContentReader::musicalContext(document->timeline(), type));
}

// What the workstation knows of an audio file, whole whatever the range.

ARABool ARA_CALL isAudioSourceContentAvailable(ARAContentAccessControllerHostRef, ARAAudioSourceHostRef sourceRef,
                                               ARAContentType type)
{
    const auto* source = fromRef<AraDocument::Source>(sourceRef);
    // Two things can be missing: the source may have no host content at all, or have some but none
    // of this type. Both answer false.
    return source && source->hostContent && sourceContentHas(*source->hostContent, type) ? kARATrue : kARAFalse;
}

ARAContentGrade ARA_CALL getAudioSourceContentGrade(ARAContentAccessControllerHostRef, ARAAudioSourceHostRef sourceRef,
                                                    ARAContentType)
{
    const auto* source = fromRef<AraDocument::Source>(sourceRef);
    // Without host content the answer is the lowest grade, initial, so nothing is claimed for a
    // source the workstation knows nothing of.
    return source && source->hostContent ? source->hostContent->grade : kARAContentGradeInitial;
}

ARAContentReaderHostRef ARA_CALL createAudioSourceContentReader(ARAContentAccessControllerHostRef hostRef,
                                                                ARAAudioSourceHostRef sourceRef, ARAContentType type,
                                                                const ARAContentTimeRange*)
{
    const auto* source = fromRef<AraDocument::Source>(sourceRef);
    // Checked again although the plug-in should have asked for availability first, since the
    // content is dereferenced below.
    if (!source || !source->hostContent)
        return nullptr;
    return documentOf(hostRef)->openReader(HostContentReader::source(*source->hostContent, type));
}

ARAInt32 ARA_CALL getContentReaderEventCount(ARAContentAccessControllerHostRef hostRef,
                                             ARAContentReaderHostRef readerRef)
{
    // Reader references are looked up through the document, not cast like the others, because the
    // document keeps the content readers. No reader means no events.
    const HostContentReader* reader = documentOf(hostRef)->reader(readerRef);
    return reader ? reader->eventCount() : 0;
}

const void* ARA_CALL getContentReaderDataForEvent(ARAContentAccessControllerHostRef hostRef,
                                                  ARAContentReaderHostRef readerRef, ARAInt32 index)
{
    const HostContentReader* reader = documentOf(hostRef)->reader(readerRef);
    // The index is passed on unchecked, as event() itself answers null outside its range.
    return reader ? reader->event(index) : nullptr;
}

void ARA_CALL destroyContentReader(ARAContentAccessControllerHostRef hostRef, ARAContentReaderHostRef readerRef)
{
    documentOf(hostRef)->closeReader(readerRef);
}

// Model updates.

void ARA_CALL notifyAnalysisProgress(ARAModelUpdateControllerHostRef, ARAAudioSourceHostRef sourceRef,
                                     ARAAnalysisProgressState state, float value)
{
    auto* source = fromRef<AraDocument::Source>(sourceRef);
    if (!source)
        return;
    // The value is stored whatever the state, and completion then overrides it: a plug-in that
    // finishes with 0.97 still leaves progress at 1.0.
    source->progress = value;
    // A new analysis makes the source count as not analyzed until completion is reported. A
    // progress update in between leaves both flags as they are.
    if (state == kARAAnalysisProgressStarted) {
        source->analyzed = false;
    } else if (state == kARAAnalysisProgressCompleted) {
        source->analyzed = true;
        // Read by notifyAudioSourceContentChanged, which then does not take the content change
        // that follows an analysis for an edit of the project.
        source->analysisJustCompleted = true;
        source->progress = 1.0f;
        logf("ara: analysis completed %s", source->path.c_str());
    }
}

// What a source or modification holds, and the document's own data, are
// what the plug-in archives: a change to them is a change to the project.
void noteDataChanged(void* hostRef)
{
    if (AraDocument* document = documentOf(hostRef))
        document->noteDataChanged();
}

void ARA_CALL notifyAudioSourceContentChanged(ARAModelUpdateControllerHostRef hostRef, ARAAudioSourceHostRef sourceRef,
                                              const ARAContentTimeRange* range, ARAContentUpdateFlags flags)
{
    // The result of an analysis that just completed is no edit of the user's.
    const auto* source = fromRef<AraDocument::Source>(sourceRef);
    // A null source cannot be matched to an analysis, so it counts as an edit.
    if (!source || !source->analysisJustCompleted)
        noteDataChanged(hostRef);
    // Told in both cases: the result of an analysis leaves the project unchanged but is still new
    // content.
    documentOf(hostRef)->noteContentChanged(ContentOwner::Source, source, range, flags);
}

void ARA_CALL notifyAudioModificationContentChanged(ARAModelUpdateControllerHostRef hostRef,
                                                    ARAAudioModificationHostRef modificationRef,
                                                    const ARAContentTimeRange* range, ARAContentUpdateFlags flags)
{
    // There is no exception for analysis here, unlike for sources: a changed modification always
    // marks the project as changed.
    noteDataChanged(hostRef);
    documentOf(hostRef)->noteContentChanged(ContentOwner::Modification,
                                            fromRef<AraDocument::Modification>(modificationRef), range, flags);
}

// What a region plays follows from its modification and placement: no change
// of what the project saves, but its content is news for the host mod.
void ARA_CALL notifyPlaybackRegionContentChanged(ARAModelUpdateControllerHostRef hostRef,
                                                 ARAPlaybackRegionHostRef regionRef, const ARAContentTimeRange* range,
                                                 ARAContentUpdateFlags flags)
{
    documentOf(hostRef)->noteContentChanged(ContentOwner::Region, fromRef<AraDocument::Clip>(regionRef), range, flags);
}

void ARA_CALL notifyDocumentDataChanged(ARAModelUpdateControllerHostRef hostRef)
{
    // The callback names no object or range, so there is no content change to pass on, only the
    // mark on the project.
    noteDataChanged(hostRef);
}

// Transport requests, forwarded to whichever bridge instance installed them.

template <typename Call>
void request(void* hostRef, Call&& call)
{
    try {
        // Held for the call: the main thread may hand the transport on meanwhile.
        if (const std::shared_ptr<const PlaybackRequests> requests = documentOf(hostRef)->playbackRequests())
            call(*requests);
    } catch (...) {
        // An owner's callable must not throw; if it does, not into the plug-in.
    }
}

void ARA_CALL requestStartPlayback(ARAPlaybackControllerHostRef hostRef)
{
    request(hostRef, [](const PlaybackRequests& r) {
        // A callable may be empty, and calling an empty std::function throws. The test makes a
        // request that the owner does not support a plain no-op; the callbacks below do the same.
        if (r.startPlayback)
            r.startPlayback();
    });
}

void ARA_CALL requestStopPlayback(ARAPlaybackControllerHostRef hostRef)
{
    request(hostRef, [](const PlaybackRequests& r) {
        if (r.stopPlayback)
            r.stopPlayback();
    });
}

void ARA_CALL requestSetPlaybackPosition(ARAPlaybackControllerHostRef hostRef, ARATimePosition position)
{
    request(hostRef, [position](const PlaybackRequests& r) {
        if (r.setPosition)
            r.setPosition(position);
    });
}

void ARA_CALL requestSetCycleRange(ARAPlaybackControllerHostRef hostRef, ARATimePosition start,
                                   ARATimeDuration duration)
{
    // The second value is a length, not an end: start 8 with duration 4 means the cycle from 8 to
    // 12 seconds.
    request(hostRef, [start, duration](const PlaybackRequests& r) {
        if (r.setCycleRange)
            r.setCycleRange(start, duration);
    });
}

void ARA_CALL requestEnableCycle(ARAPlaybackControllerHostRef hostRef, ARABool enable)
{
    request(hostRef, [enable](const PlaybackRequests& r) {
        // ARABool is an integer type, so comparing with kARAFalse turns any nonzero value into
        // true.
        if (r.enableCycle)
            r.enableCycle(enable != kARAFalse);
    });
}

}  // namespace

// In this and the tables below the first member is the struct's size, by which the plug-in tells
// which functions the host provides. The rest are filled by position, so their order must be that
// of ARA's declaration.
const ARAAudioAccessControllerInterface kAudioAccess = {
    sizeof(ARAAudioAccessControllerInterface), createAudioReader, readAudioSamples, destroyAudioReader};

const ARAArchivingControllerInterface kArchiving = {
    sizeof(ARAArchivingControllerInterface), getArchiveSize,           readBytesFromArchive,
    writeBytesToArchive,                     notifyArchivingProgress, notifyUnarchivingProgress,
    getDocumentArchiveID};

// The functions for musical contexts and for audio sources come in threes, available, grade and
// create, and share the last three, which work on a reader of either kind.
const ARAContentAccessControllerInterface kContentAccess = {
    sizeof(ARAContentAccessControllerInterface),
    isMusicalContextContentAvailable,
    getMusicalContextContentGrade,
    createMusicalContextContentReader,
    isAudioSourceContentAvailable,
    getAudioSourceContentGrade,
    createAudioSourceContentReader,
    getContentReaderEventCount,
    getContentReaderDataForEvent,
    destroyContentReader};

const ARAModelUpdateControllerInterface kModelUpdate = {
    sizeof(ARAModelUpdateControllerInterface), notifyAnalysisProgress, notifyAudioSourceContentChanged,
    notifyAudioModificationContentChanged,     notifyPlaybackRegionContentChanged, notifyDocumentDataChanged};

const ARAPlaybackControllerInterface kPlayback = {
    sizeof(ARAPlaybackControllerInterface), requestStartPlayback, requestStopPlayback, requestSetPlaybackPosition,
    requestSetCycleRange, requestEnableCycle};

// The return address must be taken in this function itself: moved into a helper, it could point
// into the host and name the wrong binary. The reporter's name and the diagnosis both have a
// fallback, since the path may not be found and a null pointer must not reach %s.
void ARA_CALL reportAraAssert(ARAAssertCategory category, const void* problematicArgument, const char* diagnosis)
{
    // The caller is the plug-in's own code: its binary says who reported.
    const std::string reporter = modulePathOf(__builtin_return_address(0));
    logf("ara: ARA API violation reported by %s (%s, argument %p): %s",
         reporter.empty() ? "the plug-in" : reporter.c_str(), categoryText(category), problematicArgument,
         diagnosis ? diagnosis : "");
}

}  // namespace tarnel
