#include "platform/PluginBundle.h"

#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <utility>

namespace tarnel {
namespace {

// The folder under Contents/ that holds the binary for this build's processor.
#if defined(__x86_64__)
constexpr const char* kArchFolder = "x86_64-linux";
#elif defined(__aarch64__)
constexpr const char* kArchFolder = "aarch64-linux";
#elif defined(__i386__)
constexpr const char* kArchFolder = "i386-linux";
#elif defined(__arm__)
constexpr const char* kArchFolder = "armv7l-linux";
#else
#error "unknown processor: add its VST3 bundle folder name"
#endif

}  // namespace
}  // namespace tarnel

// The module's factory function returns the factory interface's pointer; it
// is called through exactly that type (calling it through another function
// type is undefined), and the seam hands it on as an opaque pointer.
namespace Steinberg {
class IPluginFactory;
}

namespace tarnel {
namespace {

using EntryProc = bool (*)(void*);
using ExitProc = bool (*)();
using FactoryProc = Steinberg::IPluginFactory* (*)();

// The bundle folder's name without ".vst3"; empty when the path names none.
std::string bundleStem(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    const std::string extension = ".vst3";
    if (name.size() > extension.size() && name.ends_with(extension))
        name.resize(name.size() - extension.size());
    if (name == "." || name == ".." || name == "/")
        return {};
    return name;
}

}  // namespace

const char* const PluginBundle::kEntryName = "ModuleEntry";
const char* const PluginBundle::kExitName = "ModuleExit";

struct PluginBundle::Handle {
    void* library = nullptr;
    EntryProc entry = nullptr;
    FactoryProc factory = nullptr;
    bool exited = false;

    void exit()
    {
        if (std::exchange(exited, true))
            return;
        if (auto exitProc = reinterpret_cast<ExitProc>(dlsym(library, kExitName)))
            exitProc();
    }

    ~Handle()
    {
        exit();
        dlclose(library);
    }
};

PluginBundle::PluginBundle(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PluginBundle::~PluginBundle() = default;

std::unique_ptr<PluginBundle> PluginBundle::load(const std::string& bundlePath, std::string& error)
{
    const std::string stem = bundleStem(bundlePath);
    if (stem.empty()) {
        error = "bad bundle path";
        return nullptr;
    }
    struct stat status{};
    if (stat(bundlePath.c_str(), &status) != 0) {
        error = "stat failed";
        return nullptr;
    }
    std::string binary = bundlePath;
    if (!binary.ends_with('/'))
        binary += '/';
    binary += std::string("Contents/") + kArchFolder + "/" + stem + ".so";

    // Local binding keeps the plug-in's symbols out of everyone else's way.
    void* library = dlopen(binary.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        error = "cannot load executable";
        // Like the description of a platform error: only when it fits 512 bytes.
        const char* reason = dlerror();
        if (reason && std::strlen(reason) < 512)
            error += std::string(": ") + reason;
        return nullptr;
    }
    auto handle = std::make_unique<Handle>();
    handle->library = library;
    handle->entry = reinterpret_cast<EntryProc>(dlsym(library, kEntryName));
    handle->factory = reinterpret_cast<FactoryProc>(dlsym(library, "GetPluginFactory"));
    return std::make_unique<PluginBundle>(std::move(handle));
}

bool PluginBundle::hasEntryPoints() const
{
    return handle_->entry && handle_->factory;
}

bool PluginBundle::enter()
{
    return handle_->entry && handle_->entry(handle_->library);
}

void* PluginBundle::pluginFactory()
{
    return handle_->factory ? handle_->factory() : nullptr;
}

void PluginBundle::exit()
{
    handle_->exit();
}

}  // namespace tarnel
