#include "common/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {
namespace {

const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "of an unknown kind";
}

std::string refusalFor(mode_t mode) { return std::string("not a regular file (") + kindOf(mode) + ")"; }

OpenedFile failed(int systemError)
{
    OpenedFile file;
    file.systemError = systemError;
    return file;
}

OpenedFile refused(mode_t mode)
{
    OpenedFile file;
    file.refusal = refusalFor(mode);
    return file;
}

// The opening asked not to wait (O_NONBLOCK); what it opened is a regular
// file, where that flag means nothing, but the readers and writers after us
// expect a plain descriptor.
OpenedFile checked(UniqueFd fd)
{
    struct stat status{};
    if (fstat(fd.get(), &status) != 0)
        return failed(errno);
    if (!S_ISREG(status.st_mode))
        return refused(status.st_mode);
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return failed(errno);
    OpenedFile file;
    file.fd = std::move(fd);
    return file;
}

// After a failed open: when something that is no regular file is in the way
// (a FIFO without reader, a socket, a folder, a link), say so rather than
// the system's indirect error.
OpenedFile failedOpening(const std::string& path, int systemError, bool followLinks)
{
    struct stat status{};
    const int found = followLinks ? stat(path.c_str(), &status) : lstat(path.c_str(), &status);
    if (found == 0 && !S_ISREG(status.st_mode))
        return refused(status.st_mode);
    return failed(systemError);
}

}  // namespace

std::string OpenedFile::reason() const { return refusal.empty() ? std::strerror(systemError) : refusal; }

OpenedFile openRegularFileForReading(const std::string& path)
{
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return failedOpening(path, errno, true);
    return checked(std::move(fd));
}

OpenedFile openRegularFileForWriting(const std::string& path)
{
    // No O_TRUNC: only a file that turned out to be regular may be emptied.
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd)
        return failedOpening(path, errno, false);
    return checked(std::move(fd));
}

OpenedFile createRegularFile(const std::string& path)
{
    OpenedFile file = openRegularFileForWriting(path);
    if (file && ftruncate(file.fd.get(), 0) != 0)
        return failed(errno);
    return file;
}

std::string replaceRefusal(const std::string& target)
{
    struct stat status{};
    if (lstat(target.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return {};  // a missing folder or the like: the rename says so
    return refusalFor(status.st_mode);
}

bool isReplaceable(const std::string& target, std::string& error)
{
    const std::string refusal = replaceRefusal(target);
    if (refusal.empty())
        return true;
    error = target + " is " + refusal;
    return false;
}

}  // namespace tarnel
