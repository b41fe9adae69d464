/*
 * Turns the session's spec and the bridges' content answers into the data for the content file,
 * the MIDI file and the picture. The answers come from HostMod::contentOf, one JSON value per
 * track, and are written nearly as they are or go through clipNotes first. Track order is kept
 * throughout.
 */
#include "tarnel-host/SessionContent.h"

#include "common/TextFile.h"
#include "ipc/ContentJson.h"

#include <algorithm>

namespace tarnel::host {

TimelineSpec sessionTimeline(const SessionSpec& spec)
{
    TimelineSpec timeline;
    timeline.tempo = spec.transport.tempo;
    timeline.sigNum = spec.transport.numerator;
    timeline.sigDen = spec.transport.denominator;
    if (!spec.tempoMap.is_null())
        readTempo(spec.tempoMap, timeline.tempoMap);
    // find() also works on a harmony that is still null: it finds nothing, and the list stays
    // empty.
    if (const auto keys = spec.harmony.find("keySignatures"); keys != spec.harmony.end())
        readKeySignatures(*keys, timeline.keySignatures);
    if (const auto chords = spec.harmony.find("chords"); chords != spec.harmony.end())
        readChords(*chords, timeline.chords);
    return timeline;
}

bool writeContentFile(const std::string& path, const SessionSpec& spec, const HostMod& hostMod, std::string& error)
{
    Json tracks = Json::array();
    for (size_t i = 0; i < spec.tracks.size(); ++i) {
        const Json& results = hostMod.contentOf(i);
        // A track without an answer keeps its entry, with [] as its results.
        tracks.push_back({{"name", spec.tracks[i].name}, {"results", results.is_null() ? Json::array() : results}});
    }
    // dump() would throw on invalid UTF-8 by default; `replace` writes U+FFFD in its place.
    const std::string text = Json{{"tracks", tracks}}.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    return writeTextFile(path, text, error);
}

std::map<std::string, std::vector<NoteContent>> clipNotes(const Json& results)
{
    std::map<std::string, std::vector<NoteContent>> notes;
    if (!results.is_array())
        return notes;
    for (const Json& result : results) {
        if (!result.is_object() || !result.contains("clip") || !result["clip"].is_string())
            continue;
        const auto found = result.find("notes");
        if (found == result.end() || !found->is_object() || !found->contains("events"))
            continue;
        std::vector<NoteContent> read;
        // An empty return means the events were read. Otherwise the clip gets no entry, and a
        // later result for the same clip replaces an earlier one.
        if (readNotes((*found)["events"], read).empty())
            notes[result["clip"].get<std::string>()] = std::move(read);
    }
    return notes;
}

std::vector<MidiTrack> midiTracks(const SessionSpec& spec, const HostMod& hostMod)
{
    std::vector<MidiTrack> tracks;
    for (size_t i = 0; i < spec.tracks.size(); ++i) {
        MidiTrack track{spec.tracks[i].name, {}};
        for (auto& [clip, notes] : clipNotes(hostMod.contentOf(i)))
            track.notes.insert(track.notes.end(), notes.begin(), notes.end());
        // The map yields clips by id, not by time: starts 4, 1, 4 become 1, 4, 4, with the equal
        // ones still in clip order.
        std::stable_sort(track.notes.begin(), track.notes.end(),
                         [](const NoteContent& a, const NoteContent& b) { return a.start < b.start; });
        tracks.push_back(std::move(track));
    }
    return tracks;
}

}  // namespace tarnel::host
