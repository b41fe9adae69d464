#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tarnel-host/Automation.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/PluginInstance.h"
#include "tarnel-host/Transport.h"

namespace tarnel::host {

using Json = nlohmann::json;

// One plug-in instance on a track, and what the host mod tells its bridge.
struct TrackSpec {
    std::string pluginId;
    // The track's name: how a session names it and matches its bridge's
    // hello; "" for the command line's single plug-in.
    std::string name;
    TrackInfo info;                          // what clap.track-info answers
    std::vector<LocationElement> location;   // empty: no clap.project-location call
    std::string inputPath;                   // empty: silence
    std::string outputPath;                  // empty: not written
    std::string loadStatePath;
    std::string saveStatePath;
    std::vector<ParamChange> changes;
    Json clips = Json::array();              // clip objects as sent in its snapshots
    Json snapshotExtra = Json::object();     // members added to its snapshots (replacing equal names)
};

// What the user does with a track's editor window.
struct EditorAction {
    enum class Kind {
        Open,    // opens it (shows it when hidden), as request_show does
        Close,   // clicks its close button
        Resize,  // drags it to `width` x `height`
    };
    Kind kind = Kind::Open;
    uint32_t width = 0;
    uint32_t height = 0;
};

// One entry of a session's timeline.
struct CommandSpec {
    enum class Kind {
        Message,  // `message` sent as compact JSON
        Line,     // `line` sent as it is
        Clips,    // the track's clips become `clips` and a new snapshot is sent
        Editor,   // `editor` done with the track's editor window (nothing is sent)
    };
    double seconds = 0.0;  // from the start of the render
    size_t track = 0;
    Kind kind = Kind::Message;
    Json message;
    std::string line;
    Json clips;
    EditorAction editor;
};

// Everything one run renders: from the command line (one track) or from a
// session file (any number, with the host mod's part).
struct SessionSpec {
    double sampleRate = 0.0;   // 0: the first input's rate, or 48000
    uint32_t blockFrames = 256;
    double seconds = -1.0;     // negative: the longest input, or 1 s without one
    TransportSettings transport;
    Json tempoMap;             // null: snapshots carry none
    Json harmony = Json::object();  // "keySignatures", "chords", "tuning" as given, for snapshots
    std::vector<TrackSpec> tracks;
    std::vector<CommandSpec> commands;  // in time order
    bool hostMod = false;      // listen on the bridges' socket and play the host mod
};

}  // namespace tarnel::host
