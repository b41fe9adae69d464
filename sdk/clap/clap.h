#pragma once

/* sdk/clap/: our own declarations of the CLAP C ABI (structs, ids, constants),
 * written from the published facts and checked against its layout. */

/* Everything declared under clap/, for users who want it all at once. */

#include "clap/audio-buffer.h"
#include "clap/color.h"
#include "clap/entry.h"
#include "clap/events.h"
#include "clap/fixedpoint.h"
#include "clap/host.h"
#include "clap/id.h"
#include "clap/plugin-features.h"
#include "clap/plugin.h"
#include "clap/process.h"
#include "clap/stream.h"
#include "clap/string-sizes.h"
#include "clap/version.h"

#include "clap/factory/plugin-factory.h"

#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/latency.h"
#include "clap/ext/log.h"
#include "clap/ext/params.h"
#include "clap/ext/posix-fd-support.h"
#include "clap/ext/project-location.h"
#include "clap/ext/render.h"
#include "clap/ext/state.h"
#include "clap/ext/timer-support.h"
#include "clap/ext/track-info.h"
#include "clap/ext/transport-control.h"
