/*
 * Converts CLAP structs to JSON and back, and CLAP parameter events to flat AudioEvent records and
 * back. Each reader looks members up by the key or position its writer used, so the two of a pair
 * have to change together. Readers check type and range before they convert, and mostly fall back
 * to defaults; only a wrong overall shape or an unusable id or event makes them return false. An
 * event goes from audioEventOf() to eventJson() on one side, and from readEvent() to clapEventOf()
 * on the other.
 */
#include "sandbox/ClapValues.h"

#include "sandbox/Fields.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tarnel {

namespace {

using Json = nlohmann::json;

template <size_t N>
std::string textOf(const char (&field)[N])
{
    // strnlen stops at the field's end, so a text that fills the array without a terminator is not
    // read past it.
    return std::string(field, strnlen(field, N));
}

template <size_t N>
void copyText(const Json& json, const char* key, char (&field)[N])
{
    const auto member = json.find(key);
    const std::string text = member != json.end() && member->is_string() ? member->get<std::string>() : std::string();
    // snprintf writes at most N - 1 characters and a terminator: "abcdef" in a field of 4 becomes
    // "abc". A missing or non-text member leaves an empty text.
    std::snprintf(field, N, "%s", text.c_str());
}

Json colorJson(const clap_color_t& color)
{
    return Json::array({color.alpha, color.red, color.green, color.blue});
}

clap_color_t readColor(const Json& json)
{
    clap_color_t color{};
    // All four parts have to be whole numbers up to 255, or the colour stays all zero: [255, 300,
    // 0, 0] is dropped as a whole, not clamped.
    if (json.is_array() && json.size() == 4 && std::all_of(json.begin(), json.end(), [](const Json& part) {
            return part.is_number_unsigned() && part.get<uint64_t>() <= 255;
        }))
        color = {json[0].get<uint8_t>(), json[1].get<uint8_t>(), json[2].get<uint8_t>(), json[3].get<uint8_t>()};
    return color;
}


}  // namespace

Json trackInfoJson(const clap_track_info_t& info)
{
    return {{"flags", info.flags}, {"name", textOf(info.name)}, {"color", colorJson(info.color)},
            {"channels", info.audio_channel_count}};
}

bool readTrackInfo(const Json& json, clap_track_info_t& info)
{
    // Has to come first, since json.value() below throws on anything but an object.
    if (!json.is_object())
        return false;
    info = clap_track_info_t{};
    // The message carries no port type, so audio_port_type stays null here. The flag would tell a
    // reader that the audio fields are filled in, so it is cleared, although the channel count is
    // still copied.
    info.flags = fieldOr<uint64_t>(json, "flags", 0) & ~uint64_t{CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL};
    copyText(json, "name", info.name);
    info.color = readColor(json.value("color", Json()));
    info.audio_channel_count = fieldOr<int32_t>(json, "channels", 0);
    return true;
}

Json locationJson(const clap_project_location_element_t* path, uint32_t count)
{
    Json elements = Json::array();
    // A null path gives an empty array, whatever `count` says.
    for (uint32_t i = 0; path && i < count; ++i)
        elements.push_back({{"flags", path[i].flags},
                            {"kind", path[i].kind},
                            {"trackKind", path[i].track_kind},
                            {"index", path[i].index},
                            {"id", textOf(path[i].id)},
                            {"name", textOf(path[i].name)},
                            {"color", colorJson(path[i].color)}});
    return elements;
}

bool readLocation(const Json& json, std::vector<clap_project_location_element_t>& path)
{
    if (!json.is_array())
        return false;
    // Sized and zeroed up front, then filled in place. When a later element is not an object the
    // function returns false with the earlier ones already written, so `path` counts only after
    // true.
    path.assign(json.size(), clap_project_location_element_t{});
    for (size_t i = 0; i < json.size(); ++i) {
        const Json& element = json[i];
        if (!element.is_object())
            return false;
        clap_project_location_element_t& out = path[i];
        out.flags = fieldOr<uint64_t>(element, "flags", 0);
        out.kind = fieldOr<uint32_t>(element, "kind", 0);
        out.track_kind = fieldOr<uint32_t>(element, "trackKind", 0);
        out.index = fieldOr<uint32_t>(element, "index", 0);
        copyText(element, "id", out.id);
        copyText(element, "name", out.name);
        out.color = readColor(element.value("color", Json()));
    }
    return true;
}

Json paramInfoJson(const clap_param_info_t& info)
{
    // The cookie is left out: it is a pointer of the plug-in's own process and means nothing in
    // another. readParamInfo() leaves it null.
    return {{"id", info.id},           {"flags", info.flags},         {"name", textOf(info.name)},
            {"module", textOf(info.module)}, {"min", info.min_value}, {"max", info.max_value},
            {"default", info.default_value}};
}

bool readParamInfo(const Json& json, clap_param_info_t& info)
{
    // Read as 64 bits with -1 as the fallback, so that a missing id differs from id 0. Ids 0 to
    // 4294967295 pass; 4294967296, a negative number or a text is refused. A value that is not an
    // object also ends here, as fieldOr() gives the fallback for it.
    const int64_t id = fieldOr<int64_t>(json, "id", -1);
    if (id < 0 || id > int64_t{UINT32_MAX})
        return false;
    info = clap_param_info_t{};
    info.id = static_cast<clap_id>(id);
    info.flags = fieldOr<uint32_t>(json, "flags", 0);
    copyText(json, "name", info.name);
    copyText(json, "module", info.module);
    info.min_value = fieldOr<double>(json, "min", 0.0);
    info.max_value = fieldOr<double>(json, "max", 1.0);
    info.default_value = fieldOr<double>(json, "default", 0.0);
    return true;
}

bool audioEventOf(const clap_event_header_t& header, AudioEvent& event)
{
    // Type numbers are defined per event space, so the same number from another space would be a
    // different event.
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return false;
    event = AudioEvent{};
    event.type = header.type;
    event.flags = static_cast<uint16_t>(header.flags);
    event.time = header.time;
    // The casts rely on the header being the first member of every CLAP event struct. Note, port,
    // channel and key are not copied, and a gesture keeps the value 0.
    switch (header.type) {
    case CLAP_EVENT_PARAM_VALUE:
        event.param = reinterpret_cast<const clap_event_param_value_t&>(header).param_id;
        event.value = reinterpret_cast<const clap_event_param_value_t&>(header).value;
        return true;
    case CLAP_EVENT_PARAM_MOD:
        event.param = reinterpret_cast<const clap_event_param_mod_t&>(header).param_id;
        event.value = reinterpret_cast<const clap_event_param_mod_t&>(header).amount;
        return true;
    case CLAP_EVENT_PARAM_GESTURE_BEGIN:
    case CLAP_EVENT_PARAM_GESTURE_END:
        event.param = reinterpret_cast<const clap_event_param_gesture_t&>(header).param_id;
        return true;
    default:
        return false;
    }
}

namespace {

// A value or modulation event for `param` that applies to every note, port,
// channel and key: the only kind the workstation's side carries.
template <typename Event>
Event forEveryNote(clap_id param)
{
    // -1 is CLAP's wildcard in these four fields. The remaining header fields are left to
    // clapEventOf().
    Event event{};
    event.header.size = sizeof(Event);
    event.param_id = param;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    return event;
}

}  // namespace

// The result points into `storage`, so it is valid only while `storage` lives and until the next
// call that uses it.
const clap_event_header_t* clapEventOf(const AudioEvent& event, ClapEventStorage& storage)
{
    clap_event_header_t* header = nullptr;
    switch (event.type) {
    case CLAP_EVENT_PARAM_VALUE:
        storage.value = forEveryNote<clap_event_param_value_t>(event.param);
        storage.value.value = event.value;
        header = &storage.value.header;
        break;
    case CLAP_EVENT_PARAM_MOD:
        storage.mod = forEveryNote<clap_event_param_mod_t>(event.param);
        storage.mod.amount = event.value;
        header = &storage.mod.header;
        break;
    case CLAP_EVENT_PARAM_GESTURE_BEGIN:
    case CLAP_EVENT_PARAM_GESTURE_END:
        storage.gesture = clap_event_param_gesture_t{};
        storage.gesture.header.size = sizeof(clap_event_param_gesture_t);
        storage.gesture.param_id = event.param;
        header = &storage.gesture.header;
        break;
    default:
        return nullptr;
    }
    // Set after the switch, because assigning the whole struct there resets the header.
    header->space_id = CLAP_CORE_EVENT_SPACE_ID;
    header->type = event.type;
    header->flags = event.flags;
    header->time = event.time;
    return header;
}

Json eventJson(const AudioEvent& event)
{
    return Json::array({event.type, event.flags, event.time, event.param, event.value});
}

bool readEvent(const Json& json, AudioEvent& event)
{
    // The value may be a whole number or a float; the other four are checked more strictly below.
    if (!json.is_array() || json.size() != 5 || !json[4].is_number())
        return false;
    // Whole numbers in their fields' ranges only: a float or a negative
    // number in the other process's message is refused, not converted.
    int64_t whole[4] = {};
    const int64_t limits[4] = {UINT16_MAX, UINT16_MAX, UINT32_MAX, UINT32_MAX};
    for (size_t i = 0; i < 4; ++i) {
        // The fallback -1 fails the same test as a real negative number, so one comparison covers
        // wrong types too. Flags of 65536 are refused here, where a plain cast would turn them
        // into 0.
        whole[i] = valueOr<int64_t>(json[i], -1);
        if (whole[i] < 0 || whole[i] > limits[i])
            return false;
    }
    // Written only once all parts have passed, so `event` is unchanged after false. The type is
    // not checked against the known ones; clapEventOf() gives null for those it cannot build.
    event.type = static_cast<uint16_t>(whole[0]);
    event.flags = static_cast<uint16_t>(whole[1]);
    event.time = static_cast<uint32_t>(whole[2]);
    event.param = static_cast<uint32_t>(whole[3]);
    event.value = json[4].get<double>();
    return true;
}

}  // namespace tarnel
