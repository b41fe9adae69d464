#pragma once

/* Fixed-width integers, size_t/offsetof and (for C) bool. */

#include "clap/private/macros.h"

#include <stddef.h>
#include <stdint.h>

/* C++ has bool built in; only C needs the header. */
#if !defined(__cplusplus)
#   include <stdbool.h>
#endif
