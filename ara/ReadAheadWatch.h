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
// block until the readers that read ahead have the block's frames. A watch
// is keyed by the source's path, so that it can be made before the source
// is: the readers a plug-in makes as it first hears of a clip are seen too.

#include <chrono>
#include <climits>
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
    // waited for until it delivers again (it reads on demand, or serves
    // another renderer or place for now).
    static constexpr std::chrono::milliseconds kFirstReadWait{250};
    static constexpr std::chrono::milliseconds kBlockWait{500};

    // No frame count known yet: the caller keeps its waits inside the source.
    static constexpr int64_t kUnknownFrames = INT64_MAX;

    // With an `owner`, only the readers made while that owner's Scope is
    // open on the thread that makes them are watched: those its own plug-in
    // instances make as they prepare or hear of its clips, not the readers
    // of other tracks or of the plug-in's own views and analyses.
    ReadAheadWatch(std::string path, int64_t frames, const void* owner = nullptr);
    ReadAheadWatch(const ReadAheadWatch&) = delete;
    ReadAheadWatch& operator=(const ReadAheadWatch&) = delete;

    // The path of the source watched.
    const std::string& path() const { return path_; }
    const void* owner() const { return owner_; }

    // While it lives, readers made on this thread are the owner's.
    class Scope {
    public:
        explicit Scope(const void* owner);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // Whose readers the current thread makes now (null: nobody's).
        static const void* current();

    private:
        const void* outer_;
    };

    // What one reader reports; held by the reader for its lifetime, and
    // when it goes, the reader is not waited for any more.
    class Tap {
    public:
        Tap(std::shared_ptr<ReadAheadWatch> watch, size_t index) : watch_(std::move(watch)), index_(index) {}
        ~Tap()
        {
            if (watch_)
                watch_->gone(index_);
        }
        Tap(Tap&& other) noexcept : watch_(std::move(other.watch_)), index_(other.index_) {}
        Tap& operator=(Tap&&) = delete;
        Tap(const Tap&) = delete;
        Tap& operator=(const Tap&) = delete;
        // Any thread, after a successful read of `count` frames from `first`.
        void delivered(int64_t first, int64_t count) const { watch_->delivered(index_, first, count); }

    private:
        std::shared_ptr<ReadAheadWatch> watch_;
        size_t index_;
    };

    // Any thread: a reader of the source was made.
    Tap addReader();

    // The rendering thread, before it renders the frames [first, end) of the
    // source: returns once each reader that reads ahead towards them (what it
    // delivered reaches `first`) has delivered them, or has been given up as
    // told above. A reader whose frames lie elsewhere is not waited for: it
    // serves another place or renderer, or starts at `first` only once the
    // plug-in asks there, which no wait before the block brings about.
    // Past `deadline` it returns at once (a reader still behind then is not
    // given up on).
    void waitFor(int64_t first, int64_t end,
                 std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

private:
    struct Reader {
        std::map<int64_t, int64_t> spans;  // delivered [start, end), merged
        bool read = false;                 // delivered anything yet
        bool ahead = false;                // read on a thread other than the renderer's
        bool ignored = false;              // not waited for any more
        bool gone = false;                 // the plug-in destroyed it
    };

    void delivered(size_t index, int64_t first, int64_t count);
    void gone(size_t index);
    static bool covers(const Reader& reader, int64_t first, int64_t end);
    static bool reaches(const Reader& reader, int64_t first);
    void ignore(Reader& reader, const char* why);

    const std::string path_;
    const void* const owner_;
    const int64_t frames_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Reader> readers_;
    std::thread::id renderer_;  // the thread that waits; none until it first does
};

// The watches of one document, found again by the readers the plug-in makes.
class ReadAheadWatches {
public:
    // A watch of the source at `path` that sees every reader made from now on.
    std::shared_ptr<ReadAheadWatch> watch(const std::string& path, int64_t frames, const void* owner = nullptr);
    // Any thread, for a new reader of the source at `path`: one tap per live
    // watch of it that takes the reader (see the owner above).
    std::vector<ReadAheadWatch::Tap> tapsFor(const std::string& path);

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<ReadAheadWatch>> watches_;
};

}  // namespace tarnel
