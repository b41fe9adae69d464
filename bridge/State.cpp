// clap.state of a bridge: what it saves of its plug-in and its track, and
// what it makes of a state the host gives back (SavedState holds the format).

#include "bridge/Bridge.h"

#include "common/Catalog.h"
#include "common/Log.h"
#include "common/RuntimePaths.h"

#include <cstring>

namespace tarnel {

namespace {

// A saved state comes from a project file, which may come from anyone: only a
// bundle the user's own scan catalogued may be loaded from it.
bool catalogued(const std::string& path)
{
    // The size test keeps `size() - 5` from wrapping on a short path, and the suffix test spares
    // reading the catalog for anything else.
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".vst3") != 0)
        return false;
    // The match is on the exact string, so another spelling of a catalogued path is refused.
    for (const CatalogEntry& entry : readCatalog(catalogPath()))
        if (entry.path == path)
            return true;
    return false;
}

}  // namespace

bool Bridge::saveState(const clap_ostream_t* stream)
{
    // Starts from the sections last loaded, so a bridge that has nothing bound writes them back
    // instead of losing them.
    SavedState state = saved_;
    state.instanceId = identity_.instanceId();
    state.pluginPath = hosted_.path();
    // The keys are rebuilt from the player's present clips, not carried over. When two clips share
    // a key, the later one wins.
    state.keys.clear();
    for (const ClipSpec& clip : player_.clips())
        if (!clip.key.empty() && !clip.modification.empty())
            state.keys[clip.key] = clip.modification;
    // A failure of either part is only logged, and the save goes on with the rest.
    if (bound()) {
        if (!hosted_.instance()->saveState(state.component, state.controller))
            logf("bridge: plug-in state not saved");
        if (!binding_.store(state.archive))
            logf("bridge: ARA archive not saved");
    }
    const std::vector<uint8_t> blob = writeSavedState(state, kBridgeVersion);
    size_t written = 0;
    // The host may take less than it is offered: if it takes 65536 of 100000 bytes, the next call
    // offers the other 34464. Zero ends the loop like an error does, or it could spin forever.
    while (written < blob.size()) {
        const int64_t result = stream->write(stream, blob.data() + written, blob.size() - written);
        if (result < 1)
            break;
        written += static_cast<size_t>(result);
    }
    const bool ok = written == blob.size();
    logf("bridge: state saved (%zu + %zu + %zu bytes, bound %d) %s", state.component.size(), state.controller.size(),
         state.archive.size(), bound() ? 1 : 0, ok ? "ok" : "FAILED");
    return ok;
}

bool Bridge::loadState(const clap_istream_t* stream)
{
    std::vector<uint8_t> blob;
    std::vector<uint8_t> buffer(65536);
    bool readError = false;
    // A read may return fewer bytes than the buffer holds, so only 0 marks the end of the stream.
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
    SavedState state;
    // Set beforehand because the header may lack an id, and then the present one stays.
    state.instanceId = identity_.instanceId();
    // After a read error even the bytes that did arrive are dropped, as a cut-off state must not
    // be applied.
    const SavedStateRead read = readError ? SavedStateRead::Bad : readSavedState(blob, state);
    if (read == SavedStateRead::Bad) {
        logf("bridge: state load: bad data (%zu bytes)", blob.size());
        return false;
    }
    // With Sections the identity and the plug-in path are skipped, but the three sections are
    // still taken below.
    if (read == SavedStateRead::Complete) {
        identity_.restore(state.instanceId, state.keys);
        // The saved path is used only while no module is loaded and the plug-in is not activated,
        // so a state never swaps a plug-in already there. CLAP also allows the full parameter
        // rescan below only while deactivated.
        if (!hosted_.module() && !hosted_.activated() && !state.pluginPath.empty()) {
            if (!catalogued(state.pluginPath)) {
                logf("bridge: saved plug-in path %s is not a catalogued VST3 bundle, not loaded",
                     state.pluginPath.c_str());
            } else if (loadModule(state.pluginPath)) {
                logf("bridge: plug-in loaded from saved path %s", state.pluginPath.c_str());
                createVst();
                if (hostParams_)
                    hostParams_->rescan(host_, CLAP_PARAM_RESCAN_ALL);
            }
        }
    }

    // Kept whether or not anything is bound: without a bound plug-in, the next saveState hands
    // these same bytes back to the host.
    saved_.component = std::move(state.component);
    saved_.controller = std::move(state.controller);
    saved_.archive = std::move(state.archive);
    // Asked only now, after the module may have been loaded above. An empty component skips the
    // controller state too, and an empty archive skips both the restore and applyClips.
    if (bound()) {
        if (!saved_.component.empty()) {
            if (!hosted_.instance()->loadState(saved_.component, saved_.controller))
                logf("bridge: cannot apply the saved plug-in state");
            params_.syncValues();
        }
        if (!saved_.archive.empty()) {
            binding_.restore(saved_.archive);
            applyClips();
        }
    }
    sendHello();
    logf("bridge: state loaded, instance %s, archive %zu bytes, bound %d", identity_.instanceId().c_str(),
         saved_.archive.size(),
         bound() ? 1 : 0);
    // Only a Bad blob fails the load. A plug-in that was not loaded, or that refused its state,
    // still counts as loaded.
    return true;
}

}  // namespace tarnel
