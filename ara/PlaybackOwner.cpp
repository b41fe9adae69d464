#include "ara/PlaybackOwner.h"

namespace tarnel {

void PlaybackOwner::set(const void* owner, PlaybackRequests requests)
{
    if (owner_ && owner_ != owner)
        return;  // another instance already steers the transport
    owner_ = owner;
    replace(std::make_shared<const PlaybackRequests>(std::move(requests)));
}

void PlaybackOwner::clear(const void* owner)
{
    if (owner != owner_)
        return;
    owner_ = nullptr;
    replace(nullptr);
}

std::shared_ptr<const PlaybackRequests> PlaybackOwner::current() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void PlaybackOwner::replace(std::shared_ptr<const PlaybackRequests> requests)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.swap(requests);
    }
    // The old set goes here, outside the lock, unless a request still holds it.
}

}  // namespace tarnel
