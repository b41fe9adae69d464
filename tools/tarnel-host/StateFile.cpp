#include "tarnel-host/StateFile.h"

#include "common/RegularFile.h"
#include "common/TextFile.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace tarnel::host {

namespace {

struct ReadCursor {
    const std::string* bytes;
    size_t position = 0;
};

int64_t writeBytes(const clap_ostream_t* stream, const void* buffer, uint64_t size)
{
    if (!buffer && size > 0)
        return -1;
    static_cast<std::string*>(stream->ctx)->append(static_cast<const char*>(buffer), size);
    return static_cast<int64_t>(size);
}

int64_t readBytes(const clap_istream_t* stream, void* buffer, uint64_t size)
{
    auto* cursor = static_cast<ReadCursor*>(stream->ctx);
    if (!buffer && size > 0)
        return -1;
    const uint64_t left = cursor->bytes->size() - cursor->position;
    const uint64_t count = size < left ? size : left;
    std::memcpy(buffer, cursor->bytes->data() + cursor->position, count);
    cursor->position += count;
    return static_cast<int64_t>(count);
}

}  // namespace

bool saveStateFile(const clap_plugin_t* plugin, const clap_plugin_state_t* state, const std::string& path,
                   std::string& error)
{
    if (!state) {
        error = "the plug-in offers no clap.state, so there is no state to save";
        return false;
    }
    std::string bytes;
    const clap_ostream_t stream{&bytes, &writeBytes};
    if (!state->save(plugin, &stream)) {
        error = "the plug-in failed to save its state";
        return false;
    }
    const std::string temporary = path + ".partial";
    std::string why;
    if (!writeTextFile(temporary, bytes, why)) {
        error = "cannot write state file " + temporary + ": " + why;
        unlink(temporary.c_str());
        return false;
    }
    if (!isReplaceable(path, why)) {
        error = "cannot replace state file: " + why;
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace state file " + path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool loadStateFile(const clap_plugin_t* plugin, const clap_plugin_state_t* state, const std::string& path,
                   std::string& error)
{
    if (!state) {
        error = "the plug-in offers no clap.state, so it cannot load " + path;
        return false;
    }
    std::string bytes;
    if (std::string why; !readTextFile(path, bytes, why)) {
        error = "cannot open state file " + path + ": " + why;
        return false;
    }
    ReadCursor cursor{&bytes};
    const clap_istream_t stream{&cursor, &readBytes};
    if (!state->load(plugin, &stream)) {
        error = "the plug-in refused the state in " + path;
        return false;
    }
    return true;
}

}  // namespace tarnel::host
