/*
 * Turns a SavedState into one byte blob and back. The writer puts the magic first, then the JSON
 * header and the three binary sections, and the reader walks them in the same order with one
 * running offset. The sections are taken before the header is parsed, so a header that cannot be
 * used still leaves the plug-in state and the archive to the caller.
 */
#include "bridge/SavedState.h"

#include "common/Log.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace tarnel {

namespace {

using Json = nlohmann::json;

// Eight characters with no terminator, so sizeof gives exactly the bytes written, and the
// comparison has to be memcmp.
constexpr char kMagic[8] = {'T', 'A', 'R', 'N', 'S', 'T', '0', '1'};

void appendSection(std::vector<uint8_t>& blob, const uint8_t* data, size_t size)
{
    // Shifting out the lowest byte first fixes the order whatever the machine's own: 300 (0x12C)
    // becomes 2C 01 and six zeros.
    uint64_t length = size;
    for (int i = 0; i < 8; ++i)
        blob.push_back(static_cast<uint8_t>(length >> (8 * i)));
    blob.insert(blob.end(), data, data + size);
}

// The next section at `offset`, or false when its length or its bytes do not
// lie within the blob.
bool readSection(const std::vector<uint8_t>& blob, size_t& offset, std::vector<uint8_t>& section)
{
    // `offset` never passes the end of the blob, so this unsigned subtraction cannot wrap.
    if (blob.size() - offset < 8)
        return false;
    uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
        length |= static_cast<uint64_t>(blob[offset + i]) << (8 * i);
    offset += 8;
    // Compared with what is left, because `offset + length` could wrap for a huge length and pass.
    if (length > blob.size() - offset)
        return false;
    section.assign(blob.begin() + static_cast<std::ptrdiff_t>(offset),
                   blob.begin() + static_cast<std::ptrdiff_t>(offset + length));
    offset += length;
    return true;
}

}  // namespace

std::vector<uint8_t> writeSavedState(const SavedState& state, const std::string& version)
{
    const Json header = {
        {"instance", state.instanceId}, {"keys", state.keys}, {"plugin", state.pluginPath}, {"version", version}};
    // With the default handler, dump throws on text that is not valid UTF-8; `replace` puts U+FFFD
    // there instead.
    const std::string headerText = header.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::vector<uint8_t> blob(kMagic, kMagic + sizeof(kMagic));
    appendSection(blob, reinterpret_cast<const uint8_t*>(headerText.data()), headerText.size());
    appendSection(blob, state.component.data(), state.component.size());
    appendSection(blob, state.controller.data(), state.controller.size());
    appendSection(blob, state.archive.data(), state.archive.size());
    return blob;
}

SavedStateRead readSavedState(const std::vector<uint8_t>& blob, SavedState& state)
{
    std::vector<uint8_t> header, component, controller, archive;
    size_t offset = sizeof(kMagic);
    // The size test must come first, since memcmp reads eight bytes. The sections go to locals, so
    // `state` is untouched on Bad.
    const bool good = blob.size() >= 16 && std::memcmp(blob.data(), kMagic, sizeof(kMagic)) == 0 &&
                      readSection(blob, offset, header) && readSection(blob, offset, component) &&
                      readSection(blob, offset, controller) && readSection(blob, offset, archive);
    if (!good)
        return SavedStateRead::Bad;
    state.component = std::move(component);
    state.controller = std::move(controller);
    state.archive = std::move(archive);

    // With exceptions off, broken JSON gives a discarded value, which is no object either.
    const Json parsed = Json::parse(header.begin(), header.end(), nullptr, false);
    if (!parsed.is_object())
        return SavedStateRead::Sections;
    // Our own saves always hold these types; anything else is ignored as a whole.
    try {
        // All three are converted before the first is assigned: a "plugin" of the wrong type
        // throws while the id and keys are still the old ones.
        std::string instanceId = parsed.value("instance", state.instanceId);
        std::map<std::string, std::string> keys = parsed.value("keys", std::map<std::string, std::string>());
        std::string pluginPath = parsed.value("plugin", std::string());
        state.instanceId = std::move(instanceId);
        state.keys = std::move(keys);
        state.pluginPath = std::move(pluginPath);
    } catch (const Json::exception& failure) {
        logf("bridge: state header ignored: %s", failure.what());
        return SavedStateRead::Sections;
    }
    return SavedStateRead::Complete;
}

}  // namespace tarnel
