/*
 * Turns the host's plain musical values into ARA event structs that can be read by count and
 * index. Two predicates say which content types a timeline or an audio file offers, and the two
 * factories ask them first, returning null for a type that isn't there. A reader is filled once,
 * for a single type, so only that type's array has entries; counting and indexing both build on
 * this. Events and their names live inside the reader, so pointers handed out are good only as
 * long as it exists.
 */
#include "ara/HostContent.h"

#include <algorithm>

namespace tarnel {

using namespace ARA;

// Tempo and bar signatures are always on offer, since a timeline carries its signature as plain
// numbers and not as a list that may be empty.
bool musicalContextHas(const TimelineSpec& timeline, ARAContentType type)
{
    switch (type) {
    case kARAContentTypeTempoEntries:
    case kARAContentTypeBarSignatures:
        return true;
    case kARAContentTypeKeySignatures:
        return !timeline.keySignatures.empty();
    case kARAContentTypeSheetChords:
        return !timeline.chords.empty();
    case kARAContentTypeStaticTuning:
        return timeline.tuning.has_value();
    default:
        return false;
    }
}

// Tuning falls to the default here: unlike a timeline, an audio file never offers it. A type added
// here also needs its filling step in source(), or its reader would be empty.
bool sourceContentHas(const SourceContentSpec& content, ARAContentType type)
{
    switch (type) {
    case kARAContentTypeNotes:
        return !content.notes.empty();
    case kARAContentTypeTempoEntries:
        return !content.tempo.empty();
    case kARAContentTypeBarSignatures:
        return !content.barSignatures.empty();
    case kARAContentTypeKeySignatures:
        return !content.keySignatures.empty();
    case kARAContentTypeSheetChords:
        return !content.chords.empty();
    default:
        return false;
    }
}

// The caller owns the reader. Event data is copied, so `content` needn't outlive the call.
std::unique_ptr<HostContentReader> HostContentReader::source(const SourceContentSpec& content, ARAContentType type)
{
    if (!sourceContentHas(content, type))
        return nullptr;
    std::unique_ptr<HostContentReader> reader(new HostContentReader(type));
    for (const NoteContent& note : content.notes) {
        // For any other type the loop ends at its first note, leaving `notes_` empty as
        // eventCount() needs.
        if (type != kARAContentTypeNotes)
            break;
        ARAContentNote event{};
        // A missing frequency or pitch becomes ARA's invalid value, because zero could be taken
        // for a real one.
        event.frequency = note.frequency ? static_cast<float>(*note.frequency) : kARAInvalidFrequency;
        event.pitchNumber = note.pitch ? *note.pitch : kARAInvalidPitchNumber;
        event.volume = static_cast<float>(note.volume);
        event.startPosition = note.start;
        // All three lengths count from the note's start: start 2.0, note 0.5 and signal 0.8 mean
        // note off at 2.5 and silence from 2.8.
        event.attackDuration = note.attack;
        event.noteDuration = note.duration;
        event.signalDuration = note.signal;
        reader->notes_.push_back(event);
    }
    if (type == kARAContentTypeTempoEntries)
        for (const TempoPoint& point : content.tempo)
            reader->tempo_.push_back({point.time, point.quarter});
    if (type == kARAContentTypeBarSignatures)
        for (const BarSignatureContent& bar : content.barSignatures)
            reader->bars_.push_back({bar.numerator, bar.denominator, bar.position});
    if (type == kARAContentTypeKeySignatures)
        reader->addKeys(content.keySignatures);
    if (type == kARAContentTypeSheetChords)
        reader->addChords(content.chords);
    return reader;
}

std::unique_ptr<HostContentReader> HostContentReader::musicalContext(const TimelineSpec& timeline,
                                                                     ARAContentType type)
{
    if (!musicalContextHas(timeline, type))
        return nullptr;
    std::unique_ptr<HostContentReader> reader(new HostContentReader(type));
    switch (type) {
    case kARAContentTypeTempoEntries:
        for (const TempoPoint& point : tempoEntriesOf(timeline))
            reader->tempo_.push_back({point.time, point.quarter});
        break;
    case kARAContentTypeBarSignatures:
        // The timeline has one signature for the whole song, so 3/4 becomes the single event {3,
        // 4, 0.0} at quarter 0.
        reader->bars_.push_back({timeline.sigNum, timeline.sigDen, 0.0});
        break;
    case kARAContentTypeKeySignatures:
        reader->addKeys(timeline.keySignatures);
        break;
    case kARAContentTypeSheetChords:
        reader->addChords(timeline.chords);
        break;
    case kARAContentTypeStaticTuning: {
        // musicalContextHas() has already made sure that the tuning has a value.
        const TuningSpec& tuning = *timeline.tuning;
        ARAContentTuning event{};
        event.concertPitchFrequency = static_cast<float>(tuning.concertPitch);
        event.root = tuning.root;
        for (size_t k = 0; k < tuning.tunings.size(); ++k)
            event.tunings[k] = static_cast<float>(tuning.tunings[k]);
        event.name = reader->keep(tuning.name);
        reader->tuning_.push_back(event);
        break;
    }
    // Types without a case were turned away by musicalContextHas(); a type added there needs a
    // case here too.
    default:
        return nullptr;
    }
    return reader;
}

void HostContentReader::addKeys(const std::vector<KeySignatureSpec>& keys)
{
    for (const KeySignatureSpec& key : keys) {
        ARAContentKeySignature event{};
        event.root = key.root;
        // The bytes are copied as they are, which works because the spec already uses ARA's
        // interval markup.
        std::copy(key.intervals.begin(), key.intervals.end(), event.intervals);
        event.name = keep(key.name);
        event.position = key.position;
        keys_.push_back(event);
    }
}

void HostContentReader::addChords(const std::vector<ChordSpec>& chords)
{
    for (const ChordSpec& chord : chords) {
        ARAContentChord event{};
        event.root = chord.root;
        event.bass = chord.bass;
        std::copy(chord.intervals.begin(), chord.intervals.end(), event.intervals);
        event.name = keep(chord.name);
        event.position = chord.position;
        chords_.push_back(event);
    }
}

// ARA: a name the provider has none for is null, not empty.
const char* HostContentReader::keep(const std::string& name)
{
    if (name.empty())
        return nullptr;
    // Earlier events already point into `names_`, so its container must not move strings as it
    // grows: a short string can keep its text inside the object, and moving it would leave those
    // pointers dangling.
    names_.push_back(name);
    return names_.back().c_str();
}

// Only the array of the reader's own type is filled, so the sum equals that array's size.
int32_t HostContentReader::eventCount() const
{
    const size_t count =
        tempo_.size() + bars_.size() + keys_.size() + chords_.size() + tuning_.size() + notes_.size();
    return static_cast<int32_t>(count);
}

const void* HostContentReader::event(int32_t index) const
{
    // With three tempo points, indices 0 to 2 are valid; -1 and 3 give null.
    if (index < 0 || index >= eventCount())
        return nullptr;
    const auto at = static_cast<size_t>(index);
    // The check against the total is enough for the chosen array, as the others are empty. The
    // pointer leads into the reader's own storage and is not a copy.
    switch (type_) {
    case kARAContentTypeTempoEntries:
        return &tempo_[at];
    case kARAContentTypeBarSignatures:
        return &bars_[at];
    case kARAContentTypeKeySignatures:
        return &keys_[at];
    case kARAContentTypeSheetChords:
        return &chords_[at];
    case kARAContentTypeStaticTuning:
        return &tuning_[at];
    case kARAContentTypeNotes:
        return &notes_[at];
    default:
        return nullptr;
    }
}

}  // namespace tarnel
