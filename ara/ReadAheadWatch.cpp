#include "ara/ReadAheadWatch.h"

#include "common/Log.h"

#include <algorithm>

namespace tarnel {

namespace {

// In the static TLS the loader keeps for modules opened later (a plug-in is
// one): LeakSanitizer misreads a module's dynamic TLS on Debian's glibc and
// crashed the host that loaded the bridge at its exit; static TLS is also
// the quicker to reach.
thread_local const void* tCurrentOwner __attribute__((tls_model("initial-exec"))) = nullptr;

}  // namespace

ReadAheadWatch::ReadAheadWatch(std::string path, int64_t frames, const void* owner)
    : path_(std::move(path)), owner_(owner), frames_(frames)
{
}

ReadAheadWatch::Scope::Scope(const void* owner) : outer_(tCurrentOwner)
{
    tCurrentOwner = owner;
}

ReadAheadWatch::Scope::~Scope()
{
    tCurrentOwner = outer_;
}

const void* ReadAheadWatch::Scope::current()
{
    return tCurrentOwner;
}

ReadAheadWatch::Tap ReadAheadWatch::addReader()
{
    std::lock_guard<std::mutex> lock(mutex_);
    readers_.emplace_back();
    // Readers are never removed, so the index stays valid for the tap's lifetime.
    return Tap(shared_from_this(), readers_.size() - 1);
}

void ReadAheadWatch::delivered(size_t index, int64_t first, int64_t count)
{
    if (count <= 0)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Reader& reader = readers_[index];
        reader.read = true;
        if (std::this_thread::get_id() != renderer_) {
            reader.ahead = true;
            // Reading again: it may be the one a later block needs (a lane
            // whose clip starts, a reader the plug-in moved).
            reader.ignored = false;
        }
        // Insert [first, end) and merge it with the spans it touches.
        int64_t start = first;
        int64_t end = first + count;
        auto it = reader.spans.upper_bound(start);
        if (it != reader.spans.begin() && std::prev(it)->second >= start)
            --it;
        while (it != reader.spans.end() && it->first <= end) {
            start = std::min(start, it->first);
            end = std::max(end, it->second);
            it = reader.spans.erase(it);
        }
        reader.spans.emplace(start, end);
    }
    changed_.notify_all();
}

void ReadAheadWatch::gone(size_t index)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readers_[index].gone = true;
    }
    changed_.notify_all();
}

bool ReadAheadWatch::covers(const Reader& reader, int64_t first, int64_t end)
{
    // One span must hold the whole range; merging on insert ensures that delivered neighbours are
    // never split.
    auto it = reader.spans.upper_bound(first);
    if (it == reader.spans.begin())
        return false;
    --it;
    return it->first <= first && it->second >= end;
}

bool ReadAheadWatch::reaches(const Reader& reader, int64_t first)
{
    auto it = reader.spans.upper_bound(first);
    if (it == reader.spans.begin())
        return false;
    return std::prev(it)->second >= first;
}

void ReadAheadWatch::ignore(Reader& reader, const char* why)
{
    reader.ignored = true;
    logf("ara: a reader of %s %s; the offline render does not wait for it until it reads again", path_.c_str(),
         why);
}

void ReadAheadWatch::waitFor(int64_t first, int64_t end, std::chrono::steady_clock::time_point deadline)
{
    first = std::max<int64_t>(first, 0);
    end = std::min(end, frames_);
    const auto until = [&](std::chrono::milliseconds wait) {
        const auto now = std::chrono::steady_clock::now();
        return deadline - now < wait ? deadline : now + wait;
    };
    std::unique_lock<std::mutex> lock(mutex_);
    renderer_ = std::this_thread::get_id();
    // Indices, not references: a reader made meanwhile may move the others.
    for (size_t i = 0; i < readers_.size(); ++i) {
        if (readers_[i].ignored || readers_[i].gone)
            continue;
        if (!readers_[i].read) {
            const auto limit = until(kFirstReadWait);
            const bool started =
                changed_.wait_until(lock, limit, [&] { return readers_[i].read || readers_[i].gone; });
            if (!started && limit < deadline)
                readers_[i].ignored = true;  // it reads when asked, inside a block, or not at all
            if (!started)
                continue;
        }
        if (!readers_[i].ahead || first >= end || !reaches(readers_[i], first))
            continue;
        const auto limit = until(kBlockWait);
        const bool had =
            changed_.wait_until(lock, limit, [&] { return readers_[i].gone || covers(readers_[i], first, end); });
        if (!had && limit < deadline)
            ignore(readers_[i], "did not deliver the next block in time");
    }
}

std::shared_ptr<ReadAheadWatch> ReadAheadWatches::watch(const std::string& path, int64_t frames, const void* owner)
{
    auto watch = std::make_shared<ReadAheadWatch>(path, frames, owner);
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase_if(watches_, [](const auto& entry) { return entry.expired(); });
    watches_.push_back(watch);
    return watch;
}

std::vector<ReadAheadWatch::Tap> ReadAheadWatches::tapsFor(const std::string& path)
{
    std::vector<ReadAheadWatch::Tap> taps;
    const void* owner = ReadAheadWatch::Scope::current();
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : watches_) {
        if (auto watch = entry.lock(); watch && watch->path() == path && (!watch->owner() || watch->owner() == owner))
            taps.push_back(watch->addReader());
    }
    return taps;
}

}  // namespace tarnel
