/*
 * Copies what a plug-in offers of one content type of one object into plain vectors, and
 * translates content types and grades to and from names. readPluginContent asks whether there is
 * content, then for its grade and a reader, walks the reader's events and destroys it before
 * returning. Each event goes through take(), which checks its numbers and appends it to the vector
 * of its type or refuses it. Refused events are counted, and what the plug-in answered wrongly is
 * put into words for the caller, next to whatever could still be read.
 */
#include "ara/PluginContent.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnel {

using namespace ARA;

namespace {

struct TypeName {
    ARAContentType type;
    const char* name;
};

// Read in both directions, by contentTypeName and contentTypeOf, so types and names must each
// appear once.
constexpr TypeName kTypeNames[] = {
    {kARAContentTypeNotes, "notes"},
    {kARAContentTypeTempoEntries, "tempo"},
    {kARAContentTypeBarSignatures, "barSignatures"},
    {kARAContentTypeKeySignatures, "keySignatures"},
    {kARAContentTypeSheetChords, "chords"},
    {kARAContentTypeStaticTuning, "tuning"},
};

bool finite(double value)
{
    return std::isfinite(value);
}

// A name the plug-in gave, copied; none for null. At most a few kilobytes
// are taken of a name without its terminator.
std::string nameOf(ARAUtf8String name)
{
    if (!name)
        return {};
    // strnlen stops at the limit, so a name without a terminator is cut at 4096 bytes instead of
    // being read on without end.
    constexpr size_t kLongest = 4096;
    return std::string(name, strnlen(name, kLongest));
}

// The event's copy, or nothing when its numbers are not finite.
bool take(const void* data, ContentOfType& content)
{
    // The type decides what the untyped data is cast to, so content.type must be the type the
    // reader was opened for. Every case checks before it appends, so a refused event leaves
    // nothing behind in the vectors.
    switch (content.type) {
    case kARAContentTypeNotes: {
        const auto& event = *static_cast<const ARAContentNote*>(data);
        NoteContent note;
        note.start = event.startPosition;
        note.duration = event.noteDuration;
        note.signal = event.signalDuration;
        note.attack = event.attackDuration;
        note.volume = event.volume;
        const double frequency = event.frequency;
        // ARA marks a missing pitch or frequency with a reserved value. Those stay unset in the
        // copy, so that no one takes the marker for a real pitch.
        if (event.pitchNumber != kARAInvalidPitchNumber)
            note.pitch = event.pitchNumber;
        if (frequency != kARAInvalidFrequency)
            note.frequency = frequency;
        // The frequency is checked only when there is one; a note without it is still kept. One
        // infinite or NaN value among the others refuses the whole note.
        if (!finite(note.start) || !finite(note.duration) || !finite(note.signal) || !finite(note.attack) ||
            !finite(note.volume) || (note.frequency && !finite(*note.frequency)))
            return false;
        content.notes.push_back(note);
        return true;
    }
    case kARAContentTypeTempoEntries: {
        const auto& event = *static_cast<const ARAContentTempoEntry*>(data);
        const TempoPoint point{event.timePosition, event.quarterPosition};
        if (!finite(point.time) || !finite(point.quarter))
            return false;
        content.tempo.push_back(point);
        return true;
    }
    case kARAContentTypeBarSignatures: {
        const auto& event = *static_cast<const ARAContentBarSignature*>(data);
        const BarSignatureContent bar{event.numerator, event.denominator, event.position};
        if (!finite(bar.position))
            return false;
        content.barSignatures.push_back(bar);
        return true;
    }
    case kARAContentTypeKeySignatures: {
        const auto& event = *static_cast<const ARAContentKeySignature*>(data);
        KeySignatureSpec key;
        key.position = event.position;
        key.root = event.root;
        // ARA gives one entry for each of the 12 semitones of the octave, and the copy takes them
        // as they are.
        std::copy(event.intervals, event.intervals + 12, key.intervals.begin());
        key.name = nameOf(event.name);
        if (!finite(key.position))
            return false;
        content.keySignatures.push_back(std::move(key));
        return true;
    }
    case kARAContentTypeSheetChords: {
        const auto& event = *static_cast<const ARAContentChord*>(data);
        ChordSpec chord;
        chord.position = event.position;
        chord.root = event.root;
        chord.bass = event.bass;
        std::copy(event.intervals, event.intervals + 12, chord.intervals.begin());
        chord.name = nameOf(event.name);
        if (!finite(chord.position))
            return false;
        content.chords.push_back(std::move(chord));
        return true;
    }
    case kARAContentTypeStaticTuning: {
        const auto& event = *static_cast<const ARAContentTuning*>(data);
        TuningSpec tuning;
        tuning.concertPitch = event.concertPitchFrequency;
        tuning.root = event.root;
        // Runs over the 12 tunings and gives up at the first that is not finite. The partly filled
        // local is dropped, so content.tuning does not change.
        for (size_t k = 0; k < tuning.tunings.size(); ++k) {
            tuning.tunings[k] = event.tunings[k];
            if (!finite(tuning.tunings[k]))
                return false;
        }
        tuning.name = nameOf(event.name);
        if (!finite(tuning.concertPitch))
            return false;
        content.tuning.push_back(std::move(tuning));
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

const char* contentTypeName(ARAContentType type)
{
    for (const TypeName& entry : kTypeNames)
        if (entry.type == type)
            return entry.name;
    // An empty text and not null, so callers can put the result into a std::string directly, as
    // the messages below do.
    return "";
}

std::optional<ARAContentType> contentTypeOf(const std::string& name)
{
    // The match is exact, including case: "barSignatures" is found, "barsignatures" is not.
    for (const TypeName& entry : kTypeNames)
        if (name == entry.name)
            return entry.type;
    return std::nullopt;
}

const char* contentGradeName(ARAContentGrade grade)
{
    switch (grade) {
    case kARAContentGradeInitial:
        return "initial";
    case kARAContentGradeDetected:
        return "detected";
    case kARAContentGradeAdjusted:
        return "adjusted";
    case kARAContentGradeApproved:
        return "approved";
    default:
        return "";
    }
}

std::optional<ContentOfType> readPluginContent(const ARADocumentControllerInterface& dc,
                                               ARADocumentControllerRef controller, ContentOwner owner,
                                               const void* ref, ARAContentType type,
                                               const ARAContentTimeRange* range, std::string& problem)
{
    // Checked before any reader is opened: without all three functions a reader could not be read
    // or given back. This counts as having no content, so `problem` stays as it was.
    if (!dc.getContentReaderEventCount || !dc.getContentReaderDataForEvent || !dc.destroyContentReader)
        return std::nullopt;
    ARABool available = kARAFalse;
    ARAContentGrade grade = kARAContentGradeInitial;
    ARAContentReaderRef reader = nullptr;
    // The same three calls for each kind of object, through its own functions.
    const auto open = [&](auto isAvailable, auto gradeOf, auto create, auto object) {
        if (!isAvailable || !gradeOf || !create)
            return false;
        available = isAvailable(controller, object, type);
        if (available) {
            grade = gradeOf(controller, object, type);
            reader = create(controller, object, type, range);
        }
        return true;
    };
    // ARA's references are not const, and reinterpret_cast cannot remove const, so that is done
    // here once for all three kinds.
    void* const object = const_cast<void*>(ref);
    const bool offered =
        owner == ContentOwner::Source
            ? open(dc.isAudioSourceContentAvailable, dc.getAudioSourceContentGrade, dc.createAudioSourceContentReader,
                   reinterpret_cast<ARAAudioSourceRef>(object))
        : owner == ContentOwner::Modification
            ? open(dc.isAudioModificationContentAvailable, dc.getAudioModificationContentGrade,
                   dc.createAudioModificationContentReader, reinterpret_cast<ARAAudioModificationRef>(object))
            : open(dc.isPlaybackRegionContentAvailable, dc.getPlaybackRegionContentGrade,
                   dc.createPlaybackRegionContentReader, reinterpret_cast<ARAPlaybackRegionRef>(object));
    if (!offered || available == kARAFalse)
        return std::nullopt;
    // Saying yes and then giving no reader is a contradiction and is reported, unlike plain
    // absence above. There is nothing to destroy yet, so returning here is fine.
    if (!reader) {
        problem = std::string("the plug-in has ") + contentTypeName(type) + " but gave no reader for them";
        return std::nullopt;
    }
    ContentOfType content;
    content.type = type;
    content.grade = grade;
    const ARAInt32 count = dc.getContentReaderEventCount(controller, reader);
    // A negative count takes no events but does not return early: the reader must still be
    // destroyed below, and the caller gets empty content along with the problem.
    if (count < 0) {
        problem = std::string("the plug-in counted ") + std::to_string(count) + " " + contentTypeName(type);
    } else {
        // For a count of 1200000, the first 1000000 events are read and the problem text gives
        // both numbers.
        const ARAInt32 taken = std::min(count, kMaxContentEvents);
        if (taken < count)
            problem = std::string("the plug-in counted ") + std::to_string(count) + " " + contentTypeName(type) +
                      ", of which the first " + std::to_string(taken) + " are read";
        // Each event's data lives only until the next call: copied at once.
        for (ARAInt32 i = 0; i < taken; ++i) {
            const void* data = dc.getContentReaderDataForEvent(controller, reader, i);
            // A bad event is skipped and the loop goes on: of 3 notes with one NaN start, 2 are
            // kept and leftOut is 1.
            if (!data || !take(data, content))
                ++content.leftOut;
        }
    }
    // Every path that got a reader comes through here, once, after the last event is copied.
    dc.destroyContentReader(controller, reader);
    // Written only when `problem` is still empty, so a message about the count is kept. It also
    // means that the caller has to pass in an empty string to hear of events left out.
    if (content.leftOut > 0 && problem.empty())
        problem = std::to_string(content.leftOut) + " of the plug-in's " + contentTypeName(type) +
                  " had no data or numbers that are not finite and are left out";
    return content;
}

}  // namespace tarnel
