#pragma once

#include <mutex>
#include <shared_mutex>

namespace tarnel {

// Offline rendering and a document's edit cycles take turns. Some plug-ins
// guard their model during an edit cycle and play silence for a block that
// meets one; an export must never contain that. Renderers hold the gate
// shared for one block (std::shared_lock), an edit cycle holds it alone
// (std::unique_lock); an edit that waits keeps new blocks from starting, so
// a busy renderer never holds edits off for longer than one block.
class EditGate {
public:
    void lock()
    {
        turn_.lock();
        blocks_.lock();
    }
    void unlock()
    {
        blocks_.unlock();
        turn_.unlock();
    }
    void lock_shared()
    {
        std::lock_guard<std::mutex> turn(turn_);
        blocks_.lock_shared();
    }
    void unlock_shared() { blocks_.unlock_shared(); }

private:
    std::mutex turn_;             // held by an edit from the moment it asks
    std::shared_mutex blocks_;
};

}  // namespace tarnel
