/*
 * Opens a CLAP plug-in file, checks its entry point step by step and lists the plug-ins its
 * factory offers. load returns an object only when every check passed; otherwise it fills error
 * and undoes what was done so far. From then on the object owns both the initialised entry and the
 * library handle, and its destructor releases them in that order.
 */
#include "tarnel-host/ClapLibrary.h"

#include <dlfcn.h>

namespace tarnel::host {

namespace {

// Building a std::string from a null pointer is undefined, so a missing descriptor field becomes
// empty text.
std::string text(const char* value) { return value ? value : ""; }

std::string versionText(const clap_version_t& version)
{
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.revision);
}

}  // namespace

void ClapLibrary::HandleCloser::operator()(void* handle) const { dlclose(handle); }

std::unique_ptr<ClapLibrary> ClapLibrary::load(const std::string& path, std::string& error)
{
    // A name without a slash would send dlopen to the library search path;
    // the user named a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved functions fail here instead of at a later call, and RTLD_LOCAL
    // keeps the plug-in's symbols from being used by libraries loaded later.
    std::unique_ptr<void, HandleCloser> handle(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle) {
        // Read once into a variable, because dlerror clears its message when called.
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason ? reason : "unknown dlopen error");
        return nullptr;
    }
    auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle.get(), "clap_entry"));
    if (!entry) {
        error = path + " is not a CLAP plug-in: it exports no clap_entry";
        return nullptr;
    }
    // Checked before the entry's functions are used, since their layout depends on a compatible
    // version.
    if (!clap_version_is_compatible(entry->clap_version)) {
        error = path + " was built for CLAP " + versionText(entry->clap_version) + ", which this host cannot load";
        return nullptr;
    }
    if (!entry->init || !entry->deinit || !entry->get_factory) {
        error = path + ": clap_entry lacks init, deinit or get_factory";
        return nullptr;
    }
    // Up to here a failure only has to close the handle; once init has succeeded, deinit is owed
    // as well.
    if (!entry->init(path.c_str())) {
        error = path + ": clap_entry.init failed";
        return nullptr;
    }
    auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (!factory || !factory->get_plugin_count || !factory->get_plugin_descriptor || !factory->create_plugin) {
        // No object exists yet to do this in its destructor. The handle closes on return, after
        // deinit has run.
        entry->deinit();
        error = path + " offers no usable plug-in factory (" + CLAP_PLUGIN_FACTORY_ID + ")";
        return nullptr;
    }
    return std::make_unique<ClapLibrary>(Key(), path, std::move(handle), entry, factory);
}

ClapLibrary::ClapLibrary(Key, std::string path, std::unique_ptr<void, HandleCloser> handle,
                         const clap_plugin_entry_t* entry, const clap_plugin_factory_t* factory)
    : path_(std::move(path)), handle_(std::move(handle)), entry_(entry), factory_(factory)
{
}

ClapLibrary::~ClapLibrary()
{
    // deinit before dlclose: the entry's code lives in the handle.
    entry_->deinit();
}

std::vector<PluginDescription> ClapLibrary::describe() const
{
    std::vector<PluginDescription> result;
    const uint32_t count = factory_->get_plugin_count(factory_);
    for (uint32_t i = 0; i < count; ++i) {
        const clap_plugin_descriptor_t* desc = factory_->get_plugin_descriptor(factory_, i);
        // Skipped entries make the result shorter than count, so a position in the result need not
        // be the factory's index.
        if (!desc)
            continue;
        PluginDescription description{text(desc->id),      text(desc->name), text(desc->vendor),
                                      text(desc->version), {},               text(desc->description)};
        // The feature list ends with a null pointer; a null list gives no features.
        for (const char* const* feature = desc->features; feature && *feature; ++feature)
            description.features.emplace_back(*feature);
        result.push_back(std::move(description));
    }
    return result;
}

}  // namespace tarnel::host
