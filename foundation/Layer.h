// Included by every header of foundation/ (the kx utility library, library foundation): stops the
// compile of a file whose library is not built on foundation, so that an include against the layers fails
// (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_FOUNDATION
#error "foundation/ is included only by foundation and the libraries built on it"
#endif
