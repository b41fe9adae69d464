#pragma once

// Musical content as JSON, both ways: the song's key signatures, chords and
// tuning in a snapshot, what the workstation knows of a clip's audio file,
// and the plug-in's content in an answer. The readers never throw: they
// return what is wrong ("" when nothing is) and take nothing then.

#include "ara/PluginContent.h"
#include "ara/SourceContent.h"
#include "ara/TimelineSpec.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarnel {

using Json = nlohmann::json;

// {"position": quarters, "root": r, "intervals": [12 × 0..255], "name": text}
std::string readKeySignatures(const Json& list, std::vector<KeySignatureSpec>& keys);
// The same with "bass" (the root when absent).
std::string readChords(const Json& list, std::vector<ChordSpec>& chords);
// {"concertPitch": Hz (440), "root": r (0), "tunings": [12 cents] (0s), "name": text}
std::string readTuning(const Json& object, TuningSpec& tuning);
// {"start", "duration", "signal" (the duration), "attack" (0), "pitch" (none),
// "frequency" (none), "volume" (1)}: seconds; a pitch of 0..127 or null.
std::string readNotes(const Json& list, std::vector<NoteContent>& notes);
// [[seconds, quarters], ...]
std::string readTempo(const Json& list, std::vector<TempoPoint>& tempo);
// {"numerator", "denominator", "position": quarters}
std::string readBarSignatures(const Json& list, std::vector<BarSignatureContent>& bars);

// A clip's "sourceContent": {"grade": "initial"|"detected"|"adjusted"|"approved"
// ("adjusted"), "notes", "tempo", "barSignatures", "keySignatures", "chords"},
// each list optional; checked against ARA's rules (sourceContentProblem).
std::string readSourceContent(const Json& object, SourceContentSpec& content);

Json keySignatureJson(const KeySignatureSpec& key);
Json chordJson(const ChordSpec& chord);
Json tuningJson(const TuningSpec& tuning);
Json noteJson(const NoteContent& note);
Json tempoJson(const TempoPoint& point);
Json barSignatureJson(const BarSignatureContent& bar);

}  // namespace tarnel
