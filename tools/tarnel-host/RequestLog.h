#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace tarnel::host {

// One line per thing the plug-in asked for, so tests can assert behaviour.
// Writes go straight to the file: a crash still leaves the lines before it.
class RequestLog {
public:
    RequestLog() = default;
    // False (with the reason in `error`) when the file cannot be created.
    bool open(const std::string& path, std::string& error);

    // Main thread or any thread that may block.
    void write(const std::string& line);
    // For threads that must not block or do I/O: the line waits in memory
    // for the next write() or flush(); dropped (and counted) when the log is
    // busy or the waiting room is full.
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
    static constexpr size_t kPendingLines = 64;

    std::mutex mutex_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::array<std::array<char, kLineBytes>, kPendingLines> pending_{};
    size_t pendingCount_ = 0;
    unsigned dropped_ = 0;
};

}  // namespace tarnel::host
