#pragma once

// Keeps an offline renderer from outrunning a plug-in that streams a source
// through host audio readers on a thread of its own.
//
// Such plug-ins keep a window of frames ahead of the last block they played
// and sleep once it is full; when rendering offline they wait a bounded time
// for frames that are not there yet and then play silence. A renderer that
// drains the window faster than the plug-in's thread wakes up exports that
// silence as if it were the clip. The watch sees what every reader of the
// source made while it lives delivers, and lets the renderer wait before each
// block until the readers that read ahead have the block's frames.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnel {

class ReadAheadWatch : public std::enable_shared_from_this<ReadAheadWatch> {
public:
    // How long a reader that never read gets to start, and how long a reader
    // that reads ahead may keep one block waiting; past that it is not
    // waited for again (it reads on demand, or serves another renderer).
    static constexpr std::chrono::milliseconds kFirstReadWait{250};
    static constexpr std::chrono::milliseconds kBlockWait{500};

    ReadAheadWatch(const void* source, std::string name, int64_t frames);
    ReadAheadWatch(const ReadAheadWatch&) = delete;
    ReadAheadWatch& operator=(const ReadAheadWatch&) = delete;

    // The source watched (a key, never dereferenced).
    const void* source() const { return source_; }

    // What one reader reports; held by the reader for its lifetime.
    class Tap {
    public:
        Tap(std::shared_ptr<ReadAheadWatch> watch, size_t index) : watch_(std::move(watch)), index_(index) {}
        // Any thread, after a successful read of `count` frames from `first`.
        void delivered(int64_t first, int64_t count) const { watch_->delivered(index_, first, count); }

    private:
        std::shared_ptr<ReadAheadWatch> watch_;
        size_t index_;
    };

    // Any thread: a reader of the source was made.
    Tap addReader();

    // The rendering thread, before it renders the frames [first, end) of the
    // source: returns once each reader that reads ahead has delivered them,
    // or has given up on them as told above.
    void waitFor(int64_t first, int64_t end);

private:
    struct Reader {
        std::map<int64_t, int64_t> spans;  // delivered [start, end), merged
        bool read = false;                 // delivered anything yet
        bool ahead = false;                // read on a thread other than the renderer's
        bool ignored = false;              // not waited for any more
    };

    void delivered(size_t index, int64_t first, int64_t count);
    static bool covers(const Reader& reader, int64_t first, int64_t end);
    void ignore(Reader& reader, const char* why);

    const void* source_;
    const std::string name_;
    const int64_t frames_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Reader> readers_;
    std::thread::id renderer_;  // the thread that waits; none until it first does
};

// The watches of one document, found again by the readers the plug-in makes.
class ReadAheadWatches {
public:
    // A watch of `source` that sees every reader made from now on.
    std::shared_ptr<ReadAheadWatch> watch(const void* source, std::string name, int64_t frames);
    // Any thread, for a new reader of `source`: one tap per live watch of it.
    std::vector<ReadAheadWatch::Tap> tapsFor(const void* source);

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<ReadAheadWatch>> watches_;
};

}  // namespace tarnel
