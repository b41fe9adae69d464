#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "clap/events.h"
#include "clap-hosting/ParamRules.h"
#include "clap-hosting/RuleBreaks.h"

namespace tarnel::host {

// Room for any core event the host sends (the transport event is the largest).
struct EventSlot {
    alignas(8) std::array<std::byte, 128> bytes;
    const clap_event_header_t* header() const { return reinterpret_cast<const clap_event_header_t*>(bytes.data()); }
};

// The events of one block. Capacity is fixed beforehand so filling it on the
// audio thread never allocates; events that do not fit are counted, not lost
// silently.
class InputEventList {
public:
    explicit InputEventList(size_t capacity);
    void clear() { count_ = 0; }
    bool push(const clap_event_header_t& event);
    size_t overflowed() const { return overflowed_; }
    const clap_input_events_t* clapList() const { return &list_; }

private:
    static uint32_t sizeOf(const clap_input_events_t* list);
    static const clap_event_header_t* get(const clap_input_events_t* list, uint32_t index);

    std::vector<EventSlot> slots_;
    size_t count_ = 0;
    size_t overflowed_ = 0;
    clap_input_events_t list_;
};


// Where the plug-in's output events go: parameter events are copied into a
// single-producer single-consumer ring the main thread drains. With `rules`,
// the events' times are checked: non-decreasing within one call, and inside
// the block.
class OutputEventQueue {
public:
    explicit OutputEventQueue(RuleBreaks* rules = nullptr);
    const clap_output_events_t* clapList() const { return &list_; }
    // On the thread that calls the plug-in, before process (a block of
    // `frames`) or flush (no block).
    void beginBlock(uint32_t frames);
    void beginFlush() { beginBlock(0); }
    // Main thread.
    bool pop(ParamOutput& event);
    size_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    static bool tryPush(const clap_output_events_t* list, const clap_event_header_t* event);

    static constexpr size_t kCapacity = 1024;
    std::array<ParamOutput, kCapacity> ring_{};
    std::atomic<size_t> head_{0};  // next to write
    std::atomic<size_t> tail_{0};  // next to read
    std::atomic<size_t> dropped_{0};
    RuleBreaks* rules_;
    uint32_t frames_ = 0;  // 0: a flush
    uint32_t lastTime_ = 0;
    clap_output_events_t list_;
};

}  // namespace tarnel::host
