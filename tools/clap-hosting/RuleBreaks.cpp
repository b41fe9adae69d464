/*
 * Lets many threads leave texts without a lock: a writer claims the next slot number, formats into
 * that slot and then marks it ready, while the reader walks the slots in claim order.
 */
#include "clap-hosting/RuleBreaks.h"

#include <cstdarg>
#include <cstdio>

namespace tarnel::host {

namespace {

std::atomic<unsigned> gBrokenRules{0};

}  // namespace

unsigned brokenRuleCount() { return gBrokenRules.load(std::memory_order_acquire); }

void RuleBreaks::add(const char* format, ...) noexcept
{
    gBrokenRules.fetch_add(1, std::memory_order_acq_rel);
    const unsigned index = claimed_.fetch_add(1, std::memory_order_acq_rel);
    if (index >= kSlots)
        return;  // counted; the first ones tell the story
    Slot& slot = slots_[index];
    va_list args;
    va_start(args, format);
    std::vsnprintf(slot.text, sizeof(slot.text), format, args);
    va_end(args);
    slot.ready.store(true, std::memory_order_release);
}

std::vector<std::string> RuleBreaks::take()
{
    std::vector<std::string> texts;
    const unsigned claimed = claimed_.load(std::memory_order_acquire);
    // Stops at the first slot not yet ready, even when later ones are, which keeps the texts in
    // claim order; the acquire load pairs with add()'s release store, so a ready slot's text is
    // complete.
    while (taken_ < claimed && taken_ < kSlots && slots_[taken_].ready.load(std::memory_order_acquire))
        texts.emplace_back(slots_[taken_++].text);
    if (claimed > kSlots && taken_ == kSlots && !overflowTold_) {
        overflowTold_ = true;
        texts.push_back("more rules broken than shown here (" + std::to_string(claimed) + " in all)");
    }
    return texts;
}

}  // namespace tarnel::host
