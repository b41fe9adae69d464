/*
 * Keeps the last parameter list read from the plug-in and judges rescans and outgoing events
 * against it. scan and rescan both go through read, which reports faulty entries while it builds a
 * fresh list; rescan then compares that list with the old one before replacing it. output looks
 * parameters up in the stored list and tracks open gestures in adjusting_. Broken rules are only
 * recorded, so the stored list follows what the plug-in says even when a change was not allowed.
 */
#include "clap-hosting/ParamRules.h"

#include <cstring>
#include <utility>

namespace tarnel::host {

namespace {

// Changes only a rescan with CLAP_PARAM_RESCAN_ALL may bring (besides new or
// removed parameters and new ranges or cookies).
constexpr uint32_t kCriticalFlags =
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID | CLAP_PARAM_IS_AUTOMATABLE_PER_KEY |
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL | CLAP_PARAM_IS_AUTOMATABLE_PER_PORT |
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID | CLAP_PARAM_IS_MODULATABLE_PER_KEY |
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL | CLAP_PARAM_IS_MODULATABLE_PER_PORT | CLAP_PARAM_IS_READONLY |
    CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_MODULATABLE;
// Changes CLAP_PARAM_RESCAN_INFO covers.
constexpr uint32_t kInfoFlags = CLAP_PARAM_IS_PERIODIC | CLAP_PARAM_IS_HIDDEN;

// Stops at the terminator or at the array's size, whichever comes first, so text that fills its
// array is not read past the end.
bool sameText(const char* a, const char* b, size_t size) { return std::strncmp(a, b, size) == 0; }

}  // namespace

ParamRules::List ParamRules::read(const clap_plugin_t* plugin)
{
    List list;
    const auto* params =
        plugin ? static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS)) : nullptr;
    if (!params)
        return list;
    const uint32_t count = params->count(plugin);
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info{};
        // An entry that fails here or has an invalid id is left out of the list, so a later event
        // for it counts as one for an undeclared parameter.
        if (!params->get_info(plugin, i, &info)) {
            breaks_.add("params get_info(%u) failed with %u parameters", i, count);
            continue;
        }
        if (info.id == CLAP_INVALID_ID) {
            breaks_.add("parameter %u ('%s') has the id CLAP_INVALID_ID", i, info.name);
            continue;
        }
        // emplace does not overwrite, so the first declaration of an id stays and the second is
        // reported and dropped.
        if (!list.emplace(info.id, info).second) {
            breaks_.add("parameter id %u is declared twice", info.id);
            continue;
        }
        double value = 0.0;
        // The range test is written as a negated "inside", so that NaN, which fails both
        // comparisons, is reported too. The parameter stays in the list whatever its value.
        if (!params->get_value(plugin, info.id, &value))
            breaks_.add("params get_value failed for parameter %u ('%s')", info.id, info.name);
        else if (!(value >= info.min_value && value <= info.max_value))
            breaks_.add("parameter %u ('%s') has the value %.17g outside its range %.17g..%.17g", info.id, info.name,
                        value, info.min_value, info.max_value);
    }
    return list;
}

void ParamRules::scan(const clap_plugin_t* plugin)
{
    // Nothing is compared here: the list is the new starting point, and gestures noted earlier are
    // forgotten.
    params_ = read(plugin);
    adjusting_.clear();
}

void ParamRules::rescan(const clap_plugin_t* plugin, clap_param_rescan_flags flags, bool active)
{
    // The break is recorded, yet the list is read again all the same, so later checks use the
    // plug-in's current parameters.
    if ((flags & CLAP_PARAM_RESCAN_ALL) && active)
        breaks_.add("params rescan with CLAP_PARAM_RESCAN_ALL while the plug-in is active "
                    "(request a restart and rescan once deactivated)");
    List fresh = read(plugin);
    // Has to run before the move below, since it needs both the old list in params_ and the fresh
    // one.
    compare(fresh, flags);
    params_ = std::move(fresh);
    // A parameter that is gone loses its open gesture, so if its id comes back later, a first
    // gesture begin is not taken for a second one.
    std::erase_if(adjusting_, [&](const auto& entry) { return !params_.contains(entry.first); });
}

void ParamRules::compare(const List& fresh, clap_param_rescan_flags flags)
{
    if (flags & CLAP_PARAM_RESCAN_ALL)
        return;
    // This pass finds new and changed parameters; those that vanished are absent from fresh and
    // need the second pass over the old list.
    for (const auto& [id, info] : fresh) {
        const auto known = params_.find(id);
        if (known == params_.end()) {
            breaks_.add("parameter %u ('%s') appeared in a rescan without CLAP_PARAM_RESCAN_ALL", id, info.name);
            continue;
        }
        const clap_param_info_t& old = known->second;
        // Tested before the info changes and joined by else, so a parameter gets at most one
        // report here. A range going from 0..1 to 0..2 is reported even with
        // CLAP_PARAM_RESCAN_INFO set, because that flag covers only name, module and kInfoFlags.
        // Flags in neither mask may change without a report.
        if ((old.flags & kCriticalFlags) != (info.flags & kCriticalFlags) || old.min_value != info.min_value ||
            old.max_value != info.max_value || old.cookie != info.cookie)
            breaks_.add("parameter %u ('%s') changed its flags 0x%x->0x%x, range or cookie in a rescan without "
                        "CLAP_PARAM_RESCAN_ALL",
                        id, info.name, old.flags, info.flags);
        else if (!(flags & CLAP_PARAM_RESCAN_INFO) &&
                 (!sameText(old.name, info.name, sizeof(info.name)) ||
                  !sameText(old.module, info.module, sizeof(info.module)) ||
                  (old.flags & kInfoFlags) != (info.flags & kInfoFlags)))
            breaks_.add("parameter %u ('%s', was '%s') changed its name, module or flags in a rescan without "
                        "CLAP_PARAM_RESCAN_INFO",
                        id, info.name, old.name);
    }
    for (const auto& [id, info] : params_)
        if (!fresh.contains(id))
            breaks_.add("parameter %u ('%s') disappeared in a rescan without CLAP_PARAM_RESCAN_ALL", id, info.name);
}

void ParamRules::output(const ParamOutput& event)
{
    const auto known = params_.find(event.paramId);
    // Events are judged by the list as last read, so a parameter the plug-in has added counts as
    // undeclared until a rescan brings it in.
    if (known == params_.end()) {
        breaks_.add("the plug-in sent a parameter event for parameter %u, which it does not declare", event.paramId);
        return;
    }
    const clap_param_info_t& info = known->second;
    switch (event.type) {
    case CLAP_EVENT_PARAM_VALUE:
        if (!(event.value >= info.min_value && event.value <= info.max_value))
            breaks_.add("the plug-in sent the value %.17g for parameter %u ('%s'), outside its range %.17g..%.17g",
                        event.value, info.id, info.name, info.min_value, info.max_value);
        break;
    case CLAP_EVENT_PARAM_GESTURE_BEGIN:
        // The exchange sets the new state and yields the old one; an id seen for the first time
        // starts as false. This is a flag, not a count: for begin, begin, end, end the second
        // begin and the second end are both reported.
        if (std::exchange(adjusting_[info.id], true))
            breaks_.add("the plug-in began a gesture on parameter %u ('%s') twice without ending it", info.id,
                        info.name);
        break;
    case CLAP_EVENT_PARAM_GESTURE_END:
        if (!std::exchange(adjusting_[info.id], false))
            breaks_.add("the plug-in ended a gesture on parameter %u ('%s') it had not begun", info.id, info.name);
        break;
    default: break;
    }
}

}  // namespace tarnel::host
