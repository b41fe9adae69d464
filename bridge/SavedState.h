#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarnel {

// What a bridge saves with the host's project, and gets back when the
// project opens: "TARNST01", then four length-prefixed sections (a JSON
// header, the VST3 component state, the VST3 controller state, the track
// archive), lengths as unsigned 64-bit little-endian integers. The header
// holds the instance id, the clip keys (key -> modification) and the path
// of the plug-in's bundle.
struct SavedState {
    std::string instanceId;
    std::map<std::string, std::string> keys;
    std::string pluginPath;
    std::vector<uint8_t> component;
    std::vector<uint8_t> controller;
    std::vector<uint8_t> archive;
};

// The blob of `state`; `version` goes into its header.
std::vector<uint8_t> writeSavedState(const SavedState& state, const std::string& version);

// How much of a blob readSavedState could take.
enum class SavedStateRead {
    Bad,        // not a saved state: nothing taken
    Sections,   // the sections; the header is no JSON object, or has a member of another kind (logged)
    Complete,   // the sections and the header
};
// A saved state comes from a project file, which may come from anyone:
// every length is checked against the blob. What the header lacks keeps
// what `state` had.
SavedStateRead readSavedState(const std::vector<uint8_t>& blob, SavedState& state);

}  // namespace tarnel
