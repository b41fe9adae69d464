/*
 * Turns change times into sample positions once, sorts them, and then hands them out as CLAP
 * events while a cursor moves through the list. The cursor never goes back, so fill has to be
 * called with blocks in rising order, and each change is sent once.
 */
#include "tarnel-host/Automation.h"

#include <algorithm>
#include <cmath>

namespace tarnel::host {

namespace {

clap_event_header_t header(uint32_t size, uint32_t time, uint16_t type)
{
    return clap_event_header_t{size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

}  // namespace

Automation::Automation(std::vector<ParamChange> changes, double sampleRate)
{
    // Rounds to the nearest sample: 0.1 s at 48000 Hz becomes sample 4800.
    for (const ParamChange& change : changes)
        changes_.push_back({change, static_cast<int64_t>(std::llround(change.seconds * sampleRate))});
    // Stable: two changes at one sample keep their command-line order.
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const Timed& a, const Timed& b) { return a.sample < b.sample; });
}

void Automation::fill(InputEventList& events, int64_t blockStart, uint32_t frames)
{
    const int64_t blockEnd = blockStart + frames;
    for (; next_ < changes_.size() && changes_[next_].sample < blockEnd; ++next_) {
        const Timed& timed = changes_[next_];
        // Event times count from the block start: sample 4800 in a block starting at 4608 gets
        // offset 192.
        const auto offset = static_cast<uint32_t>(std::max<int64_t>(0, timed.sample - blockStart));
        if (timed.change.modulation) {
            clap_event_param_mod_t event{};
            event.header = header(sizeof(event), offset, CLAP_EVENT_PARAM_MOD);
            event.param_id = timed.change.paramId;
            // In CLAP, -1 is a wildcard for note, port, channel and key, so the change addresses
            // the parameter as a whole.
            event.note_id = -1;
            event.port_index = event.channel = event.key = -1;
            event.amount = timed.change.value;
            events.push(event.header);
        } else {
            clap_event_param_value_t event{};
            event.header = header(sizeof(event), offset, CLAP_EVENT_PARAM_VALUE);
            event.param_id = timed.change.paramId;
            event.note_id = -1;
            event.port_index = event.channel = event.key = -1;
            event.value = timed.change.value;
            events.push(event.header);
        }
    }
}

}  // namespace tarnel::host
