// The bundle's one exported symbol: the entry the workstation loads, and the
// factory that publishes one plug-in per catalogued ARA plug-in.

#include "bridge/Bridge.h"
#include "bridge/Descriptors.h"
#include "common/Catalog.h"
#include "common/RuntimePaths.h"
#include "remote/RemotePlugin.h"

#include <cstring>
#include <memory>
#include <vector>

namespace tarnel {

namespace {

// Rebuilt only by entryInit and cleared by entryDeinit, which the host never
// runs while instances exist or the factory is in use.
std::vector<std::unique_ptr<Descriptor>> gDescriptors;

uint32_t factoryCount(const clap_plugin_factory_t*)
{
    return static_cast<uint32_t>(gDescriptors.size());
}

const clap_plugin_descriptor_t* factoryDescriptor(const clap_plugin_factory_t*, uint32_t index)
{
    return index < gDescriptors.size() ? &gDescriptors[index]->clapDescriptor : nullptr;
}

const clap_plugin_t* factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
{
    if (!host || !pluginId || host->clap_version.major == 0)
        return nullptr;
    for (const auto& record : gDescriptors)
        if (record->id == pluginId)
            return record->isolated ? createRemotePlugin(host, *record)
                                    : createBridgePlugin(host, &record->clapDescriptor, record->path);
    return nullptr;
}

const clap_plugin_factory_t kFactory = {factoryCount, factoryDescriptor, factoryCreate};

bool entryInit(const char*)
{
    gDescriptors.clear();
    try {
        gDescriptors = makeDescriptors(readCatalog(catalogPath()));
    } catch (...) {
        gDescriptors.clear();  // no plug-ins rather than a failed load
    }
    return true;
}

void entryDeinit()
{
    gDescriptors.clear();
}

const void* entryGetFactory(const char* factoryId)
{
    return factoryId && std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace

}  // namespace tarnel

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    tarnel::entryInit,
    tarnel::entryDeinit,
    tarnel::entryGetFactory,
};
