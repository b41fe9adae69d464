#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace tarnel::host {

// The CLAP rules one plug-in broke. Any thread adds (the audio thread too:
// adding never blocks or allocates); the main thread takes them to report.
// Every break counts towards brokenRuleCount(), which decides tarnel-host's
// exit status; the texts of the first kSlots are kept.
class RuleBreaks {
public:
    static constexpr size_t kSlots = 64;
    static constexpr size_t kTextBytes = 240;

    RuleBreaks() = default;
    RuleBreaks(const RuleBreaks&) = delete;
    RuleBreaks& operator=(const RuleBreaks&) = delete;

    // printf-style; a text longer than a slot is cut.
    void add(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    // Main thread: the texts added since the last call, in order (a text
    // still being written waits for the next call).
    std::vector<std::string> take();
    unsigned count() const { return claimed_.load(std::memory_order_acquire); }

private:
    struct Slot {
        std::atomic<bool> ready{false};
        char text[kTextBytes];
    };
    std::array<Slot, kSlots> slots_;
    std::atomic<unsigned> claimed_{0};
    unsigned taken_ = 0;
    bool overflowTold_ = false;
};

// Rules broken in this process so far, by every plug-in.
unsigned brokenRuleCount();

}  // namespace tarnel::host
