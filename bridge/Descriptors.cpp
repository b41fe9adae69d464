/*
 * Turns catalog entries into the descriptors published to the host. Each record first takes its
 * own copies of the strings, then its CLAP struct is filled with pointers into those copies. The
 * pointers hold as long as the record lives and its strings stay unchanged.
 */
#include "bridge/Descriptors.h"

namespace tarnel {
namespace {

const char* const kFeatures[] = {"audio-effect", "utility", "stereo", "ara", nullptr};

}  // namespace

std::string displayName(const std::string& catalogName)
{
    std::string name = catalogName;
    // "Foo ARA" loses its last four characters and comes back as "Foo (ARA)", not "Foo ARA (ARA)".
    if (name.size() > 3 && name.ends_with(" ARA"))
        name.resize(name.size() - 4);
    return name + " (ARA)";
}

std::vector<std::unique_ptr<Descriptor>> makeDescriptors(const std::vector<CatalogEntry>& catalog)
{
    std::vector<std::unique_ptr<Descriptor>> descriptors;
    for (const CatalogEntry& entry : catalog) {
        auto record = std::make_unique<Descriptor>();
        record->id = entry.clapId;
        record->name = displayName(entry.name);
        record->vendor = entry.vendor;
        record->version = entry.version;
        record->description = "ARA 2: " + entry.name + " edits this track's audio clips";
        record->path = entry.path;
        record->isolated = entry.isolation == Isolation::Process;
        clap_plugin_descriptor& d = record->clapDescriptor;
        d.clap_version = CLAP_VERSION;
        // Borrowed from the strings assigned above, so assigning one again later could leave the
        // host a dangling pointer.
        d.id = record->id.c_str();
        d.name = record->name.c_str();
        d.vendor = record->vendor.c_str();
        d.url = "";
        d.manual_url = "";
        d.support_url = "";
        d.version = record->version.c_str();
        d.description = record->description.c_str();
        d.features = kFeatures;
        // Moves only the owning pointer; the record and its strings keep their addresses.
        descriptors.push_back(std::move(record));
    }
    return descriptors;
}

}  // namespace tarnel
