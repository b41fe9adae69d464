#pragma once

#include "clap/clap.h"
#include "ipc/Messages.h"

#include <array>
#include <map>
#include <optional>
#include <string>

namespace tarnel {

// Who a bridge is, to the host mod and to the ARA document: its instance id
// (kept with the project), where the workstation says it sits (project,
// track and device, with names and the track's colour) or, when the
// workstation does not say, what the host mod's snapshot does, and the clip
// keys the project saved with it. Main thread only.
class TrackIdentity {
public:
    // A new instance id: 32 lowercase hex digits from the system's randomness.
    void makeInstanceId();
    const std::string& instanceId() const { return instanceId_; }
    // A saved state's: the instance the project knew, and its clip keys.
    void restore(std::string instanceId, std::map<std::string, std::string> keys);
    // The host mod is told the keys once they are known: restored, or none
    // at the first activation.
    bool keysKnown() const { return keys_.has_value(); }
    void settleKeys();

    // What clap.project-location says.
    struct Moved {
        bool changed = false;       // another project, track or device
        bool colored = false;       // it gave the track's colour
        std::string trackName;      // the track's name in it, if any
    };
    Moved setLocation(const clap_project_location_element_t* path, uint32_t count);
    // The host mod's project and track ids, taken when the workstation gave
    // none; true when taken.
    bool adoptModProject(const std::string& projectId, const std::string& trackId);
    // The track's new name; false when it is none or the same.
    bool rename(const std::string& name);

    const std::string& projectId() const { return projectId_; }
    const std::string& projectName() const { return projectName_; }
    const std::string& trackId() const { return trackId_; }
    const std::string& deviceId() const { return deviceId_; }
    const std::string& trackName() const { return trackName_; }
    // The track's colour (red, green, blue, 0..1), once the workstation gave one.
    const std::optional<std::array<float, 3>>& trackColor() const { return trackColor_; }

    // The key of the document the bridge of plug-in `pluginPath` joins: its
    // project's, or one of its own without a project.
    std::string documentKey(const std::string& pluginPath) const;
    // The document's name: the project's, or the workstation's by default.
    std::string documentName() const { return projectName_.empty() ? "TXQ" : projectName_; }
    // The identity's members of the hello.
    void describe(HelloInfo& hello) const;

private:
    std::string instanceId_;
    std::string projectId_;
    std::string projectName_;
    std::string trackId_;
    std::string trackName_;
    std::string deviceId_;
    std::optional<std::array<float, 3>> trackColor_;
    std::optional<std::map<std::string, std::string>> keys_;
};

}  // namespace tarnel
