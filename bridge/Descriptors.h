#pragma once

#include "clap/plugin.h"
#include "common/Catalog.h"

#include <memory>
#include <string>
#include <vector>

namespace tarnel {

// One published plug-in: owns every string its CLAP descriptor points to.
struct Descriptor {
    std::string id;
    std::string name;
    std::string vendor;
    std::string version;
    std::string description;
    std::string path;  // the VST3 bundle a bridge of this id hosts
    bool isolated = false;  // hosted in a sandbox process rather than the workstation's
    clap_plugin_descriptor clapDescriptor{};
};

// "Name (ARA)", without a trailing " ARA" the plug-in's own name may carry.
std::string displayName(const std::string& catalogName);

// One descriptor per catalog entry, in catalog order. Records are held by
// pointer so that descriptors handed out stay where they are.
std::vector<std::unique_ptr<Descriptor>> makeDescriptors(const std::vector<CatalogEntry>& catalog);

}  // namespace tarnel
