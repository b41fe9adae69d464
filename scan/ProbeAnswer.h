#pragma once

#include <string>

namespace tarnel {

// What a probe child wrote: an ARA plug-in's identity, or why the bundle is none.
struct ProbeAnswer {
    bool ara = false;
    std::string name;
    std::string vendor;
    std::string version;
    std::string error;  // from a child that found no ARA plug-in
};

// Reads a child's answer line. False when the text is no JSON object (the
// child wrote nothing usable); members of the wrong type read as absent,
// and only "ara": true makes an ARA plug-in.
bool readProbeAnswer(const std::string& text, ProbeAnswer& answer);

}  // namespace tarnel
