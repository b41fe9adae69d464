// The bridge's saved state: "TARNST01", then four length-prefixed sections
// (JSON header, VST3 component state, VST3 controller state, track archive),
// lengths as unsigned 64-bit little-endian integers.

#include "bridge/Bridge.h"

#include "common/Catalog.h"
#include "common/Log.h"
#include "common/RuntimePaths.h"

#include <cstring>

namespace tarnel {

namespace {

constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'S', 'T', '0', '1'};

void appendSection(std::vector<uint8_t>& blob, const uint8_t* data, size_t size)
{
    uint64_t length = size;
    for (int i = 0; i < 8; ++i)
        blob.push_back(static_cast<uint8_t>(length >> (8 * i)));
    blob.insert(blob.end(), data, data + size);
}

// The next section at `offset`, or false when its length or its bytes do not
// lie within the blob.
bool readSection(const std::vector<uint8_t>& blob, size_t& offset, std::vector<uint8_t>& section)
{
    if (blob.size() - offset < 8)
        return false;
    uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
        length |= static_cast<uint64_t>(blob[offset + i]) << (8 * i);
    offset += 8;
    if (length > blob.size() - offset)
        return false;
    section.assign(blob.begin() + static_cast<std::ptrdiff_t>(offset),
                   blob.begin() + static_cast<std::ptrdiff_t>(offset + length));
    offset += length;
    return true;
}

// A saved state comes from a project file, which may come from anyone: only a
// bundle the user's own scan catalogued may be loaded from it.
bool catalogued(const std::string& path)
{
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".vst3") != 0)
        return false;
    for (const CatalogEntry& entry : readCatalog(catalogPath()))
        if (entry.path == path)
            return true;
    return false;
}

}  // namespace

bool Bridge::saveState(const clap_ostream_t* stream)
{
    std::vector<uint8_t> component = componentState;
    std::vector<uint8_t> controller = controllerState;
    std::vector<uint8_t> archive = araArchive;
    if (bound()) {
        if (!instance->saveState(component, controller))
            logf("bridge: plug-in state not saved");
        if (!document->store(track, archive))
            logf("bridge: ARA archive not saved");
    }
    Json clipKeys = Json::object();
    for (const ClipSpec& clip : clips)
        if (!clip.key.empty() && !clip.modification.empty())
            clipKeys[clip.key] = clip.modification;
    const Json header = {{"instance", instanceId}, {"keys", clipKeys}, {"plugin", modulePath}, {"version", kBridgeVersion}};
    const std::string headerText = header.dump(-1, ' ', false, Json::error_handler_t::replace);

    std::vector<uint8_t> blob(kMagic, kMagic + sizeof(kMagic));
    appendSection(blob, reinterpret_cast<const uint8_t*>(headerText.data()), headerText.size());
    appendSection(blob, component.data(), component.size());
    appendSection(blob, controller.data(), controller.size());
    appendSection(blob, archive.data(), archive.size());

    size_t written = 0;
    while (written < blob.size()) {
        const int64_t result = stream->write(stream, blob.data() + written, blob.size() - written);
        if (result < 1)
            break;
        written += static_cast<size_t>(result);
    }
    const bool ok = written == blob.size();
    logf("bridge: state saved (%zu + %zu + %zu bytes, bound %d) %s", component.size(), controller.size(),
         archive.size(), bound() ? 1 : 0, ok ? "ok" : "FAILED");
    return ok;
}

bool Bridge::loadState(const clap_istream_t* stream)
{
    std::vector<uint8_t> blob;
    std::vector<uint8_t> buffer(65536);
    bool readError = false;
    for (;;) {
        const int64_t got = stream->read(stream, buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (got < 0) {
            readError = true;
            break;
        }
        blob.insert(blob.end(), buffer.begin(), buffer.begin() + got);
    }
    std::vector<uint8_t> header, component, controller, archive;
    size_t offset = sizeof(kMagic);
    const bool good = !readError && blob.size() >= 16 && std::memcmp(blob.data(), kMagic, sizeof(kMagic)) == 0 &&
                      readSection(blob, offset, header) && readSection(blob, offset, component) &&
                      readSection(blob, offset, controller) && readSection(blob, offset, archive);
    if (!good) {
        logf("bridge: state load: bad data (%zu bytes)", blob.size());
        return false;
    }

    const Json parsed = Json::parse(header.begin(), header.end(), nullptr, false);
    if (parsed.is_object()) {
        // Our own saves always hold these types; anything else is ignored as a whole.
        std::string savedInstance = instanceId;
        std::map<std::string, std::string> savedKeys;
        std::string savedPlugin;
        bool readable = true;
        try {
            savedInstance = parsed.value("instance", instanceId);
            savedKeys = parsed.value("keys", std::map<std::string, std::string>());
            savedPlugin = parsed.value("plugin", std::string());
        } catch (const Json::exception& failure) {
            logf("bridge: state header ignored: %s", failure.what());
            readable = false;
        }
        if (readable) {
            instanceId = savedInstance;
            keys = savedKeys;
            keysKnown = true;
            if (!module && !activated && !savedPlugin.empty()) {
                if (!catalogued(savedPlugin)) {
                    logf("bridge: saved plug-in path %s is not a catalogued VST3 bundle, not loaded",
                         savedPlugin.c_str());
                } else if (loadModule(savedPlugin)) {
                    logf("bridge: plug-in loaded from saved path %s", savedPlugin.c_str());
                    createVst();
                    if (hostParams)
                        hostParams->rescan(host, CLAP_PARAM_RESCAN_ALL);
                }
            }
        }
    }

    componentState = std::move(component);
    controllerState = std::move(controller);
    araArchive = std::move(archive);
    if (bound()) {
        if (!componentState.empty()) {
            if (!instance->loadState(componentState, controllerState))
                logf("bridge: cannot apply the saved plug-in state");
            params.syncValues();
        }
        if (!araArchive.empty()) {
            document->setPendingArchive(track, araArchive);
            document->setClips(track, {});
            applyClips();
        }
    }
    sendHello();
    logf("bridge: state loaded, instance %s, archive %zu bytes, bound %d", instanceId.c_str(), araArchive.size(),
         bound() ? 1 : 0);
    return true;
}

}  // namespace tarnel
