#pragma once

#include "vst3host/HostObject.h"

#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <array>
#include <vector>

namespace tarnel {

// The changes of one parameter within one block: up to 64 points in
// non-decreasing sample offset order. Holds its points in place, so adding
// never allocates.
class ParamQueue : public HostObject<Steinberg::Vst::IParamValueQueue> {
public:
    static constexpr int kCapacity = 64;

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id_; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return count_; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    // Offsets never go backwards: an earlier one is raised to the last point's.
    // An equal offset, or a full queue, overwrites the last point.
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    void reset(Steinberg::Vst::ParamID id)
    {
        id_ = id;
        count_ = 0;
    }
    void clearPoints() { count_ = 0; }
    // Moves every point past `lastOffset` onto it.
    void clampOffsets(Steinberg::int32 lastOffset);

private:
    struct Point {
        Steinberg::int32 offset;
        Steinberg::Vst::ParamValue value;
    };
    Steinberg::Vst::ParamID id_ = 0;
    Steinberg::int32 count_ = 0;
    std::array<Point, kCapacity> points_{};
};

// The parameter changes of one block, in either direction, drawn from a pool
// of queues reserved ahead of time (one per parameter), so the audio thread
// never allocates.
class ParamChanges : public HostObject<Steinberg::Vst::IParameterChanges> {
public:
    Steinberg::int32 PLUGIN_API getParameterCount() override { return used_; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    // The queue that carries `id`, or a fresh one from the pool; null and
    // index -1 when the pool is used up.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    // Host side. Grows the pool to at least `count` queues; never shrinks.
    void reserve(size_t count);
    // Empties every queue in use and puts them back into the pool.
    void clear();
    // The queue in use at `index` (0 .. getParameterCount() - 1).
    ParamQueue& queue(Steinberg::int32 index) { return *queues_[static_cast<size_t>(index)]; }

private:
    std::vector<Steinberg::IPtr<ParamQueue>> queues_;
    Steinberg::int32 used_ = 0;
};

}  // namespace tarnel
