/*
 * Moves whole files between disk and memory, looping because read and write may handle fewer bytes
 * than asked or be interrupted by a signal.
 */
#include "common/TextFile.h"

#include "common/AtomicFile.h"
#include "common/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tarnel {

bool readTextFile(const std::string& path, std::string& text, std::string& error)
{
    const OpenedFile file = openRegularFileForReading(path);
    if (!file) {
        error = file.reason();
        return false;
    }
    text.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(file.fd.get(), chunk, sizeof chunk);
        if (got == 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        // Here `text` keeps the part read so far; after a failed open it is untouched.
        if (got < 0) {
            error = std::strerror(errno);
            return false;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
}

bool writeTextFile(const std::string& path, std::string_view text, std::string& error)
{
    // Its destructor removes the temporary file on the early returns below.
    AtomicFile file(path);
    if (!file.open()) {
        error = file.reason();
        return false;
    }
    while (!text.empty()) {
        const ssize_t put = write(file.fd(), text.data(), text.size());
        if (put < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so EIO stands in; retrying could loop forever.
        if (put <= 0) {
            error = std::strerror(put < 0 ? errno : EIO);
            return false;
        }
        text.remove_prefix(static_cast<size_t>(put));
    }
    if (!file.commit()) {
        error = file.reason();
        return false;
    }
    return true;
}

}  // namespace tarnel
