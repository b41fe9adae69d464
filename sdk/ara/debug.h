// The assert hook a host may install in the plug-in during initialisation.
#pragma once

#include "ara/types.h"

namespace ARA {
extern "C" {

using ARAAssertCategory = ARAInt32;
constexpr ARAAssertCategory kARAAssertUnspecified = 0;
constexpr ARAAssertCategory kARAAssertInvalidArgument = -1;
constexpr ARAAssertCategory kARAAssertInvalidState = -2;
constexpr ARAAssertCategory kARAAssertInvalidThread = -3;

typedef void(ARA_CALL* ARAAssertFunction)(ARAAssertCategory category, const void* problematicArgument,
                                          const char* diagnosis);

}  // extern "C"
}  // namespace ARA
