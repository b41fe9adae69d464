/*
 * Reads the "content" request and writes the two messages that go back, the answer and the change
 * notice. readContentRequest checks the members one after another and stops at the first problem,
 * filling the request as it goes. writeContentAnswer builds one entry per result, with eventsOf
 * turning each type's content into JSON through the writers of ContentJson. Both messages leave
 * through dump as one line of text.
 */
#include "ipc/ContentMessages.h"

#include "ipc/ContentJson.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tarnel {

using namespace ARA;

namespace {

// An indent of -1 keeps the message on one line, which the link needs because a line feed ends a
// message; line feeds inside texts come out escaped. With replace, invalid UTF-8 in a plug-in's
// name becomes a replacement character instead of an exception.
std::string dump(const Json& message)
{
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A list of texts; what is wrong with it, "" when nothing is.
std::string readTexts(const Json& message, const char* name, std::vector<std::string>& texts)
{
    // A missing list and a null one both leave texts as it was. Texts are appended one by one, so
    // those before a bad element stay in it.
    const auto member = message.find(name);
    if (member == message.end() || member->is_null())
        return {};
    if (!member->is_array())
        return std::string("\"") + name + "\" is not a list of texts";
    for (const Json& element : *member) {
        if (!element.is_string())
            return std::string("\"") + name + "\" is not a list of texts";
        texts.push_back(element.get<std::string>());
    }
    return {};
}

// Joins the lists into one array without marking where an event came from. The reader knows the
// type only from the key the array is stored under, so content is expected to hold events of a
// single type.
Json eventsOf(const ContentOfType& content)
{
    Json events = Json::array();
    for (const NoteContent& note : content.notes)
        events.push_back(noteJson(note));
    for (const TempoPoint& point : content.tempo)
        events.push_back(tempoJson(point));
    for (const BarSignatureContent& bar : content.barSignatures)
        events.push_back(barSignatureJson(bar));
    for (const KeySignatureSpec& key : content.keySignatures)
        events.push_back(keySignatureJson(key));
    for (const ChordSpec& chord : content.chords)
        events.push_back(chordJson(chord));
    for (const TuningSpec& tuning : content.tuning)
        events.push_back(tuningJson(tuning));
    return events;
}

}  // namespace

std::string readContentRequest(const Json& message, ContentRequest& request)
{
    // On a later problem the request keeps what was read so far, this id included, unlike the
    // readers of ContentJson, which hand over all or nothing.
    if (const auto id = message.find("id"); id != message.end() && !id->is_null()) {
        if (!id->is_string())
            return "\"id\" is not a text";
        request.id = id->get<std::string>();
    }
    for (const auto& [name, texts] : {std::pair<const char*, std::vector<std::string>*>{"clips", &request.clips},
                                      {"modifications", &request.modifications},
                                      {"sources", &request.sources}})
        if (std::string problem = readTexts(message, name, *texts); !problem.empty())
            return problem;
    std::vector<std::string> typeNames;
    if (std::string problem = readTexts(message, "types", typeNames); !problem.empty())
        return problem;
    for (const std::string& name : typeNames) {
        const std::optional<ARAContentType> type = contentTypeOf(name);
        if (!type)
            return "unknown content type \"" + name + "\" (notes, tempo, barSignatures, keySignatures, chords, tuning)";
        // Repeated names are dropped and the order of first mention is kept: chords, notes, chords
        // gives chords, notes.
        if (std::find(request.types.begin(), request.types.end(), *type) == request.types.end())
            request.types.push_back(*type);
    }
    // An empty list of types counts as none named, so it too asks for all of them.
    if (request.types.empty())
        request.types.assign(std::begin(kContentTypes), std::end(kContentTypes));
    if (const auto range = message.find("range"); range != message.end() && !range->is_null()) {
        // pair is settled first because the elements may be read only when there are two numbers;
        // the zeros merely stand in until the test below refuses the range.
        const bool pair = range->is_array() && range->size() == 2 && (*range)[0].is_number() && (*range)[1].is_number();
        const double start = pair ? (*range)[0].get<double>() : 0.0;
        const double duration = pair ? (*range)[1].get<double>() : 0.0;
        // The start may be negative, so its size is what is limited: [-5, 0] passes, [0, -1] does
        // not.
        if (!pair || !std::isfinite(start) || !std::isfinite(duration) || duration < 0.0 ||
            std::fabs(start) > kLongestContentRange || duration > kLongestContentRange)
            return "\"range\" is not [start, duration] in seconds, a duration of 0 or more, both within 1e7 s";
        request.range = ARAContentTimeRange{start, duration};
    }
    return {};
}

std::string writeContentAnswer(const std::string& id, const std::vector<ContentResult>& results,
                               const std::string& error)
{
    Json list = Json::array();
    for (const ContentResult& result : results) {
        // The kind itself is the key, so kind "clip" with target "c1" gives "clip": "c1". The
        // entry's error is written even when empty, unlike the answer's own error below.
        Json entry = {{result.kind, result.target}, {"error", result.error}};
        for (const auto& [type, content] : result.types) {
            // Null tells a type that was asked for and has no content from one with an empty list
            // of events.
            if (!content) {
                entry[contentTypeName(type)] = nullptr;
                continue;
            }
            // A grade without a name comes back as an empty text; its number is then written
            // instead, so the value is not lost.
            const char* grade = contentGradeName(content->grade);
            entry[contentTypeName(type)] = {{"grade", *grade ? Json(grade) : Json(content->grade)},
                                            {"events", eventsOf(*content)}};
        }
        if (!result.algorithm.empty())
            entry["algorithm"] = result.algorithm;
        list.push_back(std::move(entry));
    }
    Json answer = {{"type", "content"}, {"id", id}, {"results", std::move(list)}};
    if (!error.empty())
        answer["error"] = error;
    return dump(answer);
}

std::string writeContentChanged(const std::string& kind, const std::string& target,
                                const std::optional<ARAContentTimeRange>& range, ARAContentUpdateFlags flags)
{
    // The flags say what stayed the same while the message says what changed, so a scope is listed
    // when its bit is clear. Flags of 0 list all five; with only the signal and timing bits set,
    // notes, tuning and harmony remain.
    Json scopes = Json::array();
    const std::pair<ARAContentUpdateFlags, const char*> kScopes[] = {
        {kARAContentUpdateSignalScopeRemainsUnchanged, "signal"},
        {kARAContentUpdateNoteScopeRemainsUnchanged, "notes"},
        {kARAContentUpdateTimingScopeRemainsUnchanged, "timing"},
        {kARAContentUpdateTuningScopeRemainsUnchanged, "tuning"},
        {kARAContentUpdateHarmonicScopeRemainsUnchanged, "harmony"}};
    for (const auto& [unchanged, name] : kScopes)
        if ((flags & unchanged) == 0)
            scopes.push_back(name);
    Json message = {{"type", "contentChanged"}, {kind, target}, {"scopes", scopes}};
    if (range)
        message["range"] = Json::array({range->start, range->duration});
    return dump(message);
}

}  // namespace tarnel
