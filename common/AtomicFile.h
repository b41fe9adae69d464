#pragma once

#include "common/RegularFile.h"

#include <string>

namespace tarnel {

// Replaces a file so that, whatever moment the process dies at (a crash, a
// kill, a power cut after the commit), the file holds either its old
// content or the complete new one, never a part.
//
// The bytes go to "<target>.tmp" in the same folder, which is synced to disk
// and renamed over the target; the folder is synced so the rename itself
// lasts. A writer that dies leaves "<target>.tmp" behind: visible next to the
// file it belongs to, it is emptied and reused by the next write to that
// target, so it never piles up. Writers of one target take turns (a lock on
// the temporary file, which the system lets go when a writer dies), so two
// of them never mix their bytes.
class AtomicFile {
public:
    explicit AtomicFile(std::string target);
    // Removes the temporary file unless it was committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Refuses a target that exists but is no regular file (a FIFO, a folder,
    // a link: rename would replace what the user put there), then creates
    // the temporary file, empty, for writing. On failure, failure() says why.
    bool open();
    int fd() const { return file_.fd.get(); }

    // Syncs and closes the temporary file, renames it over the target and
    // syncs the folder. On failure the temporary file is removed, the target
    // is as it was, and failure() says why.
    bool commit();
    // Removes the temporary file; the target is as it was.
    void discard();

    // The system's error number or the refusal of the last failed step.
    const OpenedFile& failure() const { return file_; }
    std::string reason() const { return file_.reason(); }
    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }

private:
    bool fail(int systemError);

    std::string target_;
    std::string temporary_;
    OpenedFile file_;
    bool created_ = false;
};

}  // namespace tarnel
