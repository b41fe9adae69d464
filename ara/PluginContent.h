#pragma once

#include "ara/ContentEvents.h"
#include "ara/TimelineSpec.h"
#include "ara/ara.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The six content types of ARA 2, as the host mod names them.
inline constexpr ARA::ARAContentType kContentTypes[] = {
    ARA::kARAContentTypeNotes,         ARA::kARAContentTypeTempoEntries, ARA::kARAContentTypeBarSignatures,
    ARA::kARAContentTypeKeySignatures, ARA::kARAContentTypeSheetChords,  ARA::kARAContentTypeStaticTuning};
// "notes", "tempo", "barSignatures", "keySignatures", "chords", "tuning"; "" for another type.
const char* contentTypeName(ARA::ARAContentType type);
// The type of a name, or nothing.
std::optional<ARA::ARAContentType> contentTypeOf(const std::string& name);
// "initial", "detected", "adjusted", "approved"; "" for another grade.
const char* contentGradeName(ARA::ARAContentGrade grade);

// What the plug-in gave of one content type of one object: copied out while
// its reader lived, every event checked (one whose numbers are not finite,
// or that the plug-in gave no data for, is left out and counted). Only the
// member of its type is filled.
struct ContentOfType {
    ARA::ARAContentType type = 0;
    ARA::ARAContentGrade grade = ARA::kARAContentGradeInitial;
    std::vector<NoteContent> notes;
    std::vector<TempoPoint> tempo;
    std::vector<BarSignatureContent> barSignatures;
    std::vector<KeySignatureSpec> keySignatures;
    std::vector<ChordSpec> chords;
    std::vector<TuningSpec> tuning;
    int32_t leftOut = 0;  // events the plug-in answered badly
};

// The most events taken from one reader; a plug-in that says more is cut
// there (and says so).
inline constexpr int32_t kMaxContentEvents = 1000000;

// Which of the document controller's objects content is read of.
enum class ContentOwner { Source, Modification, Region };

// Reads the content of `type` of the object `ref` (an ARAAudioSourceRef,
// ARAAudioModificationRef or ARAPlaybackRegionRef, as `owner` says) through
// the controller's content readers: nothing when the plug-in has none of it
// (or offers no reading at all); `problem` says what the plug-in answered
// wrongly. ARA: on the model (main) thread, outside an edit cycle's other
// calls: one series of content calls after the other.
std::optional<ContentOfType> readPluginContent(const ARA::ARADocumentControllerInterface& dc,
                                               ARA::ARADocumentControllerRef controller, ContentOwner owner,
                                               const void* ref, ARA::ARAContentType type,
                                               const ARA::ARAContentTimeRange* range, std::string& problem);

}  // namespace tarnel
