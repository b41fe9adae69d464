#include "common/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {
namespace {

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameFile(int fd, const std::string& path)
{
    struct stat opened{};
    struct stat named{};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

bool lockExclusively(int fd)
{
    for (;;) {
        if (flock(fd, LOCK_EX) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

AtomicFile::AtomicFile(std::string target) : target_(std::move(target)), temporary_(target_ + ".tmp") {}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(int systemError)
{
    discard();
    file_.systemError = systemError;
    return false;
}

bool AtomicFile::open()
{
    discard();
    file_ = OpenedFile();
    if (std::string refusal = replaceRefusal(target_); !refusal.empty()) {
        file_.refusal = std::move(refusal);
        return false;
    }
    // The temporary file may be one a killed writer left, or one another
    // writer of the same target holds right now: wait for its lock, then
    // make sure the name still leads to the file locked, since a writer
    // that finished has renamed it to the target in the meantime.
    for (;;) {
        OpenedFile opened = openRegularFileForWriting(temporary_);
        if (!opened) {
            file_ = std::move(opened);
            return false;
        }
        if (!lockExclusively(opened.fd.get())) {
            file_.systemError = errno;
            return false;
        }
        if (!sameFile(opened.fd.get(), temporary_))
            continue;
        file_ = std::move(opened);
        created_ = true;
        if (ftruncate(file_.fd.get(), 0) != 0)
            return fail(errno);
        return true;
    }
}

bool AtomicFile::commit()
{
    if (!created_)
        return false;
    // The bytes must be on disk before the name points at them, or a power
    // cut could leave the new name on an empty file.
    if (fsync(file_.fd.get()) != 0)
        return fail(errno);
    // Checked again: something may have taken the target's place while we wrote.
    if (std::string refusal = replaceRefusal(target_); !refusal.empty()) {
        discard();
        file_.refusal = std::move(refusal);
        return false;
    }
    // Renamed while the lock is held, so no other writer empties the file
    // between our sync and the rename.
    if (rename(temporary_.c_str(), target_.c_str()) != 0)
        return fail(errno);
    created_ = false;
    // Closing releases the lock; the sync above already reported any error
    // the data met on its way to disk.
    file_.fd.reset();
    // Without this the rename may be lost on a power cut, leaving the old
    // file (whole, but stale) after the writer said it was replaced.
    UniqueFd folder(::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder || (fsync(folder.get()) != 0 && errno != EINVAL)) {
        file_.systemError = errno;
        return false;
    }
    return true;
}

void AtomicFile::discard()
{
    // Removed while still locked, so the name goes with the file we wrote.
    if (created_)
        unlink(temporary_.c_str());
    created_ = false;
    file_.fd.reset();
}

}  // namespace tarnel
