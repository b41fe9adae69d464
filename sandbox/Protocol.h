#pragma once

// sandbox/: the process boundary of an isolated plug-in: starting the sandbox,
// the control and audio channels between it and the workstation, and what
// they say (this file).

// What the bridge in the workstation and tarnel-sandbox say to each other.
//
// The sandbox hosts, in a process of its own, the whole bridge of each track
// whose plug-in is isolated: every ARA document of the plug-in, its VST3
// instances and lanes, its bounces and its editor. The workstation keeps a
// thin CLAP plug-in per track that forwards the host's calls, carries the
// host mod's lines, and plays the fallback (the input outside the track's
// clips, silence inside) whenever the sandbox does not answer in time.
//
// Control channel (sandbox/ControlChannel.h framing), each message an object
// with "op" and, for one track's bridge, "bridge" (its number in the
// sandbox, given by the workstation):
//
// Requests of the workstation; each carries "id" and is answered by
// {"op": "reply", "id": <the same>, "ok": bool, ...}, in order:
//   create        "plugin": {"id", "name", "vendor", "version", "path"},
//                 "host": {"name", "vendor", "url", "version"},
//                 "extensions": [host extension ids the workstation offers],
//                 "trackInfo": <as trackInfo>
//                 -> "extensions": [the bridge's plug-in extension ids]
//                 (creates the bridge and inits it)
//   destroy
//   activate      "sampleRate", "minFrames", "maxFrames", "fds": 1 (the
//                 audio block, sandbox/AudioChannel.h)    -> "latency"
//   deactivate
//   renderMode    "offline": bool
//   saveState                                             -> "state": binary
//   loadState     "state": binary
//   trackInfo     "flags", "name", "color": [a, r, g, b]
//   location      "elements": [{"kind", "index", "flags", "id", "name", "color"}]
//   paramCount                                            -> "count"
//   paramInfo     "index"        -> "info": {"id", "flags", "name", "module",
//                                            "min", "max", "default"}
//   paramValue    "param"                                 -> "value"
//   paramToText   "param", "value"                        -> "text"
//   paramFromText "param", "text"                         -> "value"
//   paramFlush    "events": [event]                       -> "events": [event]
//   guiCreate     "api", "floating"
//   guiDestroy
//   guiSize                                               -> "width", "height"
//   guiCanResize
//   guiAdjustSize "width", "height"                       -> "width", "height"
//   guiSetSize    "width", "height"
//   guiSetParent  "x11": the workstation window's X11 id
// Lines of the host mod, not answered:
//   line          "text"
//
// Notifications of the sandbox (the hosted bridge's calls into its host, to
// be made on the workstation's host), never answered:
//   restart, process, paramsFlush, stateDirty, guiResizeHints, guiShow,
//   guiHide
//   latencyChanged  "latency"
//   paramsRescan    "flags"
//   paramsClear     "param", "flags"
//   guiResize       "width", "height"
//   guiClosed       "destroyed"
//   transport       "call" (a CLAP transport-control request: start, stop,
//                   continue, pause, togglePlay, jump, loopRegion,
//                   toggleLoop, enableLoop, record, toggleRecord, tempo,
//                   timeSignature) with "beats", "duration", "flag",
//                   "value", "numerator", "denominator" as it needs
//   linkHello       "text"    the bridge's hello to the host mod
//   linkSend        "text"    a line to the host mod
// and {"op": "ready"} once, when the sandbox serves requests.
//
// An event ([type, flags, time, param, value]) is a CLAP parameter value,
// modulation or gesture event; the same five numbers travel in the audio
// block's event lists.
//
// Audio block: buffer 0 holds the block's input, buffer 1 the bridge's
// output; the call holds the host's transport and input events, the answer
// the output events.

#include "sandbox/AudioChannel.h"

#include <nlohmann/json.hpp>

namespace tarnel {

// How long the workstation waits for a reply before it takes the sandbox
// for hung.
inline constexpr std::chrono::milliseconds kSandboxReplyLimit{10000};

// How long the sandbox's audio thread may leave a block unanswered, in a
// real-time run, before the workstation takes it for hung (an offline run
// waits kSandboxReplyLimit for each block).
inline constexpr std::chrono::milliseconds kAudioAnswerLimit{2000};

}  // namespace tarnel
