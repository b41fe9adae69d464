/*
 * Moves a plug-in's state between clap.state and a file, with the whole state held in memory in
 * between. Saving lets the plug-in write into a string and then puts that string on disk; loading
 * reads the file into a string and lets the plug-in draw from it through a cursor. The stream
 * contexts are locals of the calling function, so a stream is valid only during that one save or
 * load call.
 */
#include "tarnel-host/StateFile.h"

#include "common/RegularFile.h"
#include "common/TextFile.h"

#include <cstring>

namespace tarnel::host {

namespace {

struct ReadCursor {
    const std::string* bytes;
    size_t position = 0;
};

// Takes the whole buffer at once, so the plug-in never sees a partial write; -1 is CLAP's sign for
// a write error.
int64_t writeBytes(const clap_ostream_t* stream, const void* buffer, uint64_t size)
{
    if (!buffer && size > 0)
        return -1;
    static_cast<std::string*>(stream->ctx)->append(static_cast<const char*>(buffer), size);
    return static_cast<int64_t>(size);
}

// Hands out at most what is left and returns 0 at the end, which CLAP reads as end of stream. A
// state of 10 bytes read through a 4-byte buffer gives 4, 4, 2, then 0.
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
    // Said before anything is written, in the words a user looks for.
    std::string why;
    if (!isReplaceable(path, why)) {
        error = "cannot replace state file: " + why;
        return false;
    }
    if (!writeTextFile(path, bytes, why)) {
        error = "cannot write state file " + path + ": " + why;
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
    // The file is read completely before the plug-in is called, so an unreadable file leaves the
    // plug-in's state as it was.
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
