/*
 * Turns a bundle path into a shared module whose audio-effect class and ARA factory are both
 * known, or into null and an error text. A load first looks in a process-wide cache, then opens
 * the bundle, runs its entry point, fetches the plug-in factory, hands it a host context if it
 * takes one, and scans its classes. The order matters, since each stage uses what the one before
 * it stored in the module's private part. That part also undoes a load that stops halfway, because
 * a failure return drops the last reference to the module.
 */
#include "vst3host/Vst3Module.h"

#include "ara/factory.h"
#include "ara/vst3.h"
#include "common/Log.h"
#include "vst3host/Vst3ModulePrivate.h"
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"

#include <cstring>
#include <map>
#include <mutex>

namespace tarnel {

namespace {

// Weak entries let a module unload when its last user lets go. A dead entry stays until a later
// successful load of the same path overwrites it.
std::map<std::string, std::weak_ptr<Vst3Module>> gModules;
// Held for the whole of load(), so two threads asking for one path cannot both open it. It is not
// recursive: nothing that load() calls may call load() again on the same thread.
std::mutex gModulesMutex;

constexpr const char* kAudioEffectCategory = "Audio Module Class";

// Fixed-size SDK text fields need not be terminated when full.
template <size_t N>
std::string fieldText(const char (&field)[N])
{
    // strnlen stops at N, so a full field with no terminator is never read past its end.
    return std::string(field, strnlen(field, N));
}

template <size_t N>
bool fieldIs(const char (&field)[N], const char* text)
{
    return fieldText(field) == text;
}

std::string joinContentTypes(const ARA::ARAFactory& factory)
{
    // Types 3 and 7 give "3,7"; a count of zero gives an empty string.
    std::string joined;
    for (ARA::ARASize i = 0; i < factory.analyzeableContentTypesCount; ++i) {
        if (!joined.empty())
            joined += ',';
        joined += std::to_string(static_cast<long long>(factory.analyzeableContentTypes[i]));
    }
    return joined;
}

const char* orEmpty(const char* text)
{
    // Passing null to a %s conversion is undefined.
    return text ? text : "";
}

}  // namespace

Vst3Module::Vst3Module(std::unique_ptr<Private> detail) : detail_(std::move(detail)) {}
Vst3Module::~Vst3Module() = default;

ModuleRunLoop* Vst3Module::runLoop() const
{
    return detail_->context ? detail_->context->runLoop() : nullptr;
}

std::shared_ptr<Vst3Module> Vst3Module::load(const std::string& path, std::string& error, bool offerRunLoop)
{
    using namespace Steinberg;
    std::lock_guard<std::mutex> lock(gModulesMutex);

    const auto cached = gModules.find(path);
    if (cached != gModules.end()) {
        // lock() gives null once the last holder is gone, and the code then falls through to a
        // fresh load.
        if (std::shared_ptr<Vst3Module> alive = cached->second.lock())
            return alive;
    }

    auto module = std::make_shared<Vst3Module>(std::make_unique<Private>());
    Private& detail = *module->detail_;

    detail.bundle = PluginBundle::load(path, error);
    if (!detail.bundle)
        return nullptr;
    if (!detail.bundle->hasEntryPoints()) {
        error = std::string("missing ") + PluginBundle::kEntryName + " or GetPluginFactory";
        return nullptr;
    }
    if (!detail.bundle->enter()) {
        error = std::string(PluginBundle::kEntryName) + " failed";
        return nullptr;
    }
    auto* rawFactory = static_cast<IPluginFactory*>(detail.bundle->pluginFactory());
    if (!rawFactory) {
        error = "GetPluginFactory returned null";
        return nullptr;
    }
    // owned() takes over the reference the call returned without adding another.
    detail.factory = owned(rawFactory);
    // Like the SDK's own hosts: the factory knows its host before it makes anything.
    if (FUnknownPtr<IPluginFactory3> factory3(detail.factory); factory3) {
        detail.context = makeHostObject<FactoryContext>(offerRunLoop);
        factory3->setHostContext(static_cast<Vst::IHostApplication*>(detail.context.get()));
    }

    PFactoryInfo factoryInfo;  // zeroed by its constructor
    std::string factoryVendor;
    if (detail.factory->getFactoryInfo(&factoryInfo) == kResultOk)
        factoryVendor = fieldText(factoryInfo.vendor);
    FUnknownPtr<IPluginFactory2> factory2(detail.factory);

    bool haveAudioClass = false;
    const int32 classCount = detail.factory->countClasses();
    for (int32 index = 0; index < classCount; ++index) {
        PClassInfo info{};
        if (detail.factory->getClassInfo(index, &info) != kResultOk)
            continue;
        if (fieldIs(info.category, ARA::kARAMainFactoryClass)) {
            // The first main factory that can be created wins. If creation fails, the pointer
            // stays null and a later class of this category gets its turn.
            if (!detail.mainFactory) {
                void* object = nullptr;
                if (detail.factory->createInstance(info.cid, ARA::IMainFactory::iid, &object) == kResultOk
                    && object)
                    detail.mainFactory = owned(static_cast<ARA::IMainFactory*>(object));
            }
            continue;
        }
        // With several audio effects in one bundle, only the first one listed is used.
        if (haveAudioClass || !fieldIs(info.category, kAudioEffectCategory))
            continue;
        haveAudioClass = true;
        std::memcpy(detail.audioClassId, info.cid, sizeof(TUID));
        module->name = fieldText(info.name);
        // The default, replaced below only when the class reports a vendor that is not empty.
        module->vendor = factoryVendor;
        PClassInfo2 info2{};
        if (factory2 && factory2->getClassInfo2(index, &info2) == kResultOk) {
            module->version = fieldText(info2.version);
            if (info2.vendor[0] != '\0')
                module->vendor = fieldText(info2.vendor);
        }
    }
    factory2 = nullptr;

    if (!haveAudioClass) {
        error = "no audio effect class";
        return nullptr;
    }
    if (!detail.mainFactory) {
        error = "plug-in has no ARA main factory";
        return nullptr;
    }
    module->araFactory = detail.mainFactory->getFactory();
    if (!module->araFactory) {
        error = "ARA main factory returned null";
        return nullptr;
    }

    // Reached only on success, so a failed path is tried afresh next time.
    gModules[path] = module;
    const ARA::ARAFactory& ara = *module->araFactory;
    logf("vst3: loaded %s (%s %s), ARA factory %s api %d..%d", module->name.c_str(),
         module->vendor.c_str(), module->version.c_str(), orEmpty(ara.factoryID),
         static_cast<int>(ara.lowestSupportedApiGeneration),
         static_cast<int>(ara.highestSupportedApiGeneration));
    logf("vst3: ARA analyzeable types [%s], transformations 0x%x, store file chunks %d",
         joinContentTypes(ara).c_str(), static_cast<unsigned>(ara.supportedPlaybackTransformationFlags),
         static_cast<int>(ara.supportsStoringAudioFileChunks));
    return module;
}

}  // namespace tarnel
