#pragma once

#include "clap/clap.h"
#include "vst3host/Vst3Types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnel {

// The parameter list the host sees through clap.params, and what a list the
// plug-in reports anew means to a host that knows this one. Main thread only.
class ParamList {
public:
    enum class Change {
        None,
        // Names, units, hidden or periodic: the host rereads them at once.
        Info,
        // Parameters added or removed, or a step count, range, flag or default
        // changed: the host must forget what it knows, which CLAP allows only
        // while the plug-in is deactivated.
        All,
    };
    Change compare(const std::vector<Vst3Param>& fresh) const;

    // Makes `list` the one the host sees; nothing waits any more.
    void publish(std::vector<Vst3Param> list);
    // A change of kind All waits for the next deactivation.
    void setPending() { pending_ = true; }
    bool pending() const { return pending_; }

    const std::vector<Vst3Param>& params() const { return params_; }
    size_t size() const { return params_.size(); }
    const Vst3Param* find(clap_id id) const;
    // False for an index outside the list.
    bool info(uint32_t index, clap_param_info_t& info) const;

private:
    std::vector<Vst3Param> params_;
    bool pending_ = false;
};

}  // namespace tarnel
