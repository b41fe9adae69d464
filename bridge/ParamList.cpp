/*
 * Turns the plug-in's parameters into what the host reads, and grades a newly reported list
 * against the published one. compare puts both lists through clapParamInfo, so a change counts as
 * All by what the host would see of it. publish then replaces the list that find and info read.
 */
#include "bridge/ParamList.h"

#include "bridge/ParamSync.h"

#include <cstdio>

namespace tarnel {

namespace {

// Flags a host takes from CLAP_PARAM_RESCAN_INFO; any other flag changes
// what the host may send the parameter.
constexpr uint32_t kInfoFlags = CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_PERIODIC;

// How the host sees one parameter.
clap_param_info_t clapParamInfo(const Vst3Param& param)
{
    clap_param_info_t info{};
    info.id = param.id;
    uint32_t flags = 0;
    if (param.stepCount > 0)
        flags |= CLAP_PARAM_IS_STEPPED;
    if (param.isList && param.stepCount > 0)
        flags |= CLAP_PARAM_IS_ENUM;
    if (param.wrapAround)
        flags |= CLAP_PARAM_IS_PERIODIC;
    if (param.hidden)
        flags |= CLAP_PARAM_IS_HIDDEN;
    // Read-only wins: such a parameter is offered for neither automation nor modulation.
    if (param.readOnly)
        flags |= CLAP_PARAM_IS_READONLY;
    else if (param.canAutomate)
        flags |= CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
    info.flags = flags;
    std::snprintf(info.name, sizeof(info.name), "%s", param.title.c_str());
    info.module[0] = '\0';
    info.min_value = 0.0;
    // The plain range: 3 steps give 0 to 3, which is four values; without steps it is 0 to 1.
    info.max_value = param.stepCount > 0 ? static_cast<double>(param.stepCount) : 1.0;
    info.default_value = ParamSync::toPlain(param.stepCount, param.defaultValue);
    info.cookie = nullptr;
    return info;
}

bool needsRescanAll(const clap_param_info_t& was, const clap_param_info_t& now)
{
    return (was.flags & ~kInfoFlags) != (now.flags & ~kInfoFlags) || was.min_value != now.min_value ||
           was.max_value != now.max_value || was.default_value != now.default_value;
}

}  // namespace

ParamList::Change ParamList::compare(const std::vector<Vst3Param>& fresh) const
{
    if (fresh.size() != params_.size())
        return Change::All;
    Change change = Change::None;
    for (size_t i = 0; i < fresh.size(); ++i) {
        // Entries are matched by position, so the same parameters in another order count as All.
        if (fresh[i].id != params_[i].id || needsRescanAll(clapParamInfo(params_[i]), clapParamInfo(fresh[i])))
            return Change::All;
        // The loop goes on after an Info, as a later entry may still ask for All.
        if (fresh[i] != params_[i])
            change = Change::Info;
    }
    return change;
}

void ParamList::publish(std::vector<Vst3Param> list)
{
    params_ = std::move(list);
    pending_ = false;
}

// The pointer is good until publish replaces the list.
const Vst3Param* ParamList::find(clap_id id) const
{
    for (const Vst3Param& param : params_)
        if (param.id == id)
            return &param;
    return nullptr;
}

bool ParamList::info(uint32_t index, clap_param_info_t& info) const
{
    if (index >= params_.size())
        return false;
    info = clapParamInfo(params_[index]);
    return true;
}

}  // namespace tarnel
