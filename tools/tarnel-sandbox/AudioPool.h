#pragma once

// The sandbox's audio threads: a few, as many as the cores this process may
// run on, that serve the audio blocks of every hosted bridge, instead of a
// thread per bridge. One of them at a time watches the bridges' calls: after
// a block it looks for the next call for a moment before it sleeps (the
// workstation's tracks come one after the other, a few microseconds apart),
// when that leaves a core to the workstation; asleep, it waits on every
// bridge's call word at once, so a call needs no other wake than the
// workstation's own. When it finds more than one call waiting (a workstation
// whose tracks are processed on several threads), it wakes another thread,
// which serves the others alongside; another thread also watches while the
// watcher is held up in one call (a plug-in that hangs). A bridge's calls may
// be served by any of the threads, one call at a time.

#include "tarnel-sandbox/BridgeAudio.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace tarnel::sandbox {

class AudioPool {
public:
    static constexpr size_t kMaxBridges = 256;

    // `threads` 0: one per core this process may run on, two at least.
    explicit AudioPool(unsigned threads = 0);
    // Stops and joins the threads; every bridge was removed.
    ~AudioPool();
    AudioPool(const AudioPool&) = delete;
    AudioPool& operator=(const AudioPool&) = delete;

    // Main thread: the pool serves `bridge` from now on; false when it
    // serves kMaxBridges already.
    bool add(BridgeAudio& bridge);
    // Main thread: no call of `bridge` is served any more, and its plug-in's
    // stop_processing ran on a pool thread; returns once both are done.
    void remove(BridgeAudio& bridge);

    size_t threadCount() const { return threads_.size(); }
    // True on the pool's threads (clap.thread-check's "audio thread").
    static bool onAudioThread();
    // On a pool thread, before it serves a call: real-time scheduling for a
    // real-time render, where the system grants it; the normal one for an
    // offline render, whose plug-in may wait in its process for threads of
    // its own (a read ahead) that a real-time thread spinning on the same
    // core would never let run. Changes only when the mode changes.
    static void scheduleFor(bool offline);

private:
    // A slot's states: only a thread that moved it to Busy touches its bridge.
    enum : uint32_t { kFree, kOpen, kBusy, kStopping, kStopped };
    struct Slot {
        alignas(64) std::atomic<uint32_t> state{kFree};
        BridgeAudio* bridge = nullptr;
    };
    struct Watch {
        std::atomic<uint32_t>* word;
        uint32_t value;
    };

    void run(unsigned index);
    // One look at every bridge: serves what waits (the watcher wakes a
    // helper when it finds more than one call), stops what is removed, and
    // notes each call word as it was (for the sleep). True when it served;
    // `complete` false when another thread held a bridge meanwhile.
    // `callerCpu` is where the last call served came from.
    bool servePass(unsigned index, bool watcher, std::vector<Watch>& watches, bool& complete, int32_t& callerCpu);
    // Asleep until a call or a change; only briefly when `complete` is false.
    void sleep(uint32_t changed, const std::vector<Watch>& watches, bool complete);
    bool watcherHeldUp() const;
    void changed();

    std::array<Slot, kMaxBridges> slots_;
    std::atomic<size_t> used_{0};  // slots in use lie below
    // Bumped and woken when a bridge comes or goes, or the pool stops.
    alignas(64) std::atomic<uint32_t> changes_{0};
    std::atomic<bool> stopping_{false};
    alignas(64) std::atomic<bool> watched_{false};  // a thread watches the calls
    std::atomic<uint32_t> helpers_{0};               // futex word of the threads that do not
    std::atomic<int64_t> watcherCallSince_{0};       // steady clock ticks; 0: not in a call
    bool spin_ = true;                               // a core is left for the workstation
    std::vector<std::thread> threads_;
};

}  // namespace tarnel::sandbox
