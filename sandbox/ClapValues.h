#pragma once

// CLAP records as the control channel carries them (see sandbox/Protocol.h).
// Readers take what the other process sent: wrong or missing members give
// false (or are left at their defaults), texts are cut to their fields.

#include "clap/events.h"
#include "sandbox/AudioChannel.h"
#include "clap/ext/params.h"
#include "clap/ext/project-location.h"
#include "clap/ext/track-info.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace tarnel {

nlohmann::json trackInfoJson(const clap_track_info_t& info);
bool readTrackInfo(const nlohmann::json& json, clap_track_info_t& info);

nlohmann::json locationJson(const clap_project_location_element_t* path, uint32_t count);
bool readLocation(const nlohmann::json& json, std::vector<clap_project_location_element_t>& path);

nlohmann::json paramInfoJson(const clap_param_info_t& info);
bool readParamInfo(const nlohmann::json& json, clap_param_info_t& info);

// Room for any event an AudioEvent stands for.
union ClapEventStorage {
    clap_event_param_value_t value;
    clap_event_param_mod_t mod;
    clap_event_param_gesture_t gesture;
};

// A parameter value, modulation or gesture event; false for any other.
bool audioEventOf(const clap_event_header_t& header, AudioEvent& event);
// The CLAP event, built in `storage`; null for an unknown type.
const clap_event_header_t* clapEventOf(const AudioEvent& event, ClapEventStorage& storage);

// An event on the control channel: [type, flags, time, param, value].
nlohmann::json eventJson(const AudioEvent& event);
bool readEvent(const nlohmann::json& json, AudioEvent& event);

}  // namespace tarnel
