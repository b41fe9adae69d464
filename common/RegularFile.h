#pragma once

#include "common/UniqueFd.h"

#include <string>

namespace tarnel {

// Paths from outside (clip files, bounce targets, session and state files)
// may name a FIFO, a device or a folder. Opening a FIFO blocks until its
// other end appears, which for a main thread means forever, and writing to
// a device or through a link reaches what the path only points at. These
// open regular files only, and never wait on anything else.

// An opened file, or why there is none: the system's error number, or a
// refusal when the path exists but is not a regular file.
struct OpenedFile {
    UniqueFd fd;
    int systemError = 0;
    std::string refusal;  // "not a regular file (a FIFO)"

    explicit operator bool() const { return static_cast<bool>(fd); }
    // The refusal, or the system's text for the error number.
    std::string reason() const;
};

// Opens an existing regular file for reading; links are followed.
OpenedFile openRegularFileForReading(const std::string& path);

// Creates `path`, or empties the regular file there, for writing. Anything
// else at that path, a symbolic link included, is refused and left as it is.
OpenedFile createRegularFile(const std::string& path);
// The same without emptying an existing file.
OpenedFile openRegularFileForWriting(const std::string& path);

// Whether a finished file may be renamed to `target`: nothing is there, or a
// regular file (not a link to one). rename() would silently replace a FIFO
// or a link the user named; `error` then says what is there: "<target> is
// not a regular file (a FIFO)".
bool isReplaceable(const std::string& target, std::string& error);
// The same refusal without the path ("not a regular file (a FIFO)"), or ""
// when `target` is replaceable.
std::string replaceRefusal(const std::string& target);

}  // namespace tarnel
