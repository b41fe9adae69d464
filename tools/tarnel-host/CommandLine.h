#pragma once

#include <string>
#include <vector>

#include "tarnel-host/Automation.h"
#include "tarnel-host/HostContext.h"
#include "tarnel-host/PluginInstance.h"
#include "tarnel-host/Transport.h"

namespace tarnel::host {

// Everything a run of tarnel-host is told on its command line.
struct Options {
    bool help = false;
    bool version = false;
    bool list = false;
    std::string pluginPath;
    std::string pluginId;
    std::string inputPath;   // empty: silence
    std::string outputPath;  // empty: output is not written
    double seconds = -1.0;   // negative: the input's length, or 1 s without input
    double sampleRate = 0.0; // 0: the input's rate, or 48000
    uint32_t blockFrames = 256;
    bool offline = false;
    bool showParams = false;
    bool stats = false;      // print what the render measured
    TransportSettings transport;
    std::vector<ParamChange> changes;
    std::string saveStatePath;
    std::string loadStatePath;
    TrackInfo track;
    std::vector<LocationElement> location;
    std::string logPath;
    double idleSeconds = 0.0;
    std::string sessionPath;   // a session file: tracks, clips and commands (then the track options above are not used)
    std::string messagesPath;  // with a session: every line the bridges send
    double loopMinutes = 0.0;  // with a session: render it repeatedly for this long (0: once)
    bool editor = false;       // open the plug-in's editor in a window
    std::string editorTrack;   // with a session: the track whose editor opens
    std::string screenshotPath;  // with the editor: a PNG of its window after the render
    std::string picturePath;     // a PNG of the session: tracks, clips and what came out
    std::string contentPath;     // with a session: every clip's content as JSON
    std::string midiPath;        // with a session: every clip's notes as a MIDI file
    HostHabits habits;           // an older host's ways
};

// False with a message naming the offending argument.
bool parseCommandLine(const std::vector<std::string>& args, Options& options, std::string& error);
std::string helpText();

// tarnel-host's exit status when the plug-in broke a CLAP rule.
inline constexpr int kExitRuleBroken = 3;

}  // namespace tarnel::host
