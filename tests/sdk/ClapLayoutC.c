/* Sizes and alignments of the CLAP structs as a C compiler lays them out. */
#include "clap/clap.h"
#include "ClapStructs.h"

#include <stdalign.h>
#include <stddef.h>

#define TARNEL_SIZE(type) sizeof(type), alignof(type),
const size_t tarnelClapLayoutC[] = {TARNEL_CLAP_STRUCTS(TARNEL_SIZE) 0};
