#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace tarnel::host {

// One line per thing the plug-in asked for, so tests can assert behaviour.
// Writes go straight to the file: a crash still leaves the lines before it.
class RequestLog {
public:
    RequestLog();
    // False (with the reason in `error`) when the file cannot be created.
    bool open(const std::string& path, std::string& error);

    // Main thread or any thread that may block.
    void write(const std::string& line);
    // For threads that must not block or do I/O: the line waits in memory
    // for the next write() or flush(), without a lock; dropped (and counted)
    // only when the waiting room is full.
    void tryWrite(const char* line);
    // Writes the waiting lines.
    void flush();

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    void writeLocked(const char* line);
    void flushPendingLocked();

    static constexpr size_t kLineBytes = 256;
    static constexpr size_t kPendingLines = 256;

    // The waiting room: a ring that any number of threads fill and the
    // writer (under mutex_) empties. A slot's sequence says whose turn it
    // is: position (free for the writer of that position), position + 1
    // (holds its line), position + kPendingLines (read, free for the next round).
    struct Slot {
        std::atomic<size_t> sequence{0};
        std::array<char, kLineBytes> text{};
    };

    std::mutex mutex_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::array<Slot, kPendingLines> pending_;
    std::atomic<size_t> nextFree_{0};
    size_t nextToWrite_ = 0;  // under mutex_
    std::atomic<unsigned> dropped_{0};
};

}  // namespace tarnel::host
