// Included by every header of app/program/ (the program object and its one context, library program): stops
// the compile of a file whose library is not built on program, so that an include against the layers fails
// (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_PROGRAM
#error "app/program/ is included only by program and the targets built on it"
#endif
