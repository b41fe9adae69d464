/*
 * Writes notes and a tempo map as a format 1 MIDI file: first a track holding just the tempo
 * changes, then one track for each MidiTrack. Times in seconds become pulses through the same
 * tempo points that the tempo track is made from, so notes and tempo agree. Events are gathered as
 * Timed values in any order, and addAll() sorts them before libsmf gets them.
 */
#include "tarnel-host/MidiFile.h"

#include "ara/TimelineSpec.h"

#include <smf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace tarnel::host {

namespace {

// Deleting the smf_t also frees the tracks added to it and their events, so early returns need no
// other cleanup.
struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

// One event before it goes into its track: libsmf keeps a track's events in
// the order they are added.
struct Timed {
    int pulses;
    int order;  // at one pulse: a note ends before the next one starts
    std::vector<uint8_t> bytes;
};

// Rounds to the nearest pulse counted from quarter 0; a time before that gives a negative result,
// which the caller has to handle.
int pulsesAt(const std::vector<TempoPoint>& tempo, double seconds)
{
    return static_cast<int>(std::llround(quarterAt(tempo, seconds) * kMidiPulsesPerQuarter));
}

// A given pitch wins over the frequency. Otherwise the frequency goes to the nearest
// equal-tempered key: 440 Hz gives 69, 880 Hz gives 81, and 450 Hz is still 69. Without a usable
// value, or outside 0 to 127, there is no key.
std::optional<int> keyOf(const NoteContent& note)
{
    double key = 0.0;
    if (note.pitch)
        key = *note.pitch;
    else if (note.frequency && *note.frequency > 0.0 && std::isfinite(*note.frequency))
        key = std::round(69.0 + 12.0 * std::log2(*note.frequency / 440.0));
    else
        return std::nullopt;
    if (key < 0 || key > 127)
        return std::nullopt;
    return static_cast<int>(key);
}

bool addAll(smf_track_t* track, std::vector<Timed> events, std::string& error)
{
    // At equal pulses the lower `order` goes first; events equal in both keep the order they were
    // gathered in.
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) {
        return a.pulses != b.pulses ? a.pulses < b.pulses : a.order < b.order;
    });
    for (Timed& timed : events) {
        smf_event_t* event = smf_event_new_from_pointer(timed.bytes.data(), static_cast<int>(timed.bytes.size()));
        if (!event) {
            error = "libsmf cannot make a MIDI event";
            return false;
        }
        smf_track_add_event_pulses(track, event, timed.pulses);
    }
    return true;
}

std::vector<uint8_t> metaText(uint8_t type, const std::string& text)
{
    std::vector<uint8_t> bytes = {0xFF, type};
    // A variable-length size: names here are short, but any length is written right.
    const size_t size = std::min<size_t>(text.size(), 0x0FFFFFFF);
    // Seven bits a byte, highest group first, with the top bit set on all but the last byte: a
    // size of 200 becomes 0x81 0x48. The cap above is the largest size that fits four such bytes.
    std::vector<uint8_t> length;
    size_t rest = size;
    length.push_back(static_cast<uint8_t>(rest & 0x7F));
    while (rest >>= 7)
        length.insert(length.begin(), static_cast<uint8_t>(0x80 | (rest & 0x7F)));
    bytes.insert(bytes.end(), length.begin(), length.end());
    bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
    return bytes;
}

}  // namespace

bool writeMidiFile(const std::string& path, const std::vector<MidiTrack>& tracks, const std::vector<TempoPoint>& tempo,
                   int& leftOut, std::string& error)
{
    leftOut = 0;
    // A tempo comes from the distance between two points, so fewer than two cannot give one and a
    // fixed pair is used instead.
    const std::vector<TempoPoint> entries = tempo.size() >= 2 ? tempo : std::vector<TempoPoint>{{0, 0}, {0.5, 1}};
    std::unique_ptr<smf_t, SmfDeleter> smf(smf_new());
    if (!smf || smf_set_format(smf.get(), 1) != 0 || smf_set_ppqn(smf.get(), kMidiPulsesPerQuarter) != 0) {
        error = "libsmf cannot make a MIDI file";
        return false;
    }

    // The tempo track: each segment's tempo from where it starts (at the
    // song's start at the earliest).
    smf_track_t* conductor = smf_track_new();
    smf_add_track(smf.get(), conductor);
    std::vector<Timed> tempos;
    // The last point only ends the segment before it, so its tempo carries on to the end of the
    // song.
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
        const TempoPoint& a = entries[i];
        const TempoPoint& b = entries[i + 1];
        // A segment that ends by quarter 0 is over before the file begins. One from quarter -4 to
        // 4 is kept and starts at pulse 0.
        if (b.quarter <= 0.0)
            continue;
        const double microseconds = (b.time - a.time) / (b.quarter - a.quarter) * 1e6;
        // The event has three bytes for microseconds per quarter, hence the upper bound. Half a
        // second is 500000, or 0x07A120, written as 07 A1 20.
        const auto perQuarter = static_cast<uint32_t>(std::clamp(std::llround(microseconds), 1LL, 0xFFFFFFLL));
        const int pulses = static_cast<int>(std::llround(std::max(a.quarter, 0.0) * kMidiPulsesPerQuarter));
        tempos.push_back({pulses, static_cast<int>(i),
                          {0xFF, 0x51, 0x03, static_cast<uint8_t>(perQuarter >> 16),
                           static_cast<uint8_t>(perQuarter >> 8), static_cast<uint8_t>(perQuarter)}});
    }
    if (!addAll(conductor, std::move(tempos), error))
        return false;

    for (const MidiTrack& track : tracks) {
        smf_track_t* notes = smf_track_new();
        smf_add_track(smf.get(), notes);
        // Order -1 keeps the track name ahead of notes at pulse 0.
        std::vector<Timed> events = {{0, -1, metaText(0x03, track.name)}};
        for (const NoteContent& note : track.notes) {
            const std::optional<int> key = keyOf(note);
            const int on = pulsesAt(entries, note.start);
            // At least one pulse long: at the same pulse the end would sort before its own start,
            // and the note would be left sounding.
            const int off = std::max(pulsesAt(entries, note.start + note.duration), on + 1);
            if (!key || on < 0 || !std::isfinite(note.start) || !std::isfinite(note.duration)) {
                ++leftOut;
                continue;
            }
            // Never 0, because a note-on with velocity 0 means note-off. A volume of 0.5 gives 64.
            const auto velocity = static_cast<uint8_t>(std::clamp(std::lround(note.volume * 127.0), 1L, 127L));
            events.push_back({on, 1, {0x90, static_cast<uint8_t>(*key), velocity}});
            events.push_back({off, 0, {0x80, static_cast<uint8_t>(*key), 0}});
        }
        if (!addAll(notes, std::move(events), error))
            return false;
    }
    if (smf_save(smf.get(), path.c_str()) != 0) {
        error = "cannot write the MIDI file " + path;
        return false;
    }
    return true;
}

}  // namespace tarnel::host
