#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarnel {

// One parameter to mirror: its VST3 id, its step count and its starting
// normalised value.
struct ParamSpec {
    uint32_t id = 0;
    int32_t steps = 0;
    double base = 0.0;
};

// The base and modulation value of every mirrored parameter, readable and
// writable on the audio thread without allocating (one hash probe per call).
// Normalised values are VST3's 0..1; plain values are what the host sees:
// 0..steps for stepped parameters, 0..1 otherwise.
class ParamSync {
public:
    struct Slot {
        uint32_t id = 0;
        int32_t steps = 0;
        std::atomic<double> base{0.0};  // normalised, within 0..1
        double modulation = 0.0;        // plain units; 0: none
        // The latest value for the plug-in's controller, until the main thread takes it.
        std::atomic<double> forController{0.0};
        std::atomic<bool> controllerDue{false};
    };

    // Replaces every slot (main thread, while the audio thread keeps out).
    void reset(const std::vector<ParamSpec>& specs);

    Slot* find(uint32_t id);
    std::optional<int32_t> steps(uint32_t id);
    std::optional<double> base(uint32_t id);
    // What the processors get: the base moved by the modulation, in the
    // plain domain, so stepped parameters stay on their steps.
    static double effective(const Slot& slot);
    std::optional<double> setBase(uint32_t id, double normalized);
    std::optional<double> setModulation(uint32_t id, double amount);

    // Any thread: `normalized` is the value the controller is to show; only
    // the latest counts. False for a parameter that is not mirrored.
    bool keepForController(uint32_t id, double normalized);
    // Main thread: the values kept since the last call, each parameter once.
    template <typename Take>
    void takeForController(Take&& take)
    {
        for (Slot& slot : slots_)
            if (slot.controllerDue.exchange(false, std::memory_order_acquire))
                take(slot.id, slot.forController.load(std::memory_order_relaxed));
    }

    static double toPlain(int32_t steps, double normalized);
    static double toNormalized(int32_t steps, double plain);

private:
    std::vector<Slot> slots_;
    std::unordered_map<uint32_t, size_t> index_;
};

}  // namespace tarnel
