#pragma once

#include <map>

#include "clap/clap.h"
#include "clap-hosting/RuleBreaks.h"

namespace tarnel::host {

// A parameter event the plug-in sent, as the main thread reports it.
struct ParamOutput {
    uint16_t type = 0;  // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
    uint32_t flags = 0;
    clap_id paramId = 0;
    double value = 0.0;
};

// What the host knows of a plug-in's parameters, and the CLAP rules for
// telling it about changes (clap_host_params.rescan) and for the values and
// gestures the plug-in sends. Main thread only.
class ParamRules {
public:
    explicit ParamRules(RuleBreaks& breaks) : breaks_(breaks) {}

    // Reads the list, as a host does once the plug-in is initialised.
    void scan(const clap_plugin_t* plugin);
    // The plug-in rescans: the list is read again, and what changed must be
    // covered by `flags`.
    void rescan(const clap_plugin_t* plugin, clap_param_rescan_flags flags, bool active);
    // A parameter event the plug-in sent from process or flush, in the order sent.
    void output(const ParamOutput& event);

private:
    using List = std::map<clap_id, clap_param_info_t>;
    List read(const clap_plugin_t* plugin);
    void compare(const List& fresh, clap_param_rescan_flags flags);

    RuleBreaks& breaks_;
    List params_;
    std::map<clap_id, bool> adjusting_;
};

}  // namespace tarnel::host
