/*
 * Writes request lines to a file from two kinds of threads. Threads that may block take the mutex
 * and write at once; the others leave their line in a ring of slots, which the next write() or
 * flush() empties under the mutex. The slots' sequence numbers pass each slot between the two
 * sides without a lock.
 */
#include "tarnel-host/RequestLog.h"

#include <cerrno>
#include <cstring>

namespace tarnel::host {

RequestLog::RequestLog()
{
    for (size_t i = 0; i < kPendingLines; ++i)
        pending_[i].sequence.store(i, std::memory_order_relaxed);
}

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
    // Waiting lines go first, since they were left before this one.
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
    size_t position = nextFree_.load(std::memory_order_relaxed);
    for (;;) {
        Slot& slot = pending_[position % kPendingLines];
        const size_t sequence = slot.sequence.load(std::memory_order_acquire);
        // Slot 0 starts at sequence 0, free for position 0; it becomes 1 once filled and 256 once
        // read, which frees it for position 256.
        if (sequence == position) {
            if (nextFree_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                std::strncpy(slot.text.data(), line, kLineBytes - 1);
                slot.text[kLineBytes - 1] = '\0';
                slot.sequence.store(position + 1, std::memory_order_release);
                return;
            }
        } else if (sequence < position) {
            // A round behind: the writer has not read this slot yet, the room is full.
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return;
        } else {
            // Another thread took this position; try again from the current one.
            position = nextFree_.load(std::memory_order_relaxed);
        }
    }
}

void RequestLog::flushPendingLocked()
{
    for (;;) {
        Slot& slot = pending_[nextToWrite_ % kPendingLines];
        if (slot.sequence.load(std::memory_order_acquire) != nextToWrite_ + 1)
            break;  // not written yet (or still being written): it keeps its place for the next flush
        writeLocked(slot.text.data());
        slot.sequence.store(nextToWrite_ + kPendingLines, std::memory_order_release);
        ++nextToWrite_;
    }
    if (const unsigned dropped = dropped_.exchange(0, std::memory_order_relaxed); dropped > 0 && file_)
        std::fprintf(file_.get(), "log: %u lines dropped\n", dropped);
}

void RequestLog::writeLocked(const char* line)
{
    // Without an open file lines are discarded, but the ring is still emptied.
    if (!file_)
        return;
    std::fprintf(file_.get(), "%s\n", line);
    std::fflush(file_.get());
}

}  // namespace tarnel::host
