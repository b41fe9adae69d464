#pragma once

#include <memory>
#include <string>
#include <vector>

#include "clap/clap.h"

namespace tarnel::host {

// What --list prints about one plug-in of a binary.
struct PluginDescription {
    std::string id;
    std::string name;
    std::string vendor;
    std::string version;
    std::vector<std::string> features;
    std::string description;
};

// A loaded .clap binary: dlopen'ed, its entry initialised, its plug-in
// factory at hand. Deinit and dlclose happen when the object goes, so every
// instance must be destroyed first.
class ClapLibrary {
public:
    // Null with the reason in `error` when the binary cannot be used.
    static std::unique_ptr<ClapLibrary> load(const std::string& path, std::string& error);
    ~ClapLibrary();
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;

    const std::string& path() const { return path_; }
    const clap_plugin_factory_t& factory() const { return *factory_; }
    std::vector<PluginDescription> describe() const;

    struct HandleCloser {
        void operator()(void* handle) const;
    };
    // Only load() has a Key, so only it constructs.
    class Key {
        friend class ClapLibrary;
        Key() = default;
    };
    ClapLibrary(Key, std::string path, std::unique_ptr<void, HandleCloser> handle, const clap_plugin_entry_t* entry,
                const clap_plugin_factory_t* factory);

private:

    std::string path_;
    std::unique_ptr<void, HandleCloser> handle_;
    const clap_plugin_entry_t* entry_;
    const clap_plugin_factory_t* factory_;
};

}  // namespace tarnel::host
