/*
 * Carries events between host and plug-in through CLAP's C callback tables, which find their
 * object again through ctx. Input events are copied into slots allocated up front and read by
 * index. Output events are checked, reduced to what the host reports and passed through a
 * lock-free ring to pop(). beginBlock() must come before each call that can produce output, as it
 * resets the time check.
 */
#include "tarnel-host/EventLists.h"

#include <algorithm>
#include <cstring>

namespace tarnel::host {

InputEventList::InputEventList(size_t capacity) : slots_(capacity)
{
    // The table holds this object's address, so the object must stay where it was constructed.
    list_.ctx = this;
    list_.size = &InputEventList::sizeOf;
    list_.get = &InputEventList::get;
}

bool InputEventList::push(const clap_event_header_t& event)
{
    // An event has to fit its 128-byte slot and hold at least a header. With 4 slots, the fifth
    // push returns false; clear() frees the slots but keeps the overflow count.
    if (count_ == slots_.size() || event.size > sizeof(EventSlot::bytes) || event.size < sizeof(clap_event_header_t)) {
        ++overflowed_;
        return false;
    }
    // Copies event.size bytes, more than the header alone, so the reference must be to the start
    // of the complete event.
    std::memcpy(slots_[count_++].bytes.data(), &event, event.size);
    return true;
}

uint32_t InputEventList::sizeOf(const clap_input_events_t* list)
{
    return static_cast<uint32_t>(static_cast<const InputEventList*>(list->ctx)->count_);
}

const clap_event_header_t* InputEventList::get(const clap_input_events_t* list, uint32_t index)
{
    const auto* self = static_cast<const InputEventList*>(list->ctx);
    return index < self->count_ ? self->slots_[index].header() : nullptr;
}

OutputEventQueue::OutputEventQueue(RuleBreaks* rules) : rules_(rules)
{
    list_.ctx = this;
    list_.try_push = &OutputEventQueue::tryPush;
}

void OutputEventQueue::beginBlock(uint32_t frames)
{
    frames_ = frames;
    lastTime_ = 0;
}

bool OutputEventQueue::tryPush(const clap_output_events_t* list, const clap_event_header_t* event)
{
    auto* self = static_cast<OutputEventQueue*>(list->ctx);
    // Checked before other event spaces are filtered out, so their times count too. In a block of
    // 256 frames time 255 is the last valid one. A break is noted, but the event is still handled.
    if (event && self->rules_) {
        if (event->time < self->lastTime_)
            self->rules_->add("output event at %u after one at %u: events must come in time order", event->time,
                              self->lastTime_);
        else if (self->frames_ > 0 && event->time >= self->frames_)
            self->rules_->add("output event at %u in a block of %u frames", event->time, self->frames_);
        // Keeps the highest time so far: after 100 and 50, an event at 60 is still measured
        // against 100.
        self->lastTime_ = std::max(self->lastTime_, event->time);
    }
    if (!event || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return true;  // accepted and ignored: this host has no use for other events
    ParamOutput out;
    out.type = event->type;
    out.flags = event->flags;
    // The size is checked before the cast, as fields past the header exist only if the event is
    // large enough.
    if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof(clap_event_param_value_t)) {
        const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
        out.paramId = value->param_id;
        out.value = value->value;
    } else if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) &&
               event->size >= sizeof(clap_event_param_gesture_t)) {
        out.paramId = reinterpret_cast<const clap_event_param_gesture_t*>(event)->param_id;
    } else {
        return true;
    }
    // The counters keep growing and are reduced only for indexing. With head 1030 and tail 6 the
    // ring is full, and slot 1030 % 1024 = 6 is still unread. The acquire load makes sure the
    // reader has finished with a slot before it is reused.
    const size_t head = self->head_.load(std::memory_order_relaxed);
    if (head - self->tail_.load(std::memory_order_acquire) == kCapacity) {
        self->dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    self->ring_[head % kCapacity] = out;
    // Published after the slot is filled; the release pairs with the acquire in pop().
    self->head_.store(head + 1, std::memory_order_release);
    return true;
}

bool OutputEventQueue::pop(ParamOutput& event)
{
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire))
        return false;
    // Copied out before tail_ moves, since the writer may reuse the slot right after that.
    event = ring_[tail % kCapacity];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

}  // namespace tarnel::host
