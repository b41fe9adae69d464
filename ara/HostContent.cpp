#include "ara/HostContent.h"

#include <algorithm>

namespace tarnel {

using namespace ARA;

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
        reader->bars_.push_back({timeline.sigNum, timeline.sigDen, 0.0});
        break;
    case kARAContentTypeKeySignatures:
        for (const KeySignatureSpec& key : timeline.keySignatures) {
            ARAContentKeySignature event{};
            event.root = key.root;
            std::copy(key.intervals.begin(), key.intervals.end(), event.intervals);
            event.name = reader->keep(key.name);
            event.position = key.position;
            reader->keys_.push_back(event);
        }
        break;
    case kARAContentTypeSheetChords:
        for (const ChordSpec& chord : timeline.chords) {
            ARAContentChord event{};
            event.root = chord.root;
            event.bass = chord.bass;
            std::copy(chord.intervals.begin(), chord.intervals.end(), event.intervals);
            event.name = reader->keep(chord.name);
            event.position = chord.position;
            reader->chords_.push_back(event);
        }
        break;
    case kARAContentTypeStaticTuning: {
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
    default:
        return nullptr;
    }
    return reader;
}

// ARA: a name the provider has none for is null, not empty.
const char* HostContentReader::keep(const std::string& name)
{
    if (name.empty())
        return nullptr;
    names_.push_back(name);
    return names_.back().c_str();
}

int32_t HostContentReader::eventCount() const
{
    const size_t count = tempo_.size() + bars_.size() + keys_.size() + chords_.size() + tuning_.size();
    return static_cast<int32_t>(count);
}

const void* HostContentReader::event(int32_t index) const
{
    if (index < 0 || index >= eventCount())
        return nullptr;
    const auto at = static_cast<size_t>(index);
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
    default:
        return nullptr;
    }
}

}  // namespace tarnel
