// Included by every header of localbatch/ (the local batch store, library localbatch): stops the
// compile of a file whose library is not built on localbatch, so that an include against the layers fails
// (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_LOCALBATCH
#error "localbatch/ is included only by localbatch and the libraries built on it"
#endif
