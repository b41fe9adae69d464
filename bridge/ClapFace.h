#pragma once

// What both faces of a bridge (hosting its plug-in in the workstation's
// process, or forwarding to a sandbox) show the host the same way.

#include "clap/clap.h"
#include "common/Log.h"

#include <exception>

namespace tarnel {

// Runs `body`; an exception becomes a log line and `fallback`: none crosses
// into the host.
template <typename Result, typename Body>
Result guarded(const char* what, Result fallback, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& failure) {
        logf("bridge: %s failed: %s", what, failure.what());
    } catch (...) {
        logf("bridge: %s failed", what);
    }
    return fallback;
}

template <typename Body>
void guardedVoid(const char* what, Body&& body) noexcept
{
    guarded(what, 0, [&] {
        body();
        return 0;
    });
}

// clap.audio-ports: one stereo input and one stereo output.
extern const clap_plugin_audio_ports_t kStereoAudioPorts;

// clap.gui's two questions about the window API: embedded X11 only.
bool guiApiSupported(const clap_plugin_t* plugin, const char* api, bool floating);
bool guiPreferredApi(const clap_plugin_t* plugin, const char** api, bool* floating);

}  // namespace tarnel
