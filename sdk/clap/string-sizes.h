#pragma once

/* Capacities of the fixed char arrays in the ABI structs, terminator included. */

#ifdef __cplusplus
extern "C" {
#endif

enum {
   /* display names */
   CLAP_NAME_SIZE = 256,

   /* paths, module names and other longer strings */
   CLAP_PATH_SIZE = 1024,
};

#ifdef __cplusplus
}
#endif
