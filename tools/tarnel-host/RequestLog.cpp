#include "tarnel-host/RequestLog.h"

#include <cerrno>
#include <cstring>

namespace tarnel::host {

bool RequestLog::open(const std::string& path, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "cannot create log file " + path + ": " + std::strerror(errno);
        return false;
    }
    std::lock_guard lock(mutex_);
    file_.reset(file);
    return true;
}

void RequestLog::write(const std::string& line)
{
    std::lock_guard lock(mutex_);
    flushPendingLocked();
    writeLocked(line.c_str());
}

void RequestLog::flush()
{
    std::lock_guard lock(mutex_);
    flushPendingLocked();
}

void RequestLog::tryWrite(const char* line)
{
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || pendingCount_ == kPendingLines) {
        // Only read under the lock, so a lost count is as harmless as the lost line.
        if (lock.owns_lock())
            ++dropped_;
        return;
    }
    std::array<char, kLineBytes>& slot = pending_[pendingCount_++];
    std::strncpy(slot.data(), line, kLineBytes - 1);
    slot[kLineBytes - 1] = '\0';
}

void RequestLog::flushPendingLocked()
{
    for (size_t i = 0; i < pendingCount_; ++i)
        writeLocked(pending_[i].data());
    pendingCount_ = 0;
    if (dropped_ > 0 && file_) {
        std::fprintf(file_.get(), "log: %u lines dropped\n", dropped_);
        dropped_ = 0;
    }
}

void RequestLog::writeLocked(const char* line)
{
    if (!file_)
        return;
    std::fprintf(file_.get(), "%s\n", line);
    std::fflush(file_.get());
}

}  // namespace tarnel::host
