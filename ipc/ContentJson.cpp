/*
 * Turns JSON into the structs of musical content and back. Lists of objects are read by readList,
 * which tries each element with a lambda built from the small member readers and hands its result
 * over only once the last element has passed. readSourceContent stands on top: it runs the list
 * readers in turn, keeps the first problem and has the finished whole checked by
 * sourceContentProblem. The writers go the other way with the same member names, passing tuning
 * values, note frequencies and volumes through asWritten.
 */
#include "ipc/ContentJson.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <limits>

namespace tarnel {

namespace {

// Goes by the value, not the spelling: 2.0 passes as 2, while 2.5 fails the trunc test. NaN equals
// nothing and infinity lies above high, so both fail. Callers cast the result to a narrower
// integer, which is defined only for a value in range. number may be written even when the answer
// is false.
bool wholeNumber(const Json& value, double low, double high, double& number)
{
    if (!value.is_number())
        return false;
    number = value.get<double>();
    return std::trunc(number) == number && number >= low && number <= high;
}

// A missing member counts as success and leaves value as it was, so the caller's default stands. A
// caller that needs the member must look for it first, as readBarSignatures does. A null is
// present but is no number, so it fails.
bool readInt32Member(const Json& object, const char* name, int32_t& value)
{
    const auto member = object.find(name);
    if (member == object.end())
        return true;
    double number = 0.0;
    if (!wholeNumber(*member, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), number))
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

// required decides only what a missing member means. One that is there must be a number either
// way, and null is not.
bool readNumberMember(const Json& object, const char* name, double& value, bool required)
{
    const auto member = object.find(name);
    if (member == object.end())
        return !required;
    if (!member->is_number())
        return false;
    value = member->get<double>();
    return true;
}

// More lenient than the number readers: a null name counts as missing and leaves name as it was.
bool readNameMember(const Json& object, std::string& name)
{
    const auto member = object.find("name");
    if (member == object.end() || member->is_null())
        return true;
    if (!member->is_string())
        return false;
    name = member->get<std::string>();
    return true;
}

// The member must be there and have exactly as many elements as values, so 11 or 13 fail. A
// failure at element k leaves the ones before it overwritten; that does not show outside, because
// the callers fill a local event or tuning that is then dropped.
template <typename Value, typename Read>
bool readTwelve(const Json& object, const char* name, std::array<Value, 12>& values, Read read)
{
    const auto member = object.find(name);
    if (member == object.end() || !member->is_array() || member->size() != values.size())
        return false;
    for (size_t k = 0; k < values.size(); ++k)
        if (!read((*member)[k], values[k]))
            return false;
    return true;
}

bool readIntervals(const Json& object, std::array<uint8_t, 12>& intervals)
{
    return readTwelve(object, "intervals", intervals, [](const Json& value, uint8_t& usage) {
        double number = 0.0;
        if (!wholeNumber(value, 0, 255, number))
            return false;
        usage = static_cast<uint8_t>(number);
        return true;
    });
}

// what is the singular name, which gets an "s" for the list itself. Elements are counted from 0 in
// the message, so a bad third chord is reported as "chord 2 needs ...".
template <typename Event, typename ReadOne>
std::string readList(const Json& list, std::vector<Event>& events, const char* what, const char* needs,
                     ReadOne readOne)
{
    if (!list.is_array())
        return std::string(what) + "s are not a list";
    std::vector<Event> read;
    for (size_t i = 0; i < list.size(); ++i) {
        Event event;
        if (!list[i].is_object() || !readOne(list[i], event))
            return std::string(what) + " " + std::to_string(i) + " needs " + needs;
        read.push_back(std::move(event));
    }
    // Replaces whatever events held, and only here: a bad last element leaves the caller's list
    // untouched, and an empty JSON list empties it.
    events = std::move(read);
    return {};
}

// A number the plug-in gave as a float, written as the float it is (0.8,
// not 0.800000011920929).
double asWritten(float value)
{
    char text[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same float.
    // Parsed as a double, that text yields the nearest double: 0.1f becomes "0.1" and then 0.1,
    // where plain widening gives 0.10000000149011612.
    const auto result = std::to_chars(text, text + sizeof text, value);
    // from_chars leaves its target alone when it fails, so the widened value is the fallback.
    double written = value;
    std::from_chars(text, result.ptr, written);
    return written;
}

Json twelve(const std::array<uint8_t, 12>& intervals)
{
    Json list = Json::array();
    for (uint8_t usage : intervals)
        list.push_back(usage);
    return list;
}

}  // namespace

std::string readKeySignatures(const Json& list, std::vector<KeySignatureSpec>& keys)
{
    return readList(list, keys, "key signature",
                    "a position, a whole-number root, 12 intervals from 0 to 255 and a text name",
                    [](const Json& element, KeySignatureSpec& key) {
                        // Position and intervals must be there; root and name may be left out and
                        // then keep what the struct started with.
                        return readNumberMember(element, "position", key.position, true) &&
                               readInt32Member(element, "root", key.root) && readIntervals(element, key.intervals) &&
                               readNameMember(element, key.name);
                    });
}

std::string readChords(const Json& list, std::vector<ChordSpec>& chords)
{
    return readList(list, chords, "chord",
                    "a position, a whole-number root and bass, 12 intervals from 0 to 255 and a text name",
                    [](const Json& element, ChordSpec& chord) {
                        // The root has to be read before the bass can take it over. With root 7
                        // and no "bass" the chord ends with bass 7; with "bass": 0 the later read
                        // replaces it by 0.
                        if (!readNumberMember(element, "position", chord.position, true) ||
                            !readInt32Member(element, "root", chord.root))
                            return false;
                        chord.bass = chord.root;  // a chord without a bass of its own stands on its root
                        return readInt32Member(element, "bass", chord.bass) &&
                               readIntervals(element, chord.intervals) && readNameMember(element, chord.name);
                    });
}

std::string readTuning(const Json& object, TuningSpec& tuning)
{
    // Starts from the defaults of TuningSpec, not from the caller's tuning, so a member left out
    // goes back to its default instead of keeping an earlier value.
    TuningSpec read;
    // readTwelve refuses a missing member, so "tunings" is looked for first to make it optional. A
    // null there is present and therefore refused, while a null name passes.
    const bool ok = object.is_object() && readNumberMember(object, "concertPitch", read.concertPitch, false) &&
                    readInt32Member(object, "root", read.root) && readNameMember(object, read.name) &&
                    (!object.contains("tunings") ||
                     readTwelve(object, "tunings", read.tunings, [](const Json& value, double& cents) {
                         if (!value.is_number())
                             return false;
                         cents = value.get<double>();
                         return true;
                     }));
    if (!ok)
        return "the tuning needs a concert pitch, a whole-number root, 12 numbers of cents and a text name";
    tuning = std::move(read);
    return {};
}

std::string readNotes(const Json& list, std::vector<NoteContent>& notes)
{
    return readList(
        list, notes, "note",
        "a start and a duration, numbers for signal, attack and volume, and a whole-number pitch or a frequency "
        "(or null)",
        [](const Json& element, NoteContent& note) {
            note.volume = 1.0;
            if (!readNumberMember(element, "start", note.start, true) ||
                !readNumberMember(element, "duration", note.duration, true))
                return false;
            // readNumberMember leaves its target alone when the member is missing, so defaults go
            // in before the reads. This one must wait for the duration: a note of 0.5 s without
            // "signal" gets a signal of 0.5.
            note.signal = note.duration;
            if (!readNumberMember(element, "signal", note.signal, false) ||
                !readNumberMember(element, "attack", note.attack, false) ||
                !readNumberMember(element, "volume", note.volume, false))
                return false;
            // Null is sorted out here because readInt32Member would refuse it. A missing pitch
            // must leave note.pitch empty, since 0 is a pitch of its own.
            if (const auto pitch = element.find("pitch"); pitch != element.end() && !pitch->is_null()) {
                int32_t number = 0;
                if (!readInt32Member(element, "pitch", number))
                    return false;
                note.pitch = number;
            }
            // Whichever of pitch and frequency is given fills in the other below, with pitch 69 at
            // 440 Hz: pitch 81 gives 440 * 2^(12/12) = 880 Hz, and 450 Hz gives 69.39, rounded to
            // 69. If both are given, both stay, even when they disagree. A frequency of 0 or less
            // has no logarithm to use and leaves the pitch empty.
            if (const auto frequency = element.find("frequency"); frequency != element.end() && !frequency->is_null()) {
                if (!frequency->is_number())
                    return false;
                note.frequency = frequency->get<double>();
            }
            // ARA has both or neither: what is missing follows from the other.
            if (note.pitch && !note.frequency)
                note.frequency = 440.0 * std::pow(2.0, (*note.pitch - 69) / 12.0);
            else if (note.frequency && !note.pitch && *note.frequency > 0.0 && std::isfinite(*note.frequency))
                note.pitch = static_cast<int32_t>(std::lround(69.0 + 12.0 * std::log2(*note.frequency / 440.0)));
            return true;
        });
}

// Points are pairs, not objects, so readList, which refuses anything but objects, cannot serve
// here. The result is likewise handed over only at the end.
std::string readTempo(const Json& list, std::vector<TempoPoint>& tempo)
{
    if (!list.is_array())
        return "the tempo is not a list of [seconds, quarter notes] pairs";
    std::vector<TempoPoint> read;
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& point = list[i];
        // The size is tested before the elements are touched, because operator[] on a const array
        // does not check its index.
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
            return "tempo point " + std::to_string(i) + " is not [seconds, quarter notes]";
        read.push_back({point[0].get<double>(), point[1].get<double>()});
    }
    tempo = std::move(read);
    return {};
}

std::string readBarSignatures(const Json& list, std::vector<BarSignatureContent>& bars)
{
    return readList(list, bars, "bar signature", "a whole-number numerator and denominator and a position",
                    [](const Json& element, BarSignatureContent& bar) {
                        // readInt32Member takes a missing member for success, so the two that are
                        // required are looked for first.
                        return element.contains("numerator") && element.contains("denominator") &&
                               readInt32Member(element, "numerator", bar.numerator) &&
                               readInt32Member(element, "denominator", bar.denominator) &&
                               readNumberMember(element, "position", bar.position, true);
                    });
}

std::string readSourceContent(const Json& object, SourceContentSpec& content)
{
    if (!object.is_object())
        return "it is not an object";
    SourceContentSpec read;
    if (const auto grade = object.find("grade"); grade != object.end()) {
        // The index in this list becomes the stored grade, so the order must stay that of ARA's
        // content grades: "initial" is 0 and "approved" is 3.
        const char* names[] = {"initial", "detected", "adjusted", "approved"};
        // A grade that is not a text, null included, matches no name and is refused; only a
        // missing one keeps the default.
        const auto named = std::find_if(std::begin(names), std::end(names), [&](const char* name) {
            return grade->is_string() && grade->get<std::string>() == name;
        });
        if (named == std::end(names))
            return "its grade is none of initial, detected, adjusted and approved";
        read.grade = static_cast<int32_t>(named - std::begin(names));
    }
    // Treats null like a missing list. The pointer leads into object, so nothing is copied.
    const auto list = [&](const char* name) -> const Json* {
        const auto found = object.find(name);
        return found == object.end() || found->is_null() ? nullptr : &*found;
    };
    // Each later step runs only while problem is empty; otherwise a good list would overwrite the
    // message of a bad one before it.
    std::string problem;
    if (const Json* notes = list("notes"))
        problem = readNotes(*notes, read.notes);
    if (const Json* tempo = list("tempo"); tempo && problem.empty())
        problem = readTempo(*tempo, read.tempo);
    if (const Json* bars = list("barSignatures"); bars && problem.empty())
        problem = readBarSignatures(*bars, read.barSignatures);
    if (const Json* keys = list("keySignatures"); keys && problem.empty())
        problem = readKeySignatures(*keys, read.keySignatures);
    if (const Json* chords = list("chords"); chords && problem.empty())
        problem = readChords(*chords, read.chords);
    if (problem.empty())
        problem = sourceContentProblem(read);
    if (problem.empty())
        content = std::move(read);
    return problem;
}

// nlohmann makes an object of a braced list whose elements are all pairs starting with a text,
// which is how the writers here get their members.
Json keySignatureJson(const KeySignatureSpec& key)
{
    return {{"position", key.position}, {"root", key.root}, {"intervals", twelve(key.intervals)}, {"name", key.name}};
}

Json chordJson(const ChordSpec& chord)
{
    return {{"position", chord.position},
            {"root", chord.root},
            {"bass", chord.bass},
            {"intervals", twelve(chord.intervals)},
            {"name", chord.name}};
}

Json tuningJson(const TuningSpec& tuning)
{
    Json cents = Json::array();
    for (double offset : tuning.tunings)
        cents.push_back(asWritten(static_cast<float>(offset)));
    return {{"concertPitch", asWritten(static_cast<float>(tuning.concertPitch))},
            {"root", tuning.root},
            {"tunings", cents},
            {"name", tuning.name}};
}

Json noteJson(const NoteContent& note)
{
    // A default-constructed Json is null, which readNotes takes as no pitch or no frequency, so an
    // empty one survives the way there and back.
    return {{"start", note.start},
            {"duration", note.duration},
            {"signal", note.signal},
            {"attack", note.attack},
            {"pitch", note.pitch ? Json(*note.pitch) : Json()},
            {"frequency", note.frequency ? Json(asWritten(static_cast<float>(*note.frequency))) : Json()},
            {"volume", asWritten(static_cast<float>(note.volume))}};
}

Json tempoJson(const TempoPoint& point)
{
    return Json::array({point.time, point.quarter});
}

Json barSignatureJson(const BarSignatureContent& bar)
{
    return {{"numerator", bar.numerator}, {"denominator", bar.denominator}, {"position", bar.position}};
}

}  // namespace tarnel
