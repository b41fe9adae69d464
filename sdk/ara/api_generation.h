// ARA API generations: host and plug-in agree on one during initialisation.
#pragma once

#include "ara/types.h"

namespace ARA {
extern "C" {

using ARAAPIGeneration = ARAInt32;
#if !TARNEL_ARA_CPU_ARM
// ARM builds of ARA never existed before 2.0 final, so these are x86 only.
constexpr ARAAPIGeneration kARAAPIGeneration_1_0_Draft = 1;
constexpr ARAAPIGeneration kARAAPIGeneration_1_0_Final = 2;
constexpr ARAAPIGeneration kARAAPIGeneration_2_0_Draft = 3;
#endif
constexpr ARAAPIGeneration kARAAPIGeneration_2_0_Final = 4;
constexpr ARAAPIGeneration kARAAPIGeneration_2_X_Draft = 5;
constexpr ARAAPIGeneration kARAAPIGeneration_2_3_Final = 6;

}  // extern "C"
}  // namespace ARA
