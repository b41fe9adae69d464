#pragma once

#include "ara/SourceContent.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The shape of a clip's fade in or out (evaluated by the mixer).
struct FadeSpec {
    double length = 0.0;  // seconds
    bool sCurve = false;
    double center = 1.0;
    double exponent = 1.0;
    double offset = 0.0;  // seconds

    bool operator==(const FadeSpec&) const = default;
};

// One point of a clip's gain or pan curve.
struct CurvePoint {
    double position = 0.0;  // song time, seconds
    double value = 0.0;
    double tension = 0.0;
    bool curved = false;

    bool operator==(const CurvePoint&) const = default;
};

// One clip of a track as the host mod describes it.
struct ClipSpec {
    std::string id;            // the clip's identity in the track
    std::string modification;  // the ARA audio modification it plays; empty: `id`
    std::string origin;        // a modification key it derives from
    std::string key;           // where its modification is remembered in saved state
    std::string path;          // audio file
    std::string name;
    double start = 0.0;           // song time, seconds
    double duration = 0.0;        // song time, seconds
    double sourceStart = 0.0;     // inside the file, seconds
    double sourceDuration = 0.0;  // inside the file, seconds
    FadeSpec fadeIn;
    FadeSpec fadeOut;
    int32_t lane = 0;  // playback lane, chosen by the bridge
    bool silent = false;
    std::vector<CurvePoint> gain;
    std::vector<CurvePoint> pan;
    // What the workstation knows of its audio file, offered to the plug-in.
    std::optional<SourceContentSpec> sourceContent;
    // The processing algorithm (its persistent ID) the plug-in is asked to
    // analyse the file with, "" for its own choice.
    std::string algorithm;

    // The name of the modification this clip plays: clips with equal keys
    // share one modification and its edits.
    const std::string& modificationKey() const { return modification.empty() ? id : modification; }

    // Same file, name and times (exactly): the ARA playback region need not change.
    bool sameRegion(const ClipSpec& other) const;

    bool operator==(const ClipSpec&) const = default;
};

}  // namespace tarnel
