#pragma once

#include <utility>
#include <vector>

namespace tarnel {

// Moves the elements of `from` for which `matches` holds out of it and
// returns them; both keep their order. Room is made first, so once it has
// begun nothing can fail halfway (the elements' moves must not throw).
template <typename T, typename Predicate>
std::vector<T> takeIf(std::vector<T>& from, Predicate matches)
{
    std::vector<T> taken;
    taken.reserve(from.size());
    auto kept = from.begin();
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (matches(*it)) {
            taken.push_back(std::move(*it));
        } else {
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
        }
    }
    from.erase(kept, from.end());
    return taken;
}

}  // namespace tarnel
