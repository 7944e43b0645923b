// Included by every header of processor/ (the processor layer's common objects, library
// processor_common): stops the compile of a file whose library is not built on processor_common, so that an
// include against the layers fails (see scripts/check-layers for the order). Compile-time only.
#pragma once

#ifndef KX_LAYER_PROCESSOR_COMMON
#error "processor/ is included only by processor_common and the libraries built on it"
#endif
