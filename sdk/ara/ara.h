// sdk/ara/: our own declarations of the ARA 2 C API and its VST3 companion
// interfaces, with the published identifiers, member order, packing and ids.

// Umbrella for the ARA 2 C API. The VST3 companion interfaces live in
// ara/vst3.h so this header needs nothing but the C++ standard library.
#pragma once

#include "ara/api_generation.h"
#include "ara/archive_filters.h"
#include "ara/content.h"
#include "ara/debug.h"
#include "ara/document_controller.h"
#include "ara/factory.h"
#include "ara/host_interfaces.h"
#include "ara/plugin_extension.h"
#include "ara/properties.h"
#include "ara/refs.h"
#include "ara/types.h"
