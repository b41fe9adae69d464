/*
 * Answers the host's fixed questions about audio ports and the editor's window API, from the
 * arguments alone, without reading any bridge state.
 */
#include "bridge/ClapFace.h"

#include <cstdio>
#include <cstring>

namespace tarnel {

const clap_plugin_audio_ports_t kStereoAudioPorts = {
    [](const clap_plugin_t*, bool) -> uint32_t { return 1; },
    [](const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) -> bool {
        if (index != 0 || !info)
            return false;
        *info = clap_audio_port_info_t{};
        // Input and output carry distinct ids, 0 and 1, though each is index 0 on its own side.
        info->id = isInput ? 0 : 1;
        std::snprintf(info->name, sizeof(info->name), "%s", isInput ? "Input" : "Output");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        // No pairing is offered, so the host must not pass one buffer as both input and output.
        info->in_place_pair = CLAP_INVALID_ID;
        return true;
    },
};

bool guiApiSupported(const clap_plugin_t*, const char* api, bool floating)
{
    return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !floating;
}

bool guiPreferredApi(const clap_plugin_t*, const char** api, bool* floating)
{
    if (!api || !floating)
        return false;
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
}

}  // namespace tarnel
