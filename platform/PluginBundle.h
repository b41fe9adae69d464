#pragma once

// platform/: the seam between the subsystems and the operating system (bundle
// loading, executable and module paths, local sockets, default folders);
// platform/linux/ implements it.

#include <memory>
#include <string>

namespace tarnel {

// The binary of a VST3 bundle, loaded by the platform's module convention,
// and its three entry points. Destruction calls the exit entry point when the
// binary has one (also when the entry point failed or was never called),
// unless exit() already did, and then unloads the binary.
class PluginBundle {
public:
    // Names of the entry points on this platform, for messages.
    static const char* const kEntryName;
    static const char* const kExitName;

    // Loads the bundle's binary. Fails with "bad bundle path", "<call> failed"
    // when the bundle itself cannot be reached, or "cannot load executable"
    // followed by ": " and the loader's own explanation.
    static std::unique_ptr<PluginBundle> load(const std::string& bundlePath, std::string& error);

    ~PluginBundle();
    PluginBundle(const PluginBundle&) = delete;
    PluginBundle& operator=(const PluginBundle&) = delete;

    // Both the entry and the factory entry point exist.
    bool hasEntryPoints() const;
    // Calls the entry point; its own answer.
    bool enter();
    // Calls GetPluginFactory; the result carries one reference for the caller.
    void* pluginFactory();
    // Calls the exit entry point now, once, for an owner with work to do
    // between the plug-in's exit and the unloading of its code.
    void exit();

    struct Handle;
    explicit PluginBundle(std::unique_ptr<Handle> handle);  // only load() can make a Handle

private:
    std::unique_ptr<Handle> handle_;
};

}  // namespace tarnel
