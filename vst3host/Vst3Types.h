#pragma once

#include <cstdint>
#include <string>

namespace tarnel {

// What the host's transport says for one block.
struct TransportInfo {
    bool playing = false;
    double tempo = 120.0;  // quarter notes per minute
    int32_t timeSigNum = 4;
    int32_t timeSigDen = 4;
    double seconds = 0.0;  // block start, song time
    double beats = 0.0;    // block start, quarter notes
    bool loopActive = false;
    double loopStart = 0.0;  // quarter notes
    double loopEnd = 0.0;    // quarter notes
};

// One step of an edit gesture reported by the plug-in's controller.
struct ParamEdit {
    enum Kind { Begin = 0, Perform = 1, End = 2 };
    Kind kind = Begin;
    uint32_t id = 0;
    double value = 0.0;  // normalised, for Perform; 0 otherwise
};

// One parameter as the plug-in's controller describes it.
struct Vst3Param {
    uint32_t id = 0;
    std::string title;
    std::string units;
    int32_t stepCount = 0;  // 0: continuous
    double defaultValue = 0.0;
    bool canAutomate = false;
    bool readOnly = false;
    bool hidden = false;
    bool isList = false;
    bool wrapAround = false;

    bool operator==(const Vst3Param&) const = default;
};

}  // namespace tarnel
