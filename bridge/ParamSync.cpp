/*
 * Keeps a base and a modulation per parameter in slots found through a hash index, and combines
 * the two into the normalised value for the processors. Setting either one returns the combined
 * value at once, or nothing for an unknown id. Values for the controller go separately: the latest
 * waits in its slot until takeForController collects it.
 */
#include "bridge/ParamSync.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

void ParamSync::reset(const std::vector<ParamSpec>& specs)
{
    // A new vector is moved in because its atomics make Slot neither copyable nor movable, so the
    // old one could not be resized.
    slots_ = std::vector<Slot>(specs.size());
    index_.clear();
    index_.reserve(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        slots_[i].id = specs[i].id;
        slots_[i].steps = specs[i].steps;
        slots_[i].base = std::clamp(specs[i].base, 0.0, 1.0);
        index_[specs[i].id] = i;  // a repeated id maps to its last spec
    }
}

ParamSync::Slot* ParamSync::find(uint32_t id)
{
    const auto it = index_.find(id);
    return it == index_.end() ? nullptr : &slots_[it->second];
}

std::optional<int32_t> ParamSync::steps(uint32_t id)
{
    const Slot* slot = find(id);
    return slot ? std::optional<int32_t>(slot->steps) : std::nullopt;
}

std::optional<double> ParamSync::base(uint32_t id)
{
    const Slot* slot = find(id);
    return slot ? std::optional<double>(slot->base.load()) : std::nullopt;
}

double ParamSync::effective(const Slot& slot)
{
    const double base = slot.base.load();
    // Without modulation the base goes out as it is, not rounded to a step.
    if (slot.modulation == 0.0)
        return base;
    const double b = std::clamp(base, 0.0, 1.0);
    if (slot.steps <= 0)
        return std::clamp(b + slot.modulation, 0.0, 1.0);
    // With 4 steps, base 0.5 and modulation 1.3: step 2 plus 1.3 is 3.3, which rounds to 3 and
    // goes out as 0.75.
    const double v = std::round(std::round(b * slot.steps) + slot.modulation);
    return std::clamp(v, 0.0, static_cast<double>(slot.steps)) / slot.steps;
}

std::optional<double> ParamSync::setBase(uint32_t id, double normalized)
{
    Slot* slot = find(id);
    if (!slot)
        return std::nullopt;
    slot->base = std::clamp(normalized, 0.0, 1.0);
    return effective(*slot);
}

bool ParamSync::keepForController(uint32_t id, double normalized)
{
    Slot* slot = find(id);
    if (!slot)
        return false;
    // The value is stored before the flag's release, so the acquire in takeForController sees this
    // value or a newer one.
    slot->forController.store(normalized, std::memory_order_relaxed);
    slot->controllerDue.store(true, std::memory_order_release);
    return true;
}

std::optional<double> ParamSync::setModulation(uint32_t id, double amount)
{
    Slot* slot = find(id);
    if (!slot)
        return std::nullopt;
    slot->modulation = amount;
    return effective(*slot);
}

double ParamSync::toPlain(int32_t steps, double normalized)
{
    const double value = std::clamp(normalized, 0.0, 1.0);
    return steps > 0 ? std::round(value * steps) : value;
}

double ParamSync::toNormalized(int32_t steps, double plain)
{
    if (steps > 0)
        return std::clamp(std::round(plain), 0.0, static_cast<double>(steps)) / steps;
    return std::clamp(plain, 0.0, 1.0);
}

}  // namespace tarnel
