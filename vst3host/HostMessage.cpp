/*
 * Copies the caller's ID string, with null or a failed copy leaving it empty.
 */
#include "vst3host/HostMessage.h"

namespace tarnel {

void PLUGIN_API HostMessage::setMessageID(Steinberg::FIDString id)
{
    try {
        id_ = id ? id : "";
    } catch (const std::exception&) {
        id_.clear();
    }
}

}  // namespace tarnel
