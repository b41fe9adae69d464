/*
 * Stores a block's parameter changes in pooled queues, of which the first used_ are in use.
 * addParameterData() finds or takes a queue, addPoint() fills it, and the getters read both back
 * by index. reserve() has to run beforehand, as an empty pool yields no queues, and clear()
 * readies the pool for the next block.
 */
#include "vst3host/ParamChanges.h"

namespace tarnel {

using namespace Steinberg;

tresult PLUGIN_API ParamQueue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= count_)
        return kResultFalse;
    sampleOffset = points_[static_cast<size_t>(index)].offset;
    value = points_[static_cast<size_t>(index)].value;
    return kResultOk;
}

tresult PLUGIN_API ParamQueue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    if (count_ > 0) {
        Point& last = points_[static_cast<size_t>(count_ - 1)];
        // After a point at 32, one at 20 is raised to 32 and so replaces it.
        if (sampleOffset < last.offset)
            sampleOffset = last.offset;
        // When full, the newest point takes the last slot, so the final value is kept and an
        // intermediate one is lost.
        if (sampleOffset == last.offset || count_ == kCapacity) {
            last = {sampleOffset, value};
            index = count_ - 1;
            return kResultOk;
        }
    }
    points_[static_cast<size_t>(count_)] = {sampleOffset, value};
    index = count_++;
    return kResultOk;
}

void ParamQueue::clampOffsets(int32 lastOffset)
{
    // Keeps the order, though points may now share an offset: 10, 70, 90 with a limit of 63 become
    // 10, 63, 63.
    for (int32 i = 0; i < count_; ++i) {
        if (points_[static_cast<size_t>(i)].offset > lastOffset)
            points_[static_cast<size_t>(i)].offset = lastOffset;
    }
}

Vst::IParamValueQueue* PLUGIN_API ParamChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= used_)
        return nullptr;
    return queues_[static_cast<size_t>(index)].get();
}

Vst::IParamValueQueue* PLUGIN_API ParamChanges::addParameterData(const Vst::ParamID& id, int32& index)
{
    // Searched first so that a parameter never has two queues in one block.
    for (int32 i = 0; i < used_; ++i) {
        if (queues_[static_cast<size_t>(i)]->getParameterId() == id) {
            index = i;
            return queues_[static_cast<size_t>(i)].get();
        }
    }
    if (static_cast<size_t>(used_) >= queues_.size()) {
        index = -1;
        return nullptr;
    }
    ParamQueue& fresh = *queues_[static_cast<size_t>(used_)];
    fresh.reset(id);
    index = used_++;
    return &fresh;
}

void ParamChanges::reserve(size_t count)
{
    // Allocates, so it does not belong on the audio thread.
    while (queues_.size() < count)
        queues_.push_back(makeHostObject<ParamQueue>());
}

void ParamChanges::clear()
{
    // Old IDs stay behind but are out of reach until reset() replaces them.
    for (int32 i = 0; i < used_; ++i)
        queues_[static_cast<size_t>(i)]->clearPoints();
    used_ = 0;
}

}  // namespace tarnel
