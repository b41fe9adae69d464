#pragma once

// Waking and waiting on a 32-bit word that two processes share: one system
// call each, no lock and no allocation, so the audio thread may use them.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tarnel {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a shared futex word must be a plain 32-bit word");

// Wakes every waiter on `word`.
void futexWake(std::atomic<uint32_t>& word);
// Wakes one waiter on `word`, if one waits.
void futexWakeOne(std::atomic<uint32_t>& word);

// Sleeps while `word` still holds `expected`, at most `timeout`. Returns
// early (spuriously too); the caller checks the word again.
void futexWait(std::atomic<uint32_t>& word, uint32_t expected, std::chrono::nanoseconds timeout);

}  // namespace tarnel
